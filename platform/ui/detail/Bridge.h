/*
 * Turns a Qt widget's paint and timer events into WM_PAINT and WM_TIMER for the window whose
 * handle it carries. The creator sets that handle after construction; events without a record send
 * no message.
 */
#pragma once
// The Qt widgets behind windows that have message handlers: they turn Qt's events into the
// window messages that the handlers expect.

#include <QPainter>
#include <QPaintEvent>
#include <QTimerEvent>
#include <QWidget>

#include "platform/ui/Messages.h"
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
        // Lent to handlers only while WM_PAINT runs, since the painter is a local.
        rec->painter = &painter;
        ::SendMessage(hwnd, WM_PAINT, 0, 0);
        // Looked up again because a handler may have destroyed the window.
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
                // Leaves the loop at once: the handler may have changed the timer table, which
                // would invalidate the iteration.
                return;
            }
        }
        Base::timerEvent(e);
    }
};

using WndWidget = Bridge<QWidget>;

}  // namespace ui
