// A probe of the tests' own, run beside the Windows program in its Wine prefix: prints where the
// main dialog's controls lie and how much room their texts need, as the system laid them out.
//   corv_dialog_layout.exe
// Output, one line each:
//   dpi N                                   the DPI the main dialog is shown at
//   client LEFT TOP RIGHT BOTTOM            its client area, in screen pixels
//   control ID CLASS STYLE LEFT TOP RIGHT BOTTOM TEXTWIDTH TEXTHEIGHT   each child, in screen pixels
// Ends with 1 when there is no main dialog.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

BOOL CALLBACK Print(HWND child, LPARAM)
{
    wchar_t cls[64] = L"";
    GetClassNameW(child, cls, 64);
    wchar_t text[256] = L"";
    const int len = GetWindowTextW(child, text, 256);
    RECT r;
    GetWindowRect(child, &r);
    SIZE extent{0, 0};
    if (len > 0) {
        HDC dc = GetDC(child);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
        GetTextExtentPoint32W(dc, text, len, &extent);
        SelectObject(dc, old);
        ReleaseDC(child, dc);
    }
    std::printf("control %d %s %lu %ld %ld %ld %ld %ld %ld\n", GetDlgCtrlID(child), Utf8(cls).c_str(),
                static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)), r.left, r.top, r.right, r.bottom, extent.cx,
                extent.cy);
    return TRUE;
}

}  // namespace

int main()
{
    // Aware of each monitor's DPI, as the program is, so that the system hands over its own
    // pixels rather than scaled ones.
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
        set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    else
        SetProcessDPIAware();
    HWND main = FindWindowW(L"#32770", L"Corvantis");
    if (!main)
        return 1;
    UINT dpi = 0;
    using GetDpi = UINT(WINAPI*)(HWND);
    if (auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow"))))
        dpi = get(main);
    if (!dpi) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    std::printf("dpi %u\n", dpi);
    RECT client;
    GetClientRect(main, &client);
    MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&client), 2);
    std::printf("client %ld %ld %ld %ld\n", client.left, client.top, client.right, client.bottom);
    EnumChildWindows(main, Print, 0);
    std::fflush(stdout);
    return 0;
}
