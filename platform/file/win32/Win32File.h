#pragma once
// The Win32 steps that CFile and the RIFF file functions share: names in UTF-16, opening a
// file with the sharing that stands for the POSIX build's lock, writing and reading whole
// counts, and what a system error code means to either of them.
//
// Any thread may call these.

#include "platform/MmSystem.h"
#include "platform/file/CString.h"

#include <cstddef>
#include <string>

namespace corv::file_detail {

// UTF-8 to UTF-16 and back; invalid bytes become U+FFFD.
std::wstring Widen(const char* utf8);
std::string Narrow(const wchar_t* utf16, std::size_t length);
inline std::string Narrow(const std::wstring& s) { return Narrow(s.c_str(), s.size()); }

// A handle that is closed when its owner goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_h(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_h(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept;
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle();

    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE release()
    {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// The error that stands for a symbolic link or junction met where none is followed.
// (ERROR_STOPPED_ON_SYMLINK, 681; mingw-w64 does not name it.)
inline constexpr DWORD kLinkRefused = 681;
// What is at a name that a file was wanted at, where the system says only ERROR_ACCESS_DENIED:
// a folder (ERROR_DIRECTORY_NOT_SUPPORTED, 336) or a device or pipe (ERROR_BAD_FILE_TYPE, 222).
inline constexpr DWORD kIsAFolder = 336;
inline constexpr DWORD kNotADiskFile = 222;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64 does not name either.
inline constexpr DWORD kQuotaExceeded = 1295;

struct OpenRequest {
    DWORD access = 0;           // GENERIC_READ, GENERIC_WRITE or both
    bool create = false;        // the file is made when nothing is at the name
    bool followLink = true;     // false: a reparse point at the name fails with kLinkRefused
    bool exclusive = false;     // others may read it, but not open it for writing
    bool truncate = false;      // cut to length 0 once it is held
};

// Opens path as asked: a folder (kIsAFolder), a device or a pipe (kNotADiskFile) is refused, and an
// exclusive open that loses to another holder fails with ERROR_SHARING_VIOLATION before the
// file is changed. The handle always lets its own holder's process delete the name while it is
// open (FILE_SHARE_DELETE), as unlinking an open file does on Linux. length is the file's size
// as opened (0 after truncating). On failure returns no handle, with the error in err; a file
// that the open created stays.
UniqueHandle OpenShared(const char* path, const OpenRequest& request, ULONGLONG& length, DWORD& err);

// Writes all count bytes at the position through the fault hook. Returns the bytes written;
// fewer than count with the system error in err.
std::size_t WriteAll(HANDLE h, const void* data, std::size_t count, DWORD& err);

// Reads until count bytes or the end of the file. Returns the bytes read; err is 0 unless a
// read failed, then the system error.
std::size_t ReadAll(HANDLE h, void* data, std::size_t count, DWORD& err);

// Sets the position; false with err when the system refuses.
bool SeekTo(HANDLE h, LONGLONG offset, DWORD method, ULONGLONG& pos, DWORD& err);

// What a system error means to this layer: the CFileException cause, and the error that
// mmioOpen reports for it.
struct OsErrorMeaning {
    int cause;
    MMRESULT openError;
};
OsErrorMeaning MeaningOf(DWORD err);

// The system error that stands for an errno from the test fault hook.
DWORD FromErrno(int err);

}  // namespace corv::file_detail
