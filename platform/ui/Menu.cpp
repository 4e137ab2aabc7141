#include "platform/ui/Menu.h"

#include <QMenu>
#include <QPointer>

#include "platform/ui/Messages.h"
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
        rec->systemMenu = std::make_unique<CMenu>();
        rec->systemMenu->AppendMenu(MF_STRING, SC_CLOSE, "閉じる");
    }
    return revert ? nullptr : rec->systemMenu.get();
}

namespace ui {

void ShowSystemMenu(HWND hwnd, const QPoint& globalPos)
{
    CMenu* menu = CMenu::SystemMenuOf(hwnd, FALSE);
    QWidget* w = WidgetOf(hwnd);
    if (!menu || !w)
        return;
    auto* popup = new QMenu(w);
    for (const CMenu::Item& item : menu->Items()) {
        if (item.flags & MF_SEPARATOR) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(ToQString(item.text));
        action->setData(QVariant::fromValue<qulonglong>(item.id));
    }
    if (InsidePeekMessage()) {
        // Opened from inside a loop that peeks (a write-out's copy): a loop of the menu's own
        // would stop that loop until the menu closes. The menu stays open on its own instead,
        // and a chosen item is sent when it is chosen.
        QObject::connect(popup, &QMenu::aboutToHide, popup, &QObject::deleteLater);
        QObject::connect(popup, &QMenu::triggered, [hwnd](QAction* chosen) {
            if (IsWindow(hwnd))
                ::SendMessage(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()), 0);
        });
        popup->popup(globalPos);
        return;
    }
    QPointer<QMenu> alive(popup);
    QAction* chosen = popup->exec(globalPos);
    const WPARAM id = chosen ? static_cast<WPARAM>(chosen->data().toULongLong()) : 0;
    delete alive.data();  // gone already when the window went while the menu was open
    if (chosen && IsWindow(hwnd))
        ::SendMessage(hwnd, WM_SYSCOMMAND, id, 0);
}

}  // namespace ui
