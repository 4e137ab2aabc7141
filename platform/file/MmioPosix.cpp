// The RIFF functions' files on Linux: descriptors opened and locked as CFile's are, and copies
// inside the kernel (copy_file_range).

#include "platform/file/MmioNative.h"

#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"
#include "platform/file/FaultHook.h"
#include "platform/file/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv::file_detail::mmio {

// Turns the three access modes into open flags and leaves the rest to OpenLocked. The result lands
// in out only on success; on failure out is untouched and error holds the reason.
bool Open(const char* path, Access access, bool create, Native& out, MMRESULT& error)
{
    OpenRequest request;
    switch (access) {
    case Access::read:
        request.access = O_RDONLY;
        break;
    case Access::write:
        request.access = O_WRONLY;
        break;
    case Access::readWrite:
        request.access = O_RDWR;
        break;
    }
    // One flag drives all three: a file opened without create is neither locked nor truncated.
    request.create = request.lock = request.truncate = create;
    struct stat st {};
    OpenFailure failure;
    UniqueFd fd = OpenLocked(path, request, st, failure);
    if (!fd.valid()) {
        // The failing step matters as well as the errno: the table gives EWOULDBLOCK the plain
        // cannot-open code, so a lock held elsewhere is picked out here.
        error = failure.step == OpenFailure::lock && failure.err == EWOULDBLOCK ? MMIOERR_SHARINGVIOLATION
                                                                                : MeaningOf(failure.err).openError;
        return false;
    }
    // Ownership passes to the caller, since fd would otherwise close the descriptor on return.
    out = fd.release();
    return true;
}

long Append(Native file, const char* data, std::size_t count)
{
    int err = 0;
    const std::size_t done = WriteAll(file, data, count, err);
    // A partial write reports its count: 40 of 100 bytes before a full disk gives 40, not -1. Zero
    // bytes asked for gives 0.
    return done == 0 && count != 0 ? -1 : static_cast<long>(done);
}

long Read(Native file, char* data, std::size_t count)
{
    int err = 0;
    const std::size_t done = ReadAll(file, data, count, err);
    // An error after some bytes is reported as a short read; 0 means the end of the file.
    return err != 0 && done == 0 ? -1 : static_cast<long>(done);
}

long long Seek(Native file, long long offset, int origin)
{
    return ::lseek(file, static_cast<off_t>(offset), origin);
}

bool Patch(Native file, const char* data, std::size_t count, long long offset)
{
    ssize_t n;
    // pwrite leaves the file position alone, so later appends carry on where they were. A short
    // write counts as failure.
    do
        n = ::pwrite(file, data, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(count);
}

bool Close(Native file) { return ::close(file) == 0 || errno == EINTR; }

bool KernelCopy(Native dst, CFile& src, long count, long& result)
{
    // Faults injected by tests are counted on the buffered path, which also serves where the
    // kernel refuses the pair (another file system, an old kernel).
    if (!KernelCopyAllowed())
        return false;
    const int from = src.GetFileDescriptor();
    long done = 0;
    while (done < count) {
        // Null offsets make the kernel use and advance both descriptors' own positions, so each
        // round continues after the last.
        const ssize_t n = ::copy_file_range(from, nullptr, dst, nullptr, static_cast<std::size_t>(count - done), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Falling back is possible only while nothing has been copied, because neither
            // position has moved yet. With 60 of 100 bytes done, an error instead ends the copy
            // with result 60.
            const bool refused = done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                                               errno == EINVAL || errno == EBADF);
            if (refused)
                return false;
            src.Seek(0, CFile::current);
            result = done == 0 ? -1 : done;
            return true;
        }
        // The source ended before count, so result comes out short.
        if (n == 0)
            break;
        done += static_cast<long>(n);
    }
    src.Seek(0, CFile::current);  // the kernel moved the ring's position: CFile learns it
    result = done;
    return true;
}

}  // namespace corv::file_detail::mmio
