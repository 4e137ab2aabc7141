// Playback through libpulse into a private server (scripts/e2e/with_pulse.sh). The program's
// output goes to a null sink of the test's own, whose monitor pacat records: the sink must get
// exactly the frames written, in order. The play head must follow what the sink has played,
// and capture from a live input must lose nothing while playback runs.

#include "tests/platform/audio/AudioTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT kHdrSize = sizeof(WAVEHDR);
constexpr std::size_t kLeadBytes = 176400 / 5;

// A command run in the background with its output in a file, stopped by its pid.
class Child {
public:
    Child(const std::string& command, const std::string& out)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group: the shell and its pipe stop together
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&m_pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    ~Child() { Stop(); }
    bool Running() const { return m_pid > 0; }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGINT);
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The counter values of raw frames, leading and trailing silence left out.
std::vector<std::uint32_t> Counters(const std::string& raw)
{
    std::vector<std::uint32_t> v;
    for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + i);
        v.push_back(static_cast<std::uint32_t>(p[0] | (p[1] << 8)) | (static_cast<std::uint32_t>(p[2] | (p[3] << 8)) << 16));
    }
    while (!v.empty() && v.back() == 0)
        v.pop_back();
    std::size_t first = 0;
    while (first < v.size() && v[first] == 0)
        ++first;
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(first));
    return v;
}

// The counter frames the sink played, in order. Silence between them is what the sink played
// while the stream ran dry on a busy machine; the frames go on after it where they were, so it
// is left out (and recorded): a frame lost, repeated or out of order still shows.
std::vector<std::uint32_t> Played(const std::string& raw)
{
    std::vector<std::uint32_t> v = Counters(raw);
    const auto silent = std::count(v.begin(), v.end(), 0u);
    ::testing::Test::RecordProperty("silent_frames", static_cast<int>(silent));
    v.erase(std::remove(v.begin(), v.end(), 0u), v.end());
    return v;
}

class PulsePlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }

    void SetUp() override
    {
        const char* dir = std::getenv("CORV_TEST_PULSE_DIR");
        ASSERT_NE(dir, nullptr) << "run through scripts/e2e/with_pulse.sh";
        serverDir = dir;
        ASSERT_TRUE(window.Open());
        // The program's output goes to a sink of its own, apart from the live input's.
        ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=corv_play format=s16le rate=44100 "
                              "channels=2 >/dev/null && pactl set-default-sink corv_play"),
                  0);
    }

    void TearDown() override
    {
        if (hwo) {
            EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
            EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        }
        window.DestroyWindow();
        PumpMessages();
    }

    // Records what reaches the sink's monitor into `file`, from the moment it returns.
    std::unique_ptr<Child> RecordMonitor(const std::string& file)
    {
        auto rec = std::make_unique<Child>(
            "exec pacat --record --device=corv_play.monitor --format=s16le --rate=44100 --channels=2 --raw "
            "--latency-msec=20 --client-name=corv-monitor",
            file);
        EXPECT_TRUE(rec->Running());
        EXPECT_TRUE(PumpUntil([] { return !Output("pactl list short source-outputs").empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return rec;
    }

    // Plays a lead of silence, then `frames` counter frames from 1, in buffers of 16384 bytes, eight written at a time,
    // until the last comes back; checks the play head on the way. Returns when it came back.
    Clock::duration Play(std::uint32_t frames)
    {
        EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                              CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        // A sink that is already running takes a new stream in by rewinding what it had mixed
        // ahead; its monitor has sent that stretch already and never shows the first tens of
        // milliseconds of a stream. The lead of silence stands there, so the counter is whole.
        const std::string sound = std::string(kLeadBytes, '\0') + CounterFrames(1, frames);
        const std::size_t total = sound.size();
        CaptureBuffers bufs;
        std::size_t next = 0;  // bytes of the sound written so far
        auto write = [&](WAVEHDR& h) {
            const std::size_t n = std::min<std::size_t>(kBufferBytes, total - next);
            std::memcpy(h.lpData, sound.data() + next, n);
            h.dwBufferLength = static_cast<DWORD>(n);
            next += n;
            EXPECT_EQ(waveOutPrepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
            EXPECT_EQ(waveOutWrite(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
        };
        const auto start = Clock::now();
        std::deque<WAVEHDR*> inFlight;
        for (WAVEHDR& h : bufs.hdr)
            if (next < total) {
                write(h);
                inFlight.push_back(&h);
            }
        DWORD last = 0;
        std::size_t returned = 0;
        EXPECT_TRUE(PumpUntil(
            [&] {
                MMTIME t{};
                t.wType = TIME_BYTES;
                EXPECT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
                // The head never goes back, and is never ahead of what real time can have played
                // (a head that counted what was handed over would lead by the server's buffer).
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                EXPECT_GE(t.u.cb, last);
                EXPECT_LE(t.u.cb, static_cast<DWORD>((elapsed + 0.025) * 176400)) << "at " << elapsed << " s";
                last = t.u.cb;
                for (WAVEHDR* h : window.TakeData(MM_WOM_DONE)) {
                    EXPECT_EQ(h, inFlight.front()) << "returned out of order";
                    inFlight.pop_front();
                    returned += h->dwBufferLength;
                    // Returned when heard: the head has reached its end.
                    t.wType = TIME_BYTES;
                    waveOutGetPosition(hwo, &t, sizeof t);
                    EXPECT_GE(t.u.cb, returned);
                    if (next < total) {
                        write(*h);
                        inFlight.push_back(h);
                    }
                }
                return (inFlight.empty() && next == total) || HasFailure();
            },
            std::chrono::seconds(60)));
        const auto took = Clock::now() - start;
        MMTIME t{};
        t.wType = TIME_BYTES;
        EXPECT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_EQ(t.u.cb, total) << "the head at the end";
        EXPECT_EQ(window.Count(MM_WOM_ERROR), 0);
        for (WAVEHDR& h : bufs.hdr)
            EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        hwo = nullptr;
        return took;
    }

    std::string serverDir;
    NotificationWindow window;
    HWAVEOUT hwo = nullptr;
};

TEST_F(PulsePlayback, TheSinkGetsExactlyTheFramesWrittenInOrder)
{
    const std::string file = serverDir + "/monitor.raw";
    auto rec = RecordMonitor(file);
    constexpr std::uint32_t kFrames = 3 * 44100 + 1234;  // the last buffer a short one
    const auto took = Play(kFrames);
    // The last buffer came back once it was heard: not before the sound's own length.
    EXPECT_GE(std::chrono::duration<double>(took).count(), kFrames / 44100.0 + 0.2 - 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rec->Stop();

    std::ifstream in(file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto v = Played(raw);
    ASSERT_EQ(v.size(), kFrames) << "frames in the sink's monitor, " << v.front() << " to " << v.back();
    for (std::uint32_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(v[i], i + 1) << "frame " << i;
}

// A reset mid-way stops the sound at once; what is played next starts from its own first frame.
TEST_F(PulsePlayback, ResetStopsAndTheNextSoundStartsClean)
{
    ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                          CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    const std::string sound = CounterFrames(1, 8 * kBufferBytes / 4);
    CaptureBuffers bufs;
    for (std::size_t i = 0; i < bufs.hdr.size(); ++i) {
        std::memcpy(bufs.hdr[i].lpData, sound.data() + i * kBufferBytes, kBufferBytes);
        ASSERT_EQ(waveOutPrepareHeader(hwo, &bufs.hdr[i], kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &bufs.hdr[i], kHdrSize), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] {
        MMTIME t{};
        t.wType = TIME_BYTES;
        waveOutGetPosition(hwo, &t, sizeof t);
        return t.u.cb > 0;
    }));
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(window.TakeData(MM_WOM_DONE).size() + 0u, bufs.hdr.size() + 0u) << "every buffer back after the reset";
    MMTIME t{};
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.cb, 0u);
    for (WAVEHDR& h : bufs.hdr)
        ASSERT_EQ(waveOutUnprepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    hwo = nullptr;

    // The next sound reaches the sink whole, nothing of the one reset before it.
    const std::string file = serverDir + "/monitor.raw";
    auto rec = RecordMonitor(file);
    Play(44100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rec->Stop();
    std::ifstream in(file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto v = Played(raw);
    ASSERT_EQ(v.size(), 44100u) << v.front() << " to " << v.back();
    for (std::uint32_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(v[i], i + 1) << "frame " << i;
}

// Capture from a live input (the counter played at real time into the other null sink, whose
// monitor is the default source) loses no frame while the program plays.
TEST_F(PulsePlayback, CaptureLosesNothingWhilePlaying)
{
    ASSERT_EQ(std::system("pactl set-default-source corv_null.monitor"), 0);
    Child live("python3 " CORV_FEEDER_PY " counter --start 1 --speed 0 | exec pacat --playback --device=corv_null "
               "--format=s16le --rate=44100 --channels=2 --raw --latency-msec=50 --client-name=corv-live-input",
               "/dev/null");
    ASSERT_TRUE(live.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    HWAVEIN hwi = nullptr;
    ASSERT_EQ(waveInOpen(&hwi, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    CaptureBuffers cap;
    for (WAVEHDR& h : cap.hdr) {
        ASSERT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    std::string captured;
    auto takeCaptured = [&] {
        for (WAVEHDR* h : window.TakeData(MM_WIM_DATA)) {
            captured.append(h->lpData, h->dwBytesRecorded);
            EXPECT_EQ(waveInAddBuffer(hwi, h, kHdrSize), MMSYSERR_NOERROR);
        }
    };
    const auto until = [&](Clock::time_point end) {
        PumpUntil([&] {
            takeCaptured();
            return Clock::now() >= end;
        });
    };
    until(Clock::now() + std::chrono::seconds(1));
    // Playing takes its buffers back through the same window, between the capture's.
    const std::size_t before = captured.size();
    {
        ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                              CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        const std::string sound = CounterFrames(7, 2 * 44100);
        std::vector<WAVEHDR> out(sound.size() / kBufferBytes + 1);
        std::size_t next = 0;
        for (WAVEHDR& h : out) {
            h.lpData = const_cast<char*>(sound.data()) + next;
            h.dwBufferLength = static_cast<DWORD>(std::min<std::size_t>(kBufferBytes, sound.size() - next));
            next += h.dwBufferLength;
            ASSERT_EQ(waveOutPrepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
        }
        std::size_t back = 0;
        ASSERT_TRUE(PumpUntil([&] {
            takeCaptured();
            back += window.TakeData(MM_WOM_DONE).size();
            return back == out.size();
        }));
        ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        hwo = nullptr;
    }
    until(Clock::now() + std::chrono::milliseconds(500));
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    for (WAVEHDR* h : window.TakeData(MM_WIM_DATA))
        captured.append(h->lpData, h->dwBytesRecorded);
    for (WAVEHDR& h : cap.hdr)
        waveInUnprepareHeader(hwi, &h, kHdrSize);
    ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    PumpMessages();
    EXPECT_EQ(window.Count(MM_WIM_LOSS), 0);
    EXPECT_GT(captured.size(), before + 2 * 176400) << "capture went on through the playback";

    // Every frame of the live input, consecutive; silence only where the live player itself
    // ran dry (its counter goes on where it was).
    const auto v = Counters(captured);
    ASSERT_GT(v.size(), 2u * 44100) << "the live input played for " << v.size() << " frames";
    std::uint32_t previous = 0;
    int silent = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == 0) {
            ++silent;
            continue;
        }
        if (previous) {
            ASSERT_EQ(v[i], previous + 1) << "capture broke at frame " << i;
        }
        previous = v[i];
    }
    RecordProperty("silent_frames", silent);
}

// The server goes away while playing: the window hears it once, no buffer comes back by
// itself any more, and reset and close still hand everything back.
TEST_F(PulsePlayback, ServerGoneIsToldOnce)
{
    ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                          CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    CaptureBuffers bufs;
    for (WAVEHDR& h : bufs.hdr) {
        ASSERT_EQ(waveOutPrepareHeader(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &h, kHdrSize), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] { return !window.TakeData(MM_WOM_DONE).empty(); })) << "nothing was played";
    pid_t pid = 0;
    std::ifstream(serverDir + "/pulse.pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return window.Count(MM_WOM_ERROR) > 0; }));
    window.TakeData(MM_WOM_DONE);
    PumpMessages(300);
    EXPECT_TRUE(window.TakeData(MM_WOM_DONE).empty()) << "buffers came back after the failure";
    EXPECT_EQ(window.Count(MM_WOM_ERROR), 1);
    for (const Notification& n : window.received) {
        if (n.message == MM_WOM_ERROR) {
            EXPECT_EQ(n.lParam, static_cast<LPARAM>(MMSYSERR_NODRIVER));
        }
    }
    // The first buffer came back before: written again, it is refused with the failure.
    EXPECT_EQ(waveOutWrite(hwo, &bufs.hdr[0], kHdrSize), MMSYSERR_NODRIVER);
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_FALSE(window.TakeData(MM_WOM_DONE).empty());
    for (WAVEHDR& h : bufs.hdr)
        EXPECT_EQ(h.dwFlags & WHDR_INQUEUE, 0u);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    hwo = nullptr;
}

}  // namespace
