#include "platform/ui/detail/MessageBox.h"

#include <QMessageBox>

#include "platform/ui/WinUser.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"

namespace ui {

int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    QWidget* parent = WidgetOf(owner);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    default: break;
    }
    const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox box(icon, ToQString(caption), ToQString(text), yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        // Esc answers No, as the box's close box does.
        box.setDefaultButton((type & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    const int answer = box.exec();
    if (!yesNo)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

}  // namespace ui
