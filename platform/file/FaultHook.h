#pragma once
// The one write path of the file layer, so that FileFaults can cut it short.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

namespace corv::file_detail {

extern std::atomic<bool> g_faultsArmed;

// How much of a write of `count` bytes the fault budget lets through; 0 with *err set means
// the write fails with that errno.
std::size_t FaultBudget(std::size_t count, int* err);

// True, with *err set, when a test has made reserving space fail with that errno.
bool ReserveRefused(int* err);

// False while tests arm write faults or turn kernel copies off.
bool KernelCopyAllowed();

// write(2), unless the fault hook says otherwise.
inline ssize_t WriteOnce(int fd, const void* data, std::size_t count)
{
    if (!g_faultsArmed.load(std::memory_order_relaxed)) [[likely]]
        return ::write(fd, data, count);
    int err = 0;
    const std::size_t allowed = FaultBudget(count, &err);
    if (allowed == 0 && count != 0) {
        errno = err;
        return -1;
    }
    return ::write(fd, data, allowed);
}

}  // namespace corv::file_detail
