// How messages reach windows: posting from other threads, windows that go away with messages
// still queued, stale handles, file errors escaping a handler, timers, and the nested loops of
// modal dialogs that must keep all of this flowing.

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/file/CFileException.h"
#include "platform/ui/ProgressCtrl.h"
#include "tests/platform/ui/UiDriver.h"

namespace {

// A ProbeWnd routes three private messages and its timers through a message map and notes what
// arrives in two lists, got and ticks. The tests post, send or start timers, run the loop with
// PumpMessages or PumpUntil, and then read those lists; posted messages and ticks need that
// pumping before there is anything to check. The fixture prepares the UI before a window is made
// and drains the queue after the test body. The modal test differs in that the dialog's own nested
// loop does the pumping.
constexpr UINT WM_PROBE = WM_APP;
constexpr UINT WM_PROBE_DESTROY = WM_APP + 1;
constexpr UINT WM_PROBE_THROW = WM_APP + 2;

// A plain hidden window that records what reaches its handlers.
class ProbeWnd : public CWnd {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool onUiThread;
    };
    // Filled by the handlers and read by the tests' wait conditions without a lock. This relies on
    // handlers running on the UI thread, which onUiThread lets a test confirm.
    std::vector<Got> got;
    std::vector<UINT_PTR> ticks;
    bool throwOnTimer = false;

    BOOL Make() { return Create(nullptr, "probe", WS_POPUP, RECT{0, 0, 20, 20}, nullptr, 0); }

    const MessageMap& GetMessageMap() const override
    {
        // Built on the first call and shared by all ProbeWnd objects. It is chained to CWnd's map,
        // so messages without an entry here still find the base handling.
        static const MessageMap map(&CWnd::GetMessageMap(), {
            OnMessageEntry(WM_PROBE, &ProbeWnd::OnProbe),
            OnMessageEntry(WM_PROBE_DESTROY, &ProbeWnd::OnProbeDestroy),
            OnMessageEntry(WM_PROBE_THROW, &ProbeWnd::OnProbeThrow),
            OnTimerEntry(&ProbeWnd::OnTimer),
        });
        return map;
    }

    // Being noreturn lets OnProbeThrow, which has a result type, end without a return statement.
    // The path given here is the one FileErrorInHandlerTest looks for in the box text.
    [[noreturn]] static void ThrowDiskFull() { CFileException::ThrowOsError(ENOSPC, "/tmp/probe/Corvantis.tmp"); }

private:
    LRESULT Record(UINT message, WPARAM w, LPARAM l)
    {
        got.push_back({message, w, l, QThread::currentThread() == qApp->thread()});
        return 0;
    }
    LRESULT OnProbe(WPARAM w, LPARAM l) { return Record(WM_PROBE, w, l); }
    // Records before destroying, so the message that ends the window still shows in got. Only the
    // window goes; the C++ object and its lists stay readable.
    LRESULT OnProbeDestroy(WPARAM w, LPARAM l)
    {
        Record(WM_PROBE_DESTROY, w, l);
        DestroyWindow();
        return 0;
    }
    LRESULT OnProbeThrow(WPARAM, LPARAM) { ThrowDiskFull(); }
    void OnTimer(UINT_PTR id)
    {
        ticks.push_back(id);
        if (throwOnTimer) {
            // Killed before the throw, since the throw leaves the handler at once. A timer left
            // running would throw again on its next tick and could open a second box where the
            // test expects exactly one.
            KillTimer(id);
            ThrowDiskFull();
        }
    }
};

class MessageDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { InitUiForTests(); }
    void TearDown() override
    {
        // Lets work still queued run first, so a window it opens or closes is counted correctly.
        // The search below has no title and takes any QWidget, so one visible top-level window of
        // any kind fails the test.
        PumpMessages();
        EXPECT_EQ(uitest::ShownWindow<QWidget>(), nullptr) << "a window was left open";
    }
};

TEST_F(MessageDispatchTest, MessagesPostedFromAnotherThreadArriveOnTheUiThreadInOrder)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.Make());
    constexpr int kCount = 3000;
    const HWND target = wnd.m_hWnd;
    std::atomic<int> refused{0};
    // Each message carries its index twice, as i and as -3 * i: number 5 arrives as wParam 5 and
    // lParam -15. The negative value also shows that the sign of lParam survives the queue.
    std::thread poster([&] {
        for (int i = 0; i < kCount; ++i)
            if (!::PostMessage(target, WM_PROBE, static_cast<WPARAM>(i), -3 * i))
                ++refused;
    });
    const bool all = uitest::PumpUntil([&] { return wnd.got.size() >= kCount; }, std::chrono::seconds(10));
    // Joined before the assertion, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program. After the join, refused has its final value
    // too.
    poster.join();
    ASSERT_TRUE(all) << "only " << wnd.got.size() << " of " << kCount << " arrived";
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(wnd.got.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const ProbeWnd::Got& g = wnd.got[static_cast<size_t>(i)];
        ASSERT_EQ(g.wParam, static_cast<WPARAM>(i)) << "out of order at " << i;
        ASSERT_EQ(g.lParam, -3 * i);
        ASSERT_TRUE(g.onUiThread);
    }
}

TEST_F(MessageDispatchTest, MessagesQueuedForAWindowThatIsDestroyedAreDropped)
{
    // Destroyed before its queue is drained: by the program, and by its own handler midway.
    ProbeWnd gone;
    ASSERT_TRUE(gone.Make());
    // Copied now because DestroyWindow sets m_hWnd to null, and the stale value is needed for the
    // late post below.
    const HWND goneHandle = gone.m_hWnd;
    gone.PostMessage(WM_PROBE, 1);
    gone.PostMessage(WM_PROBE, 2);
    EXPECT_TRUE(gone.DestroyWindow());
    EXPECT_EQ(gone.m_hWnd, nullptr);

    ProbeWnd self;
    ASSERT_TRUE(self.Make());
    self.PostMessage(WM_PROBE, 10);
    self.PostMessage(WM_PROBE_DESTROY, 11);
    // Expected outcome: 10 is recorded, 11 is recorded and destroys the window, and 12 and 13 find
    // no window, leaving two entries in got.
    self.PostMessage(WM_PROBE, 12);
    self.PostMessage(WM_PROBE, 13);

    // A window made afterwards must not receive what was meant for the dead one.
    ProbeWnd next;
    ASSERT_TRUE(next.Make());
    EXPECT_NE(next.m_hWnd, goneHandle);
    // Joined at once, so the post to the dead handle has been made before the pumping starts.
    std::thread([goneHandle] { ::PostMessage(goneHandle, WM_PROBE, 99, 0); }).join();

    // Messages that must not arrive give no condition to wait for, so this pumps for a fixed span
    // instead of using PumpUntil.
    PumpMessages(100);
    EXPECT_TRUE(gone.got.empty());
    ASSERT_EQ(self.got.size(), 2u);
    EXPECT_EQ(self.got[0].wParam, 10u);
    EXPECT_EQ(self.got[1].wParam, 11u);
    EXPECT_FALSE(IsWindow(self.m_hWnd));
    EXPECT_TRUE(next.got.empty());
}

TEST_F(MessageDispatchTest, AStaleHandleFindsNothing)
{
    CDialog dlg(129);
    ASSERT_TRUE(dlg.Create(129));
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(1003, &dlg));
    const HWND dialogHandle = dlg.m_hWnd;
    const HWND barHandle = bar.m_hWnd;
    ASSERT_TRUE(IsWindow(dialogHandle));
    ASSERT_TRUE(IsWindow(barHandle));

    EXPECT_TRUE(dlg.DestroyWindow());
    // The child's handle must go stale along with the dialog's, although only the dialog was
    // destroyed explicitly.
    for (HWND stale : {dialogHandle, barHandle}) {
        EXPECT_FALSE(IsWindow(stale));
        EXPECT_EQ(CWnd::FromHandle(stale), nullptr);
        EXPECT_EQ(::SendMessage(stale, WM_GETTEXTLENGTH, 0, 0), 0);
        EXPECT_EQ(::SendMessage(stale, PBM_SETPOS, 50, 0), 0);
    }
    // The control's object was detached with its parent: it holds no handle to follow.
    EXPECT_EQ(bar.m_hWnd, nullptr);
    EXPECT_EQ(bar.SetPos(10), 0);
    EXPECT_EQ(dlg.GetDlgItem(1003), nullptr);

    // Handles are never reused.
    std::vector<std::unique_ptr<ProbeWnd>> later;
    // All twenty windows are kept alive together, so each needs a handle of its own and a recycled
    // value has more chances to turn up.
    for (int i = 0; i < 20; ++i) {
        later.push_back(std::make_unique<ProbeWnd>());
        ASSERT_TRUE(later.back()->Make());
        EXPECT_NE(later.back()->m_hWnd, dialogHandle);
        EXPECT_NE(later.back()->m_hWnd, barHandle);
    }
}

enum class Delivery { Sent, Posted, Timer };

// GoogleTest finds this by argument-dependent lookup when it prints a parameter.
void PrintTo(Delivery d, std::ostream* os) { *os << static_cast<int>(d); }

class FileErrorInHandlerTest : public MessageDispatchTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(FileErrorInHandlerTest, IsShownInAnErrorBoxAndTheProgramGoesOn)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.Make());
    // Made before the switch so that it is in place however early the error is raised.
    testsupport::BoxAnswerer boxes;
    switch (GetParam()) {
    case Delivery::Sent: wnd.SendMessage(WM_PROBE_THROW); break;
    case Delivery::Posted: wnd.PostMessage(WM_PROBE_THROW); break;
    case Delivery::Timer:
        wnd.throwOnTimer = true;
        ASSERT_EQ(wnd.SetTimer(5, 10, nullptr), 5u);
        break;
    }
    ASSERT_TRUE(uitest::PumpUntil([&] { return !boxes.boxes.empty(); }));
    ASSERT_EQ(boxes.boxes.size(), 1u) << testsupport::Describe(boxes.boxes);
    const std::string& text = boxes.boxes[0].text;
    EXPECT_NE(text.find("/tmp/probe/Corvantis.tmp"), std::string::npos) << text;
    EXPECT_NE(text.find("ファイル"), std::string::npos) << text;
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);

    // The window and the dispatch still work.
    wnd.SendMessage(WM_PROBE, 1);
    wnd.PostMessage(WM_PROBE, 2);
    // OnProbeThrow and OnTimer add nothing to got, so its two entries can only be the sent 1 and
    // the posted 2.
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd.got.size() == 2; }));
    EXPECT_TRUE(IsWindow(wnd.m_hWnd));
}

INSTANTIATE_TEST_SUITE_P(Deliveries, FileErrorInHandlerTest,
                         ::testing::Values(Delivery::Sent, Delivery::Posted, Delivery::Timer),
                         [](const auto& info) {
                             // These become part of the test names, so they must be unique and
                             // free of spaces. The default branch covers Timer and gives every
                             // path a return value.
                             switch (info.param) {
                             case Delivery::Sent: return "Sent";
                             case Delivery::Posted: return "Posted";
                             default: return "Timer";
                             }
                         });

TEST_F(MessageDispatchTest, TimersDeliverTheirIdUntilKilled)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.Make());
    EXPECT_EQ(wnd.SetTimer(7, 15, nullptr), 7u);
    EXPECT_EQ(wnd.SetTimer(9, 15, nullptr), 9u);
    auto count = [&](UINT_PTR id) { return std::count(wnd.ticks.begin(), wnd.ticks.end(), id); };
    ASSERT_TRUE(uitest::PumpUntil([&] { return count(7) >= 3 && count(9) >= 3; }));
    for (UINT_PTR id : wnd.ticks)
        EXPECT_TRUE(id == 7 || id == 9) << id;

    EXPECT_TRUE(wnd.KillTimer(7));
    // The second call finds no timer 7 left to kill and has to say so.
    EXPECT_FALSE(wnd.KillTimer(7));
    PumpMessages(20);  // a tick already under way may still land
    const auto sevens = count(7);
    const auto nines = count(9);
    // Has to span several 15 ms intervals: timer 9 must tick again, and a timer 7 that still ran
    // must have time to show itself.
    PumpMessages(150);
    EXPECT_EQ(count(7), sevens) << "a killed timer kept ticking";
    EXPECT_GT(count(9), nines) << "killing one timer stopped the other";

    // A destroyed window's timers stop with it.
    ASSERT_TRUE(wnd.DestroyWindow());
    // Taken while timer 9 had not been killed, so only the window's destruction can account for
    // the count standing still.
    const size_t before = wnd.ticks.size();
    PumpMessages(100);
    EXPECT_EQ(wnd.ticks.size(), before);
}

TEST_F(MessageDispatchTest, AModalDialogKeepsPostedMessagesAndTimersFlowing)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.Make());
    ASSERT_EQ(wnd.SetTimer(1, 20, nullptr), 1u);
    constexpr size_t kPosts = 50;
    const HWND target = wnd.m_hWnd;
    std::thread poster;
    // Copied inside the dialog's loop, so messages delivered after it closes cannot make the test
    // pass. Both stay zero if the condition in check is never met.
    size_t postedSeenInside = 0, ticksSeenInside = 0;

    CDialog dlg(100);
    QTimer check;
    // Polls from within the modal loop and ends the dialog once all 50 posts and at least 3 ticks
    // are in. It stops itself first, so the counts are copied and EndDialog is called once.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (wnd.got.size() >= kPosts && wnd.ticks.size() >= 3) {
            check.stop();
            postedSeenInside = wnd.got.size();
            ticksSeenInside = wnd.ticks.size();
            dlg.EndDialog(IDCANCEL);
        }
    });
    const INT_PTR result = uitest::RunModal(dlg, [&] {
        // Drops ticks from before the dialog was shown, so the three that are waited for all come
        // from inside its loop. Nothing has been posted yet, so got needs no clearing.
        wnd.ticks.clear();
        poster = std::thread([target] {
            for (size_t i = 0; i < kPosts; ++i)
                ::PostMessage(target, WM_PROBE, i, 0);
        });
        check.start(5);
    });
    poster.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(postedSeenInside, kPosts);
    EXPECT_GE(ticksSeenInside, 3u);
}

}  // namespace
