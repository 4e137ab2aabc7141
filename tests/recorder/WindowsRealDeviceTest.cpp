// The recorder on Windows through the system's wave input: under Wine, whose sound driver
// records from a private PulseAudio server fed a frame counter in real time by the wrapper
// script (scripts/e2e/with_pulse.sh). A short ring wraps several times, and the WAVE file must
// hold one unbroken run of counter frames, exactly the ring's length.

#include "app/RecorderDlg.h"
#include "platform/audio/WaveIn.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <thread>
#include <vector>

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

class WindowsRecorderRealDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("CORV_TEST_PULSE_DIR"))
            GTEST_SKIP() << "needs the private sound server: run through scripts/e2e/with_pulse.sh";
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS;
        ::InitCommonControlsEx(&controls);
    }
};

TEST_F(WindowsRecorderRealDevice, RingHoldsConsecutiveCounterFrames)
{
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

// The MM_WIM_LOSS messages this thread takes from its queue, and the milliseconds each told.
std::vector<LPARAM> g_losses;
LRESULT CALLBACK CountLosses(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == MM_WIM_LOSS)
        g_losses.push_back(msg->lParam);
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The program stands still (its UI thread sleeps) longer than the capture holds for it: the
// system drops sound, and once capture has caught up the loss is told once, in a notice, and
// silence of the lost length stands in the recording, so that what follows keeps its time.
TEST_F(WindowsRecorderRealDevice, AStandStillLongerThanTheCaptureHoldsIsToldOnceWithSilenceInPlace)
{
    const testsupport::WorkingFolder folder("winrecloss");
    CRecorderDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    auto rec = std::make_unique<CWaveRecorder>(&dlg);
    g_losses.clear();
    const HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, CountLosses, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);

    ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
    const auto guard = Clock::now() + std::chrono::seconds(30);
    while (rec->m_dwRingPos == 0 && Clock::now() < guard)
        PumpFor(std::chrono::milliseconds(20));
    ASSERT_GT(rec->m_dwRingPos, 0u) << "no sound arrived";
    PumpFor(std::chrono::seconds(2));
    // The capture holds 10 s of its own besides the program's queue (under a second): 16 s of
    // standing still lose about 5 s.
    constexpr double kStandStillS = 16.0;
    constexpr double kHoldS = 10.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(kStandStillS));
    PumpFor(std::chrono::seconds(4));
    ::UnhookWindowsHookEx(hook);

    ASSERT_EQ(g_losses.size(), 1u) << "the loss is told once";
    const double toldS = static_cast<double>(g_losses[0]) / 1000.0;
    bool noticed = false;
    for (HWND w = ::GetWindow(::GetDesktopWindow(), GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        wchar_t text[512] = L"";
        if (::GetWindow(w, GW_OWNER) == dlg.m_hWnd && ::GetDlgItemTextW(w, 0xFFFF, text, 512) > 0)
            noticed = noticed || std::wcsstr(text, L"失われました") != nullptr;
    }
    EXPECT_TRUE(noticed) << "no notice tells the loss";

    const std::string out = (folder.path() / "loss.wav").string();
    ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.str();
    rec.reset();
    dlg.DestroyWindow();

    // The counter frames missing from the file, and the silent frames in it, after its first
    // two seconds (Wine's driver skips frames while it takes the source's backlog at the start).
    const std::string file = ReadFile(out);
    ASSERT_GT(file.size(), 44u + 2u * 176400u);
    std::uint64_t missing = 0, silent = 0;
    int silentRuns = 0;
    std::uint32_t prev = 0;
    bool inSilence = false;
    for (std::size_t at = 44 + 2 * 176400; at + 4 <= file.size(); at += 4) {
        std::uint32_t frame = 0;  // the counter: left the low 16 bits, right the high ones
        std::memcpy(&frame, file.data() + at, 4);
        if (frame == 0) {
            ++silent;
            silentRuns += !inSilence;
            inSilence = true;
            continue;
        }
        inSilence = false;
        if (prev != 0 && frame > prev + 1)
            missing += frame - prev - 1;
        prev = frame;
    }
    const double missingS = static_cast<double>(missing) / 44100.0;
    const double silentS = static_cast<double>(silent) / 44100.0;
    EXPECT_EQ(silentRuns, 1);
    // Sound the system could hold was not lost; what was lost is at most the stand-still beyond
    // the hold (plus half a second of start-up and wake-up latency).
    EXPECT_GT(missingS, 1.0);
    EXPECT_LT(missingS, kStandStillS - kHoldS + 0.5);
    // The silence matches the lost sound: both come from real time, the check's clock and the
    // feeder's, apart by the latency the check tolerates (half a second).
    EXPECT_NEAR(silentS, missingS, 0.5) << "missing " << missingS << " s, silent " << silentS << " s";
    EXPECT_NEAR(toldS, silentS, 0.01);
}

}  // namespace
