/*
 * Implements the window object over Qt widgets. A CWnd holds a handle, and its methods look up the
 * handle's record or widget afresh, so a window that has gone yields a null, zero or FALSE result.
 * Attach routes a window's messages to ObjectProc, which calls the object's WindowProc; Default
 * and DefWindowProc carry a message on to the standard handling and finally to ControlProc.
 * Windows without an attached object are reached through a temporary CWnd kept in their record.
 * The mouse capture is a single handle for the whole program.
 */
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <string>

#include "platform/file/CFileException.h"
#include "platform/ui/Icons.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/detail/Bridge.h"
#include "platform/ui/detail/Controls.h"
#include "platform/ui/detail/MessageBox.h"
#include "platform/ui/detail/QtText.h"

using namespace ui;

namespace {

// The message being handled, for CWnd::Default.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Points into the stack frame of the innermost ObjectProc on this thread; null while none runs.
thread_local const CurrentMessage* t_current = nullptr;

// The window procedure of a window with an attached object: its WindowProc, with the layer's
// exception guard. A file error that leaves a handler is shown in an error box and the
// program goes on.
LRESULT ObjectProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* rec = Lookup(hwnd);
    CWnd* wnd = rec ? rec->wnd : nullptr;
    if (!wnd)
        return 0;
    const CurrentMessage current{message, wParam, lParam};
    // Handlers send messages themselves, so this function nests. Putting the outer message back
    // afterwards lets a handler that has just set a text still call Default for its own message.
    const CurrentMessage* saved = t_current;
    t_current = &current;
    // While an error box is open, further errors (the same failure met again by the messages
    // that the box's own loop dispatches) do not stack more boxes on top of it.
    static int errorBoxes = 0;
    // The count is raised before the box opens because the box's loop may come back here: a second
    // failure then finds 1 and returns, and its text is dropped.
    auto report = [](const char* text) {
        if (errorBoxes > 0)
            return;
        ++errorBoxes;
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        --errorBoxes;
    };
    LRESULT result = 0;
    try {
        // Neither wnd nor rec is used after this call, since the handler may have destroyed the
        // window or the object. If it throws one of the types caught below, result stays 0.
        result = wnd->WindowProc(message, wParam, lParam);
    } catch (const CFileException& e) {
        report(e.GetErrorMessage());
    } catch (const std::exception& e) {
        // File errors bring their own full text; other exceptions get a prefix from the string
        // resources, or none when that string is missing.
        const char* prefix = FindStringResource(IDS_UI_ERROR_PREFIX);
        CString text(prefix ? prefix : "");
        text += e.what();
        report(text);
    }
    t_current = saved;
    return result;
}

}  // namespace

// An object that still holds a handle takes the window down with it. Call Detach first if the
// window is to outlive the object.
CWnd::~CWnd()
{
    if (m_hWnd)
        DestroyWindow();
}

// An attached object is preferred. Otherwise the record makes one temporary object on first use
// and hands out the same one later. It is not attached, so the window's messages do not go through
// it. The record owns it: callers must not delete it or keep the pointer beyond the window's life.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    WindowRecord* rec = Lookup(hWnd);
    if (!rec)
        return nullptr;
    if (rec->wnd)
        return rec->wnd;
    if (!rec->temporary) {
        rec->temporary = std::make_shared<CWnd>();
        rec->temporary->m_hWnd = hWnd;
    }
    return rec->temporary.get();
}

// Adds no entries of its own and links to the map of CCmdTarget, where a search goes on.
const MessageMap& CWnd::GetMessageMap() const
{
    static const MessageMap map(&CCmdTarget::GetMessageMap(), {});
    return map;
}

// The class name is ignored. Fails if this object already has a window, or if WS_CHILD is asked
// for without a parent whose widget exists.
BOOL CWnd::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (m_hWnd)
        return FALSE;
    QWidget* parentWidget = parent ? WidgetOf(parent->m_hWnd) : nullptr;
    if ((style & WS_CHILD) && !parentWidget)
        return FALSE;
    auto* widget = new WndWidget(parentWidget);
    // WM_MOUSEMOVE comes with no button held too, as the system sends it.
    widget->setMouseTracking(true);
    // A window of its own takes the keyboard when it is activated or clicked.
    if (!(style & WS_CHILD))
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->setWindowTitle(ToQString(windowName));
    // The right and bottom edges are exclusive: {10, 20, 110, 70} gives a widget of 100 by 50 at
    // (10, 20).
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Attach needs the record that Register makes, and replaces its procedure with ObjectProc.
    // Showing comes last, so that the messages it causes already reach this object.
    HWND hwnd = Register(widget, Kind::Window, static_cast<int>(id), parent ? parent->m_hWnd : nullptr, ControlProc);
    widget->hwnd = hwnd;
    Attach(hwnd);
    if (style & WS_VISIBLE)
        widget->show();
    return TRUE;
}

// WM_DESTROY goes out while the window still exists, so its handler can still read the controls.
// The handle is kept in a local variable because a handler that calls Detach clears m_hWnd. For a
// handle no longer registered, only m_hWnd is cleared and the result is FALSE.
BOOL CWnd::DestroyWindow()
{
    HWND hwnd = m_hWnd;
    if (!Lookup(hwnd)) {
        m_hWnd = nullptr;
        return FALSE;
    }
    SendMessage(WM_DESTROY);
    Destroy(hwnd);
    m_hWnd = nullptr;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* rec = Lookup(m_hWnd);
    if (!rec)
        return 0;
    QWidget* w = rec->widget.data();
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits of the command are reserved for the system and must be masked off:
        // 0xF063 becomes 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        // Sent as WM_CLOSE instead of destroying at once, so a handler for it can ask first or
        // refuse.
        case SC_CLOSE: return SendMessage(WM_CLOSE);
        case SC_MINIMIZE:
            if (w)
                w->showMinimized();
            return 0;
        default: return 0;
        }
    case WM_CLOSE:
        // The record may be gone after this, so nothing below may touch rec.
        DestroyWindow();
        return 0;
    case WM_SETICON: {
        // Slot 1 holds the big icon, slot 0 the small one. Both are remembered and the previous
        // one returned, but only the big one is shown on the widget.
        const int slot = wParam == ICON_BIG ? 1 : 0;
        HICON old = rec->icons[slot];
        rec->icons[slot] = reinterpret_cast<HICON>(lParam);
        if (w && wParam == ICON_BIG)
            w->setWindowIcon(IconToQIcon(reinterpret_cast<HICON>(lParam)));
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_QUERYDRAGICON: return 0;
    case WM_ICONERASEBKGND:
        // The background can be filled only while the record has a painter; otherwise the message
        // is just answered.
        if (rec->painter && w)
            rec->painter->fillRect(w->rect(), w->palette().window());
        return TRUE;
    default:
        // For windows and dialogs the text is the title; a control's text is left to ControlProc.
        if (rec->kind == Kind::Window || rec->kind == Kind::Dialog) {
            if (message == WM_SETTEXT && w) {
                w->setWindowTitle(ToQString(reinterpret_cast<const char*>(lParam)));
                return TRUE;
            }
        }
        return ControlProc(m_hWnd, message, wParam, lParam);
    }
}

// Passes on the parameters as they arrived, even if the handler changed its copies. The message is
// the thread's innermost one but goes to this object's window, so call it only from a handler of
// this object. Outside a message it returns 0.
LRESULT CWnd::Default()
{
    return t_current ? DefWindowProc(t_current->message, t_current->wParam, t_current->lParam) : 0;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int id) const
{
    const HWND item = FindChild(m_hWnd, id);
    return item ? FromHandle(item) : nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    WindowRecord* rec = Lookup(m_hWnd);
    return rec ? rec->id : 0;
}

void CWnd::SetDlgItemText(int id, LPCSTR text)
{
    if (CWnd* item = GetDlgItem(id))
        item->SetWindowText(text);
}

// Returns 0 both for an empty text and for a missing item; text is emptied first, so no old
// content remains.
int CWnd::GetDlgItemText(int id, CString& text) const
{
    text.Empty();
    if (CWnd* item = GetDlgItem(id))
        item->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetWindowText(LPCSTR text)
{
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

// The length leaves out the terminating null, hence the extra byte: "abc" gives n = 3 and a buffer
// of 4, which is then cut to the 3 characters copied.
void CWnd::GetWindowText(CString& text) const
{
    const LRESULT n = ::SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0);
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    const LRESULT got = ::SendMessage(m_hWnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(got));
    text = CString(std::move(buffer));
}

// Returns whether the window was disabled before. Focus is parked before disabling, because Qt
// takes it from a disabled widget, and returned only after enabling, because a disabled widget
// cannot accept it.
BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return FALSE;
    WindowRecord* rec = Lookup(m_hWnd);
    const BOOL wasDisabled = !w->isEnabled();
    if (!enable)
        ParkFocus(*rec);
    w->setEnabled(enable != FALSE);
    if (enable)
        ReturnParkedFocus(*rec);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = WidgetOf(m_hWnd);
    return w && w->isEnabled();
}

// Returns whether the window was visible before, not whether the call worked. Commands without a
// case of their own, SW_SHOW and SW_SHOWNORMAL among them, show the window.
BOOL CWnd::ShowWindow(int cmd)
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return FALSE;
    WindowRecord* rec = Lookup(m_hWnd);
    const BOOL wasVisible = w->isVisible();
    switch (cmd) {
    case SW_HIDE:
        ParkFocus(*rec);
        w->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_RESTORE: w->showNormal(); break;
    default:
        w->show();
        // Only a top-level window is raised and activated; a child keeps its place among its
        // siblings.
        if (w->isWindow()) {
            w->raise();
            w->activateWindow();
        }
        ReturnParkedFocus(*rec);
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = WidgetOf(m_hWnd);
    return w && w->isVisible();
}

void CWnd::UpdateWindow()
{
    if (QWidget* w = WidgetOf(m_hWnd))
        w->repaint();
}

BOOL CWnd::IsIconic() const
{
    QWidget* w = WidgetOf(m_hWnd);
    return w && w->isMinimized();
}

CWnd* CWnd::GetParent() const
{
    WindowRecord* rec = Lookup(m_hWnd);
    return rec ? FromHandle(rec->parent) : nullptr;
}

CWnd* CWnd::SetFocus()
{
    // Read before the focus moves, as the caller gets the previous holder, which may be null.
    CWnd* old = GetFocus();
    if (QWidget* w = WidgetOf(m_hWnd))
        w->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus()
{
    QWidget* w = QApplication::focusWidget();
    WindowRecord* rec = w ? LookupWidget(w) : nullptr;
    return rec ? FromHandle(rec->hwnd) : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

// Takes over a dialog's control: afterwards its messages come to this object, and FromHandle
// returns this object instead of the temporary one.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    return item ? Attach(item->m_hWnd) : FALSE;
}

// The record keeps pointers to this object and to its m_hWnd, so the object must stay at its
// address while attached. Fails for an unknown handle or when this object already has one.
BOOL CWnd::Attach(HWND hWnd)
{
    WindowRecord* rec = Lookup(hWnd);
    if (!rec || m_hWnd)
        return FALSE;
    rec->wnd = this;
    rec->wndHandle = &m_hWnd;
    rec->proc = ObjectProc;
    m_hWnd = hWnd;
    return TRUE;
}

// Leaves the window alive and gives it back its class procedure. The record is changed only if
// this object is the attached one; a temporary object merely forgets its handle.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (WindowRecord* rec = Lookup(h); rec && rec->wnd == this) {
        rec->wnd = nullptr;
        rec->wndHandle = nullptr;
        rec->proc = rec->classProc;
    }
    m_hWnd = nullptr;
    return h;
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return;
    // A given alternateOwner replaces the parent entirely: if it is hidden, the screen's free area
    // is used, not the parent.
    QWidget* over = alternateOwner ? WidgetOf(alternateOwner->m_hWnd) : w->parentWidget();
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* screen = w->screen())
        area = screen->availableGeometry();
    QRect frame = w->frameGeometry();
    // A frame 200 wide over an area 600 wide that starts at x = 100 gets its left edge at 300.
    frame.moveCenter(area.center());
    w->move(frame.topLeft());
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w) {
        *rect = RECT{};
        return;
    }
    // The widget's origin lies inside the title bar and frame, so the rectangle leaves them out.
    // Right and bottom are exclusive.
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    *rect = RECT{topLeft.x(), topLeft.y(), topLeft.x() + w->width(), topLeft.y() + w->height()};
}

void CWnd::GetClientRect(LPRECT rect) const
{
    QWidget* w = WidgetOf(m_hWnd);
    *rect = w ? RECT{0, 0, w->width(), w->height()} : RECT{};
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return;
    // With the client area's corner at (100, 50), a left edge of 130 becomes 30. ClientToScreen
    // adds the same origin back. Without a widget both leave rect as it was.
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    rect->left -= origin.x();
    rect->right -= origin.x();
    rect->top -= origin.y();
    rect->bottom -= origin.y();
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return;
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    rect->left += origin.x();
    rect->right += origin.x();
    rect->top += origin.y();
    rect->bottom += origin.y();
}

void CWnd::InvalidateRect(const RECT* rect, BOOL)
{
    // Qt repaints the background under an update itself; the erase flag makes no difference
    // for painting that covers what it invalidates.
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return;
    // A QRect made from two corners includes both, so 1 is taken off: {0, 0, 10, 10} ends at (9,
    // 9) and covers 10 by 10 pixels.
    if (rect)
        w->update(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
    else
        w->update();
}

// The callback is ignored, and id 0 is refused because 0 is the failure result. Setting an id that
// is already running replaces its timer, so one id never has two.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (*)(HWND, UINT, UINT_PTR, DWORD))
{
    WindowRecord* rec = Lookup(m_hWnd);
    if (!rec || !rec->widget || id == 0)
        return 0;
    if (auto it = rec->timers.find(id); it != rec->timers.end())
        rec->widget->killTimer(it->second);
    const int qtId = rec->widget->startTimer(static_cast<int>(elapse));
    if (qtId == 0)
        return 0;
    // Qt picks its own timer numbers; this map leads from the caller's id to Qt's, and KillTimer
    // depends on it.
    rec->timers[id] = qtId;
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    WindowRecord* rec = Lookup(m_hWnd);
    if (!rec)
        return FALSE;
    auto it = rec->timers.find(id);
    if (it == rec->timers.end())
        return FALSE;
    // The record can outlast its widget; the entry is removed either way.
    if (rec->widget)
        rec->widget->killTimer(it->second);
    rec->timers.erase(it);
    return TRUE;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const
{
    return CMenu::SystemMenuOf(m_hWnd, revert);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    return ShowMessageBox(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

void CWnd::ShowNotice(UINT kind, LPCSTR text, UINT type)
{
    ui::ShowNoticeBox(m_hWnd, kind, text, AfxGetAppName(), type);
}

namespace {
// May still name a window that has gone, so read it through GetCapture.
HWND g_capture = nullptr;
}  // namespace

// Returns the previous holder. If hWnd has no widget, the capture stays where it was.
HWND SetCapture(HWND hWnd)
{
    const HWND previous = GetCapture();
    QWidget* widget = WidgetOf(hWnd);
    if (!widget)
        return previous;
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber != widget)
        grabber->releaseMouse();
    widget->grabMouse();
    g_capture = hWnd;
    return previous;
}

// Succeeds even when nothing is captured.
BOOL ReleaseCapture()
{
    if (QWidget* widget = WidgetOf(g_capture))
        widget->releaseMouse();
    g_capture = nullptr;
    return TRUE;
}

HWND GetCapture()
{
    // A window that went away holds no capture.
    return WidgetOf(g_capture) ? g_capture : nullptr;
}
