#pragma once
// Menus: the window's system menu, to which the program appends its own items. Choosing an
// item sends WM_SYSCOMMAND with the item's id to the window.

#include <vector>

#include "platform/file/CString.h"
#include "platform/ui/WinUser.h"

inline constexpr UINT MF_BYCOMMAND = 0x0;
inline constexpr UINT MF_BYPOSITION = 0x400;

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        CString text;
    };

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    UINT GetMenuItemID(int pos) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    const std::vector<Item>& Items() const { return m_items; }

    // The system menu of a window, made on first use with its standard item "閉じる".
    // With revert, the menu returns to that state and no menu is returned.
    static CMenu* SystemMenuOf(HWND hwnd, BOOL revert);

private:
    std::vector<Item> m_items;
};
