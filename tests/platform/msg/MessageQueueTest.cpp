// The posted-message queue on its own: who is woken when, and that every post is taken once.

#include "platform/msg/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Drives the posted-message queue with posts and drains, using a counting callback in place of a
// real event loop. The callback and the tests share two globals: one counts the calls, the other
// is the answer the callback gives the queue. Queue, callback and globals are common to the whole
// process, so the fixture resets them before and after a test. A drain is what lets the next post
// wake again, so the tests alternate posts and drains and compare the count.
std::atomic<int> g_wakes{0};
bool g_canWake = true;

bool CountingWake()
{
    ++g_wakes;
    return g_canWake;
}

class MessageQueueTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        // The callback goes first: with none installed, nothing can raise the count after it is
        // zeroed below.
        msg::SetWake(nullptr);
        Drain();
        g_wakes = 0;
        g_canWake = true;
    }

    // What a dispatching loop does when woken.
    static std::vector<MSG> Drain()
    {
        msg::BeginDrain();
        std::vector<MSG> taken;
        MSG m;
        while (msg::TakePosted(&m))
            taken.push_back(m);
        // The loop ends when the queue reports nothing left, so a post that another thread makes
        // meanwhile can be in this batch too.
        return taken;
    }
};

TEST_F(MessageQueueTest, OneWakePerBatchAndTheNextBatchWakesAgain)
{
    msg::SetWake(CountingWake);
    PostMessage(nullptr, WM_USER, 1, 0);
    PostMessage(nullptr, WM_USER, 2, 0);
    EXPECT_EQ(g_wakes, 1);
    EXPECT_EQ(Drain().size(), 2u);
    PostMessage(nullptr, WM_USER, 3, 0);
    EXPECT_EQ(g_wakes, 2);
}

TEST_F(MessageQueueTest, APostWithNobodyToWakeLeavesTheWakeToTheNextPost)
{
    PostMessage(nullptr, WM_USER, 1, 0);  // no wake-up installed yet
    EXPECT_EQ(g_wakes, 0);
    // Installing it wakes for what waits; a post after that drain wakes again.
    msg::SetWake(CountingWake);
    // One message was waiting, so SetWake itself made the call: 0 becomes 1 without a new post.
    EXPECT_EQ(g_wakes, 1);
    EXPECT_EQ(Drain().size(), 1u);
    PostMessage(nullptr, WM_USER, 2, 0);
    EXPECT_EQ(g_wakes, 2);
}

TEST_F(MessageQueueTest, AWakeThatFindsNoLoopIsTriedAgainByTheNextPost)
{
    g_canWake = false;
    msg::SetWake(CountingWake);
    PostMessage(nullptr, WM_USER, 1, 0);
    PostMessage(nullptr, WM_USER, 2, 0);
    // A false answer leaves the wake owed, so both posts try: two calls.
    EXPECT_EQ(g_wakes, 2);
    g_canWake = true;
    PostMessage(nullptr, WM_USER, 3, 0);
    PostMessage(nullptr, WM_USER, 4, 0);
    // The third post gets through (2 + 1 = 3); the fourth relies on that wake and adds none.
    EXPECT_EQ(g_wakes, 3);
    EXPECT_EQ(Drain().size(), 4u);
}

TEST_F(MessageQueueTest, PeekLeavesTheMessageAndTakeRemovesItInOrder)
{
    MSG m;
    EXPECT_FALSE(msg::PeekPosted(&m));
    PostMessage(reinterpret_cast<HWND>(8), WM_USER + 1, 10, 20);
    PostMessage(reinterpret_cast<HWND>(8), WM_USER + 2, 11, 21);
    ASSERT_TRUE(msg::PeekPosted(&m));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(msg::TakePosted(&m));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_EQ(m.wParam, 10u);
    EXPECT_EQ(m.lParam, 20);
    ASSERT_TRUE(msg::TakePosted(&m));
    EXPECT_EQ(m.message, WM_USER + 2);
    EXPECT_FALSE(msg::TakePosted(&m));
}

TEST_F(MessageQueueTest, PostsFromManyThreadsAreEachTakenOnceInTheirThreadsOrder)
{
    msg::SetWake(CountingWake);
    constexpr int kThreads = 4;
    constexpr int kPosts = 5000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            // wParam carries the thread and lParam its running number, which lets the receiver
            // check each thread's order by itself.
            for (int i = 0; i < kPosts; ++i)
                PostMessage(nullptr, WM_USER, static_cast<WPARAM>(t), i);
        });
    // The dispatching side drains while the posters run.
    std::vector<int> next(kThreads, 0);
    int taken = 0;
    while (taken < kThreads * kPosts) {
        for (const MSG& m : Drain()) {
            ASSERT_LT(m.wParam, static_cast<WPARAM>(kThreads));
            // After 0 and 1 from a thread its next is 2: a repeated 1 or an early 3 fails here.
            // The order between threads is left open.
            ASSERT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
            ++next[m.wParam];
            ++taken;
        }
    }
    for (std::thread& t : posters)
        t.join();
    EXPECT_TRUE(Drain().empty());
    // The number of batches depends on timing, so no exact count can be expected.
    EXPECT_GE(g_wakes, 1);
}

}  // namespace
