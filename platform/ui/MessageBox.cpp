#include "platform/ui/detail/MessageBox.h"

#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/NoticePlace.h"
#include "platform/ui/Notify.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"

namespace ui {
namespace {

QMessageBox::Icon IconOf(UINT type)
{
    // These bits hold one number, not separate flags: the exclamation icon is 0x30, which contains
    // the bits of 0x10 and 0x20, so they are compared whole.
    switch (type & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    case MB_ICONQUESTION: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// The open notices by owner and kind; a box closed by the user deletes itself.
std::map<std::pair<HWND, UINT>, QPointer<QMessageBox>>& OpenNotices()
{
    static std::map<std::pair<HWND, UINT>, QPointer<QMessageBox>> open;
    return open;
}

constexpr int kNoticeGap = 8;

RECT RectOf(const QRect& r) { return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// Moves a notice beside its owner's window, clear of it and of the owner's other notices. A box
// not yet mapped has no frame yet: the window manager is taken to give it a frame like the
// owner's, and where it puts the frame for the position asked differs by window manager (at it,
// or the window inside it there, as openbox does), so room is kept for either.
void PlaceBeside(QMessageBox* box, QWidget* owner)
{
    QWidget* top = owner ? owner->window() : nullptr;
    if (!top || !top->isVisible())
        return;
    QScreen* screen = top->screen();
    if (!screen)
        return;
    const QRect ownerFrame = top->frameGeometry();
    QSize frame = box->frameGeometry().size();
    QPoint inset;
    if (frame == box->size()) {
        inset = top->geometry().topLeft() - ownerFrame.topLeft();
        frame = box->size() + (ownerFrame.size() - top->size()) + QSize(inset.x(), inset.y());
    }
    std::vector<RECT> taken;
    for (const auto& [key, other] : OpenNotices())
        if (other && other != box && other->isVisible() && other->parentWidget() == box->parentWidget())
            taken.push_back(RectOf(other->frameGeometry()));
    const POINT at = PlaceNotice(RectOf(ownerFrame), frame.width(), frame.height(),
                                 RectOf(screen->availableGeometry()), taken, kNoticeGap);
    box->move(at.x + inset.x(), at.y + inset.y());
}

// A message box that places itself once it has its size, before it is mapped.
class NoticeBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous())
            PlaceBeside(this, parentWidget());
    }
};

}  // namespace

void ShowNoticeBox(HWND owner, UINT kind, LPCSTR text, LPCSTR caption, UINT type)
{
    // Before it shows.
    AfxNotifyUser(text);
    QPointer<QMessageBox>& slot = OpenNotices()[{owner, kind}];
    if (slot && slot->isVisible()) {
        slot->setText(ToQString(text));
        PlaceBeside(slot, slot->parentWidget());
        slot->raise();
        return;
    }
    auto* box = new NoticeBox(IconOf(type), ToQString(caption), ToQString(text), QMessageBox::Ok, WidgetOf(owner));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The keyboard stays where the user has it; a click into the box gives it the focus.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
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
