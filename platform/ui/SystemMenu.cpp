#include "platform/ui/detail/SystemMenu.h"

#include <QMenu>
#include <QPointer>

#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"
#include "platform/ui/Resources.h"

namespace ui {
namespace {

void AddItems(QMenu* popup, const CMenu& menu)
{
    for (const CMenu::Item& item : menu.Items()) {
        if (item.flags & MF_SEPARATOR) {
            popup->addSeparator();
        } else if (item.submenu) {
            AddItems(popup->addMenu(ToQString(item.text)), *item.submenu);
        } else {
            QAction* action = popup->addAction(ToQString(item.text));
            action->setData(QVariant::fromValue<qulonglong>(item.id));
            if (item.flags & MF_CHECKED) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }
}

}  // namespace

void ShowSystemMenu(HWND hwnd, const QPoint& globalPos)
{
    CMenu* menu = CMenu::SystemMenuOf(hwnd, FALSE);
    if (!menu || !WidgetOf(hwnd))
        return;
    // The window may bring the menu up to date first (a list of inputs, say).
    ::SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    QWidget* w = WidgetOf(hwnd);
    menu = CMenu::SystemMenuOf(hwnd, FALSE);
    if (!menu || !w)
        return;
    auto* popup = new QMenu(w);
    AddItems(popup, *menu);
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
