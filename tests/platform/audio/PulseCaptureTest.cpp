// Capture through libpulse from a private server (started by scripts/e2e/with_pulse.sh) whose
// default source is a pipe fed with the frame counter. The buffers must hold consecutive
// frames: no gap, repeat or inserted silence, also across a stretch with no buffer queued.

#include "tests/platform/audio/AudioTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr UINT kHdrSize = sizeof(WAVEHDR);

class PulseCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }

    void SetUp() override
    {
        const char* dir = std::getenv("CORV_TEST_PULSE_DIR");
        ASSERT_NE(dir, nullptr) << "run through scripts/e2e/with_pulse.sh";
        serverDir = dir;
        ASSERT_TRUE(window.Open());
        OpenAndStart();
    }

    void OpenAndStart()
    {
        ASSERT_EQ(waveInOpen(&hwi, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                             CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        for (WAVEHDR& h : bufs.hdr) {
            ASSERT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    }

    void TearDown() override
    {
        Close();
        window.DestroyWindow();
        PumpMessages();
    }

    void Close()
    {
        if (!hwi)
            return;
        EXPECT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
        for (WAVEHDR& h : bufs.hdr)
            EXPECT_EQ(waveInUnprepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
        hwi = nullptr;
        PumpMessages();
        window.TakeData();
    }

    void Requeue(WAVEHDR* h)
    {
        EXPECT_EQ(waveInUnprepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInPrepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInAddBuffer(hwi, h, kHdrSize), MMSYSERR_NOERROR);
    }

    // Takes returned buffers, checks them against the counter and queues them again, until
    // `count` buffers have come back in all.
    void CaptureUntil(int count)
    {
        ASSERT_TRUE(PumpUntil([&] {
            for (WAVEHDR* h : window.TakeData()) {
                EXPECT_EQ(h->dwBytesRecorded, kBufferBytes);
                EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "") << "buffer " << returned;
                ++returned;
                Requeue(h);
            }
            return returned >= count || HasFailure();
        })) << returned << " buffers came back";
    }

    std::string serverDir;
    NotificationWindow window;
    CaptureBuffers bufs;
    HWAVEIN hwi = nullptr;
    CounterChecker counter;
    int returned = 0;
};

TEST_F(PulseCapture, BuffersHoldConsecutiveCounterFrames)
{
    CaptureUntil(40);

    // Hold every buffer back for a while: the sound waits in the stream and none is lost.
    std::vector<WAVEHDR*> held;
    ASSERT_TRUE(PumpUntil([&] {
        for (WAVEHDR* h : window.TakeData()) {
            EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
            held.push_back(h);
        }
        return held.size() == bufs.hdr.size();
    }));
    returned += static_cast<int>(held.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (WAVEHDR* h : held)
        Requeue(h);

    CaptureUntil(returned + 60);
    EXPECT_EQ(window.Count(MM_WIM_ERROR), 0);

    // What stop and reset hand back continues the counter too.
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    auto rest = window.TakeData();
    EXPECT_EQ(rest.size(), bufs.hdr.size());
    for (WAVEHDR* h : rest) {
        EXPECT_EQ(h->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "");
    }
    EXPECT_GE(counter.Frames(), std::uint64_t(returned) * kBufferBytes / 4);
}

// The clients connected to the server, but for pactl itself.
std::string Clients()
{
    std::string out;
    if (FILE* p = ::popen("pactl list short clients", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p))
            if (!std::strstr(line, "pactl"))
                out += line;
        ::pclose(p);
    }
    return out;
}

// Closing and opening the device again keeps the connection to the server (New restarts the
// recording at once: only a new stream is made), and the new stream captures.
TEST_F(PulseCapture, OpeningAgainKeepsTheConnectionToTheServer)
{
    CaptureUntil(5);
    const std::string before = Clients();
    ASSERT_FALSE(before.empty());
    Close();
    OpenAndStart();
    counter = CounterChecker{};
    returned = 0;
    CaptureUntil(5);
    EXPECT_EQ(Clients(), before);
}

// Failures while capturing: the window hears about it once, nothing more is filled, and the
// stop sequence still works.
class PulseFailure : public PulseCapture {
protected:
    void ExpectFailureReported()
    {
        ASSERT_TRUE(PumpUntil([&] { return window.Count(MM_WIM_ERROR) > 0 || HasFailure(); }));
        for (const Notification& n : window.received)
            if (n.message == MM_WIM_ERROR) {
                EXPECT_EQ(n.wParam, reinterpret_cast<WPARAM>(hwi));
                EXPECT_EQ(n.lParam, static_cast<LPARAM>(MMSYSERR_NODRIVER));
            }
        window.TakeData();
        PumpMessages(300);
        EXPECT_TRUE(window.TakeData().empty()) << "buffers came back after the failure";
        EXPECT_EQ(window.Count(MM_WIM_ERROR), 1);
    }
};

// The source removed while another is left: the server moves the stream there, the window
// hears which input records now, and buffers keep coming.
TEST_F(PulseCapture, SourceRemovedMovesToAnotherInput)
{
    CaptureUntil(10);
    ASSERT_EQ(std::system("pactl unload-module module-pipe-source"), 0);
    ASSERT_TRUE(PumpUntil([&] { return window.Count(MM_WIM_MOVED) > 0 || HasFailure(); }));
    char name[MAXPNAMELEN] = "";
    EXPECT_EQ(waveInGetMovedTo(hwi, name, sizeof name), MMSYSERR_NOERROR);
    EXPECT_NE(std::string(name).find("Null"), std::string::npos) << name;  // the null sink's monitor
    EXPECT_EQ(window.Count(MM_WIM_ERROR), 0);
    const int before = returned;
    ASSERT_TRUE(PumpUntil([&] {
        for (WAVEHDR* h : window.TakeData()) {
            ++returned;
            Requeue(h);
        }
        return returned >= before + 5 || HasFailure();
    })) << "no buffers came from the input moved to";
}

// The last source removed: nowhere to go, the stream fails and the window hears it once.
TEST_F(PulseFailure, SourceRemoved)
{
    CaptureUntil(10);
    ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
    ASSERT_EQ(std::system("pactl unload-module module-pipe-source"), 0);
    ExpectFailureReported();
}

TEST_F(PulseFailure, ServerGone)
{
    CaptureUntil(10);
    pid_t pid = 0;
    std::ifstream(serverDir + "/pulse.pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ExpectFailureReported();
}

}  // namespace
