// The playback device's rules, shown with the scripted device: buffers played in order and
// returned once each when heard, the position on the server's clock, reset and close, header
// rules, stale handles, stream and open failures.

#include "platform/audio/ScriptedWaveOut.h"
#include "tests/platform/audio/AudioTestSupport.h"

#include <string>

namespace {

constexpr UINT kHdrSize = sizeof(WAVEHDR);

// Buffers of the counter, of the given byte sizes, consecutive frames from 1.
struct PlayBuffers {
    std::vector<std::string> data;
    std::vector<WAVEHDR> hdr;

    explicit PlayBuffers(std::initializer_list<std::size_t> sizes) : hdr(sizes.size())
    {
        std::uint32_t frame = 1;
        for (std::size_t bytes : sizes) {
            data.push_back(CounterFrames(frame, bytes / 4));
            frame += static_cast<std::uint32_t>(bytes / 4);
        }
        for (std::size_t i = 0; i < hdr.size(); ++i) {
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = static_cast<DWORD>(data[i].size());
        }
    }
    std::string All() const
    {
        std::string s;
        for (const std::string& d : data)
            s += d;
        return s;
    }
    std::vector<int> Indices(const std::vector<WAVEHDR*>& hdrs) const
    {
        std::vector<int> out;
        for (WAVEHDR* h : hdrs)
            out.push_back(static_cast<int>(h - hdr.data()));
        return out;
    }
};

class WaveOutDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }

    void SetUp() override { ASSERT_TRUE(window.Open()); }

    void TearDown() override
    {
        if (hwo) {
            waveOutReset(hwo);
            EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        }
        window.DestroyWindow();
        PumpMessages();
    }

    MMRESULT Open(HWAVEOUT* h, const WAVEFORMATEX& format = kCaptureFormat, UINT id = WAVE_MAPPER,
                  DWORD flags = CALLBACK_WINDOW)
    {
        return waveOutOpen(h, id, &format, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0, flags);
    }

    void Write(PlayBuffers& bufs)
    {
        for (WAVEHDR& h : bufs.hdr) {
            ASSERT_EQ(waveOutPrepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
        }
    }

    DWORD Position(UINT type = TIME_BYTES)
    {
        MMTIME t{};
        t.wType = type;
        EXPECT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_EQ(t.wType, type);
        return t.u.cb;
    }

    std::vector<WAVEHDR*> Done() { return window.TakeData(MM_WOM_DONE); }

    ScriptedWaveOut device;
    NotificationWindow window;
    HWAVEOUT hwo = nullptr;
};

TEST_F(WaveOutDevice, OpenAcceptsOnlyThePlaybackFormatAndItsOwnArguments)
{
    struct Case {
        const char* name;
        UINT device;
        WAVEFORMATEX format;
        DWORD flags;
        MMRESULT expected;
    };
    auto with = [](auto change) {
        WAVEFORMATEX g = kCaptureFormat;
        change(g);
        return g;
    };
    const WAVEFORMATEX f = kCaptureFormat;
    const Case cases[] = {
        {"mapper", WAVE_MAPPER, f, CALLBACK_WINDOW, MMSYSERR_NOERROR},
        {"device 0", 0, f, CALLBACK_WINDOW, MMSYSERR_NOERROR},
        {"device 1", 1, f, CALLBACK_WINDOW, MMSYSERR_BADDEVICEID},
        {"no callback flag", WAVE_MAPPER, f, 0, MMSYSERR_INVALFLAG},
        {"mono", WAVE_MAPPER, with([](auto& g) { g.nChannels = 1; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"48 kHz", WAVE_MAPPER, with([](auto& g) { g.nSamplesPerSec = 48000; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
        {"8 bit", WAVE_MAPPER, with([](auto& g) { g.wBitsPerSample = 8; }), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWAVEOUT h = reinterpret_cast<HWAVEOUT>(1);
        const MMRESULT r = Open(&h, c.format, c.device, c.flags);
        EXPECT_EQ(r, c.expected);
        if (r == MMSYSERR_NOERROR) {
            EXPECT_NE(h, nullptr);
            EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_FALSE(device.IsOpen());
        }
    }
    PumpMessages();
    EXPECT_EQ(window.Count(MM_WOM_OPEN), 2);
    EXPECT_EQ(window.Count(MM_WOM_CLOSE), 2);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                          CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);

    // The device refused (no output, no server): the error comes back and nothing is open.
    device.FailOpen(MMSYSERR_NODRIVER);
    h = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(Open(&h), MMSYSERR_NODRIVER);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(device.IsOpen());
}

// The server takes the sound in pieces of any size, across buffers; what it gets is exactly
// the buffers' bytes in order. A buffer comes back only once the server's clock has passed its
// end, and the position follows that clock: never back, never past what the server was given.
TEST_F(WaveOutDevice, PlaysBuffersInOrderAndReturnsEachOnceWhenHeard)
{
    ASSERT_EQ(Open(&hwo), MMSYSERR_NOERROR);
    PlayBuffers bufs{4000, 4, 7000, 16384};
    Write(bufs);
    const std::string all = bufs.All();

    std::string consumed;
    for (std::size_t piece : {1234u, 4000u, 1u, 3u, 99999u}) {
        const auto v = device.Consume(piece);
        consumed.append(v.begin(), v.end());
    }
    EXPECT_TRUE(device.Consume(4096).empty()) << "more than was written";
    EXPECT_EQ(consumed.size(), all.size());
    EXPECT_TRUE(consumed == all) << "the server got other bytes than the buffers hold";
    EXPECT_EQ(Position(), 0u);
    EXPECT_TRUE(Done().empty()) << "returned before it was heard";

    struct Step {
        std::int64_t clock;
        DWORD position;
        std::vector<int> returned;
    };
    const Step steps[] = {
        {3999, 3999, {}},
        {4000, 4000, {0}},
        {4004, 4004, {1}},
        {3000, 4004, {}},            // a clock that steps back leaves the position where it was
        {11003, 11003, {}},
        {11004, 11004, {2}},
        {1 << 30, 27388, {3}},       // an estimate beyond what the server was given
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.clock);
        device.Play(s.clock);
        EXPECT_EQ(Position(), s.position);
        auto done = Done();
        EXPECT_EQ(bufs.Indices(done), s.returned);
        for (WAVEHDR* h : done)
            EXPECT_EQ(h->dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
    }
    EXPECT_EQ(Position(TIME_SAMPLES), 27388u / 4);
    EXPECT_EQ(Position(TIME_MS), 27388u * 1000 / 176400);
    MMTIME t{};
    t.wType = 0x0010;  // a type the device does not keep: answered in bytes
    ASSERT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, TIME_BYTES);
    EXPECT_EQ(t.u.cb, 27388u);
    EXPECT_EQ(waveOutGetPosition(hwo, &t, sizeof t - 1), MMSYSERR_INVALPARAM);

    // After a dry stretch the next buffer goes on where the sound stopped.
    PlayBuffers more{400};
    Write(more);
    auto v = device.Consume(1000);
    EXPECT_EQ(std::string(v.begin(), v.end()), more.All());
    device.Play((1 << 30) + 1);
    EXPECT_EQ(Position(), 27788u);
    EXPECT_EQ(more.Indices(Done()), std::vector<int>{0});
}

// Reset returns every buffer not yet returned, heard or not, taken or not, in queue order;
// the position and the count of bytes start again from 0. Close waits for an empty queue.
TEST_F(WaveOutDevice, ResetReturnsEveryBufferAndStartsTheCountAgain)
{
    ASSERT_EQ(Open(&hwo), MMSYSERR_NOERROR);
    PlayBuffers bufs{800, 800, 800, 800};
    Write(bufs);
    device.Consume(2000);
    device.Play(900);
    EXPECT_EQ(bufs.Indices(Done()), std::vector<int>{0});
    EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);

    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(device.Resets(), 1);
    EXPECT_EQ(bufs.Indices(Done()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Position(), 0u);
    EXPECT_TRUE(device.Consume(4096).empty()) << "sound left after the reset";

    // The same buffers again: the count starts from 0, the server gets them from the start.
    Write(bufs);
    auto v = device.Consume(1000);
    EXPECT_EQ(std::string(v.begin(), v.end()), bufs.All().substr(0, 1000));
    device.Play(800);
    EXPECT_EQ(Position(), 800u);
    EXPECT_EQ(bufs.Indices(Done()), std::vector<int>{0});
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(bufs.Indices(Done()), (std::vector<int>{1, 2, 3}));
    for (WAVEHDR& h : bufs.hdr)
        EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    PumpMessages();
    EXPECT_EQ(window.Count(MM_WOM_CLOSE), 1);
    EXPECT_FALSE(device.IsOpen());
    hwo = nullptr;
}

TEST_F(WaveOutDevice, HeaderRulesAndStaleHandles)
{
    ASSERT_EQ(Open(&hwo), MMSYSERR_NOERROR);
    PlayBuffers bufs{800, 800};
    WAVEHDR& h = bufs.hdr[0];
    EXPECT_EQ(waveOutWrite(hwo, &h, kHdrSize), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo, &h, kHdrSize - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutWrite(hwo, nullptr, kHdrSize), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutWrite(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo, &h, kHdrSize), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, kHdrSize), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutPrepareHeader(hwo, &h, kHdrSize), WAVERR_STILLPLAYING);

    // A buffer that ends inside a frame, and an empty one, are refused.
    WAVEHDR& odd = bufs.hdr[1];
    odd.dwBufferLength = 798;
    ASSERT_EQ(waveOutPrepareHeader(hwo, &odd, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo, &odd, kHdrSize), MMSYSERR_INVALPARAM);
    odd.dwBufferLength = 0;
    EXPECT_EQ(waveOutWrite(hwo, &odd, kHdrSize), MMSYSERR_INVALPARAM);

    const HWAVEOUT closed = hwo;
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    hwo = nullptr;
    for (HWAVEOUT stale : {closed, static_cast<HWAVEOUT>(nullptr), reinterpret_cast<HWAVEOUT>(std::uintptr_t{0x5791})}) {
        MMTIME t{};
        EXPECT_EQ(waveOutWrite(stale, &h, kHdrSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutPrepareHeader(stale, &h, kHdrSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutUnprepareHeader(stale, &h, kHdrSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutReset(stale), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutGetPosition(stale, &t, sizeof t), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutClose(stale), MMSYSERR_INVALHANDLE);
    }
}

// The stream fails while playing: the window hears it once, nothing more is played or
// returned, writes are refused, and reset and close still work.
TEST_F(WaveOutDevice, StreamFailureIsToldOnceAndResetStillReturnsTheBuffers)
{
    ASSERT_EQ(Open(&hwo), MMSYSERR_NOERROR);
    PlayBuffers bufs{800, 800};
    Write(bufs);
    device.Consume(100);
    device.FailStream(MMSYSERR_NODRIVER);
    device.FailStream(MMSYSERR_ERROR);
    PumpMessages();
    ASSERT_EQ(window.Count(MM_WOM_ERROR), 1);
    for (const Notification& n : window.received)
        if (n.message == MM_WOM_ERROR) {
            EXPECT_EQ(n.wParam, reinterpret_cast<WPARAM>(hwo));
            EXPECT_EQ(n.lParam, static_cast<LPARAM>(MMSYSERR_NODRIVER));
        }
    EXPECT_TRUE(device.Consume(100).empty());
    device.Play(1600);
    EXPECT_TRUE(Done().empty());

    PlayBuffers more{400};
    ASSERT_EQ(waveOutPrepareHeader(hwo, &more.hdr[0], kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo, &more.hdr[0], kHdrSize), MMSYSERR_NODRIVER);
    EXPECT_EQ(more.hdr[0].dwFlags & WHDR_INQUEUE, 0u);
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(bufs.Indices(Done()), (std::vector<int>{0, 1}));
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    hwo = nullptr;
}

}  // namespace
