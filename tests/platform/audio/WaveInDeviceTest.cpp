// The capture device's rules, shown with the scripted device: order, once each, byte counts,
// stop/reset/close, header rules, stale handles, stream failure, injected failures.

#include "platform/audio/ScriptedWaveIn.h"
#include "tests/platform/audio/AudioTestSupport.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

using Call = ScriptedWaveIn::Call;
// The header calls are passed the size of the caller's WAVEHDR. HeaderRules passes one byte less
// and expects MMSYSERR_INVALPARAM.
constexpr UINT kHdrSize = sizeof(WAVEHDR);

// The waveIn calls made here are served by the scripted device, so sound arrives only when a test
// feeds it and a test can say exactly which bytes land in which buffer. SetUp opens just the
// window; a test opens the device itself, through Open or Capture, and may set a hold or an
// injected failure first. Notifications are posted, so a test sees them after pumping, while
// header flags and byte counts can be read as soon as a call returns.
class WaveInDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }

    // A fatal failure here makes gtest skip the test body, so no test runs without a window to
    // post to; TearDown still runs.
    void SetUp() override { ASSERT_TRUE(window.Open()); }

    void TearDown() override
    {
        // Null means that the test opened nothing or has closed the device itself. A test that
        // closes must clear hwi, or the close below would get a stale handle and fail.
        if (hwi) {
            // Reset has to come first: a queued header can be neither unprepared nor left behind
            // at close, both of which answer WAVERR_STILLPLAYING.
            waveInReset(hwi);
            for (WAVEHDR& h : bufs.hdr)
                waveInUnprepareHeader(hwi, &h, kHdrSize);
            EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
        }
        // The window goes after the device is closed, because the close posts MM_WIM_CLOSE to it.
        window.DestroyWindow();
        PumpMessages();
    }

    // The helpers that use ASSERT return void because gtest's fatal assertions need it. Such a
    // failure leaves the helper, not the test that called it.
    void Open()
    {
        ASSERT_EQ(waveInOpen(&hwi, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                             CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        ASSERT_NE(hwi, nullptr);
    }

    // Prepares and adds the headers first to first + count - 1, in that order, since adding an
    // unprepared header answers WAVERR_UNPREPARED. Headers that came back still prepared may be
    // passed again: preparing twice changes nothing.
    void Queue(std::size_t first, std::size_t count)
    {
        for (std::size_t i = first; i < first + count; ++i) {
            ASSERT_EQ(waveInPrepareHeader(hwi, &bufs.hdr[i], kHdrSize), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(hwi, &bufs.hdr[i], kHdrSize), MMSYSERR_NOERROR);
        }
    }

    // Opened, all eight queued, started.
    void Capture()
    {
        Open();
        Queue(0, 8);
        ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    }

    // Feeds the next frames of one running counter, four bytes each, so kBufferBytes / 4 frames
    // fill one buffer. The counter moves on even when the device is not capturing, so dropped
    // sound shows up as a jump in what is returned. Tests that call device.Feed directly do not
    // move it.
    void FeedCounter(std::size_t frames)
    {
        const auto bytes = CounterFrames(m_nextFrame, frames);
        m_nextFrame += static_cast<std::uint32_t>(frames);
        device.Feed(bytes.data(), bytes.size());
    }

    // Turns returned headers into their positions in bufs, so that one comparison checks which
    // buffers came back, in what order and how often.
    std::vector<int> Indices(const std::vector<WAVEHDR*>& hdrs) const
    {
        std::vector<int> out;
        for (WAVEHDR* h : hdrs)
            out.push_back(bufs.IndexOf(h));
        return out;
    }

    // Declared first, so it is destroyed last, after the window and the buffers that an open
    // device refers to.
    ScriptedWaveIn device;
    NotificationWindow window;
    CaptureBuffers bufs;
    HWAVEIN hwi = nullptr;

private:
    // gtest builds a new fixture object for each test, so the counter starts again at 0 every
    // time.
    std::uint32_t m_nextFrame = 0;
};

// Runs a table of opens against one device. A row that succeeds is closed at once, because a
// second open would otherwise answer MMSYSERR_ALLOCATED and spoil the rows after it.
TEST_F(WaveInDevice, OpenAcceptsOnlyTheCaptureFormatAndItsOwnArguments)
{
    struct Case {
        const char* name;
        UINT device;
        WAVEFORMATEX format;
        DWORD flags;
        MMRESULT expected;
    };
    const WAVEFORMATEX f = kCaptureFormat;
    // Returns a changed copy of the good format, so each format row differs from it in one field
    // and a failure points at the check for that field.
    auto with = [&](auto change) {
        WAVEFORMATEX g = f;
        change(g);
        return g;
    };
    const Case cases[] = {
        {"mapper", WAVE_MAPPER, f, CALLBACK_WINDOW, MMSYSERR_NOERROR},
        {"device 0", 0, f, CALLBACK_WINDOW, MMSYSERR_NOERROR},
        {"cbSize is ignored", WAVE_MAPPER, with([](auto& g) { g.cbSize = 22; }), CALLBACK_WINDOW, MMSYSERR_NOERROR},
        {"device 1", 1, f, CALLBACK_WINDOW, MMSYSERR_BADDEVICEID},
        {"no callback flag", WAVE_MAPPER, f, 0, MMSYSERR_INVALFLAG},
        {"tag", WAVE_MAPPER, with([](auto& g) { g.wFormatTag = 3; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"mono", WAVE_MAPPER, with([](auto& g) { g.nChannels = 1; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"48 kHz", WAVE_MAPPER, with([](auto& g) { g.nSamplesPerSec = 48000; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"8 bit", WAVE_MAPPER, with([](auto& g) { g.wBitsPerSample = 8; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"align", WAVE_MAPPER, with([](auto& g) { g.nBlockAlign = 2; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"rate", WAVE_MAPPER, with([](auto& g) { g.nAvgBytesPerSec = 88200; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value other than null, so that finding null after a refused open proves the call
        // cleared it.
        HWAVEIN h = reinterpret_cast<HWAVEIN>(1);
        const MMRESULT r =
            waveInOpen(&h, c.device, &c.format, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0, c.flags);
        EXPECT_EQ(r, c.expected);
        if (r == MMSYSERR_NOERROR) {
            EXPECT_NE(h, nullptr);
            EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_FALSE(device.IsOpen());
        }
    }
    // The remaining refusals concern the arguments themselves: no place for the handle, no format,
    // and a window callback without a window.
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0, CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
    HWAVEIN h = nullptr;
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, nullptr, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0, CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
}

// Feeds 5.5 buffers of sound, expects five back, then queues those five again and feeds 3.5 more.
// No hold is set, so full buffers come back although others are still queued.
TEST_F(WaveInDevice, FillsBuffersInQueueOrderAndReturnsEachOnceWithItsByteCount)
{
    Capture();
    ASSERT_TRUE(window.TakeData().empty());
    EXPECT_EQ(window.Count(MM_WIM_OPEN), 1);

    // Pieces of awkward sizes, frames split across pieces and buffers: 5.5 buffers in all.
    const std::size_t total = kBufferBytes * 11 / 2;
    const auto bytes = CounterFrames(0, total / 4);
    // One round of these sizes is 40500 bytes. The 1 and the 7 end inside a frame, and the 3 and
    // the 13 complete it again, so the device has to carry on by bytes and not by whole frames.
    const std::size_t pieces[] = {1, 3, 4092, 16384, 20000, 7, 13};
    std::size_t fed = 0;
    for (std::size_t i = 0; fed < total; ++i) {
        // The last piece is cut to what is left, so exactly total bytes are fed.
        const std::size_t n = std::min(pieces[i % std::size(pieces)], total - fed);
        device.Feed(bytes.data() + fed, n);
        fed += n;
    }

    auto done = window.TakeData();
    ASSERT_EQ(Indices(done), (std::vector<int>{0, 1, 2, 3, 4}));
    // One checker takes the buffers of both rounds in the order they came back, so a gap between
    // two buffers is found as well as one inside a buffer.
    CounterChecker counter;
    for (WAVEHDR* h : done) {
        EXPECT_EQ(h->dwBytesRecorded, kBufferBytes);
        // Compared as a whole, not bit by bit, so a WHDR_INQUEUE left set would fail here.
        EXPECT_EQ(h->dwFlags, WHDR_DONE | WHDR_PREPARED);
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    }
    // Buffer 5 holds the odd half and still belongs to the device.
    EXPECT_EQ(bufs.hdr[5].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(counter.First(), 0u);

    // Returned buffers queued again go behind the three still queued.
    for (WAVEHDR* h : done) {
        ASSERT_EQ(waveInUnprepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInPrepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        EXPECT_EQ(h->dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    }
    // The queue is now 5, 6, 7, 0, 1 and so on. Half a buffer completes 5 and three more fill 6, 7
    // and 0, so this sound ends exactly at a buffer's end.
    const auto more = CounterFrames(static_cast<std::uint32_t>(total / 4), kBufferBytes / 4 * 7 / 2);
    device.Feed(more.data(), more.size());
    done = window.TakeData();
    ASSERT_EQ(Indices(done), (std::vector<int>{5, 6, 7, 0}));
    for (WAVEHDR* h : done)
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    EXPECT_EQ(device.Pending(), 0u);
}

// With a hold set, full buffers are kept back until something releases them. The test goes through
// the releases in turn: an explicit call, a queue running low, a stop and a stream failure.
TEST_F(WaveInDevice, HeldFullBuffersComeBackTogetherInOrderAndAllAtStopAndFailure)
{
    device.HoldFullBuffers(3600LL * 1000 * 1000);  // an hour: only the queue, stops and failures decide
    Capture();
    FeedCounter(kBufferBytes / 4 * 4);
    EXPECT_TRUE(window.TakeData().empty()) << "four full, four still queued: held";
    // Hands over the four full buffers without stopping capture; the empty head stays queued.
    ASSERT_EQ(waveInReturnFull(hwi), MMSYSERR_NOERROR);
    ASSERT_EQ(Indices(window.TakeData()), (std::vector<int>{0, 1, 2, 3})) << "asked for, as a cut does";
    // The fifth full buffer leaves three queued, and that is low enough to end the hold; with four
    // left, above, it was not.
    FeedCounter(kBufferBytes / 4);
    ASSERT_EQ(Indices(window.TakeData()), (std::vector<int>{4})) << "the queue ran low";
    Queue(0, 5);

    // Stop hands back the held buffer before the part-filled head, the sound in order.
    FeedCounter(kBufferBytes / 4 + 250);
    EXPECT_TRUE(window.TakeData().empty());
    // Buffer 5 is full and held, and 6 has 250 frames, which is 1000 bytes. Seven buffers were
    // still queued, so the stop alone brings these two back.
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    auto stopped = window.TakeData();
    ASSERT_EQ(Indices(stopped), (std::vector<int>{5, 6}));
    EXPECT_EQ(stopped[1]->dwBytesRecorded, 1000u);
    CounterChecker counter;
    for (WAVEHDR* h : stopped)
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    // This checker starts with buffer 5, and five buffers of sound went before it.
    EXPECT_EQ(counter.First(), static_cast<std::uint32_t>(kBufferBytes / 4 * 5));

    // A failure hands back what was held before it says so.
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    FeedCounter(kBufferBytes / 4);
    EXPECT_TRUE(window.TakeData().empty());
    device.FailStream(MMSYSERR_NODRIVER);
    // The order of data and error messages matters here, so received is examined before TakeData
    // is called.
    PumpMessages();
    ASSERT_GE(window.received.size(), 2u);
    EXPECT_EQ(window.received[window.received.size() - 2].message, static_cast<UINT>(MM_WIM_DATA));
    EXPECT_EQ(window.received.back().message, static_cast<UINT>(MM_WIM_ERROR));
    EXPECT_EQ(Indices(window.TakeData()), (std::vector<int>{7}));
}

// waveInReturnNow goes further than waveInReturnFull: it also gives up the buffer being filled.
// Two full buffers and 300 frames give 0, 1 and 2, the last with 1200 bytes, and the counter must
// run on unbroken into 3.
TEST_F(WaveInDevice, ReturnNowHandsBackThePartFilledBufferAndCaptureGoesOnInTheNext)
{
    device.HoldFullBuffers(3600LL * 1000 * 1000);
    Capture();
    FeedCounter(kBufferBytes / 4 * 2 + 300);
    ASSERT_EQ(waveInReturnNow(hwi), MMSYSERR_NOERROR);
    auto now = window.TakeData();
    ASSERT_EQ(Indices(now), (std::vector<int>{0, 1, 2})) << "the full ones, then the one being filled";
    EXPECT_EQ(now[2]->dwBytesRecorded, 1200u);
    // Nothing in the head: nothing more comes back, and capture goes on, frame after frame.
    ASSERT_EQ(waveInReturnNow(hwi), MMSYSERR_NOERROR);
    EXPECT_TRUE(window.TakeData().empty());
    // Exactly one buffer of sound: 3 is full and 4 is an empty head, so the next call returns 3
    // alone.
    FeedCounter(kBufferBytes / 4);
    ASSERT_EQ(waveInReturnNow(hwi), MMSYSERR_NOERROR);
    for (WAVEHDR* h : window.TakeData())
        now.push_back(h);
    CounterChecker counter;
    for (WAVEHDR* h : now)
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    EXPECT_EQ(counter.First(), 0u);
    EXPECT_EQ(Indices(now), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(WaveInDevice, HeldFullBuffersComeBackOnceTheHoldIsOver)
{
    // The hold is given in microseconds, so this is 20 ms, and the sleep of 30 ms below outlasts
    // it. Seven buffers stay queued, so a low queue cannot be what releases buffer 0.
    device.HoldFullBuffers(20 * 1000);
    Capture();
    FeedCounter(kBufferBytes / 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    FeedCounter(1);  // any later sound (or the backend's tick) finds the hold over
    EXPECT_EQ(Indices(window.TakeData()), (std::vector<int>{0}));
}

// A window procedure has only the message to go by: wParam must be the handle from waveInOpen, and
// lParam the address of the very header that was added.
TEST_F(WaveInDevice, NotificationsCarryTheHandleAndHeader)
{
    Capture();
    FeedCounter(kBufferBytes / 4);
    PumpMessages();
    ASSERT_EQ(window.Count(MM_WIM_DATA), 1);
    for (const Notification& n : window.received)
        if (n.message == MM_WIM_DATA) {
            EXPECT_EQ(n.wParam, reinterpret_cast<WPARAM>(hwi));
            EXPECT_EQ(n.lParam, reinterpret_cast<LPARAM>(&bufs.hdr[0]));
        }
}

// Sound that finds no queued buffer while capturing is kept and goes into buffers added later;
// sound from before the start is not kept.
TEST_F(WaveInDevice, SoundWaitsWhileNoBufferIsQueued)
{
    Open();
    Queue(0, 2);
    FeedCounter(kBufferBytes / 4);  // before start: not captured
    EXPECT_EQ(device.Pending(), 0u);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    EXPECT_TRUE(window.TakeData().empty());
    // Four buffers and 100 frames meet two queued buffers. Two are filled, and two buffers plus
    // 400 bytes wait.
    FeedCounter(kBufferBytes / 4 * 4 + 100);
    auto done = window.TakeData();
    ASSERT_EQ(Indices(done), (std::vector<int>{0, 1}));
    EXPECT_EQ(device.Pending(), 2 * kBufferBytes + 400);

    // Nothing is fed after this, so adding the buffers is what moves the waiting sound: 2 and 3
    // are filled, and 4 takes the last 400 bytes and stays queued.
    Queue(2, 3);
    auto later = window.TakeData();
    ASSERT_EQ(Indices(later), (std::vector<int>{2, 3}));
    EXPECT_EQ(bufs.hdr[4].dwFlags & WHDR_INQUEUE, WHDR_INQUEUE);
    EXPECT_EQ(device.Pending(), 0u);

    CounterChecker counter;
    for (WAVEHDR* h : done)
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    for (WAVEHDR* h : later)
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    // The buffer's worth of frames fed before the start used up the first counter values, so the
    // first frame captured is the one after them.
    EXPECT_EQ(counter.First(), kBufferBytes / 4);
}

// Stop gives back the head only if it holds some sound. The other buffers stay queued and can be
// used after the next start.
TEST_F(WaveInDevice, StopReturnsOnlyAPartlyFilledHeadAndDropsWhatWaits)
{
    Capture();
    EXPECT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);  // empty head: nothing returned
    EXPECT_TRUE(window.TakeData().empty());
    EXPECT_EQ(bufs.hdr[0].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);  // not capturing: no effect

    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    FeedCounter(250);
    EXPECT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    // The caller owns the buffer as soon as the call returns, before the message comes.
    EXPECT_EQ(bufs.hdr[0].dwFlags, WHDR_DONE | WHDR_PREPARED);
    EXPECT_EQ(bufs.hdr[0].dwBytesRecorded, 1000u);
    ASSERT_EQ(Indices(window.TakeData()), (std::vector<int>{0}));
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_EQ(bufs.hdr[i].dwFlags, WHDR_PREPARED | WHDR_INQUEUE) << i;

    FeedCounter(100);  // while stopped: not captured
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    // Buffer 1 is now the head; had the 100 frames fed while stopped been kept, the start would
    // have put 400 bytes in it.
    EXPECT_EQ(bufs.hdr[1].dwBytesRecorded, 0u);

    // What waits for a buffer when capture stops is dropped, as the stream's rest is.
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    window.TakeData();
    // The reset emptied the queue, and starting without a buffer is allowed, so the next 100
    // frames can only wait.
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    FeedCounter(100);
    EXPECT_EQ(device.Pending(), 400u);
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(device.Pending(), 0u);
}

// Reset returns full, part-filled and empty buffers alike, in queue order. All are marked done, so
// only dwBytesRecorded tells how much sound each one holds. With 1.5 buffers fed the counts are
// full, half and six times 0.
TEST_F(WaveInDevice, ResetReturnsEveryQueuedBufferInOrderMarkedDone)
{
    Capture();
    FeedCounter(kBufferBytes / 4 * 3 / 2);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    // Checked before any message is taken: the headers are already the caller's when Reset
    // returns.
    for (const WAVEHDR& h : bufs.hdr)
        EXPECT_EQ(h.dwFlags, WHDR_DONE | WHDR_PREPARED);
    auto done = window.TakeData();
    ASSERT_EQ(Indices(done), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(done[0]->dwBytesRecorded, kBufferBytes);
    EXPECT_EQ(done[1]->dwBytesRecorded, kBufferBytes / 2);
    for (std::size_t i = 2; i < 8; ++i)
        EXPECT_EQ(done[i]->dwBytesRecorded, 0u);

    // Reset stops capture: buffers added afterwards stay empty until the next start.
    Queue(0, 1);
    FeedCounter(10);
    EXPECT_EQ(bufs.hdr[0].dwBytesRecorded, 0u);
}

TEST_F(WaveInDevice, CloseIsRefusedWhileBuffersAreQueued)
{
    Capture();
    EXPECT_EQ(waveInClose(hwi), WAVERR_STILLPLAYING);
    // Stopping an empty head returns nothing, so all eight buffers are still queued and the close
    // is refused again. Reset is what clears the way.
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(hwi), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    for (WAVEHDR& h : bufs.hdr)
        EXPECT_EQ(waveInUnprepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    EXPECT_FALSE(device.IsOpen());
    PumpMessages();
    EXPECT_EQ(window.Count(MM_WIM_CLOSE), 1);
    hwi = nullptr;

    // Closing without unpreparing is allowed too, and a started device may close once empty.
    Open();
    Queue(0, 1);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    FeedCounter(kBufferBytes / 4);
    PumpMessages();
    // The only buffer came back full, so nothing is queued. The device is still started and the
    // header still prepared, and neither prevents the close.
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    hwi = nullptr;
}

// Follows one header through its states: unprepared, prepared, queued, returned, unprepared and
// queued once more. While it is queued, adding, preparing and unpreparing it all answer
// WAVERR_STILLPLAYING and leave its flags alone.
TEST_F(WaveInDevice, HeaderRules)
{
    Open();
    WAVEHDR& h = bufs.hdr[0];
    EXPECT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInUnprepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);  // not prepared: no effect
    EXPECT_EQ(h.dwFlags, 0u);
    EXPECT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInPrepareHeader(hwi, nullptr, kHdrSize), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);  // again: still prepared
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED);
    EXPECT_EQ(waveInAddBuffer(hwi, &h, kHdrSize - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(hwi, &h, kHdrSize), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), WAVERR_STILLPLAYING);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    WAVEHDR empty{};
    // The data pointer is valid, so the length of 0 is what the add refuses; preparing does not
    // mind it.
    empty.lpData = bufs.data[1].data();
    ASSERT_EQ(waveInPrepareHeader(hwi, &empty, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(hwi, &empty, kHdrSize), MMSYSERR_INVALPARAM);  // no room in it

    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    // Unpreparing clears WHDR_PREPARED alone; WHDR_DONE stays until the header is queued again.
    EXPECT_EQ(h.dwFlags, WHDR_DONE);
    // A header returned and unprepared may be prepared and queued again.
    EXPECT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(h.dwBytesRecorded, 0u);
}

// A second device is open throughout, so a refused handle must neither reach it nor touch the
// header, which the two checks at the end confirm.
TEST_F(WaveInDevice, StaleAndMadeUpHandlesAreRefused)
{
    Open();
    const HWAVEIN closed = hwi;
    ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    Open();
    EXPECT_NE(hwi, closed);  // handles are never reused

    WAVEHDR& h = bufs.hdr[0];
    // The handles tried are a closed one, null, a made-up number and the address of a real object
    // that is not a device.
    for (HWAVEIN bad : {closed, static_cast<HWAVEIN>(nullptr), reinterpret_cast<HWAVEIN>(0x1234),
                        reinterpret_cast<HWAVEIN>(&h)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
        EXPECT_EQ(waveInPrepareHeader(bad, &h, kHdrSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInUnprepareHeader(bad, &h, kHdrSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInAddBuffer(bad, &h, kHdrSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInStart(bad), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInStop(bad), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInReset(bad), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInClose(bad), MMSYSERR_INVALHANDLE);
    }
    EXPECT_EQ(h.dwFlags, 0u);
    EXPECT_TRUE(device.IsOpen());
}

// After a failure the device takes no more sound and cannot be started, but it still holds its
// buffers; Stop and Reset are needed to get them back.
TEST_F(WaveInDevice, StreamFailureStopsFillingAndIsPostedOnce)
{
    Capture();
    FeedCounter(kBufferBytes / 4 + 250);
    device.FailStream(MMSYSERR_NODRIVER);
    // The second failure changes nothing: one message is posted, and it carries the first code.
    device.FailStream(MMSYSERR_ERROR);
    // Must not be captured, so buffer 1 keeps the 1000 bytes it had when the stream failed.
    FeedCounter(kBufferBytes / 4);

    PumpMessages();
    ASSERT_EQ(window.Count(MM_WIM_ERROR), 1);
    for (const Notification& n : window.received)
        if (n.message == MM_WIM_ERROR) {
            EXPECT_EQ(n.wParam, reinterpret_cast<WPARAM>(hwi));
            EXPECT_EQ(n.lParam, static_cast<LPARAM>(MMSYSERR_NODRIVER));
        }
    // The full buffer came back; the partly filled one stays until stop.
    ASSERT_EQ(Indices(window.TakeData()), (std::vector<int>{0}));
    EXPECT_EQ(bufs.hdr[1].dwBytesRecorded, 1000u);
    EXPECT_EQ(bufs.hdr[1].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    // Adding more buffers does not revive it.
    Queue(0, 1);
    EXPECT_TRUE(window.TakeData().empty());
    EXPECT_NE(waveInStart(hwi), MMSYSERR_NOERROR);

    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    auto stopped = window.TakeData();
    ASSERT_EQ(Indices(stopped), (std::vector<int>{1}));
    EXPECT_EQ(stopped[0]->dwBytesRecorded, 1000u);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    // Buffer 0 was added again after the failure, so it comes last, behind those queued from the
    // beginning.
    EXPECT_EQ(Indices(window.TakeData()), (std::vector<int>{2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(window.Count(MM_WIM_ERROR), 1);
}

// When the stream has failed before capture begins, Start returns the failure's code itself and no
// MM_WIM_ERROR is posted.
TEST_F(WaveInDevice, StreamFailureBeforeStartIsReportedByStart)
{
    Open();
    Queue(0, 8);
    device.FailStream(MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NODRIVER);
    PumpMessages();
    EXPECT_EQ(window.Count(MM_WIM_ERROR), 0);
}

TEST_F(WaveInDevice, CountsCallsAndFailsTheChosenOne)
{
    EXPECT_EQ(device.TotalCalls(), 0);
    // Calls are counted separately for each kind, starting at 1: this fails the first open, and
    // the next line the third add. Calls after the chosen one work again, so the later Open
    // succeeds.
    device.FailCall(Call::Open, 1, MMSYSERR_ALLOCATED);
    device.FailCall(Call::AddBuffer, 3, MMSYSERR_NOMEM);
    device.FailCall(Call::Start, 1, MMSYSERR_ERROR);

    HWAVEIN h = reinterpret_cast<HWAVEIN>(1);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_ALLOCATED);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(device.IsOpen());

    Open();
    for (std::size_t i = 0; i < 8; ++i) {
        ASSERT_EQ(waveInPrepareHeader(hwi, &bufs.hdr[i], kHdrSize), MMSYSERR_NOERROR);
        // Index 2 is the third add. The loop goes on, so the other seven buffers are queued.
        EXPECT_EQ(waveInAddBuffer(hwi, &bufs.hdr[i], kHdrSize), i == 2 ? MMSYSERR_NOMEM : MMSYSERR_NOERROR);
    }
    EXPECT_EQ(bufs.hdr[2].dwFlags, WHDR_PREPARED);  // the failed add did nothing
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_ERROR);
    EXPECT_FALSE(device.IsCapturing());
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    EXPECT_TRUE(device.IsCapturing());

    // Failed calls count as well: two opens, eight prepares, eight adds and two starts make the 20
    // below.
    EXPECT_EQ(device.Calls(Call::Open), 2);
    EXPECT_EQ(device.Calls(Call::PrepareHeader), 8);
    EXPECT_EQ(device.Calls(Call::AddBuffer), 8);
    EXPECT_EQ(device.Calls(Call::Start), 2);
    EXPECT_EQ(device.Calls(Call::UnprepareHeader), 0);
    EXPECT_EQ(device.TotalCalls(), 20);
}

TEST_F(WaveInDevice, OneDeviceAtATime)
{
    Open();
    HWAVEIN second = nullptr;
    EXPECT_EQ(waveInOpen(&second, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
}

// Sound arrives on another thread, as from the sound library. Once Stop returns, no buffer
// may change any more, and everything returned is the counter without a gap.
TEST_F(WaveInDevice, FeedingFromAnotherThreadKeepsOrderAndStopsCleanly)
{
    Capture();
    std::atomic<bool> quit{false};
    std::thread feeder([&] {
        // The fixed seed gives the same series of piece sizes in each run; how the threads
        // interleave still varies.
        std::mt19937 rng(7);
        std::uniform_int_distribution<std::size_t> piece(1, 9000);
        std::uint32_t frame = 0;
        std::vector<char> carry;
        while (!quit.load()) {
            // Pieces of any byte length, so frames straddle pieces.
            if (carry.size() < 9000) {
                // 4096 frames are 16384 bytes, so at least 9000 bytes, the largest piece, are at
                // hand each time one is cut off.
                auto bytes = CounterFrames(frame, 4096);
                frame += 4096;
                carry.insert(carry.end(), bytes.begin(), bytes.end());
            }
            const std::size_t n = std::min(piece(rng), carry.size());
            device.Feed(carry.data(), n);
            carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(n));
            // Slows the feeder when more than four buffers of sound wait, so that the waiting
            // sound does not grow without end while the test thread checks buffers.
            if (device.Pending() > 4 * kBufferBytes)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    CounterChecker counter;
    int returned = 0;
    // 300 returns from eight buffers mean that each is used again dozens of times while the feeder
    // runs.
    while (returned < 300) {
        for (WAVEHDR* h : window.TakeData()) {
            ASSERT_EQ(h->dwBytesRecorded, kBufferBytes);
            // The sound must be read before the header is added again, because from then on the
            // feeder's thread may overwrite it.
            ASSERT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "") << "buffer " << returned;
            ++returned;
            ASSERT_EQ(waveInUnprepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInPrepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        }
    }
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    // Copies headers and sound right after Stop returns. The feeder runs on during the sleep, so
    // any later write by the device would show as a difference.
    const CaptureBuffers snapshot = bufs;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the feeder keeps feeding
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bufs.hdr[i].dwBytesRecorded, snapshot.hdr[i].dwBytesRecorded) << i;
        EXPECT_EQ(bufs.hdr[i].dwFlags, snapshot.hdr[i].dwFlags) << i;
        EXPECT_EQ(bufs.data[i], snapshot.data[i]) << i;
    }
    quit = true;
    // The feeder uses the device, so it has to end before the test does and the fixture is
    // destroyed.
    feeder.join();
    // Gives back what is still queued. The loop below then checks the rest of the sound, including
    // buffers that came back between the last round of the loop and the stop.
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    for (WAVEHDR* h : window.TakeData())
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    EXPECT_EQ(counter.First(), 0u);
}

}  // namespace
