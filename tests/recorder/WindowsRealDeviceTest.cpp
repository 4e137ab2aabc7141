// The recorder on Windows through the system's wave input: under Wine, whose sound driver
// records from a private PulseAudio server fed a frame counter in real time by the wrapper
// script (scripts/e2e/with_pulse.sh). A short ring wraps several times, and the WAVE file must
// hold one unbroken run of counter frames, exactly the ring's length.

#include "app/RecorderDlg.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::CounterFrames;
using testsupport::ReadFile;
using testsupport::SameBytes;
using testsupport::WaveHeader;

// Dispatches what arrives for a while.
void PumpFor(std::chrono::milliseconds span)
{
    const auto end = Clock::now() + span;
    MSG m;
    while (Clock::now() < end) {
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(WindowsRecorderRealDevice, RingHoldsConsecutiveCounterFrames)
{
    if (!std::getenv("CORV_TEST_PULSE_DIR"))
        GTEST_SKIP() << "needs the private sound server: run through scripts/e2e/with_pulse.sh";
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS;
    ::InitCommonControlsEx(&controls);
    const testsupport::WorkingFolder folder("winrecreal");

    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    auto rec = std::make_unique<CWaveRecorder>(&dlg);

    // One second: 176400 bytes, kept as 11 buffers.
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 1)) << rec->m_strError.str();
    const DWORD blocks = (rec->m_dwRingSize + CWaveRecorder::kBufferSize - 1) / CWaveRecorder::kBufferSize;
    const DWORD ringLength = blocks * CWaveRecorder::kBufferSize;

    // Let about four seconds of sound arrive; count the laps to be sure it did. (Wine's driver
    // takes the source's backlog in its first moments with gaps: those laps are overwritten.)
    int wraps = 0;
    DWORD last = rec->m_dwRingPos;
    Clock::time_point firstData{};
    const auto guard = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < guard) {
        PumpFor(std::chrono::milliseconds(20));
        if (rec->m_dwRingPos < last)
            ++wraps;
        last = rec->m_dwRingPos;
        if (firstData == Clock::time_point{} && last > 0)
            firstData = Clock::now();
        if (firstData != Clock::time_point{} && Clock::now() - firstData > std::chrono::seconds(4))
            break;
    }
    EXPECT_GE(wraps, 2) << "too little sound arrived";

    const std::string out = (folder.path() / "real.wav").string();
    ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.str();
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
