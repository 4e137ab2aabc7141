#pragma once
// What the layer keeps about the system's windows that carry its objects: the attached CWnd,
// the procedure that the layer's own one stands in front of, the system menu's items and a
// control's focus that waits on its dialog. UI thread only.
//
// Every window the layer makes or attaches to runs WindowProcedure: it routes messages to the
// object's message map, guards them against exceptions, and hands everything else to the
// system's default processing (DefWindowProcW, or the dialog manager's procedure for dialogs).

#include <memory>

#include "platform/Types.h"

class CMenu;
class CWnd;

namespace ui {

struct WindowRecord {
    CWnd* wnd = nullptr;                // the attached object, if any
    WNDPROC defaultProc = nullptr;      // the procedure the layer replaced; null: DefWindowProcW
    bool dialog = false;
    std::shared_ptr<CMenu> systemMenu;  // the model: "閉じる" standing for the system's own items, then the program's
    int systemMenuBase = 0;             // how many items the system's own menu has
    HWND parkedFocus = nullptr;         // a dialog's control whose focus waits on the dialog itself
    bool progress = false;              // a progress bar, whose position the layer keeps (Progress.cpp)
    int progressPos = 0;
};

WindowRecord* Lookup(HWND hwnd);
// The record of a window, made when missing; forgotten when the window is gone.
WindowRecord& RecordOf(HWND hwnd);
void Forget(HWND hwnd);

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The system's default processing for a window the layer knows.
LRESULT CallDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The default processing of the messages that set and read a progress bar's position.
LRESULT ProgressDefault(HWND hwnd, WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam);

// The layer's window class for plain windows (CWnd::Create with no class name).
const wchar_t* WindowClassName();

// The object that a window being made is attached to when its first message arrives.
void SetCreating(CWnd* wnd);
CWnd* TakeCreating();

// Puts WindowProcedure in front of the window's own procedure.
void Subclass(HWND hwnd, WindowRecord& rec);

// The program's main window, which owns dialogs and message boxes that name no window.
HWND MainWindow();

// The system menu: the program's items copied into the system's menu of the window.
void SyncSystemMenu(HWND hwnd);
bool IsSystemMenu(HWND hwnd, HMENU menu);
// Ctrl and a letter in a dialog whose system menu names that key (CMenu::FindShortcut): the
// item is chosen, and true; else false, and the message goes on as usual.
bool SystemMenuShortcut(HWND dialog, const MSG& msg);
// Opens the system menu at a point of the screen, for a right click on the dialog.
void ShowSystemMenu(HWND hwnd, POINT at);

// Disabling or hiding a control that has the focus leaves the focus on its dialog instead of
// nowhere (or on the next control, which the dialog manager would pick), and gives it back
// when the control is usable again, unless the user has moved it on meanwhile.
void ParkFocus(HWND control);
void ReturnParkedFocus(HWND control);
// On the dialog's activation: false when no focus is parked on it; else the focus goes to the
// parked control if it is usable again, or stays on the dialog.
bool TakeParkedFocus(HWND dialog);

}  // namespace ui
