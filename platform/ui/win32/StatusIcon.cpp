#include "platform/ui/StatusIcon.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/ui/Icons.h"
#include "platform/ui/win32/NotifyIcon.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

// The one icon of the program in the notification area, on the main window with id 1: the status
// icon while it exists, else the balloons' icon that AfxNotifyUser adds on first use.
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kFirstCommand = 1;
// How long a change of the active window may take to settle.
constexpr UINT kMenuDelayMs = 200;

struct IconState {
    HWND owner = nullptr;  // the window the icon is added on, null while none is
    HICON base = nullptr;
    HICON shown = nullptr;  // what the area shows now
    HICON marked[2] = {nullptr, nullptr};  // idle, writing out
    CStatusIcon::State state = CStatusIcon::State::Idle;
    std::wstring tip = L"Corvantis";
    std::vector<CStatusIcon::Command> commands;
    bool status = false;  // the status icon, with its menu and callback
};
IconState g_icon;

template <std::size_t N>
void Copy(wchar_t (&to)[N], const std::wstring& from)
{
    const std::size_t n = std::min(from.size(), N - 1);
    from.copy(to, n);
    to[n] = L'\0';
}

UINT CallbackMessage() { return WM_APP + 0x3F10; }
// The menu opens from a message of our own: the shell's callback can come as a sent message,
// inside which a menu's loop does not run (Wine closes it at once).
UINT OpenMenuMessage() { return WM_APP + 0x3F11; }

UINT TaskbarCreated()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// The program's icon ends in a red dot, as a recorder's does: idle, the whole icon is grey;
// writing out, the dot turns amber. Each pixel of the icon's own colour bitmap is changed, its
// mask and alpha kept.
HICON RecolouredIcon(HICON base, CStatusIcon::State state)
{
    ICONINFO info{};
    if (!GetIconInfo(base, &info))
        return base;
    HICON made = nullptr;
    BITMAP bm{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = bm.bmWidth;
        bi.bmiHeader.biHeight = -bm.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        HDC dc = GetDC(nullptr);
        void* bits = nullptr;
        HBITMAP colour = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (colour && GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bm.bmHeight), bits, &bi, DIB_RGB_COLORS)) {
            auto* px = static_cast<DWORD*>(bits);
            for (LONG i = 0; i < bm.bmWidth * bm.bmHeight; ++i) {
                const DWORD a = px[i] & 0xFF000000u;
                const DWORD r = (px[i] >> 16) & 0xFF, g = (px[i] >> 8) & 0xFF, b = px[i] & 0xFF;
                if (state == CStatusIcon::State::Idle) {
                    const DWORD y = (r * 30 + g * 59 + b * 11) / 100;
                    px[i] = a | (y << 16) | (y << 8) | y;
                } else if (r > 2 * g && r > 2 * b) {
                    px[i] = a | (r << 16) | ((r * 5 / 8) << 8) | (b / 4);
                }
            }
            ICONINFO out = info;
            out.hbmColor = colour;
            made = CreateIconIndirect(&out);
        }
        if (colour)
            DeleteObject(colour);
        ReleaseDC(nullptr, dc);
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return made ? made : base;
}

HICON IconFor(CStatusIcon::State state)
{
    if (state == CStatusIcon::State::Recording)
        return g_icon.base;
    const int k = state == CStatusIcon::State::Idle ? 0 : 1;
    if (!g_icon.marked[k])
        g_icon.marked[k] = RecolouredIcon(g_icon.base, state);
    return g_icon.marked[k];
}

NOTIFYICONDATAW Data(HWND owner)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    return data;
}

bool Add(HWND owner)
{
    NOTIFYICONDATAW data = Data(owner);
    data.uFlags = NIF_ICON | NIF_TIP | (g_icon.status ? NIF_MESSAGE : 0);
    data.uCallbackMessage = CallbackMessage();
    data.hIcon = g_icon.shown ? g_icon.shown : reinterpret_cast<HICON>(SendMessageW(owner, WM_GETICON, ICON_SMALL, 0));
    Copy(data.szTip, g_icon.tip);
    if (!Shell_NotifyIconW(NIM_ADD, &data))
        return false;
    g_icon.owner = owner;
    return true;
}

void Modify(UINT flags)
{
    if (!g_icon.owner)
        return;
    NOTIFYICONDATAW data = Data(g_icon.owner);
    data.uFlags = flags;
    data.uCallbackMessage = CallbackMessage();
    data.hIcon = g_icon.shown;
    Copy(data.szTip, g_icon.tip);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void RaiseOwner(HWND owner)
{
    if (!IsWindow(owner))
        return;
    if (IsIconic(owner))
        ShowWindow(owner, SW_RESTORE);
    // The dialog's own modal boxes come forward with it.
    SetForegroundWindow(GetLastActivePopup(owner));
}

void CALLBACK RaiseTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (g_icon.owner)
        RaiseOwner(g_icon.owner);
}

void ShowMenu(HWND owner)
{
    // The menu's own loop would hold a write-out's copy until it closed; nothing but Exit could
    // be chosen then anyway.
    if (g_icon.state == CStatusIcon::State::WritingOut || !IsWindow(owner))
        return;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    for (std::size_t i = 0; i < g_icon.commands.size(); ++i) {
        const CStatusIcon::Command& command = g_icon.commands[i];
        if (command.text.IsEmpty()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuW(menu, MF_STRING | (command.enabled ? 0 : MF_GRAYED), kFirstCommand + i,
                    ui::Wide(command.text.GetString()).c_str());
    }
    POINT at{};
    GetCursorPos(&at);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                         at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen >= kFirstCommand && chosen - kFirstCommand < g_icon.commands.size()) {
        const CStatusIcon::Command& command = g_icon.commands[chosen - kFirstCommand];
        PostMessageW(owner, command.message, command.wParam, 0);
    }
}

void CALLBACK MenuTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (g_icon.owner)
        ShowMenu(g_icon.owner);
}

}  // namespace

namespace ui {

bool EnsureNotifyIcon(HWND owner)
{
    if (g_icon.owner == owner)
        return true;
    if (g_icon.owner)
        return false;
    return Add(owner);
}

void RemoveNotifyIcon(HWND hwnd)
{
    if (g_icon.owner != hwnd)
        return;
    NOTIFYICONDATAW data = Data(hwnd);
    Shell_NotifyIconW(NIM_DELETE, &data);
    g_icon.owner = nullptr;
}

bool StatusIconMessage(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT& result)
{
    if (!g_icon.status || hwnd != g_icon.owner) {
        // A shell that starts (or starts again) after the program gets the icon anew.
        if (g_icon.status && !g_icon.owner && message == TaskbarCreated() && hwnd == MainWindow()) {
            Add(hwnd);
            result = 0;
            return true;
        }
        return false;
    }
    if (message == TaskbarCreated()) {
        g_icon.owner = nullptr;
        Add(hwnd);
        result = 0;
        return true;
    }
    if (message == OpenMenuMessage()) {
        // The menu closes when the user clicks elsewhere only while its owner is in front; but a
        // change of the active window that is still under way ends a menu just opened (seen
        // under Wine): the window is brought forward first and the menu opens a moment later.
        if (GetForegroundWindow() == hwnd) {
            ShowMenu(hwnd);
        } else {
            SetForegroundWindow(hwnd);
            SetTimer(nullptr, 0, kMenuDelayMs, MenuTimer);
        }
        result = 0;
        return true;
    }
    if (message != CallbackMessage())
        return false;
    // Without NIM_SETVERSION the mouse message is lParam itself.
    switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case NIN_SELECT:
    case NIN_KEYSELECT:
        // Once more a moment later: the click on the area's own window may still be making that
        // window the active one (seen under Wine), which would win over this.
        RaiseOwner(hwnd);
        SetTimer(nullptr, 0, kMenuDelayMs, RaiseTimer);
        break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        PostMessageW(hwnd, OpenMenuMessage(), 0, 0);
        break;
    default:
        break;
    }
    result = 0;
    return true;
}

}  // namespace ui

struct CStatusIcon::Impl {};

CStatusIcon::CStatusIcon() = default;
CStatusIcon::~CStatusIcon() { Destroy(); }

void CStatusIcon::Create(HWND hOwner, HICON hIcon)
{
    Destroy();
    m_impl = std::make_unique<Impl>();
    g_icon.status = true;
    g_icon.base = SmallIconOf(hIcon);
    g_icon.shown = IconFor(State::Idle);
    if (g_icon.owner == hOwner)
        Modify(NIF_ICON | NIF_TIP | NIF_MESSAGE);  // the balloons' icon, now with a menu
    else if (!g_icon.owner)
        Add(hOwner);
}

void CStatusIcon::Destroy()
{
    if (!m_impl)
        return;
    m_impl.reset();
    if (g_icon.owner)
        ui::RemoveNotifyIcon(g_icon.owner);
    for (HICON& icon : g_icon.marked)
        if (icon && icon != g_icon.base)
            DestroyIcon(icon), icon = nullptr;
    g_icon = IconState{};
}

void CStatusIcon::SetState(State state, const CString& tip)
{
    if (!m_impl)
        return;
    const std::wstring text = ui::Wide(tip.GetString());
    UINT flags = 0;
    if (state != g_icon.state) {
        g_icon.state = state;
        g_icon.shown = IconFor(state);
        flags |= NIF_ICON;
    }
    if (text != g_icon.tip) {
        g_icon.tip = text;
        flags |= NIF_TIP;
    }
    if (flags)
        Modify(flags);
}

void CStatusIcon::SetCommands(const std::vector<Command>& commands)
{
    if (m_impl)
        g_icon.commands = commands;
}
