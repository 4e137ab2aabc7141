#include "platform/ui/detail/DialogWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/SystemMenu.h"

namespace ui {

void SendCommand(HWND dialog, int id, HWND control)
{
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}


DialogWidget::DialogWidget(QWidget* parent, bool appWindow) : Bridge<QDialog>(parent)
{
    // No minimise or maximise box either way.
    setWindowFlags((appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

namespace {

// Alt+Space opens the system menu wherever the focus is in a dialog; no control sees the key
// (a name field would type a space, a push button would be pressed). In other windows of the
// program (message boxes, the file chooser) it does nothing. Ctrl and a letter named by an item
// of the dialog's system menu chooses that item, as the menu would.
class SystemMenuKey : public QObject {
    // Ctrl and a letter chooses the dialog's system-menu item that names that key, if one does.
    static bool ShortcutKey(QWidget* widget, QKeyEvent* key)
    {
        auto* dialog = dynamic_cast<DialogWidget*>(widget->window());
        CMenu* menu = dialog && Lookup(dialog->hwnd) ? CMenu::SystemMenuOf(dialog->hwnd, FALSE) : nullptr;
        const char name[] = {'C', 't', 'r', 'l', '+', static_cast<char>('A' + (key->key() - Qt::Key_A)), '\0'};
        const UINT_PTR id = menu ? menu->FindShortcut(name) : 0;
        if (id == 0)
            return false;
        if (key->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            EventScope scope(dialog->hwnd);
            ::SendMessage(dialog->hwnd, WM_SYSCOMMAND, id, 0);
        }
        return true;
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        auto* widget = qobject_cast<QWidget*>(target);
        if (widget && mods == Qt::ControlModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
            return ShortcutKey(widget, key);
        if (key->key() != Qt::Key_Space || mods != Qt::AltModifier || !widget)
            return false;
        auto* dialog = dynamic_cast<DialogWidget*>(widget->window());
        if (dialog && e->type() == QEvent::KeyPress && !key->isAutoRepeat() && Lookup(dialog->hwnd)) {
            EventScope scope(dialog->hwnd);
            ShowSystemMenu(dialog->hwnd, dialog->mapToGlobal(QPoint(0, 0)));
        }
        return true;
    }
};

}  // namespace

void InstallDialogKeys()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    auto* filter = new SystemMenuKey;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

void DialogWidget::keyPressEvent(QKeyEvent* e)
{
    EventScope scope(hwnd);
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (e->key()) {
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier)
            SendCommand(hwnd, IDCANCEL, nullptr);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter outside a push button clicks the default button (IDOK) when it can be clicked.
        CWnd* ok = CWnd::FromHandle(hwnd) ? CWnd::FromHandle(hwnd)->GetDlgItem(IDOK) : nullptr;
        if (!ok || ok->IsWindowEnabled())
            SendCommand(hwnd, IDOK, ok ? ok->m_hWnd : nullptr);
        return;
    }
    case Qt::Key_F1:
        if (mods == Qt::NoModifier)
            ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void DialogWidget::closeEvent(QCloseEvent* e)
{
    // The close box is the system command Close; what it does is up to the handlers.
    e->ignore();
    if (Lookup(hwnd)) {
        EventScope scope(hwnd);
        ::SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* e)
{
    EventScope scope(hwnd);
    ShowSystemMenu(hwnd, e->globalPos());
}

void DialogWidget::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange)
        update();
    QDialog::changeEvent(e);
}

void DialogWidget::reject() { SendCommand(hwnd, IDCANCEL, nullptr); }
void DialogWidget::accept() { SendCommand(hwnd, IDOK, nullptr); }

}  // namespace ui
