#pragma once
// The POSIX steps that CFile and the RIFF file functions share: opening a file and locking it,
// writing and reading whole counts, and what an errno means to either of them.
//
// Any thread may call these.

#include "platform/MmSystem.h"

#include <cstddef>
#include <sys/stat.h>

namespace corv::file_detail {

// A descriptor that is closed when its owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

struct OpenRequest {
    int access = 0;             // O_RDONLY, O_WRONLY or O_RDWR
    bool create = false;        // the file is made when nothing is at the name
    bool followLink = true;     // false: a symbolic link at the last component fails with ELOOP
    bool regularOnly = false;   // false: anything else opens as it is, never locked or truncated
    bool lock = false;          // an exclusive advisory lock (flock), not waited for
    bool truncate = false;      // cut to length 0, after the lock when one is asked for
};

struct OpenFailure {
    enum Step {
        system,      // a system call failed with err
        notRegular,  // the name is a folder (err EISDIR) or a device, FIFO or socket (ENXIO)
        lock,        // another holds the lock (err EWOULDBLOCK), or locking failed with err
    };
    Step step = system;
    int err = 0;
};

// Opens path as asked, in an order that leaves a file another holds as it was: the open itself
// is non-blocking, so that a FIFO at the name cannot hang it; then the file's kind is checked,
// the lock taken, and only then is the file truncated (an empty one is left alone: on some file
// systems truncating makes the close write the whole file back); last the descriptor is made
// blocking. st describes the file as opened (size 0 after truncating). On failure returns no
// descriptor, with the reason in failure; a file that the open created stays.
UniqueFd OpenLocked(const char* path, const OpenRequest& request, struct stat& st, OpenFailure& failure);

// The CFileException cause of a failed OpenLocked.
int CauseOf(const OpenFailure& failure);

// Writes all count bytes at the position through the fault hook, going on after signals.
// Returns the bytes written; fewer than count with the errno in err (ENOSPC when the system
// wrote nothing and named no error).
std::size_t WriteAll(int fd, const void* data, std::size_t count, int& err);

// Reads until count bytes or the end of the file, going on after signals. Returns the bytes
// read; err is 0 unless a read failed, then its errno.
std::size_t ReadAll(int fd, void* data, std::size_t count, int& err);

// What an errno means to this layer: the CFileException cause, and the error that mmioOpen
// reports for it.
struct ErrnoMeaning {
    int cause;
    MMRESULT openError;
};
ErrnoMeaning MeaningOf(int err);

}  // namespace corv::file_detail
