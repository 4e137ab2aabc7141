#pragma once
// Driving the ui layer's windows from headless tests: the widgets behind handles, running a
// modal dialog with a body that acts inside its loop, and acting on the nested modal windows
// (message boxes, the file chooser, the About box) that a handler opens; message boxes are
// answered by testsupport::BoxAnswerer.
//
// Everything that is scheduled here is owned by an object on the test's stack, so nothing
// fires into a later test after this one has returned.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/ui/Dialog.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/detail/Handles.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/Pump.h"

namespace uitest {

inline QWidget* WidgetOf(const CWnd& wnd) { return ui::WidgetOf(wnd.m_hWnd); }

// The Qt widget of a dialog's control, of the given type; null when absent or of another type.
template <class T = QWidget>
T* ItemWidget(const CWnd& dlg, int id)
{
    CWnd* item = dlg.GetDlgItem(id);
    return item ? qobject_cast<T*>(ui::WidgetOf(item->m_hWnd)) : nullptr;
}

// A shown top-level window of type T whose title is `title` (any title when empty).
template <class T = QWidget>
T* ShownWindow(const QString& title = QString())
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (T* t = qobject_cast<T*>(w); t && (title.isEmpty() || w->windowTitle() == title))
            return t;
    }
    return nullptr;
}

// Closes every shown dialog window, innermost first; for a watchdog.
inline void RejectAllDialogs()
{
    for (int guard = 0; guard < 10; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal ? modal : ShownWindow<QDialog>());
        if (!dialog)
            return;
        dialog->reject();
    }
}

// Acts once on a window as soon as `find` returns it, from inside whichever loop runs then
// (the act may itself run a nested loop). Polls every 10 ms until done or destroyed.
class OnWindow {
public:
    OnWindow(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
        : m_find(std::move(find)), m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* w = m_find()) {
                m_timer.stop();
                m_fired = true;
                m_act(w);
            }
        });
        m_timer.start();
    }
    bool Fired() const { return m_fired; }

private:
    std::function<QWidget*()> m_find;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    bool m_fired = false;
};

// Runs the dialog modally; `body` runs inside its loop once the dialog is shown and should end
// it. If nothing has ended it after limitMs, every open dialog is rejected and the test fails.
inline INT_PTR RunModal(CDialog& dlg, const std::function<void()>& body, int limitMs = 15000)
{
    bool ran = false;
    OnWindow start(
        [&dlg]() -> QWidget* {
            QWidget* w = WidgetOf(dlg);
            return w && w->isVisible() ? w : nullptr;
        },
        [&](QWidget*) {
            ran = true;
            body();
        });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool expired = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        expired = true;
        RejectAllDialogs();
        dlg.EndDialog(-2);
    });
    watchdog.start(limitMs);
    const INT_PTR result = dlg.DoModal();
    EXPECT_TRUE(ran) << "the dialog was never shown";
    EXPECT_FALSE(expired) << "the dialog was still open after " << limitMs << " ms";
    return result;
}

using testsupport::PumpUntil;

}  // namespace uitest
