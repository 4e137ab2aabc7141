#pragma once
// The common controls: each made from its template entry as a Qt widget, and their own
// handling of the messages that read and change them (text, trackbar, progress bar).

#include "platform/ui/detail/Handles.h"

struct DlgItemTemplate;

namespace ui {

// Makes the control's widget below `parent` and tells its kind; the caller registers it.
QWidget* MakeControl(const DlgItemTemplate& item, QWidget* parent, Kind* kind);

// The controls' window procedure, also the default processing of windows for these messages.
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Qt moves the focus off a control that is disabled or hidden; the dialog keeps it instead.
// Before the control goes: the focus waits on its dialog. After it is back: the control gets
// the focus again if it is still waiting.
void ParkFocus(WindowRecord& control);
void ReturnParkedFocus(WindowRecord& control);

}  // namespace ui
