#pragma once
// The system's millisecond clock.

#include <atomic>
#include <chrono>

#include "platform/Types.h"

namespace sysinfo_detail {
inline std::atomic<bool> g_held{false};
inline std::atomic<DWORD> g_heldAt{0};

inline DWORD SteadyMs()
{
#ifdef _WIN32
    return ::GetTickCount();
#else
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}
}  // namespace sysinfo_detail

// Milliseconds since some fixed moment, wrapping at 2^32; only differences mean anything.
inline DWORD CorvGetTickCount()
{
    if (sysinfo_detail::g_held.load(std::memory_order_acquire))
        return sysinfo_detail::g_heldAt.load(std::memory_order_relaxed);
    return sysinfo_detail::SteadyMs();
}

#ifdef _WIN32
// The system declares GetTickCount itself; the name is taken over the way the system's own
// headers rename functions, so that the tests' hold below reaches the code that asks the clock.
#define GetTickCount CorvGetTickCount
#else
inline DWORD GetTickCount() { return CorvGetTickCount(); }
#endif

// For tests that feed sound by hand: while held the clock stands still, so the time a loaded
// machine spends between two feeds is not taken for an input that stopped delivering.
inline void HoldTickCountForTests(bool hold)
{
    sysinfo_detail::g_heldAt.store(sysinfo_detail::SteadyMs(), std::memory_order_relaxed);
    sysinfo_detail::g_held.store(hold, std::memory_order_release);
}
