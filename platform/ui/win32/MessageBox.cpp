#include "platform/ui/detail/MessageBox.h"

#include <commctrl.h>

#include <map>
#include <string>
#include <utility>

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

namespace {

// A notice's box runs on a thread of its own and has no owner, so that the dialog stays usable
// while it is open; the thread ends when the box is closed.
struct Notice {
    HWND box = nullptr;
    HANDLE thread = nullptr;
    std::wstring text, caption;
    UINT type = 0;
};

thread_local Notice* t_startingNotice = nullptr;
thread_local HHOOK t_noticeHook = nullptr;

LRESULT CALLBACK FindNoticeBox(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && t_startingNotice && !t_startingNotice->box)
        InterlockedExchangePointer(reinterpret_cast<PVOID*>(&t_startingNotice->box), reinterpret_cast<PVOID>(wParam));
    return CallNextHookEx(t_noticeHook, code, wParam, lParam);
}

DWORD WINAPI RunNotice(LPVOID param)
{
    auto* notice = static_cast<Notice*>(param);
    t_startingNotice = notice;
    t_noticeHook = SetWindowsHookExW(WH_CBT, FindNoticeBox, nullptr, GetCurrentThreadId());
    MessageBoxW(nullptr, notice->text.c_str(), notice->caption.c_str(), notice->type | MB_SETFOREGROUND | MB_OK);
    if (t_noticeHook)
        UnhookWindowsHookEx(t_noticeHook);
    return 0;
}

}  // namespace

void ShowNoticeBox(HWND owner, UINT kind, LPCSTR text, LPCSTR caption, UINT type)
{
    static std::map<std::pair<HWND, UINT>, Notice*> open;
    Notice*& slot = open[{owner, kind}];
    if (slot && WaitForSingleObject(slot->thread, 0) == WAIT_TIMEOUT) {
        // Still open: the box closes and a new one takes its place with the new text.
        if (HWND box = static_cast<HWND>(InterlockedCompareExchangePointer(reinterpret_cast<PVOID*>(&slot->box), nullptr, nullptr)))
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        WaitForSingleObject(slot->thread, 2000);
    }
    if (slot) {
        CloseHandle(slot->thread);
        delete slot;
        slot = nullptr;
    }
    auto* notice = new Notice{nullptr, nullptr, Wide(text), Wide(caption), type & ~MB_TYPEMASK};
    notice->thread = CreateThread(nullptr, 0, RunNotice, notice, 0, nullptr);
    if (!notice->thread) {
        delete notice;
        ShowMessageBox(owner, text, caption, type);
        return;
    }
    slot = notice;
}

}  // namespace ui
