#pragma once
// The system's millisecond clock.

#include <chrono>

#include "platform/Types.h"

// Milliseconds since some fixed moment, wrapping at 2^32; only differences mean anything.
inline DWORD GetTickCount()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
