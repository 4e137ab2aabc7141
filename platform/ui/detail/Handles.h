#pragma once
// The table of window handles: every window and control has a record here, keyed by an opaque
// HWND that is never reused, so a stale handle finds nothing. UI thread only.
//
// The table knows the objects attached to windows only by pointer; what a message does is
// decided by the record's window procedure, which the window's creator sets.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "platform/Types.h"

class CMenu;
class CWnd;
class QPainter;

namespace ui {

enum class Kind { Window, Dialog, PushButton, GroupBox, Edit, Label, Icon, Frame, Trackbar, Progress };

// What SendMessage calls for a window.
using WindowProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WindowRecord {
    HWND hwnd = nullptr;
    QPointer<QWidget> widget;
    Kind kind = Kind::Window;
    int id = 0;
    HWND parent = nullptr;
    WindowProc classProc = nullptr;      // the kind's own handling
    WindowProc proc = nullptr;           // the attached object's procedure, else classProc
    CWnd* wnd = nullptr;                 // the attached object, if any
    HWND* wndHandle = nullptr;           // its m_hWnd, cleared when the window goes
    std::shared_ptr<CWnd> temporary;     // the object GetDlgItem hands out for an unattached control
    std::map<UINT_PTR, int> timers;      // our id -> Qt timer id
    QPainter* painter = nullptr;         // set while the window handles a paint event
    std::shared_ptr<CMenu> systemMenu;
    HICON icons[2] = {nullptr, nullptr};
    bool defaultButton = false;
    int progressPos = 0;                 // the progress bar's position, which the bar shows to the pixel
    int eventDepth = 0;                  // > 0 while one of the widget's own event handlers runs
    HWND parkedFocus = nullptr;          // a dialog's control whose focus waits on the dialog itself
};

HWND Register(QWidget* widget, Kind kind, int id, HWND parent, WindowProc classProc);
WindowRecord* Lookup(HWND hwnd);
WindowRecord* LookupWidget(const QWidget* widget);
QWidget* WidgetOf(HWND hwnd);
// The first window below `parent` with the control id, in creation order (template order).
HWND FindChild(HWND parent, int id);
// The window that `object` is attached to, if any.
HWND HandleOf(const CWnd* object);
// Forgets the window and every window below it; detaches their objects.
void Unregister(HWND hwnd);
// Destroys the widget (now, or later when it is inside its own event handler).
void Destroy(HWND hwnd);

// Runs the layer's work for a widget event: counts the depth so the widget is not deleted under it.
struct EventScope {
    explicit EventScope(HWND h);
    ~EventScope();
    HWND hwnd;
};

}  // namespace ui
