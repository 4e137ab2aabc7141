// A message posted before the toolkit's application exists (a device opened early) must not
// keep later posts from waking the loop. Its own program: the application is made in the test.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "platform/ui/UiTestSupport.h"
#include "platform/ui/Wnd.h"

namespace {

class QuitOnMessage : public CWnd {
public:
    QEventLoop* loop = nullptr;
    bool received = false;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 1) {
            received = true;
            loop->quit();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(EarlyPost, APostBeforeTheApplicationLeavesLaterPostsWakingTheLoop)
{
    PostMessage(nullptr, WM_APP, 0, 0);
    InitUiForTests();

    QuitOnMessage wnd;
    ASSERT_TRUE(wnd.Create(nullptr, "early post", WS_POPUP, CRect(0, 0, 8, 8), nullptr, 0));
    QEventLoop loop;
    wnd.loop = &loop;
    // Only the toolkit's own loop runs here, nothing that peeks: the post must wake it.
    ASSERT_TRUE(wnd.PostMessage(WM_APP + 1));
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(wnd.received) << "the posted message was never delivered";
}

}  // namespace
