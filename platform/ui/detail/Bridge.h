#pragma once
// The Qt widgets behind windows that have message handlers: they turn Qt's events into the
// window messages that the handlers expect.

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QWidget>

#include "platform/ui/Messages.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/Keys.h"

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
        // Lent to handlers only while WM_PAINT runs, since the painter is a local.
        rec->painter = &painter;
        ::SendMessage(hwnd, WM_PAINT, 0, 0);
        // Looked up again because a handler may have destroyed the window.
        if ((rec = Lookup(hwnd)))
            rec->painter = nullptr;
    }

    // The left button as the window's mouse messages. Qt keeps sending a widget the mouse's
    // events from a press on until the release (its implicit grab), as a capture does.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            SendMouse(WM_LBUTTONDOWN, e);
        else
            Base::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override { SendMouse(WM_MOUSEMOVE, e); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            SendMouse(WM_LBUTTONUP, e);
        else
            Base::mouseReleaseEvent(e);
    }

    void resizeEvent(QResizeEvent* e) override
    {
        Base::resizeEvent(e);
        if (!Lookup(hwnd))
            return;
        const WPARAM type = this->isMinimized() ? SIZE_MINIMIZED : this->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        EventScope scope(hwnd);
        ::SendMessage(hwnd, WM_SIZE, type,
                      MAKELPARAM(static_cast<WORD>(e->size().width()), static_cast<WORD>(e->size().height())));
    }

    // The close box is the system command Close, as in a dialog.
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        if (Lookup(hwnd)) {
            EventScope scope(hwnd);
            ::SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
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
                // Leaves the loop at once: the handler may have changed the timer table, which
                // would invalidate the iteration.
                return;
            }
        }
        Base::timerEvent(e);
    }
private:
    void SendMouse(UINT message, QMouseEvent* e)
    {
        if (!Lookup(hwnd))
            return;
        WPARAM keys = 0;
        if (e->buttons() & Qt::LeftButton)
            keys |= MK_LBUTTON;
        if (e->modifiers() & Qt::ShiftModifier)
            keys |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            keys |= MK_CONTROL;
        const QPoint p = e->position().toPoint();
        EventScope scope(hwnd);
        ::SendMessage(hwnd, message, keys,
                      MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x())), static_cast<WORD>(static_cast<short>(p.y()))));
    }
};

// A plain window. Its keys go to its handlers as WM_KEYDOWN and WM_KEYUP while it has the
// focus, Tab too, which the toolkit would otherwise take to move the focus.
class WndWidget : public Bridge<QWidget> {
public:
    using Bridge<QWidget>::Bridge;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                SendKey(e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP, key);
                return true;
            }
        }
        return Bridge<QWidget>::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!SendKey(WM_KEYDOWN, e))
            Bridge<QWidget>::keyPressEvent(e);
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        if (!SendKey(WM_KEYUP, e))
            Bridge<QWidget>::keyReleaseEvent(e);
    }

private:
    // As the system's: the repeat count 1, bit 30 set when the key was already down (held and
    // repeating), bit 31 on release.
    bool SendKey(UINT message, QKeyEvent* e)
    {
        const int vk = VirtualKeyOf(e->key() == Qt::Key_Backtab ? Qt::Key_Tab : e->key());
        if (!vk || !Lookup(hwnd))
            return false;
        LPARAM flags = 1;
        if (e->isAutoRepeat() || message == WM_KEYUP)
            flags |= LPARAM(1) << 30;
        if (message == WM_KEYUP)
            flags |= LPARAM(1) << 31;
        EventScope scope(hwnd);
        KeyEventScope keys(e->modifiers());
        ::SendMessage(hwnd, message, static_cast<WPARAM>(vk), flags);
        return true;
    }
};

}  // namespace ui
