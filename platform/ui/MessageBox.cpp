#include "platform/ui/detail/MessageBox.h"

#include <QMessageBox>
#include <QPointer>

#include <map>
#include <utility>

#include "platform/ui/Notify.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"

namespace ui {
namespace {

QMessageBox::Icon IconOf(UINT type)
{
    switch (type & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    case MB_ICONQUESTION: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

void ShowNoticeBox(HWND owner, UINT kind, LPCSTR text, LPCSTR caption, UINT type)
{
    // The open notices by owner and kind; a box closed by the user deletes itself.
    static std::map<std::pair<HWND, UINT>, QPointer<QMessageBox>> open;
    // Before it shows, which may make it the active window.
    AfxNotifyUser(text);
    QPointer<QMessageBox>& slot = open[{owner, kind}];
    if (slot && slot->isVisible()) {
        slot->setText(ToQString(text));
        slot->raise();
        return;
    }
    auto* box = new QMessageBox(IconOf(type), ToQString(caption), ToQString(text), QMessageBox::Ok, WidgetOf(owner));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    slot = box;
    box->show();
}

int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    AfxNotifyUser(text);
    QWidget* parent = WidgetOf(owner);
    const QMessageBox::Icon icon = IconOf(type);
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
