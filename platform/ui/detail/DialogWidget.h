#pragma once
// A dialog's widget: keyboard rules of a dialog (Enter = default button, Esc = IDCANCEL,
// F1 = help), the close box as the system command Close, and the system menu.

#include <QDialog>

#include "platform/ui/detail/Bridge.h"

namespace ui {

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

// Sends the dialog the command of a control, as a click of it does.
void SendCommand(HWND dialog, int id, HWND control);

// Makes Alt+Space open the system menu of the dialog that has the focus; once per application.
void InstallDialogKeys();

}  // namespace ui
