#pragma once
// The popup of a dialog's system menu.

#include "platform/Types.h"

class QPoint;

namespace ui {

// Opens the window's system menu; choosing an item sends WM_SYSCOMMAND with its id.
void ShowSystemMenu(HWND hwnd, const QPoint& globalPos);

}  // namespace ui
