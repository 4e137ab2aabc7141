#include "platform/ui/Notify.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/ui/WinApp.h"
#include "platform/ui/win32/NotifyIcon.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

namespace {

template <std::size_t N>
void Copy(wchar_t (&to)[N], const std::wstring& from)
{
    const std::size_t n = std::min(from.size(), N - 1);
    from.copy(to, n);
    to[n] = L'\0';
}

}  // namespace

// A balloon of the main window's icon in the notification area: the status icon's, or an icon
// added with the first balloon that stays until the window goes.
void AfxNotifyUser(LPCSTR text)
{
    const HWND main = ui::MainWindow();
    if (!main || !IsWindow(main))
        return;
    DWORD pid = 0;
    if (const HWND front = GetForegroundWindow(); front && GetWindowThreadProcessId(front, &pid) && pid == GetCurrentProcessId())
        return;
    if (!ui::EnsureNotifyIcon(main))
        return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = main;
    data.uID = 1;
    data.uFlags = NIF_INFO;
    Copy(data.szInfo, ui::Wide(text));
    Copy(data.szInfoTitle, ui::Wide(AfxGetAppName()));
    data.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}
