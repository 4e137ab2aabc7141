/*
 * Keeps a menu as an ordered vector of items, where a popup entry holds its submenu through a
 * shared pointer and is stored with id 0. Searches walk the vector from the front, so the first
 * match wins when ids repeat. Only the check-mark search goes down into submenus; the others stay
 * at this level.
 */
#include "platform/ui/Menu.h"

#include <cstring>

// The menu itself is plain data on both systems; the system menu that holds it is the back end's
// (SystemMenuOf).

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text)
{
    if (flags & MF_POPUP) {
        const auto* sub = reinterpret_cast<const CMenu*>(id);
        if (!sub)
            return FALSE;
        // The copy is taken now, so items the caller appends to its own CMenu later do not show up
        // here; GetSubMenu reaches the stored one.
        m_items.push_back(Item{flags, 0, CString(text), std::make_shared<CMenu>(*sub)});
        return TRUE;
    }
    m_items.push_back(Item{flags, (flags & MF_SEPARATOR) ? 0 : id, CString(text), nullptr});
    return TRUE;
}

UINT_PTR CMenu::FindShortcut(const char* key) const
{
    for (const Item& item : m_items) {
        const char* text = item.text.GetString();
        const char* tab = text ? std::strchr(text, '\t') : nullptr;
        if (!item.submenu && !(item.flags & MF_SEPARATOR) && tab && std::strcmp(tab + 1, key) == 0)
            return item.id;
    }
    return 0;
}

BOOL CMenu::RemoveMenu(UINT item, UINT flags)
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const bool match = (flags & MF_BYPOSITION) ? i == item : (!m_items[i].submenu && m_items[i].id == item);
        if (match) {
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
            return TRUE;
        }
    }
    return FALSE;
}

int CMenu::CheckMenuItem(UINT id, UINT check)
{
    for (Item& item : m_items) {
        if (item.submenu) {
            // 0 means found and unchecked, so only a negative result lets the search go on.
            if (const int was = item.submenu->CheckMenuItem(id, check); was >= 0)
                return was;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == id) {
            const int was = static_cast<int>(item.flags & MF_CHECKED);
            item.flags = (item.flags & ~MF_CHECKED) | (check & MF_CHECKED);
            return was;
        }
    }
    return -1;
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount())
        return nullptr;
    // A plain item gives null; the menu keeps ownership of what is returned.
    return m_items[static_cast<size_t>(pos)].submenu.get();
}

UINT CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount())
        return static_cast<UINT>(-1);
    // Submenus and separators give 0 here, unlike a position out of range.
    return static_cast<UINT>(m_items[static_cast<size_t>(pos)].id);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    text.Empty();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const bool match = (flags & MF_BYPOSITION) ? i == item : m_items[i].id == item;
        // A separator's position leaves the text empty, so the result is 0, as for no match.
        if (match && !(m_items[i].flags & MF_SEPARATOR)) {
            text = m_items[i].text;
            break;
        }
    }
    return text.GetLength();
}
