#include "platform/ui/Wnd.h"

#include <map>
#include <memory>
#include <string>

#include "platform/file/CFileException.h"
#include "platform/ui/Icons.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/detail/MessageBox.h"
#include "platform/ui/win32/Remote.h"
#include "platform/ui/win32/NotifyIcon.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

using namespace ui;

namespace {

// The message being handled, for CWnd::Default.
struct CurrentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
const CurrentMessage* g_current = nullptr;

// The objects GetDlgItem hands out for windows that have none attached; dropped once their
// window is gone.
std::map<HWND, std::unique_ptr<CWnd>>& Temporaries()
{
    static std::map<HWND, std::unique_ptr<CWnd>> temporaries;
    return temporaries;
}

void DropGoneTemporaries()
{
    auto& temps = Temporaries();
    for (auto it = temps.begin(); it != temps.end();) {
        if (!IsWindow(it->first)) {
            it->second->m_hWnd = nullptr;
            it = temps.erase(it);
        } else {
            ++it;
        }
    }
}

// While an error box is open, further errors (the same failure met again by the messages that
// the box's own loop dispatches) do not stack more boxes on top of it.
void ReportError(const char* text)
{
    static int errorBoxes = 0;
    if (errorBoxes > 0)
        return;
    ++errorBoxes;
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    --errorBoxes;
}

// The object's WindowProc, with the layer's exception guard: a file error that leaves a
// handler is shown in an error box and the program goes on. No exception may cross the
// system's frames.
LRESULT ObjectProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage current{hwnd, message, wParam, lParam};
    const CurrentMessage* saved = g_current;
    g_current = &current;
    LRESULT result = 0;
    try {
        result = wnd->WindowProc(message, wParam, lParam);
    } catch (const CFileException& e) {
        ReportError(e.GetErrorMessage());
    } catch (const std::exception& e) {
        const char* prefix = FindStringResource(IDS_UI_ERROR_PREFIX);
        CString text(prefix ? prefix : "");
        text += e.what();
        ReportError(text);
    } catch (...) {
        const char* prefix = FindStringResource(IDS_UI_ERROR_PREFIX);
        ReportError(prefix ? prefix : "");
    }
    g_current = saved;
    return result;
}

}  // namespace

namespace ui {

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) {
        // The first message of a window the layer is making: its object is attached now.
        CWnd* creating = TakeCreating();
        if (!creating)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        rec = &RecordOf(hwnd);
        rec->wnd = creating;
        creating->m_hWnd = hwnd;
    }
    if (message == WM_NCDESTROY) {
        CWnd* wnd = rec->wnd;
        const LRESULT result = CallDefault(hwnd, message, wParam, lParam);
        if (wnd && wnd->m_hWnd == hwnd)
            wnd->m_hWnd = nullptr;
        Forget(hwnd);
        DropGoneTemporaries();
        return result;
    }
    // Commands from outside reach the main window before its object (Remote.cpp).
    if (LRESULT remote = 0; RemoteWindowMessage(hwnd, message, wParam, lParam, remote))
        return remote;
    if (LRESULT icon = 0; StatusIconMessage(hwnd, message, wParam, lParam, icon))
        return icon;
    // The program's items are put into the system menu as it opens (the windows have no other
    // menu). Only the system menu's own opening goes to the handlers; its submenus open as
    // they are.
    if (message == WM_INITMENU)
        SyncSystemMenu(hwnd);
    if (message == WM_INITMENUPOPUP && !HIWORD(lParam) && !IsSystemMenu(hwnd, reinterpret_cast<HMENU>(wParam)))
        return CallDefault(hwnd, message, wParam, lParam);
    if (!rec->wnd)
        return CallDefault(hwnd, message, wParam, lParam);
    const LRESULT result = ObjectProc(rec->wnd, hwnd, message, wParam, lParam);
    if (message == WM_INITMENUPOPUP && IsWindow(hwnd))
        SyncSystemMenu(hwnd);
    return result;
}

}  // namespace ui

CWnd::~CWnd()
{
    if (m_hWnd)
        DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd || !IsWindow(hWnd))
        return nullptr;
    if (WindowRecord* rec = Lookup(hWnd); rec && rec->wnd)
        return rec->wnd;
    auto& slot = Temporaries()[hWnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hWnd;
    }
    return slot.get();
}

const MessageMap& CWnd::GetMessageMap() const
{
    static const MessageMap map(&CCmdTarget::GetMessageMap(), {});
    return map;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (m_hWnd)
        return FALSE;
    const HWND parentHwnd = parent ? parent->m_hWnd : nullptr;
    if ((style & WS_CHILD) && !parentHwnd)
        return FALSE;
    const std::wstring cls = className ? Wide(className) : std::wstring(WindowClassName());
    const std::wstring title = Wide(windowName);
    SetCreating(this);
    const HWND hwnd = CreateWindowExW(0, cls.c_str(), title.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, parentHwnd,
                                      (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    TakeCreating();
    if (!hwnd) {
        m_hWnd = nullptr;
        return FALSE;
    }
    // A window of another class than the layer's own gets the layer's procedure in front.
    WindowRecord& rec = RecordOf(hwnd);
    if (!rec.wnd) {
        rec.wnd = this;
        m_hWnd = hwnd;
        Subclass(hwnd, rec);
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    const HWND hwnd = m_hWnd;
    if (!hwnd || !IsWindow(hwnd)) {
        m_hWnd = nullptr;
        return FALSE;
    }
    const BOOL destroyed = ::DestroyWindow(hwnd);
    if (destroyed)
        m_hWnd = nullptr;
    return destroyed;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallDefault(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    return g_current ? DefWindowProc(g_current->message, g_current->wParam, g_current->lParam) : 0;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return m_hWnd ? FromHandle(::GetDlgItem(m_hWnd, id)) : nullptr;
}

int CWnd::GetDlgCtrlID() const { return m_hWnd ? ::GetDlgCtrlID(m_hWnd) : 0; }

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
    if (m_hWnd)
        SetWindowTextW(m_hWnd, Wide(text).c_str());
}

void CWnd::GetWindowText(CString& text) const
{
    text.Empty();
    if (!m_hWnd)
        return;
    const int n = GetWindowTextLengthW(m_hWnd);
    std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(m_hWnd, buffer.data(), n + 1);
    text = CString(Utf8(buffer.c_str(), got > 0 ? got : 0));
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return FALSE;
    if (!enable)
        ParkFocus(m_hWnd);
    const BOOL wasDisabled = ::EnableWindow(m_hWnd, enable);
    if (enable)
        ReturnParkedFocus(m_hWnd);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && ::IsWindowEnabled(m_hWnd); }

BOOL CWnd::ShowWindow(int cmd)
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return FALSE;
    if (cmd == SW_HIDE)
        ParkFocus(m_hWnd);
    // A window of ours that comes up while the user works in another program (Wait Status of a
    // write-out started from outside) leaves the keyboard there, as the system's own rule does
    // for programs in the background; Wine has no such rule.
    if (cmd == SW_SHOW && !(GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD)) {
        DWORD pid = 0;
        const HWND front = GetForegroundWindow();
        if (front && GetWindowThreadProcessId(front, &pid) && pid != GetCurrentProcessId())
            cmd = SW_SHOWNOACTIVATE;
    }
    const BOOL wasVisible = ::ShowWindow(m_hWnd, cmd);
    if (cmd != SW_HIDE)
        ReturnParkedFocus(m_hWnd);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }

void CWnd::UpdateWindow()
{
    if (m_hWnd)
        ::UpdateWindow(m_hWnd);
}

BOOL CWnd::IsIconic() const { return m_hWnd && ::IsIconic(m_hWnd); }

CWnd* CWnd::GetParent() const { return m_hWnd ? FromHandle(::GetParent(m_hWnd)) : nullptr; }

CWnd* CWnd::SetFocus()
{
    CWnd* old = GetFocus();
    if (m_hWnd)
        ::SetFocus(m_hWnd);
    return old;
}

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    // The small icon is the 16-pixel image of the same icon, not the large one shrunk.
    const HICON image = big ? icon : SmallIconOf(icon);
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(image)));
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent || !parent->m_hWnd)
        return FALSE;
    const HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return item ? Attach(item) : FALSE;
}

BOOL CWnd::Attach(HWND hWnd)
{
    if (!hWnd || !IsWindow(hWnd) || m_hWnd)
        return FALSE;
    WindowRecord& rec = RecordOf(hWnd);
    if (rec.wnd)
        return FALSE;
    if (auto it = Temporaries().find(hWnd); it != Temporaries().end()) {
        it->second->m_hWnd = nullptr;
        Temporaries().erase(it);
    }
    rec.wnd = this;
    m_hWnd = hWnd;
    // The layer's procedure stands in front, so that the object sees the window's messages
    // and learns when the window is gone.
    Subclass(hWnd, rec);
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND h = m_hWnd;
    if (WindowRecord* rec = Lookup(h); rec && rec->wnd == this)
        rec->wnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    if (!m_hWnd)
        return;
    const HWND over = alternateOwner ? alternateOwner->m_hWnd : GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(over ? over : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    RECT area = work;
    if (over && ::IsWindowVisible(over) && !::IsIconic(over))
        ::GetWindowRect(over, &area);
    RECT frame;
    ::GetWindowRect(m_hWnd, &frame);
    const LONG w = frame.right - frame.left;
    const LONG h = frame.bottom - frame.top;
    LONG x = (area.left + area.right - w) / 2;
    LONG y = (area.top + area.bottom - h) / 2;
    // Kept on the screen's work area.
    if (x + w > work.right)
        x = work.right - w;
    if (y + h > work.bottom)
        y = work.bottom - h;
    if (x < work.left)
        x = work.left;
    if (y < work.top)
        y = work.top;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    if (!m_hWnd || !::GetWindowRect(m_hWnd, rect))
        *rect = RECT{0, 0, 0, 0};
}

void CWnd::GetClientRect(LPRECT rect) const
{
    if (!m_hWnd || !::GetClientRect(m_hWnd, rect))
        *rect = RECT{0, 0, 0, 0};
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    if (m_hWnd)
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    if (m_hWnd)
        MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase)
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, rect, erase);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (*timerProc)(HWND, UINT, UINT_PTR, DWORD))
{
    if (!m_hWnd || id == 0)
        return 0;
    return ::SetTimer(m_hWnd, id, elapse, reinterpret_cast<TIMERPROC>(timerProc));
}

BOOL CWnd::KillTimer(UINT_PTR id) { return m_hWnd ? ::KillTimer(m_hWnd, id) : FALSE; }

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::SystemMenuOf(m_hWnd, revert); }

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    return ShowMessageBox(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

void CWnd::ShowNotice(UINT kind, LPCSTR text, UINT type)
{
    ui::ShowNoticeBox(m_hWnd, kind, text, AfxGetAppName(), type);
}
