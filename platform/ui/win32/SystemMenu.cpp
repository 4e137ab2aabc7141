// The system menu on Windows: the system's own menu of the window (Alt+Space, the title bar),
// to which the layer copies the items the program appended to its CMenu, each time the menu is
// about to open. The program's model keeps "閉じる" first, standing for the system's own items.

#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

namespace {

void AppendItems(HMENU target, const std::vector<CMenu::Item>& items, size_t first)
{
    for (size_t i = first; i < items.size(); ++i) {
        const CMenu::Item& item = items[i];
        if (item.flags & MF_SEPARATOR) {
            AppendMenuW(target, MF_SEPARATOR, 0, nullptr);
        } else if (item.submenu) {
            HMENU sub = CreatePopupMenu();
            AppendItems(sub, item.submenu->Items(), 0);
            AppendMenuW(target, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), ui::Wide(item.text).c_str());
        } else {
            AppendMenuW(target, MF_STRING | (item.flags & MF_CHECKED), item.id, ui::Wide(item.text).c_str());
        }
    }
}

}  // namespace

CMenu* CMenu::SystemMenuOf(HWND hwnd, BOOL revert)
{
    ui::WindowRecord* rec = ui::Lookup(hwnd);
    if (!rec || !rec->dialog)
        return nullptr;
    if (revert || !rec->systemMenu) {
        if (!rec->systemMenu) {
            HMENU system = ::GetSystemMenu(hwnd, FALSE);
            rec->systemMenuBase = system ? ::GetMenuItemCount(system) : 0;
        }
        rec->systemMenu = std::make_shared<CMenu>();
        const char* close = FindStringResource(IDS_UI_CLOSE);
        rec->systemMenu->AppendMenu(MF_STRING, SC_CLOSE, close ? close : "");
    }
    return revert ? nullptr : rec->systemMenu.get();
}

namespace ui {

bool IsSystemMenu(HWND hwnd, HMENU menu)
{
    const WindowRecord* rec = Lookup(hwnd);
    if (!rec || !rec->systemMenu || !menu)
        return false;
    HMENU system = ::GetSystemMenu(hwnd, FALSE);
    return menu == system || (GetMenuItemCount(menu) == 1 && GetSubMenu(menu, 0) == system);
}

bool SystemMenuShortcut(HWND dialog, const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || msg.wParam < 'A' || msg.wParam > 'Z' || GetKeyState(VK_CONTROL) >= 0 ||
        GetKeyState(VK_MENU) < 0 || GetKeyState(VK_SHIFT) < 0)
        return false;
    const WindowRecord* rec = Lookup(dialog);
    if (!rec || !rec->systemMenu)
        return false;
    const char name[] = {'C', 't', 'r', 'l', '+', static_cast<char>(msg.wParam), '\0'};
    const UINT_PTR id = rec->systemMenu->FindShortcut(name);
    if (id == 0)
        return false;
    // Held down, the key repeats: one mark for one press.
    if (!(msg.lParam & (1 << 30)))
        SendMessageW(dialog, WM_SYSCOMMAND, id, 0);
    return true;
}

void SyncSystemMenu(HWND hwnd)
{
    const WindowRecord* rec = Lookup(hwnd);
    if (!rec || !rec->systemMenu)
        return;
    HMENU system = ::GetSystemMenu(hwnd, FALSE);
    if (!system)
        return;
    // Changed in place: the menu may be the one about to open.
    while (GetMenuItemCount(system) > rec->systemMenuBase)
        DeleteMenu(system, static_cast<UINT>(rec->systemMenuBase), MF_BYPOSITION);
    const std::vector<CMenu::Item>& items = rec->systemMenu->Items();
    if (items.size() > 1)
        AppendItems(system, items, 1);
}

void ShowSystemMenu(HWND hwnd, POINT at)
{
    if (!Lookup(hwnd) || !::GetSystemMenu(hwnd, FALSE))
        return;
    // The window brings the menu up to date first, as when the system opens it.
    SyncSystemMenu(hwnd);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(::GetSystemMenu(hwnd, FALSE)), MAKELPARAM(0, TRUE));
    if (!IsWindow(hwnd))
        return;
    HMENU system = ::GetSystemMenu(hwnd, FALSE);
    const UINT id = static_cast<UINT>(TrackPopupMenu(system, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                                     at.y, 0, hwnd, nullptr));
    if (id && IsWindow(hwnd))
        SendMessageW(hwnd, WM_SYSCOMMAND, id, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}

}  // namespace ui
