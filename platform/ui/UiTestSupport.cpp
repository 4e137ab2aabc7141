/*
 * Brings the toolkit up once per test process, then lets a test drain Qt's events and the layer's
 * posted messages by hand.
 */
#include "platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>

#include "platform/ui/Messages.h"
#include "platform/ui/detail/Toolkit.h"

void InitUiForTests()
{
    if (QApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps using argc and argv after its constructor returns, so both are static.
    static int argc = 1;
    static char name[] = "Corvantis";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::InitToolkit();
}

void PumpMessages(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is tested, so ms = 0 still makes one full pass.
    do {
        QApplication::processEvents(QEventLoop::AllEvents);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (ms > 0)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    } while (timer.elapsed() < ms);
}

void SetSendMessageHook(std::function<void(HWND, UINT, WPARAM, LPARAM)> hook) { ui::SetSendHook(std::move(hook)); }
