#include "platform/ui/Notify.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/ui/WinApp.h"
#include "platform/ui/win32/Remote.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

namespace {

constexpr UINT kIconId = 1;
HWND g_iconOwner = nullptr;

template <std::size_t N>
void Copy(wchar_t (&to)[N], const std::wstring& from)
{
    const std::size_t n = std::min(from.size(), N - 1);
    from.copy(to, n);
    to[n] = L'\0';
}

}  // namespace

// A balloon of the main window's icon in the notification area; the icon is added with the
// first one and stays until the window goes.
void AfxNotifyUser(LPCSTR text)
{
    const HWND main = ui::MainWindow();
    if (!main || !IsWindow(main))
        return;
    DWORD pid = 0;
    if (const HWND front = GetForegroundWindow(); front && GetWindowThreadProcessId(front, &pid) && pid == GetCurrentProcessId())
        return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = main;
    data.uID = kIconId;
    if (g_iconOwner != main) {
        data.uFlags = NIF_ICON | NIF_TIP;
        data.hIcon = reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_SMALL, 0));
        Copy(data.szTip, L"Corvantis");
        if (!Shell_NotifyIconW(NIM_ADD, &data))
            return;
        g_iconOwner = main;
    }
    data.uFlags = NIF_INFO;
    Copy(data.szInfo, ui::Wide(text));
    Copy(data.szInfoTitle, ui::Wide(AfxGetAppName()));
    data.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

namespace ui {

void RemoveNotifyIcon(HWND hwnd)
{
    if (g_iconOwner != hwnd)
        return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    g_iconOwner = nullptr;
}

}  // namespace ui
