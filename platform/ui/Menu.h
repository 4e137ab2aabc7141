#pragma once
// Menus: the window's system menu, to which the program appends its own items and submenus.
// Choosing an item sends WM_SYSCOMMAND with the item's id to the window; just before the menu
// opens, the window gets WM_INITMENUPOPUP, so it can bring the menu up to date.
// On Windows the system menu is the system's; the layer copies the items the program appended
// into it whenever it is about to open.

#include <memory>
#include <vector>

#include "platform/file/CString.h"
#include "platform/ui/WinUser.h"

#ifndef _WIN32
inline constexpr UINT MF_BYCOMMAND = 0x0;
inline constexpr UINT MF_BYPOSITION = 0x400;
#endif

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        CString text;
        std::shared_ptr<CMenu> submenu;  // with MF_POPUP
    };

    // With MF_POPUP, id is the address of a CMenu whose items are copied as the submenu.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    // Removes the item (a submenu by its position only, as it has no id).
    BOOL RemoveMenu(UINT item, UINT flags);
    // Sets or clears the check mark of the item with that id, in submenus too; the previous
    // state, or -1 when there is no such item.
    int CheckMenuItem(UINT id, UINT check);
    CMenu* GetSubMenu(int pos) const;
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    UINT GetMenuItemID(int pos) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    const std::vector<Item>& Items() const { return m_items; }
    // The id of the item (not in a submenu) whose text names the key after a tab, as in
    // "マーク(&M)\tCtrl+M", or 0. Such an item of a dialog's system menu is also chosen by its
    // key wherever the focus is in the dialog.
    UINT_PTR FindShortcut(const char* key) const;

    // The system menu of a window, made on first use with its standard item "閉じる".
    // With revert, the menu returns to that state and no menu is returned.
    static CMenu* SystemMenuOf(HWND hwnd, BOOL revert);

private:
    std::vector<Item> m_items;
};
