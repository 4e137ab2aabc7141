#pragma once
// The Qt widgets behind windows that have message handlers: they turn Qt's events into the
// window messages that the handlers expect.

#include <QDialog>
#include <QPainter>
#include <QPaintEvent>
#include <QTimerEvent>
#include <QWidget>

#include "platform/ui/detail/Handles.h"

namespace ui {

template <class Base>
class Bridge : public Base {
public:
    template <class... Args>
    explicit Bridge(Args&&... args) : Base(std::forward<Args>(args)...) {}
    HWND hwnd = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        WindowRecord* rec = Lookup(hwnd);
        if (!rec)
            return;
        EventScope scope(hwnd);
        QPainter painter(this);
        rec->painter = &painter;
        ::SendMessage(hwnd, WM_PAINT, 0, 0);
        if ((rec = Lookup(hwnd)))
            rec->painter = nullptr;
    }

    void timerEvent(QTimerEvent* e) override
    {
        WindowRecord* rec = Lookup(hwnd);
        if (!rec)
            return;
        for (const auto& [id, qtId] : rec->timers) {
            if (qtId == e->timerId()) {
                EventScope scope(hwnd);
                ::SendMessage(hwnd, WM_TIMER, id, 0);
                return;
            }
        }
        Base::timerEvent(e);
    }
};

using WndWidget = Bridge<QWidget>;

// A dialog's widget: keyboard rules of a dialog (Enter = default button, Esc = IDCANCEL,
// F1 = help), the close box as the system command Close, and the system menu.
class DialogWidget : public Bridge<QDialog> {
public:
    // appWindow: a normal top-level window rather than a dialog window of its owner.
    DialogWidget(QWidget* parent, bool appWindow);
    bool modal = false;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override;
    void accept() override;
};

// Opens the window's system menu; choosing an item sends WM_SYSCOMMAND with its id.
void ShowSystemMenu(HWND hwnd, const QPoint& globalPos);
// Makes Alt+Space open the system menu of the dialog that has the focus; once per application.
void InstallDialogKeys();

}  // namespace ui
