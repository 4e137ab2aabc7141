#include "platform/ui/detail/MessageBox.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/NoticePlace.h"
#include "platform/ui/Notify.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/win32/DialogTemplate.h"
#include "platform/ui/win32/Text.h"

namespace ui {
namespace {

// The system labels a box's buttons in its own language; the program's questions name their
// answers in Japanese (「いいえ」を選ぶと…), so the buttons say the same words whatever the
// system's language is.
thread_local HHOOK t_hook = nullptr;
thread_local bool t_labelled = false;

// Esc answers No: a Yes/No box has no Cancel, and the system would let Esc do nothing.
LRESULT CALLBACK EscapeAnswersNo(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
        return DefSubclassProc(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(box, EscapeAnswersNo, 1);
    return DefSubclassProc(box, message, wParam, lParam);
}

LRESULT CALLBACK LabelButtons(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && !t_labelled) {
        t_labelled = true;
        const HWND box = reinterpret_cast<HWND>(wParam);
        if (HWND yes = GetDlgItem(box, IDYES))
            SetWindowTextW(yes, L"はい(&Y)");
        if (HWND no = GetDlgItem(box, IDNO))
            SetWindowTextW(no, L"いいえ(&N)");
        SetWindowSubclass(box, EscapeAnswersNo, 1, 0);
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

}  // namespace

int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // Before it comes to the front.
    AfxNotifyUser(text);
    // Owned by the top-level window: the box is modal over it.
    const HWND top = owner && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : nullptr;
    const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    // One hook per box; a box opened from inside another's loop has its own.
    const HHOOK outerHook = t_hook;
    const bool outerLabelled = t_labelled;
    if (yesNo) {
        t_labelled = false;
        t_hook = SetWindowsHookExW(WH_CBT, LabelButtons, nullptr, GetCurrentThreadId());
    }
    const int answer = MessageBoxW(top, Wide(text).c_str(), Wide(caption).c_str(), type | MB_SETFOREGROUND);
    if (yesNo) {
        if (t_hook)
            UnhookWindowsHookEx(t_hook);
        t_hook = outerHook;
        t_labelled = outerLabelled;
        return answer == IDYES ? IDYES : IDNO;
    }
    return IDOK;
}

namespace {

// A notice is a modeless dialog of the UI thread, owned by the window that raised it: it stays in
// front of that window and goes with it, leaves it and its commands usable, gets its keys
// through the message loop's IsDialogMessage, and can take a newer text in place. The texts's
// control has the id a message box's has (0xFFFF), so whatever reads a box reads a notice too.
constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0x14;
constexpr int kMargin = 12;
constexpr int kTextWidth = 380;
constexpr int kGap = 8;

std::map<std::pair<HWND, UINT>, HWND>& OpenNotices()
{
    static std::map<std::pair<HWND, UINT>, HWND> open;
    return open;
}

LPCWSTR IconOf(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return MAKEINTRESOURCEW(32513);  // IDI_ERROR
    case MB_ICONQUESTION: return MAKEINTRESOURCEW(32514);  // IDI_QUESTION
    case MB_ICONINFORMATION: return MAKEINTRESOURCEW(32516);  // IDI_INFORMATION
    default: return MAKEINTRESOURCEW(32515);  // IDI_WARNING
    }
}

// Sizes the text, the icon and the button to the text, and the box around them.
void LayOut(HWND box)
{
    HWND text = GetDlgItem(box, kTextId);
    const int length = GetWindowTextLengthW(text);
    std::wstring content(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(text, content.data(), length + 1);
    content.resize(static_cast<std::size_t>(length));
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
    RECT r{0, 0, kTextWidth, 0};
    DrawTextW(dc, content.c_str(), length, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    const int icon = GetSystemMetrics(SM_CXICON);
    const int buttonW = 88, buttonH = tm.tmHeight + 12;
    const int textX = kMargin + icon + kMargin;
    const int textH = std::max<int>(r.bottom, icon);
    const int clientW = textX + std::max<int>(r.right, buttonW) + kMargin;
    const int clientH = kMargin + textH + kMargin + buttonH + kMargin;
    MoveWindow(GetDlgItem(box, kIconId), kMargin, kMargin, icon, icon, FALSE);
    MoveWindow(text, textX, kMargin, r.right, textH, FALSE);
    MoveWindow(GetDlgItem(box, IDOK), clientW - kMargin - buttonW, clientH - kMargin - buttonH, buttonW, buttonH, FALSE);
    RECT frame{0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // Beside the owner, clear of it and of its other notices, on the owner's monitor.
    HWND owner = GetWindow(box, GW_OWNER);
    RECT ownerFrame{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : box, MONITOR_DEFAULTTONEAREST), &monitor))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
    POINT at{monitor.rcWork.left, monitor.rcWork.top};
    if (owner && GetWindowRect(owner, &ownerFrame)) {
        std::vector<RECT> taken;
        for (const auto& [key, other] : OpenNotices()) {
            RECT theirs{};
            if (other != box && key.first == owner && IsWindowVisible(other) && GetWindowRect(other, &theirs))
                taken.push_back(theirs);
        }
        at = PlaceNotice(ownerFrame, w, h, monitor.rcWork, taken, kGap);
    }
    SetWindowPos(box, nullptr, at.x, at.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(box, nullptr, TRUE);
}

struct NoticeInit {
    LPCWSTR text;
    UINT type;
};

INT_PTR CALLBACK NoticeProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto* init = reinterpret_cast<const NoticeInit*>(lParam);
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
        HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 0, 0, box,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconId)), nullptr, nullptr);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IconOf(init->type))), 0);
        HWND text = CreateWindowExW(0, L"STATIC", init->text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                    box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), nullptr, nullptr);
        HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                                  box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
        for (HWND item : {text, ok})
            SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        LayOut(box);
        // No focus yet: setting it would make the box the active window and take the keyboard
        // from where the user has it. A click into the box gives it to OK.
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            DestroyWindow(box);
        return TRUE;
    case WM_DESTROY:
        for (auto it = OpenNotices().begin(); it != OpenNotices().end(); ++it) {
            if (it->second == box) {
                OpenNotices().erase(it);
                break;
            }
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// A dialog template without items (they are made in WM_INITDIALOG), titled caption, in the
// dialogs' font.
std::vector<WORD> NoticeTemplate(const std::wstring& caption)
{
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* head = reinterpret_cast<DLGTEMPLATE*>(t.data());
    head->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    head->cx = 200;
    head->cy = 80;
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    t.insert(t.end(), caption.begin(), caption.end());
    t.push_back(0);
    t.push_back(9);  // points
    const std::wstring face = DialogFace("MS Shell Dlg");
    t.insert(t.end(), face.begin(), face.end());
    t.push_back(0);
    return t;
}

}  // namespace

void ShowNoticeBox(HWND owner, UINT kind, LPCSTR text, LPCSTR caption, UINT type)
{
    AfxNotifyUser(text);
    const HWND top = owner && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : nullptr;
    const std::wstring wide = Wide(text);
    auto& open = OpenNotices();
    if (auto it = open.find({top, kind}); it != open.end() && IsWindow(it->second)) {
        // Still open: the newer text takes the older one's place.
        SetDlgItemTextW(it->second, kTextId, wide.c_str());
        LayOut(it->second);
        return;
    }
    // An in-memory template must be DWORD-aligned: a vector of DWORDs holds the WORDs.
    const std::vector<WORD> words = NoticeTemplate(Wide(caption));
    std::vector<DWORD> aligned((words.size() + 1) / 2, 0);
    std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
    NoticeInit init{wide.c_str(), type};
    HWND box = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), top, NoticeProc,
                                          reinterpret_cast<LPARAM>(&init));
    if (!box) {
        ShowMessageBox(owner, text, caption, type);
        return;
    }
    open[{top, kind}] = box;
    ShowWindow(box, SW_SHOWNOACTIVATE);
}

}  // namespace ui
