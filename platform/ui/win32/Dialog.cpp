#include "platform/ui/Dialog.h"

#include <cstdlib>

#include "platform/ui/Icons.h"
#include "platform/ui/Resources.h"
#include "platform/ui/win32/DialogTemplate.h"
#include "platform/ui/win32/WindowTable.h"

using namespace ui;

namespace {

// The dialog procedure that the dialog manager calls. The layer's window procedure stands in
// front of the dialog manager's from the dialog's first message on, so this one only attaches
// the object; everything else it leaves to the dialog manager.
INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Lookup(hwnd))
        return FALSE;
    CWnd* dialog = TakeCreating();
    if (!dialog)
        return FALSE;
    WindowRecord& rec = RecordOf(hwnd);
    rec.wnd = dialog;
    rec.dialog = true;
    dialog->m_hWnd = hwnd;
    Subclass(hwnd, rec);
    // Without DS_SETFONT the first message is WM_INITDIALOG itself.
    if (message == WM_INITDIALOG)
        return WindowProcedure(hwnd, message, wParam, lParam);
    return FALSE;
}

// Dialogs that name no parent (or whose parent has no window) belong to the main window;
// the main window itself (WS_EX_APPWINDOW) belongs to nobody.
HWND OwnerFor(CWnd* parent, const DlgTemplate& tmpl, const CWnd* self)
{
    if (parent && parent->m_hWnd)
        return GetAncestor(parent->m_hWnd, GA_ROOT);
    if (tmpl.exStyle & WS_EX_APPWINDOW)
        return nullptr;
    const HWND main = MainWindow();
    return main && main != self->m_hWnd ? main : nullptr;
}

// Static controls with icons from the program's table: the dialog manager made them empty.
void SetIcons(HWND hwnd, const DlgTemplate& tmpl)
{
    HWND child = GetWindow(hwnd, GW_CHILD);
    for (const DlgItemTemplate& item : tmpl.items) {
        if (!child)
            break;
        if (IsIconItem(item)) {
            if (HICON icon = LoadIconResource(static_cast<UINT>(std::atoi(item.text ? item.text : "0"))))
                SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
}

// A trackbar whose range changes after its position (OnInitDialog sets the position by data
// exchange, then the range) keeps drawing its thumb where the old range put it under Wine;
// moving the position away and back places it.
void PlaceTrackbarThumbs(HWND hwnd)
{
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = L"";
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, TRACKBAR_CLASSW) != 0)
            continue;
        const LRESULT pos = SendMessageW(child, TBM_GETPOS, 0, 0);
        const LRESULT min = SendMessageW(child, TBM_GETRANGEMIN, 0, 0);
        SendMessageW(child, TBM_SETPOS, FALSE, pos > min ? min : pos + 1);
        SendMessageW(child, TBM_SETPOS, TRUE, pos);
    }
}

}  // namespace

DialogBaseUnits GetDialogBaseUnits(const char* faceName, int pointSize)
{
    const FontUnits units = MeasureDialogFont(DialogFace(faceName), pointSize);
    return DialogBaseUnits{units.x, units.y < 15 ? 15 : units.y};
}

namespace {

// The dialog manager's modal loop shows each message to this hook first: Ctrl and a letter
// that a dialog's system menu names chooses that item there, as the program's own loop does
// for modeless dialogs (SystemMenuShortcut).
LRESULT CALLBACK DialogKeyHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX && lParam) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        const HWND dialog = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (dialog && ui::SystemMenuShortcut(dialog, msg))
            return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void HookDialogKeys()
{
    static const HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, DialogKeyHook, nullptr, GetCurrentThreadId());
    (void)hook;
}

}  // namespace

// The running DoModal: the dialog manager's modal loop, ended by EndDialog.
struct CDialog::ModalLoop {
    int result = IDCANCEL;
};

bool CDialog::BuildWindow(CWnd* parent, bool modal)
{
    const DlgTemplate* tmpl = FindDialogTemplate(m_nIDTemplate);
    if (!tmpl || m_hWnd)
        return false;
    const std::vector<DWORD> bytes = BuildDialogTemplate(*tmpl);
    const auto* dlgTemplate = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
    const HWND owner = OwnerFor(parent, *tmpl, this);
    SetCreating(this);
    if (modal) {
        HookDialogKeys();
        const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dlgTemplate, owner, DialogProcedure, 0);
        TakeCreating();
        if (m_modalLoop)
            m_modalLoop->result = static_cast<int>(result);
        return result != -1;
    }
    const HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dlgTemplate, owner, DialogProcedure, 0);
    TakeCreating();
    if (!hwnd) {
        m_hWnd = nullptr;
        return false;
    }
    return IsWindow(hwnd) != FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        if (const DlgTemplate* tmpl = FindDialogTemplate(m_nIDTemplate)) {
            SetIcons(m_hWnd, *tmpl);
            // A template at 0, 0 is centred on its owner, else on the screen.
            if (tmpl->x == 0 && tmpl->y == 0)
                CenterWindow();
        }
        // TRUE: the dialog manager gives the first tab stop the focus.
        const BOOL setFocus = OnInitDialog();
        PlaceTrackbarThumbs(m_hWnd);
        return setFocus;
    }
    case WM_CLOSE:
        // A dialog's close is its Cancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
        return 0;
    case WM_HELP:
        // F1, from whichever control has the focus.
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
        return TRUE;
    case WM_CONTEXTMENU: {
        // A right click on the dialog or on a control that has no menu of its own opens the
        // system menu there; from the keyboard, at the dialog's corner.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (lParam == -1) {
            RECT rect;
            ::GetWindowRect(m_hWnd, &rect);
            at = POINT{rect.left, rect.top};
        }
        ShowSystemMenu(m_hWnd, at);
        return 0;
    }
    case WM_SETFOCUS:
        // While a control's focus is parked on the dialog, the dialog keeps it: the dialog
        // manager would hand it to the first control that can take it.
        if (WindowRecord* rec = Lookup(m_hWnd); rec && rec->parkedFocus)
            return 0;
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !::IsIconic(m_hWnd) && TakeParkedFocus(m_hWnd))
            return 0;
        break;
    default:
        break;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

INT_PTR CDialog::DoModal()
{
    ModalLoop modal;
    m_modalLoop = &modal;
    const bool ran = BuildWindow(m_pParentWnd, true);
    m_modalLoop = nullptr;
    if (!ran)
        return -1;
    return modal.result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    // Shown by the dialog manager when the template says WS_VISIBLE.
    return BuildWindow(parent, false) ? TRUE : FALSE;
}

void CDialog::EndDialog(int result)
{
    if (!m_hWnd)
        return;
    if (m_modalLoop) {
        m_modalLoop->result = result;
        ::EndDialog(m_hWnd, result);
    } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}
