// Capture through the real sound input: the default source of a private sound server, fed a
// frame counter by the wrapper script (scripts/e2e/with_pulse.sh). A short ring wraps several times,
// and the WAVE file must hold one unbroken run of counter frames, exactly the ring's length.

#include "tests/recorder/RecorderTestSupport.h"

#include <chrono>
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

}  // namespace
}  // namespace rectest
