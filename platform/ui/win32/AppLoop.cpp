// The application's message loop and the executable's name on Windows.

#include "platform/ui/WinApp.h"

#include <string>

#include "platform/ui/detail/AppLoop.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

CString ui::ExecutableTitle()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return CString("Corvantis");
    path.resize(n);
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return CString(ui::Utf8(name.c_str()));
}

int CWinApp::Run()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Keys of a modeless dialog work as in a modal one.
        const HWND active = GetActiveWindow();
        if (active && ui::SystemMenuShortcut(active, msg))
            continue;
        // Only a dialog's: a plain window of the program (the view) gets its arrows, Tab and
        // Enter as keys, which the dialog manager would take for moving between controls.
        if (active && GetClassLongPtrW(active, GCW_ATOM) == 32770 && IsDialogMessageW(active, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return ExitInstance();
}
