// Capture through the real sound input: the default source of a private sound server, fed a
// frame counter by the wrapper script (scripts/e2e/with_pulse.sh). A short ring wraps several times,
// and the WAVE file must hold one unbroken run of counter frames, exactly the ring's length.

#include "tests/recorder/RecorderTestSupport.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace rectest {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RecorderRealDevice, RingHoldsConsecutiveCounterFrames)
{
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/e2e/with_pulse.sh";
    InitUiForTests();
    const WorkingFolder folder("recreal");
    const fs::path& dir = folder.path();

    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    auto rec = std::make_unique<CWaveRecorder>(&dlg);

    // One second: 176400 bytes, kept as 11 buffers.
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 1));
    const DWORD ringLength = RingLength(rec->m_dwRingSize);

    // Let about four seconds of sound arrive; count the laps to be sure it did.
    int wraps = 0;
    DWORD last = rec->m_dwRingPos;
    Clock::time_point firstData{};
    const auto guard = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < guard) {
        PumpMessages(20);
        if (rec->m_dwRingPos < last)
            ++wraps;
        last = rec->m_dwRingPos;
        if (firstData == Clock::time_point{} && last > 0)
            firstData = Clock::now();
        if (firstData != Clock::time_point{} && Clock::now() - firstData > std::chrono::seconds(4))
            break;
    }
    EXPECT_GE(wraps, 2) << "too little sound arrived";

    const std::string out = (dir / "real.wav").string();
    ASSERT_TRUE(rec->Save(out.c_str()));
    rec.reset();
    dlg.DestroyWindow();

    const std::string file = ReadFile(out);
    ASSERT_EQ(file.size(), 44u + ringLength);
    EXPECT_TRUE(SameBytes(file.substr(0, 44), WaveHeader(36 + ringLength, ringLength)));
    std::uint32_t first = 0;
    std::memcpy(&first, file.data() + 44, 4);
    EXPECT_TRUE(SameBytes(file.substr(44), CounterFrames(first, ringLength / 4)))
        << "the ring does not hold one unbroken run of counter frames from frame " << first;
    EXPECT_GE(first, 1000u);  // the feeder counts from 1000: not silence
}

// Playback of a stretch of the ring on the server's default output, the null sink, whose monitor
// a recording client (parec) takes down: the sink receives exactly the stretch's frames, in
// order, while the ring goes on capturing the counter without losing a frame.
TEST(RecorderRealDevice, PlaybackReachesTheSinkExactlyWhileCaptureLosesNothing)
{
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/e2e/with_pulse.sh";
    InitUiForTests();
    const WorkingFolder folder("recplay");
    const fs::path& dir = folder.path();
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    auto rec = std::make_unique<CWaveRecorder>(&dlg);
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 30));
    const auto pumpFor = [](std::chrono::milliseconds d) {
        for (const auto until = Clock::now() + d; Clock::now() < until;)
            PumpMessages(10);
    };
    pumpFor(std::chrono::seconds(3));

    const std::string monitor = (dir / "monitor.raw").string();
    const char* argv[] = {"parec", "--device=corv_null.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                          "--raw", "--latency-msec=20", monitor.c_str(), nullptr};
    pid_t parec = 0;
    ASSERT_EQ(posix_spawnp(&parec, "parec", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Played only once the monitor is being taken down.
    std::error_code ec;
    for (const auto guard = Clock::now() + std::chrono::seconds(10);
         Clock::now() < guard && !(fs::exists(monitor) && fs::file_size(monitor, ec) >= 44100);)
        PumpMessages(10);
    ASSERT_GE(fs::file_size(monitor, ec), 44100u) << "the sink's monitor is not being recorded";

    const CWaveRecorder::HeldSpan held = rec->GetHeldSpan();
    ASSERT_GT(held.end - held.first, 2u * 44100) << "too little sound arrived";
    const ULONGLONG first = held.end - 2 * 44100, end = held.end - 44100 / 2;
    std::uint32_t firstValue = 0;
    ASSERT_TRUE(rec->ReadHeld(first, 1, &firstValue));
    ASSERT_TRUE(rec->Player().Play(first, end)) << rec->Player().m_strError.GetString();
    for (const auto guard = Clock::now() + std::chrono::seconds(10); rec->Player().IsPlaying() && Clock::now() < guard;)
        PumpMessages(10);
    EXPECT_FALSE(rec->Player().IsPlaying());
    EXPECT_TRUE(rec->Player().m_strStopped.IsEmpty()) << rec->Player().m_strStopped.GetString();
    EXPECT_EQ(rec->Player().GetPlayHead(), end);
    pumpFor(std::chrono::milliseconds(500));
    kill(parec, SIGTERM);
    int status = 0;
    waitpid(parec, &status, 0);

    // The stretch, found in the monitor by its first frame, follows in full.
    const std::string heard = ReadFile(monitor);
    std::size_t at = 0;
    for (; at + 4 <= heard.size(); at += 4)
        if (std::memcmp(heard.data() + at, &firstValue, 4) == 0)
            break;
    ASSERT_LT(at, heard.size()) << "the sink received no frame of the stretch (" << heard.size() << " bytes)";
    const std::size_t frames = static_cast<std::size_t>(end - first);
    EXPECT_TRUE(SameBytes(heard.substr(at, frames * 4), CounterFrames(firstValue, frames)));

    // Meanwhile the ring lost nothing: everything since Start is one unbroken run of the counter.
    const std::string out = (dir / "all.wav").string();
    ASSERT_TRUE(rec->Save(out.c_str()));
    const std::string data = ReadFile(out).substr(44);
    std::uint32_t firstCaptured = 0;
    std::memcpy(&firstCaptured, data.data(), 4);
    EXPECT_TRUE(SameBytes(data, CounterFrames(firstCaptured, data.size() / 4)));
    rec.reset();
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace rectest
