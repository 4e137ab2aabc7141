#pragma once
// For tests only: the toolkit on its headless platform, and dispatching of pending messages.

#include <functional>

#include "platform/Types.h"

// Creates the application on the offscreen platform (unless QT_QPA_PLATFORM says otherwise).
void InitUiForTests();
// Dispatches what is pending; with ms > 0 keeps dispatching for that long.
void PumpMessages(int ms = 0);

// Sees every message sent to a window (SendMessage) before it is handled, as a message hook
// would; an empty function removes the hook.
void SetSendMessageHook(std::function<void(HWND, UINT, WPARAM, LPARAM)> hook);
