#pragma once
// Dispatching the ui layer's messages until something has happened.

#include "platform/ui/UiTestSupport.h"

#include <chrono>
#include <functional>

namespace testsupport {

// Dispatches until done holds or limit has passed; returns whether it holds. The limit guards
// against a hang and is no timing check: it is generous for a loaded machine.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpMessages(5);
    }
    return true;
}

}  // namespace testsupport
