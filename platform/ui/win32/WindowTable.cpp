/*
 * Maps window handles to the layer's records and routes messages by them. Windows of the layer's
 * class and subclassed controls share WindowProcedure, and CallDefault passes a message on to the
 * control's former procedure, or to the system's default where there is none. The focus functions
 * work through the dialog's record: ParkFocus moves the focus from a control to its dialog, and
 * ReturnParkedFocus or TakeParkedFocus gives it back once the control can take it.
 */
#include "platform/ui/win32/WindowTable.h"

#include <map>

#include <commctrl.h>

#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

namespace ui {
namespace {

// A map's nodes stay in place, so a pointer to a record holds while other windows are added or
// dropped, until Forget erases that very one.
std::map<HWND, WindowRecord>& Records()
{
    static std::map<HWND, WindowRecord> records;
    return records;
}

CWnd* g_creating = nullptr;

}  // namespace

WindowRecord* Lookup(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : &it->second;
}

// Unlike Lookup, adds an empty record when the window has none.
WindowRecord& RecordOf(HWND hwnd) { return Records()[hwnd]; }

void Forget(HWND hwnd) { Records().erase(hwnd); }

LRESULT CallDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* rec = Lookup(hwnd);
    if (rec && rec->progress && rec->defaultProc && message >= PBM_SETRANGE && message <= PBM_GETPOS)
        return ProgressDefault(hwnd, *rec, message, wParam, lParam);
    if (rec && rec->defaultProc)
        return CallWindowProcW(rec->defaultProc, hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* WindowClassName()
{
    static const wchar_t* name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"CorvantisWindow";
        RegisterClassExW(&wc);
        return L"CorvantisWindow";
    }();
    return name;
}

void SetCreating(CWnd* wnd) { g_creating = wnd; }

CWnd* TakeCreating()
{
    CWnd* wnd = g_creating;
    // Cleared on taking, so that one object is not handed to two windows.
    g_creating = nullptr;
    return wnd;
}

void Subclass(HWND hwnd, WindowRecord& rec)
{
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    // A second pass would store WindowProcedure as its own defaultProc, and CallDefault would then
    // call it without end.
    if (current == WindowProcedure)
        return;
    rec.defaultProc = current;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProcedure));
    wchar_t cls[32] = L"";
    GetClassNameW(hwnd, cls, 32);
    if (lstrcmpiW(cls, PROGRESS_CLASSW) == 0) {
        rec.progress = true;
        // Asked of the former procedure directly, since a sent message would already arrive at
        // WindowProcedure.
        rec.progressPos = static_cast<int>(CallWindowProcW(current, hwnd, PBM_GETPOS, 0, 0));
    }
}

HWND MainWindow()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

namespace {

HWND DialogOf(HWND control)
{
    // Only controls: the parent of a top-level window is its owner.
    if (!(GetWindowLongW(control, GWL_STYLE) & WS_CHILD))
        return nullptr;
    const HWND parent = GetParent(control);
    const WindowRecord* rec = Lookup(parent);
    return rec && rec->dialog ? parent : nullptr;
}

}  // namespace

void ParkFocus(HWND control)
{
    const HWND dialog = DialogOf(control);
    const HWND focus = GetFocus();
    if (!dialog || !focus || (focus != control && !IsChild(control, focus)))
        return;
    // Noted before SetFocus, which sends its messages before it returns.
    RecordOf(dialog).parkedFocus = control;
    SetFocus(dialog);
}

void ReturnParkedFocus(HWND control)
{
    const HWND dialog = DialogOf(control);
    WindowRecord* rec = Lookup(dialog);
    if (!rec || rec->parkedFocus != control || !IsWindowEnabled(control) || !IsWindowVisible(control))
        return;
    // While another window is active (the progress window of a write-out), the dialog's
    // activation gives the focus back (TakeParkedFocus).
    if (GetActiveWindow() != dialog)
        return;
    rec->parkedFocus = nullptr;
    // Unless the user has moved the focus on meanwhile.
    if (GetFocus() == dialog)
        SetFocus(control);
}

bool TakeParkedFocus(HWND dialog)
{
    WindowRecord* rec = Lookup(dialog);
    if (!rec || !rec->parkedFocus)
        return false;
    const HWND control = rec->parkedFocus;
    if (IsWindow(control) && IsWindowEnabled(control) && IsWindowVisible(control)) {
        rec->parkedFocus = nullptr;
        SetFocus(control);
    } else {
        // parkedFocus stays set, so a control that is only disabled or hidden can still get the
        // focus later.
        SetFocus(dialog);
    }
    return true;
}

}  // namespace ui
