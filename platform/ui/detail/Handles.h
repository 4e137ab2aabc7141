#pragma once
// The ui layer's handle table: every window and control has a record here, keyed by an opaque
// HWND that is never reused, so a stale handle finds nothing. UI thread only.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"

class QIcon;

class QPainter;

namespace ui {

enum class Kind { Window, Dialog, PushButton, GroupBox, Edit, Label, Icon, Frame, Trackbar, Progress };

struct WindowRecord {
    HWND hwnd = nullptr;
    QPointer<QWidget> widget;
    Kind kind = Kind::Window;
    int id = 0;
    HWND parent = nullptr;
    CWnd* wnd = nullptr;                 // the attached object, if any
    std::unique_ptr<CWnd> temporary;     // the object GetDlgItem hands out for an unattached control
    std::map<UINT_PTR, int> timers;      // our id -> Qt timer id
    QPainter* painter = nullptr;         // set while the window handles a paint event
    std::unique_ptr<CMenu> systemMenu;
    HICON icons[2] = {nullptr, nullptr};
    bool defaultButton = false;
    int progressPos = 0;                 // the progress bar's position, which the bar shows to the pixel
    int eventDepth = 0;                  // > 0 while one of the widget's own event handlers runs
    HWND parkedFocus = nullptr;          // a dialog's control whose focus waits on the dialog itself
};

HWND Register(QWidget* widget, Kind kind, int id, HWND parent);
WindowRecord* Lookup(HWND hwnd);
WindowRecord* LookupWidget(const QWidget* widget);
QWidget* WidgetOf(HWND hwnd);
// Forgets the window and every window below it; detaches their objects.
void Unregister(HWND hwnd);
// Destroys the widget (now, or later when it is inside its own event handler).
void Destroy(HWND hwnd);

// Sends a message with the layer's exception guard: a file error that leaves a handler is
// shown in an error box and the program goes on.
LRESULT CallWndProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// The default processing of the control kinds (text, trackbar and progress messages).
LRESULT ControlProc(WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the layer's work for a widget event: counts the depth so the widget is not deleted under it.
struct EventScope {
    explicit EventScope(HWND h);
    ~EventScope();
    HWND hwnd;
};

QString ToQString(const char* s);
QByteArray ToBytes(const QString& s);

void DispatchPosted();  // delivers every posted message waiting now
// Lets a post wake the toolkit's loop, which then delivers what was posted.
void InstallQueueWake();
// True while PeekMessage lets the toolkit deliver its events: a nested loop started then would
// hold up the loop that peeks (a write-out's copy) until it ends.
bool InsidePeekMessage();

// Qt moves the focus off a control that is disabled or hidden; the dialog keeps it instead.
// Before the control goes: the focus waits on its dialog. After it is back: the control gets
// the focus again if it is still waiting.
void ParkFocus(WindowRecord& control);
void ReturnParkedFocus(WindowRecord& control);

QIcon IconToQIcon(HICON icon);
int ShowMessageBox(CWnd* owner, LPCSTR text, LPCSTR caption, UINT type);

}  // namespace ui
