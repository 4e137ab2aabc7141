#pragma once
// The message box itself: modal over its owner's window (or the whole program without one),
// OK or Yes/No as the type says, answered with IDOK, IDYES or IDNO.

#include "platform/Types.h"

namespace ui {

int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// A modeless box with OK over owner; one per owner and kind (see CWnd::ShowNotice).
void ShowNoticeBox(HWND owner, UINT kind, LPCSTR text, LPCSTR caption, UINT type);

}  // namespace ui
