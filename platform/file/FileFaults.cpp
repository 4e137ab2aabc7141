/*
 * Keeps the armed faults in globals under one mutex and answers the file layer through a table of
 * three functions. The setters change the globals and, where that can arm or clear a fault, call
 * Publish to set or empty the hook pointer. SetWriteFailureAfter resets the failure limit, so
 * SetWriteFailureLimit has to be called after it.
 */
#include "platform/file/FileFaults.h"

#include "platform/file/FaultHook.h"

#include <cerrno>
#include <mutex>

namespace {

using corv::file_detail::FaultHook;
using corv::file_detail::g_faultHook;

std::mutex g_mutex;
bool g_writeArmed = false;
std::uint64_t g_remaining = 0;
int g_writeErr = 0;
int g_failuresLeft = 0;  // 0: every write fails once the budget is spent
int g_reserveErr = 0;
int g_reserveLeft = -1;  // reserves still to fail; -1: all of them
bool g_tagsRefused = false;

void Publish();

std::size_t WriteBudget(std::size_t count, int* err)
{
    std::lock_guard lock(g_mutex);
    if (!g_writeArmed)
        return count;
    // With 10 bytes left, a write of 16 is allowed 10; the next finds 0 left and gets the error.
    const std::size_t allowed = g_remaining < count ? static_cast<std::size_t>(g_remaining) : count;
    g_remaining -= allowed;
    if (allowed == 0) {
        *err = g_writeErr;
        // With a limit of 2, the second refused write brings the counter to 0 and disarms the
        // fault; a limit of 0 fails the first test, so the fault stays.
        if (g_failuresLeft > 0 && --g_failuresLeft == 0) {
            g_writeArmed = false;
            Publish();
        }
    }
    return allowed;
}

bool ReserveRefused(int* err)
{
    std::lock_guard lock(g_mutex);
    if (g_reserveErr == 0 || g_reserveLeft == 0)
        return false;
    if (g_reserveLeft > 0)
        --g_reserveLeft;
    *err = g_reserveErr;
    return true;
}

bool TagsRefused()
{
    std::lock_guard lock(g_mutex);
    return g_tagsRefused;
}

constexpr FaultHook kHook{&WriteBudget, &ReserveRefused, &TagsRefused};

// Called with g_mutex held: the hook is installed exactly while some fault is armed.
void Publish()
{
    const bool armed = g_writeArmed || g_reserveErr != 0 || g_tagsRefused;
    // A thread that loaded the pointer just before it is emptied may still call kHook, which is
    // static and then finds nothing armed.
    g_faultHook.store(armed ? &kHook : nullptr, std::memory_order_release);
}

}  // namespace

void SetTagsRefused(bool refused)
{
    std::lock_guard lock(g_mutex);
    g_tagsRefused = refused;
    Publish();
}

void SetReserveFailure(int err, int count)
{
    std::lock_guard lock(g_mutex);
    g_reserveErr = err;
    g_reserveLeft = count;
    Publish();
}

void SetWriteFailureLimit(int writes)
{
    std::lock_guard lock(g_mutex);
    g_failuresLeft = writes;
}

void SetWriteFailureAfter(std::uint64_t bytes, int err)
{
    std::lock_guard lock(g_mutex);
    g_failuresLeft = 0;
    g_remaining = bytes;
    g_writeErr = err != 0 ? err : ENOSPC;
    g_writeArmed = true;
    Publish();
}

void ClearFileFaults()
{
    std::lock_guard lock(g_mutex);
    g_writeArmed = false;
    g_remaining = 0;
    g_failuresLeft = 0;
    g_reserveErr = 0;
    g_reserveLeft = -1;
    g_tagsRefused = false;
    Publish();
}
