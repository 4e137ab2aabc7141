#include "platform/msg/MessageQueue.h"

#include <deque>
#include <mutex>

namespace msg {
namespace {

std::mutex g_lock;
std::deque<MSG> g_posted;
WakeFn g_wake = nullptr;
// A wake-up was asked for and its drain has not started yet: further posts need none. Set only
// when a wake-up was actually made, so that a post with nobody to wake leaves the next one to do it.
bool g_wakePending = false;

// Claims the wake-up under the lock; the caller makes it without the lock.
WakeFn ClaimWake()
{
    if (g_wakePending || !g_wake || g_posted.empty())
        return nullptr;
    g_wakePending = true;
    return g_wake;
}

void Wake(WakeFn wake)
{
    if (wake && !wake()) {
        std::lock_guard lock(g_lock);
        g_wakePending = false;
    }
}

}  // namespace

void SetWake(WakeFn wake)
{
    WakeFn now;
    {
        std::lock_guard lock(g_lock);
        g_wake = wake;
        g_wakePending = false;
        now = ClaimWake();
    }
    Wake(now);
}

void BeginDrain()
{
    std::lock_guard lock(g_lock);
    g_wakePending = false;
}

bool TakePosted(MSG* out)
{
    std::lock_guard lock(g_lock);
    if (g_posted.empty())
        return false;
    *out = g_posted.front();
    g_posted.pop_front();
    return true;
}

bool PeekPosted(MSG* out)
{
    std::lock_guard lock(g_lock);
    if (g_posted.empty())
        return false;
    *out = g_posted.front();
    return true;
}

}  // namespace msg

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    msg::WakeFn wake;
    {
        std::lock_guard lock(msg::g_lock);
        msg::g_posted.push_back(MSG{hWnd, message, wParam, lParam});
        wake = msg::ClaimWake();
    }
    msg::Wake(wake);
    return TRUE;
}
