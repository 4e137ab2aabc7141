// The RIFF functions' files on Linux: descriptors opened and locked as CFile's are.

#include "platform/file/MmioNative.h"

#include "platform/file/Mmio.h"
#include "platform/file/FaultHook.h"
#include "platform/file/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv::file_detail::mmio {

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
    request.create = request.lock = request.truncate = create;
    struct stat st {};
    OpenFailure failure;
    UniqueFd fd = OpenLocked(path, request, st, failure);
    if (!fd.valid()) {
        // A lock that would block means that another holder has the file; other failures are
        // translated from their errno.
        error = failure.step == OpenFailure::lock && failure.err == EWOULDBLOCK ? MMIOERR_SHARINGVIOLATION
                                                                                : MeaningOf(failure.err).openError;
        return false;
    }
    // Ownership leaves UniqueFd here: from now on the descriptor stays open until Close.
    out = fd.release();
    return true;
}

long Append(Native file, const char* data, std::size_t count)
{
    int err = 0;
    const std::size_t done = WriteAll(file, data, count, err);
    // A partial write returns its count and drops err: 10 of 16 bytes written gives 10, and only a
    // write that got nowhere gives -1.
    return done == 0 && count != 0 ? -1 : static_cast<long>(done);
}

long Read(Native file, char* data, std::size_t count)
{
    int err = 0;
    const std::size_t done = ReadAll(file, data, count, err);
    // Zero bytes without an error returns 0, which tells the end of the file from a failure.
    return err != 0 && done == 0 ? -1 : static_cast<long>(done);
}

long long Seek(Native file, long long offset, int origin)
{
    return ::lseek(file, static_cast<off_t>(offset), origin);
}

bool Patch(Native file, const char* data, std::size_t count, long long offset)
{
    // pwrite leaves the file position alone, so the next append still goes where it would have; a
    // short write counts as failure.
    ssize_t n;
    do
        n = ::pwrite(file, data, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(count);
}

void Reserve(Native file, unsigned long long count)
{
    const off_t at = ::lseek(file, 0, SEEK_CUR);
    if (at >= 0 && count > 0)
        (void)::fallocate(file, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(count));
}

// Linux releases the descriptor even when close reports EINTR, so a retry could close one that
// another thread has just been given.
bool Close(Native file) { return ::close(file) == 0 || errno == EINTR; }

}  // namespace corv::file_detail::mmio
