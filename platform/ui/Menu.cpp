#include "platform/ui/Menu.h"

#include "platform/msg/MessageIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/detail/Handles.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text)
{
    m_items.push_back(Item{flags, (flags & MF_SEPARATOR) ? 0 : id, CString(text)});
    return TRUE;
}

UINT CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount())
        return static_cast<UINT>(-1);
    return static_cast<UINT>(m_items[static_cast<size_t>(pos)].id);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    text.Empty();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const bool match = (flags & MF_BYPOSITION) ? i == item : m_items[i].id == item;
        if (match && !(m_items[i].flags & MF_SEPARATOR)) {
            text = m_items[i].text;
            break;
        }
    }
    return text.GetLength();
}

CMenu* CMenu::SystemMenuOf(HWND hwnd, BOOL revert)
{
    ui::WindowRecord* rec = ui::Lookup(hwnd);
    if (!rec || rec->kind != ui::Kind::Dialog)
        return nullptr;
    if (revert || !rec->systemMenu) {
        rec->systemMenu = std::make_shared<CMenu>();
        const char* close = FindStringResource(IDS_UI_CLOSE);
        rec->systemMenu->AppendMenu(MF_STRING, SC_CLOSE, close ? close : "");
    }
    return revert ? nullptr : rec->systemMenu.get();
}
