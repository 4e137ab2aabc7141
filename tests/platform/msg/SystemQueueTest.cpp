// PostMessage on Windows: posts reach the window's thread through the system's queue, from any
// thread, each once and in each poster's order, with their parameters whole.

#include "platform/msg/MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A message-only window of this thread, the kind the recorder posts its notifications to.
class QueueWindow {
public:
    QueueWindow()
    {
        m_hwnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~QueueWindow() { ::DestroyWindow(m_hwnd); }
    HWND get() const { return m_hwnd; }

    // The next message posted to the window with a number in [first, last], if one waits.
    bool Take(UINT first, UINT last, MSG& out) { return ::PeekMessageW(&out, m_hwnd, first, last, PM_REMOVE) != 0; }

private:
    HWND m_hwnd = nullptr;
};

TEST(SystemQueueTest, APostKeepsItsNumberAndFullWidthParameters)
{
    QueueWindow window;
    ASSERT_NE(window.get(), nullptr);
    const WPARAM w = static_cast<WPARAM>(0x1234567890ABCDEFull);
    const LPARAM l = static_cast<LPARAM>(-0x123456789ll);
    ASSERT_TRUE(PostMessage(window.get(), WM_APP + 7, w, l));
    MSG m{};
    ASSERT_TRUE(window.Take(WM_APP, WM_APP + 100, m));
    EXPECT_EQ(m.hwnd, window.get());
    EXPECT_EQ(m.message, WM_APP + 7u);
    EXPECT_EQ(m.wParam, w);
    EXPECT_EQ(m.lParam, l);
    EXPECT_FALSE(window.Take(WM_APP, WM_APP + 100, m));
}

TEST(SystemQueueTest, PostsFromManyThreadsAreEachTakenOnceInTheirThreadsOrder)
{
    QueueWindow window;
    ASSERT_NE(window.get(), nullptr);
    // Below the system's limit of 10000 waiting messages per queue.
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    std::vector<std::thread> posters;
    const HWND hwnd = window.get();
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t, hwnd] {
            for (int i = 0; i < kPosts; ++i)
                ASSERT_TRUE(PostMessage(hwnd, WM_USER, static_cast<WPARAM>(t), i));
        });
    std::vector<int> next(kThreads, 0);
    int taken = 0;
    MSG m{};
    while (taken < kThreads * kPosts) {
        if (!window.Take(WM_USER, WM_USER, m)) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
            continue;
        }
        ASSERT_LT(m.wParam, static_cast<WPARAM>(kThreads));
        ASSERT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
        ++next[m.wParam];
        ++taken;
    }
    for (std::thread& t : posters)
        t.join();
    EXPECT_FALSE(window.Take(WM_USER, WM_USER, m));
}

}  // namespace
