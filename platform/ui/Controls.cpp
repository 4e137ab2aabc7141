#include "platform/ui/detail/Controls.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyleFactory>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/msg/MessageIds.h"
#include "platform/ui/Icons.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/detail/PathLabel.h"
#include "platform/ui/detail/QtText.h"

namespace ui {
namespace {

QString LabelText(const char* text, bool noPrefix)
{
    QString s = ToQString(text);
    // Qt also takes '&' as the mnemonic marker; a label that shows '&' literally doubles it.
    if (noPrefix)
        s.replace("&", "&&");
    return s;
}

}  // namespace

QWidget* MakeControl(const DlgItemTemplate& item, QWidget* parent, Kind* kind)
{
    const QString cls = ToQString(item.className);
    if (cls == WC_BUTTON) {
        if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
            *kind = Kind::GroupBox;
            auto* box = new QGroupBox(ToQString(item.text), parent);
            // A group box only frames: it must not take the clicks meant for what it frames.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            return box;
        }
        *kind = Kind::PushButton;
        auto* button = new QPushButton(ToQString(item.text), parent);
        button->setAutoDefault(true);
        button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return button;
    }
    if (cls == WC_EDIT) {
        *kind = Kind::Edit;
        auto* edit = new QLineEdit(parent);
        edit->setFrame((item.style & WS_BORDER) != 0);
        edit->setText(ToQString(item.text));
        return edit;
    }
    if (cls == TRACKBAR_CLASS) {
        *kind = Kind::Trackbar;
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setRange(0, 100);
        if (item.style & TBS_AUTOTICKS) {
            slider->setTickInterval(1);
            slider->setTickPosition((item.style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
        }
        slider->setPageStep(1);
        return slider;
    }
    if (cls == PROGRESS_CLASS) {
        *kind = Kind::Progress;
        auto* bar = new QProgressBar(parent);
        // The classic block bar: the default style draws gradients and rounded shapes, which a
        // copy that moves the bar hundreds of times would pay for every time.
        static QStyle* blockStyle = QStyleFactory::create(QStringLiteral("Windows"));
        if (blockStyle)
            bar->setStyle(blockStyle);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    // Static controls.
    const DWORD type = item.style & SS_TYPEMASK;
    if (type == SS_ICON) {
        *kind = Kind::Icon;
        auto* label = new QLabel(parent);
        const QIcon icon = IconToQIcon(LoadIconResource(static_cast<UINT>(std::atoi(item.text ? item.text : "0"))));
        label->setPixmap(icon.pixmap(32, 32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    if (type == SS_GRAYFRAME) {
        *kind = Kind::Frame;
        auto* frame = new QFrame(parent);
        // Only the border is drawn; the inside shows whatever the dialog paints there.
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow((item.style & SS_SUNKEN) ? QFrame::Sunken : QFrame::Plain);
        frame->setLineWidth(1);
        frame->setAutoFillBackground(false);
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        return frame;
    }
    *kind = Kind::Label;
    const QString text = LabelText(item.text, (item.style & SS_NOPREFIX) != 0);
    auto* label = (item.style & SS_PATHELLIPSIS) ? new PathLabel(text, parent) : new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* found = Lookup(hwnd);
    QWidget* w = found ? found->widget.data() : nullptr;
    if (!w)
        return 0;
    WindowRecord& rec = *found;
    switch (message) {
    case WM_SETTEXT: {
        const QString text = ToQString(reinterpret_cast<const char*>(lParam));
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(text);
        else
            w->setWindowTitle(text);
        return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        else
            text = w->windowTitle();
        const QByteArray bytes = ToBytes(text);
        if (message == WM_GETTEXTLENGTH)
            return bytes.size();
        if (wParam == 0)
            return 0;
        const size_t n = std::min<size_t>(bytes.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), bytes.constData(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    default:
        break;
    }
    if (auto* s = qobject_cast<QSlider*>(w)) {
        switch (message) {
        case TBM_GETPOS: return s->value();
        case TBM_GETRANGEMIN: return s->minimum();
        case TBM_GETRANGEMAX: return s->maximum();
        case TBM_SETPOS: s->setValue(static_cast<int>(lParam)); return 0;
        case TBM_SETRANGEMIN: s->setMinimum(static_cast<int>(lParam)); return 0;
        case TBM_SETRANGEMAX: s->setMaximum(static_cast<int>(lParam)); return 0;
        case TBM_GETNUMTICS: return s->maximum() - s->minimum() + 1;
        default: break;
        }
    }
    if (auto* p = qobject_cast<QProgressBar*>(w)) {
        switch (message) {
        case PBM_SETRANGE32: {
            const int old = p->maximum();
            p->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
            rec.progressPos = p->value();
            return MAKELPARAM(0, static_cast<WORD>(old));
        }
        case PBM_SETPOS: {
            // Like the native control, a position outside the range shows as the nearest end.
            // The widget is told only when the fill moves by a pixel: a copy sets the position
            // thousands of times, and each change costs the widget a layout computation. It is
            // painted at the next turn of the event loop rather than at once (setValue alone
            // repaints): a fast copy moves the fill hundreds of pixels between two such turns.
            const int old = rec.progressPos;
            const int pos = std::clamp(static_cast<int>(wParam), p->minimum(), p->maximum());
            rec.progressPos = pos;
            const qint64 range = qint64(p->maximum()) - p->minimum();
            const auto pixel = [&](int v) { return range > 0 ? (qint64(v) - p->minimum()) * p->width() / range : 0; };
            if (pos == p->minimum() || pos == p->maximum() || pixel(pos) != pixel(p->value())) {
                p->setUpdatesEnabled(false);
                p->setValue(pos);
                p->setUpdatesEnabled(true);  // which asks for the paint
            }
            return old;
        }
        case PBM_GETPOS: return rec.progressPos;
        case PBM_GETRANGE: return wParam ? p->minimum() : p->maximum();
        default: break;
        }
    }
    return 0;
}

// Windows leaves the focus on a control that is disabled or hidden, and keys then reach
// nothing; Qt would hand it to the next control, so that the space bar meant for 新規 would
// press 終了 after the write-out that 新規 started. Here the dialog itself holds it meanwhile:
// it takes no key that a control would act on.
void ParkFocus(WindowRecord& control)
{
    QWidget* w = control.widget.data();
    if (!w || w->isWindow())
        return;
    QWidget* window = w->window();
    QWidget* focus = window->focusWidget();
    WindowRecord* dialog = LookupWidget(window);
    if (!dialog || !focus || (focus != w && !w->isAncestorOf(focus)))
        return;
    dialog->parkedFocus = control.hwnd;
    window->setFocus(Qt::OtherFocusReason);
}

void ReturnParkedFocus(WindowRecord& control)
{
    QWidget* w = control.widget.data();
    if (!w || w->isWindow() || !w->isEnabled() || !w->isVisibleTo(w->window()))
        return;
    QWidget* window = w->window();
    WindowRecord* dialog = LookupWidget(window);
    if (!dialog || dialog->parkedFocus != control.hwnd)
        return;
    dialog->parkedFocus = nullptr;
    // Unless the user has moved the focus on meanwhile.
    if (window->focusWidget() == window)
        w->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
