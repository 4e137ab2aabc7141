#pragma once
// The program's one icon in the notification area (StatusIcon.cpp): the status icon, whose
// balloons AfxNotifyUser shows, or the balloons' own icon where no status icon was made.

#include "platform/Types.h"

namespace ui {

// The icon on `owner`, added when there is none: false when the area takes none (no shell).
bool EnsureNotifyIcon(HWND owner);
// Removes the icon of the window, when it has one (the window goes).
void RemoveNotifyIcon(HWND hwnd);
// The icon's callback and the shell's restart, as the layer's window procedure sees them: true
// when the message was the icon's, with its result.
bool StatusIconMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace ui
