#include "platform/ui/detail/MessageBox.h"

#include <commctrl.h>

#include "platform/ui/WinUser.h"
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

}  // namespace ui
