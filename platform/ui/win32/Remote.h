#pragma once
// The running copy's side of commands from outside on Windows, as the layer's window procedure
// sees it: WM_COPYDATA to the main window, and the hand-over of an accepted command.

#include "platform/Types.h"

namespace ui {

// True when the message was the remote side's, with its result.
bool RemoteWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace ui
