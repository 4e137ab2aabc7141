#pragma once
// The seam through which tests make the file layer fail (FileFaults, in the testing library):
// the one write path and reserving space ask the installed hook, if any. The
// program installs none, so a write pays one atomic load and nothing of the fault code is in it.

#include <atomic>
#include <cerrno>
#include <cstddef>
#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

namespace corv::file_detail {

// The errors are errno values on both systems; the Win32 file layer turns them into the
// system's error codes (FromErrno).
struct FaultHook {
    // How much of a write of `count` bytes may go through; 0 with *err set means the write
    // fails with that errno.
    std::size_t (*writeBudget)(std::size_t count, int* err);
    // True, with *err set, when reserving space must fail with that errno.
    bool (*reserveRefused)(int* err);
    // True when the file system is to keep no tags.
    bool (*tagsRefused)();
};

// Null unless a test has armed a fault. What it points to lives as long as the process.
inline std::atomic<const FaultHook*> g_faultHook{nullptr};

#ifndef _WIN32
// write(2), unless the fault hook says otherwise.
inline ssize_t WriteOnce(int fd, const void* data, std::size_t count)
{
    const FaultHook* hook = g_faultHook.load(std::memory_order_acquire);
    if (!hook) [[likely]]
        return ::write(fd, data, count);
    int err = 0;
    const std::size_t allowed = hook->writeBudget(count, &err);
    if (allowed == 0 && count != 0) {
        errno = err;
        return -1;
    }
    return ::write(fd, data, allowed);
}
#endif

inline bool ReserveRefused(int* err)
{
    const FaultHook* hook = g_faultHook.load(std::memory_order_acquire);
    return hook && hook->reserveRefused(err);
}

inline bool TagsRefused()
{
    const FaultHook* hook = g_faultHook.load(std::memory_order_acquire);
    return hook && hook->tagsRefused();
}

}  // namespace corv::file_detail
