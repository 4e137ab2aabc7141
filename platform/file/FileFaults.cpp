#include "platform/file/FileFaults.h"

#include "platform/file/FileFaultsInternal.h"

#include <cerrno>
#include <mutex>

namespace corv::file_detail {

std::atomic<bool> g_faultsArmed{false};

namespace {
std::mutex g_mutex;
std::uint64_t g_remaining = 0;
int g_err = 0;
}  // namespace

std::size_t FaultBudget(std::size_t count, int* err)
{
    std::lock_guard lock(g_mutex);
    if (!g_faultsArmed.load(std::memory_order_relaxed))
        return count;
    const std::size_t allowed = g_remaining < count ? static_cast<std::size_t>(g_remaining) : count;
    g_remaining -= allowed;
    if (allowed == 0)
        *err = g_err;
    return allowed;
}

namespace {
std::atomic<int> g_reserveErr{0};
}

std::atomic<bool> g_kernelCopyOff{false};

bool KernelCopyAllowed()
{
    return !g_faultsArmed.load(std::memory_order_relaxed) && !g_kernelCopyOff.load(std::memory_order_relaxed);
}

bool ReserveRefused(int* err)
{
    const int e = g_reserveErr.load(std::memory_order_relaxed);
    if (e == 0)
        return false;
    *err = e;
    return true;
}

}  // namespace corv::file_detail

void SetKernelCopy(bool allowed) { corv::file_detail::g_kernelCopyOff.store(!allowed, std::memory_order_relaxed); }

void SetReserveFailure(int err) { corv::file_detail::g_reserveErr.store(err, std::memory_order_relaxed); }

void SetWriteFailureAfter(std::uint64_t bytes, int err)
{
    using namespace corv::file_detail;
    std::lock_guard lock(g_mutex);
    g_remaining = bytes;
    g_err = err != 0 ? err : ENOSPC;
    g_faultsArmed.store(true, std::memory_order_relaxed);
}

void ClearFileFaults()
{
    using namespace corv::file_detail;
    std::lock_guard lock(g_mutex);
    g_faultsArmed.store(false, std::memory_order_relaxed);
    g_remaining = 0;
    g_reserveErr.store(0, std::memory_order_relaxed);
}
