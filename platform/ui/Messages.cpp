#include "platform/ui/Messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include "platform/ui/detail/Handles.h"

namespace ui {
namespace {

thread_local int t_peekDepth = 0;
std::function<void(HWND, UINT, WPARAM, LPARAM)> g_sendHook;

// Delivers every posted message waiting now.
void DispatchPosted()
{
    msg::BeginDrain();
    MSG msg;
    while (msg::TakePosted(&msg))
        ::DispatchMessage(&msg);
}

}  // namespace

void InstallQueueWake()
{
    msg::SetWake([] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        QMetaObject::invokeMethod(app, [] { DispatchPosted(); }, Qt::QueuedConnection);
        return true;
    });
}

bool InsidePeekMessage() { return t_peekDepth > 0; }

void SetSendHook(std::function<void(HWND, UINT, WPARAM, LPARAM)> hook) { g_sendHook = std::move(hook); }

}  // namespace ui

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (ui::g_sendHook)
        ui::g_sendHook(hWnd, msg, wParam, lParam);
    ui::WindowRecord* rec = ui::Lookup(hWnd);
    if (!rec || !rec->proc)
        return 0;
    return rec->proc(hWnd, msg, wParam, lParam);
}

BOOL PeekMessage(LPMSG msg, HWND, UINT, UINT, UINT removeMsg)
{
    // Posted notifications first; then let Qt deliver input, paint and timer events, which it
    // dispatches itself (as DispatchMessage would), and posted messages that arrived meanwhile.
    if (removeMsg & PM_REMOVE) {
        if (msg::TakePosted(msg))
            return TRUE;
        // Qt's own events are polled at most every 2 ms: soon enough for input, paint and
        // timers, and cheap for a loop that peeks after every block of a file copy.
        static QElapsedTimer sinceQt;
        if (!sinceQt.isValid() || sinceQt.nsecsElapsed() >= 2'000'000) {
            ++ui::t_peekDepth;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            --ui::t_peekDepth;
            sinceQt.start();
        }
        return msg::TakePosted(msg) ? TRUE : FALSE;
    }
    return msg::PeekPosted(msg) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg)
{
    // A message for a window that no longer exists is dropped.
    return msg->hwnd ? SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL IsWindow(HWND hWnd) { return ui::Lookup(hWnd) ? TRUE : FALSE; }
