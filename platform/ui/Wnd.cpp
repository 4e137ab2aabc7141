#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QAbstractButton>
#include <QGroupBox>
#include <QScreen>
#include <QIcon>
#include <cstring>
#include <unordered_map>

#include "platform/file/CFileException.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/Bridge.h"

namespace ui {
namespace {

std::unordered_map<HWND, std::unique_ptr<WindowRecord>>& Table()
{
    static std::unordered_map<HWND, std::unique_ptr<WindowRecord>> table;
    return table;
}

std::unordered_map<const QWidget*, HWND>& WidgetIndex()
{
    static std::unordered_map<const QWidget*, HWND> index;
    return index;
}

std::uintptr_t g_nextHandle = 0x10000;

// The message being handled, for CWnd::Default.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local const CurrentMessage* t_current = nullptr;
thread_local int t_peekDepth = 0;

}  // namespace

HWND Register(QWidget* widget, Kind kind, int id, HWND parent)
{
    HWND hwnd = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 4;
    auto rec = std::make_unique<WindowRecord>();
    rec->hwnd = hwnd;
    rec->widget = widget;
    rec->kind = kind;
    rec->id = id;
    rec->parent = parent;
    Table()[hwnd] = std::move(rec);
    if (widget) {
        WidgetIndex()[widget] = hwnd;
        QObject::connect(widget, &QObject::destroyed, [hwnd] { Unregister(hwnd); });
    }
    return hwnd;
}

WindowRecord* Lookup(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto it = Table().find(hwnd);
    return it == Table().end() ? nullptr : it->second.get();
}

WindowRecord* LookupWidget(const QWidget* widget)
{
    auto it = WidgetIndex().find(widget);
    return it == WidgetIndex().end() ? nullptr : Lookup(it->second);
}

QWidget* WidgetOf(HWND hwnd)
{
    WindowRecord* rec = Lookup(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

void Unregister(HWND hwnd)
{
    auto it = Table().find(hwnd);
    if (it == Table().end())
        return;
    std::unique_ptr<WindowRecord> rec = std::move(it->second);
    Table().erase(it);
    // Children first, so that nothing below a destroyed window keeps a handle.
    std::vector<HWND> children;
    for (const auto& [h, r] : Table())
        if (r->parent == hwnd)
            children.push_back(h);
    for (HWND child : children)
        Unregister(child);
    if (rec->widget)
        WidgetIndex().erase(rec->widget.data());
    else
        for (auto i = WidgetIndex().begin(); i != WidgetIndex().end();)
            i = (i->second == hwnd) ? WidgetIndex().erase(i) : std::next(i);
    if (rec->wnd && rec->wnd->m_hWnd == hwnd)
        rec->wnd->m_hWnd = nullptr;
    if (rec->temporary)
        rec->temporary->m_hWnd = nullptr;
    if (rec->widget)
        for (const auto& [id, qtId] : rec->timers)
            rec->widget->killTimer(qtId);
}

void Destroy(HWND hwnd)
{
    WindowRecord* rec = Lookup(hwnd);
    if (!rec)
        return;
    QPointer<QWidget> widget = rec->widget;
    const bool busy = rec->eventDepth > 0;
    Unregister(hwnd);
    if (!widget)
        return;
    widget->hide();
    if (busy)
        widget->deleteLater();
    else
        delete widget.data();
}

EventScope::EventScope(HWND h) : hwnd(h)
{
    if (WindowRecord* rec = Lookup(hwnd))
        ++rec->eventDepth;
}

EventScope::~EventScope()
{
    if (WindowRecord* rec = Lookup(hwnd))
        --rec->eventDepth;
}

QString ToQString(const char* s) { return QString::fromUtf8(s ? s : ""); }
QByteArray ToBytes(const QString& s) { return s.toUtf8(); }

LRESULT CallWndProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage current{message, wParam, lParam};
    const CurrentMessage* saved = t_current;
    t_current = &current;
    // While an error box is open, further errors (the same failure met again by the messages
    // that the box's own loop dispatches) do not stack more boxes on top of it.
    static int errorBoxes = 0;
    auto report = [](const char* text) {
        if (errorBoxes > 0)
            return;
        ++errorBoxes;
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        --errorBoxes;
    };
    LRESULT result = 0;
    try {
        result = wnd->WindowProc(message, wParam, lParam);
    } catch (const CFileException& e) {
        report(e.GetErrorMessage());
    } catch (const std::exception& e) {
        CString text("エラーが発生しました: ");
        text += e.what();
        report(text);
    }
    t_current = saved;
    return result;
}

LRESULT ControlProc(WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = rec.widget.data();
    if (!w)
        return 0;
    switch (message) {
    case WM_SETTEXT: {
        const QString text = ToQString(reinterpret_cast<const char*>(lParam));
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(text);
        else
            w->setWindowTitle(text);
        return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        else
            text = w->windowTitle();
        const QByteArray bytes = ToBytes(text);
        if (message == WM_GETTEXTLENGTH)
            return bytes.size();
        if (wParam == 0)
            return 0;
        const size_t n = std::min<size_t>(bytes.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), bytes.constData(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    default:
        break;
    }
    if (auto* s = qobject_cast<QSlider*>(w)) {
        switch (message) {
        case TBM_GETPOS: return s->value();
        case TBM_GETRANGEMIN: return s->minimum();
        case TBM_GETRANGEMAX: return s->maximum();
        case TBM_SETPOS: s->setValue(static_cast<int>(lParam)); return 0;
        case TBM_SETRANGEMIN: s->setMinimum(static_cast<int>(lParam)); return 0;
        case TBM_SETRANGEMAX: s->setMaximum(static_cast<int>(lParam)); return 0;
        case TBM_GETNUMTICS: return s->maximum() - s->minimum() + 1;
        default: break;
        }
    }
    if (auto* p = qobject_cast<QProgressBar*>(w)) {
        switch (message) {
        case PBM_SETRANGE32: {
            const int old = p->maximum();
            p->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
            rec.progressPos = p->value();
            return MAKELPARAM(0, static_cast<WORD>(old));
        }
        case PBM_SETPOS: {
            // Like the native control, a position outside the range shows as the nearest end.
            // The widget is told only when the fill moves by a pixel: a copy sets the position
            // thousands of times, and each change costs the widget a layout computation.
            const int old = rec.progressPos;
            const int pos = std::clamp(static_cast<int>(wParam), p->minimum(), p->maximum());
            rec.progressPos = pos;
            const qint64 range = qint64(p->maximum()) - p->minimum();
            const auto pixel = [&](int v) { return range > 0 ? (qint64(v) - p->minimum()) * p->width() / range : 0; };
            if (pos == p->minimum() || pos == p->maximum() || pixel(pos) != pixel(p->value()))
                p->setValue(pos);
            return old;
        }
        case PBM_GETPOS: return rec.progressPos;
        case PBM_GETRANGE: return wParam ? p->minimum() : p->maximum();
        default: break;
        }
    }
    return 0;
}

bool InsidePeekMessage() { return t_peekDepth > 0; }

// Windows leaves the focus on a control that is disabled or hidden, and keys then reach
// nothing; Qt would hand it to the next control, so that the space bar meant for 新規 would
// press 終了 after the write-out that 新規 started. Here the dialog itself holds it meanwhile:
// it takes no key that a control would act on.
void ParkFocus(WindowRecord& control)
{
    QWidget* w = control.widget.data();
    if (!w || w->isWindow())
        return;
    QWidget* window = w->window();
    QWidget* focus = window->focusWidget();
    WindowRecord* dialog = LookupWidget(window);
    if (!dialog || !focus || (focus != w && !w->isAncestorOf(focus)))
        return;
    dialog->parkedFocus = control.hwnd;
    window->setFocus(Qt::OtherFocusReason);
}

void ReturnParkedFocus(WindowRecord& control)
{
    QWidget* w = control.widget.data();
    if (!w || w->isWindow() || !w->isEnabled() || !w->isVisibleTo(w->window()))
        return;
    QWidget* window = w->window();
    WindowRecord* dialog = LookupWidget(window);
    if (!dialog || dialog->parkedFocus != control.hwnd)
        return;
    dialog->parkedFocus = nullptr;
    // Unless the user has moved the focus on meanwhile.
    if (window->focusWidget() == window)
        w->setFocus(Qt::OtherFocusReason);
}

void DispatchPosted()
{
    msg::BeginDrain();
    MSG msg;
    while (msg::TakePosted(&msg))
        ::DispatchMessage(&msg);
}

void InstallQueueWake()
{
    msg::SetWake([] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        QMetaObject::invokeMethod(app, [] { DispatchPosted(); }, Qt::QueuedConnection);
        return true;
    });
}

}  // namespace ui

using namespace ui;

// ---- messages -------------------------------------------------------------------------------

namespace {
std::function<void(HWND, UINT, WPARAM, LPARAM)> g_sendHook;
}

void SetSendMessageHook(std::function<void(HWND, UINT, WPARAM, LPARAM)> hook) { g_sendHook = std::move(hook); }

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (g_sendHook)
        g_sendHook(hWnd, msg, wParam, lParam);
    WindowRecord* rec = Lookup(hWnd);
    if (!rec)
        return 0;
    if (CWnd* wnd = rec->wnd)
        return CallWndProc(wnd, msg, wParam, lParam);
    return ControlProc(*rec, msg, wParam, lParam);
}

BOOL PeekMessage(LPMSG msg, HWND, UINT, UINT, UINT removeMsg)
{
    // Posted notifications first; then let Qt deliver input, paint and timer events, which it
    // dispatches itself (as DispatchMessage would), and posted messages that arrived meanwhile.
    if (removeMsg & PM_REMOVE) {
        if (msg::TakePosted(msg))
            return TRUE;
        // Qt's own events are polled at most every 2 ms: soon enough for input, paint and
        // timers, and cheap for a loop that peeks after every block of a file copy.
        static QElapsedTimer sinceQt;
        if (!sinceQt.isValid() || sinceQt.nsecsElapsed() >= 2'000'000) {
            ++t_peekDepth;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            --t_peekDepth;
            sinceQt.start();
        }
        return msg::TakePosted(msg) ? TRUE : FALSE;
    }
    return msg::PeekPosted(msg) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg)
{
    // A message for a window that no longer exists is dropped.
    return msg->hwnd ? SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL IsWindow(HWND hWnd) { return Lookup(hWnd) ? TRUE : FALSE; }

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
    }
}

// ---- CCmdTarget -----------------------------------------------------------------------------

const MessageMap& CCmdTarget::GetMessageMap() const
{
    static const MessageMap map(nullptr, {});
    return map;
}

bool CCmdTarget::OnCmdMsg(UINT id, UINT code)
{
    if (const MessageMapEntry* e = GetMessageMap().Find(WM_COMMAND, code, id)) {
        e->call(this, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
        return true;
    }
    return false;
}

// ---- CWnd -----------------------------------------------------------------------------------

CWnd::~CWnd()
{
    if (m_hWnd)
        DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    WindowRecord* rec = Lookup(hWnd);
    if (!rec)
        return nullptr;
    if (rec->wnd)
        return rec->wnd;
    if (!rec->temporary) {
        rec->temporary = std::make_unique<CWnd>();
        rec->temporary->m_hWnd = hWnd;
    }
    return rec->temporary.get();
}

const MessageMap& CWnd::GetMessageMap() const
{
    static const MessageMap map(&CCmdTarget::GetMessageMap(), {});
    return map;
}

BOOL CWnd::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (m_hWnd)
        return FALSE;
    QWidget* parentWidget = parent ? WidgetOf(parent->m_hWnd) : nullptr;
    if ((style & WS_CHILD) && !parentWidget)
        return FALSE;
    auto* widget = new WndWidget(parentWidget);
    widget->setWindowTitle(ToQString(windowName));
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    HWND hwnd = Register(widget, Kind::Window, static_cast<int>(id), parent ? parent->m_hWnd : nullptr);
    widget->hwnd = hwnd;
    Lookup(hwnd)->wnd = this;
    m_hWnd = hwnd;
    if (style & WS_VISIBLE)
        widget->show();
    return TRUE;
}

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

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return true;
        }
        return false;
    }
    if (const MessageMapEntry* e = GetMessageMap().Find(message)) {
        *result = e->call(this, wParam, lParam);
        return true;
    }
    return false;
}

bool CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (OnCmdMsg(id, code))
        return true;
    // Commands that no window handles go to the application, as the help command does.
    if (CWinApp* app = AfxGetApp())
        return app->OnCmdMsg(id, code);
    return false;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* rec = Lookup(m_hWnd);
    if (!rec)
        return 0;
    QWidget* w = rec->widget.data();
    switch (message) {
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: return SendMessage(WM_CLOSE);
        case SC_MINIMIZE:
            if (w)
                w->showMinimized();
            return 0;
        default: return 0;
        }
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SETICON: {
        const int slot = wParam == ICON_BIG ? 1 : 0;
        HICON old = rec->icons[slot];
        rec->icons[slot] = reinterpret_cast<HICON>(lParam);
        if (w && wParam == ICON_BIG)
            w->setWindowIcon(IconToQIcon(reinterpret_cast<HICON>(lParam)));
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_QUERYDRAGICON: return 0;
    case WM_ICONERASEBKGND:
        if (rec->painter && w)
            rec->painter->fillRect(w->rect(), w->palette().window());
        return TRUE;
    default:
        if (rec->kind == Kind::Window || rec->kind == Kind::Dialog) {
            if (message == WM_SETTEXT && w) {
                w->setWindowTitle(ToQString(reinterpret_cast<const char*>(lParam)));
                return TRUE;
            }
        }
        return ControlProc(*rec, message, wParam, lParam);
    }
}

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
    for (const auto& [h, rec] : Table())
        if (rec->parent == m_hWnd && rec->id == id && m_hWnd)
            return FromHandle(h);
    return nullptr;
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

void CWnd::GetWindowText(CString& text) const
{
    const LRESULT n = ::SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0);
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    const LRESULT got = ::SendMessage(m_hWnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(got));
    text = CString(std::move(buffer));
}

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

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    return item ? Attach(item->m_hWnd) : FALSE;
}

BOOL CWnd::Attach(HWND hWnd)
{
    WindowRecord* rec = Lookup(hWnd);
    if (!rec || m_hWnd)
        return FALSE;
    rec->wnd = this;
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (WindowRecord* rec = Lookup(h); rec && rec->wnd == this)
        rec->wnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    QWidget* w = WidgetOf(m_hWnd);
    if (!w)
        return;
    QWidget* over = alternateOwner ? WidgetOf(alternateOwner->m_hWnd) : w->parentWidget();
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* screen = w->screen())
        area = screen->availableGeometry();
    QRect frame = w->frameGeometry();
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
    if (rect)
        w->update(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
    else
        w->update();
}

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
    return ShowMessageBox(this, text, caption, type);
}

int AfxMessageBox(LPCSTR text, UINT type)
{
    CWinApp* app = AfxGetApp();
    return ShowMessageBox(app ? app->m_pMainWnd : nullptr, text, nullptr, type);
}
