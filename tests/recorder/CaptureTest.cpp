// Capturing into the ring file with the scripted device: ring lengths and the wrap, peak
// levels, notifications after the stop, headers given up, and every undo path of Start.

#include "tests/recorder/RecorderTestSupport.h"

#include "platform/file/CFile.h"

#include <cerrno>
#include <climits>

namespace rectest {
namespace {

using Call = ScriptedWaveIn::Call;

// ---- the ring ---------------------------------------------------------------------------------

struct RingCase {
    int seconds;
    DWORD buffers;  // the file length in buffers once it is full
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class RingLengthTest : public RecorderTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingLengthTest, GrowsToWholeBuffersPastCapacityThenWrapsToOffsetZero)
{
    const RingCase c = GetParam();
    ASSERT_TRUE(StartRing(c.seconds));
    EXPECT_EQ(rec->m_dwRingSize, static_cast<DWORD>(c.seconds) * kBytesPerSecond);
    EXPECT_EQ(RingBlocks(rec->m_dwRingSize), c.buffers);

    Capture(0, c.buffers - 1);
    EXPECT_EQ(fs::file_size(RingPath()), (c.buffers - 1) * kBuf);
    EXPECT_LT(rec->m_dwRingPos, rec->m_dwRingSize);

    Capture(c.buffers - 1, 1);
    EXPECT_EQ(fs::file_size(RingPath()), c.buffers * kBuf);
    EXPECT_EQ(rec->m_dwRingPos, c.buffers * kBuf);
    EXPECT_GE(rec->m_dwRingPos, rec->m_dwRingSize);

    // The next buffer goes to offset 0 over the oldest; the file keeps its length.
    Capture(c.buffers, 2);
    EXPECT_EQ(rec->m_dwRingPos, 2 * kBuf);
    EXPECT_EQ(fs::file_size(RingPath()), c.buffers * kBuf);
    const std::string ring = ReadFile(RingPath());
    EXPECT_TRUE(SameBytes(ring.substr(0, 2 * kBuf), CounterBuffers(c.buffers, 2)));
    EXPECT_TRUE(SameBytes(ring.substr(2 * kBuf, kBuf), CounterBuffers(2, 1)));
    EXPECT_TRUE(SameBytes(ring.substr((c.buffers - 1) * kBuf), CounterBuffers(c.buffers - 1, 1)));
}

// L = 323 * (v + 1) buffers for a slider position v.
INSTANTIATE_TEST_SUITE_P(SliderEnds, RingLengthTest,
                         ::testing::Values(RingCase{60, 323 * 2}, RingCase{300, 323 * 10}, RingCase{540, 323 * 18}),
                         [](const auto& info) { return std::to_string(info.param.seconds) + "s"; });

TEST_F(RecorderTest, CapacityBelowOneBufferKeepsOnlyTheLatestBufferAndSavesItInOnePass)
{
    ASSERT_TRUE(StartRing(0));
    EXPECT_EQ(rec->m_dwRingSize, 0u);
    for (std::uint32_t b = 0; b < 3; ++b) {
        Capture(b, 1);
        EXPECT_EQ(rec->m_dwRingPos, kBuf);
        EXPECT_TRUE(SameBytes(ReadFile(RingPath()), CounterBuffers(b, 1))) << "after buffer " << b;
    }
    ProgressWatch watch;
    ASSERT_TRUE(rec->Save(Path("one.wav").c_str()));
    EXPECT_EQ(watch.maximum, 0);
    EXPECT_EQ(watch.positions, std::vector<int>{static_cast<int>(kBuf)});
    EXPECT_TRUE(SameBytes(ReadFile(Path("one.wav")), FinishedWave(CounterBuffers(2, 1))));
}

// ---- peak level -------------------------------------------------------------------------------

struct PeakCase {
    const char* name;
    std::int16_t left;
    std::int16_t right;
    int level;
};

void PrintTo(const PeakCase& c, std::ostream* os) { *os << c.name; }

class PeakLevelTest : public RecorderTest, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(PeakLevelTest, LargestAbsoluteSampleOver256)
{
    const PeakCase c = GetParam();
    ASSERT_TRUE(StartRing(60));
    // A loud buffer first: each buffer's level replaces the last one.
    std::string loud(kBuf, '\0');
    loud[kBuf - 1] = '\x80';  // the last sample -32768
    FeedOnly(loud);
    std::string buffer(kBuf, '\0');
    const std::int16_t lr[2] = {c.left, c.right};
    std::memcpy(&buffer[kBuf / 2], lr, 4);  // one frame in the middle
    FeedOnly(buffer);
    PumpMessages();
    EXPECT_EQ(rec->m_nPeakLevel, c.level);
    EXPECT_EQ(rec->m_dwRingPos, 2 * kBuf);
}

INSTANTIATE_TEST_SUITE_P(Levels, PeakLevelTest,
                         ::testing::Values(PeakCase{"Silence", 0, 0, 0}, PeakCase{"Max255", 255, -255, 0},
                                           PeakCase{"Max256", 0, 256, 1}, PeakCase{"MinusMax256", -256, 0, 1},
                                           PeakCase{"Max32767", 32767, 0, 127},
                                           PeakCase{"MinusMax32768Right", 0, -32768, 128},
                                           PeakCase{"MinusMax32767", -32767, 100, 127}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakLevelFunction, LeavesOutATrailingIncompleteFrameAndGivesZeroForNoSamples)
{
    const WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    const std::int16_t samples[3] = {512, -1024, -32768};
    EXPECT_EQ(PeakLevel(samples, 4, wfx), 4);
    EXPECT_EQ(PeakLevel(samples, 6, wfx), 4);  // the third sample is half a frame
    EXPECT_EQ(PeakLevel(samples, 0, wfx), 0);
}

// Buffers that a reset hands back empty while capture runs: level 0, nothing written, the
// position kept (unless the wrap test resets it), and each one queued again.
TEST_F(RecorderTest, EmptyBuffersWriteNothingAndAreQueuedAgain)
{
    for (int seconds : {60, 0}) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(StartRing(seconds));
        Capture(0, 3);
        const DWORD pos = rec->m_dwRingPos;
        const auto length = fs::file_size(RingPath());
        rec->m_nPeakLevel = 99;
        const int adds = device->Calls(Call::AddBuffer);

        ASSERT_EQ(waveInReset(rec->m_hWaveIn), 0u);
        PumpMessages();
        EXPECT_EQ(rec->m_nPeakLevel, 0);
        EXPECT_EQ(rec->m_dwRingPos, seconds == 0 ? 0u : pos);
        EXPECT_EQ(fs::file_size(RingPath()), length);
        EXPECT_EQ(device->Calls(Call::AddBuffer), adds + 8);
        for (const WAVEHDR& h : rec->m_waveHdr)
            EXPECT_NE(h.lpData, nullptr);

        // Capture goes on into the same ring.
        ASSERT_EQ(waveInStart(rec->m_hWaveIn), 0u);
        Capture(3, 1);
        ASSERT_TRUE(rec->Save(Path("after-reset.wav").c_str()));
        const std::string expected = seconds == 0 ? CounterBuffers(3, 1) : CounterBuffers(0, 4);
        EXPECT_TRUE(SameBytes(ReadFile(Path("after-reset.wav")), FinishedWave(expected)));
    }
}

// ---- stopping ---------------------------------------------------------------------------------

TEST_F(RecorderTest, NotificationsAfterStopCaptureOnlyClearTheirHeaders)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 5);
    // Eight full buffers and a partly filled one whose notifications are not handled yet.
    FeedOnly(CounterBuffers(5, 8) + std::string(100, '\x7f'));
    rec->m_nPeakLevel = 42;

    rec->StopCapture();
    EXPECT_TRUE(rec->m_bStopping);
    EXPECT_EQ(rec->m_hWaveIn, nullptr);
    EXPECT_FALSE(device->IsOpen());
    PumpMessages();

    EXPECT_EQ(rec->m_dwRingPos, 5 * kBuf);
    EXPECT_EQ(rec->m_nPeakLevel, 42);
    EXPECT_TRUE(SameBytes(ReadFile(RingPath()), CounterBuffers(0, 5)));
    for (const WAVEHDR& h : rec->m_waveHdr)
        EXPECT_EQ(h.lpData, nullptr);

    // A second stop makes no device call.
    const int calls = device->TotalCalls();
    rec->StopCapture();
    EXPECT_TRUE(rec->m_bStopping);
    EXPECT_EQ(device->TotalCalls(), calls);
}

TEST_F(RecorderTest, HeaderGivenUpIsNeitherQueuedAgainNorUnpreparedAtTheStop)
{
    ASSERT_TRUE(StartRing(60));
    // The first re-queue after the eight of Start fails: header 0 is given up.
    device->FailCall(Call::AddBuffer, 9, MMSYSERR_NOMEM);
    Capture(0, 1);
    EXPECT_EQ(rec->m_waveHdr[0].lpData, nullptr);
    for (int i = 1; i < 8; ++i)
        EXPECT_NE(rec->m_waveHdr[i].lpData, nullptr) << i;

    // The other seven keep capture going, in order.
    Capture(1, 20);
    EXPECT_EQ(rec->m_dwRingPos, 21 * kBuf);
    EXPECT_TRUE(SameBytes(ReadFile(RingPath()), CounterBuffers(0, 21)));

    const int unprepares = device->Calls(Call::UnprepareHeader);
    rec->StopCapture();
    EXPECT_EQ(device->Calls(Call::UnprepareHeader), unprepares + 7);
}

TEST_F(RecorderTest, StreamFailureIsShownToTheUserAndTheRecordingKept)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 4);
    {
        BoxAnswerer answerer;
        device->FailStream();
        PumpMessages(200);
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_NE(answerer.boxes[0].text.find("録音"), std::string::npos) << answerer.boxes[0].text;
    }
    ASSERT_TRUE(rec->Save(Path("kept.wav").c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(Path("kept.wav")), FinishedWave(CounterBuffers(0, 4))));
}

// A ring write that fails (full disk) is reported by the dispatch's error box; the buffer is
// not counted and the other headers carry on.
TEST_F(RecorderTest, FailedRingWriteLeavesThePositionAndCaptureGoesOn)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 2);
    {
        BoxAnswerer answerer;
        SetWriteFailureAfter(0, ENOSPC);
        FeedOnly(CounterBuffers(2, 1));
        PumpMessages(200);
        ClearFileFaults();
        EXPECT_EQ(answerer.boxes.size(), 1u);
    }
    EXPECT_EQ(rec->m_dwRingPos, 2 * kBuf);
    EXPECT_NE(rec->m_waveHdr[2].lpData, nullptr);
    Capture(3, 10);
    ASSERT_TRUE(rec->Save(Path("gap.wav").c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(Path("gap.wav")), FinishedWave(CounterBuffers(0, 2) + CounterBuffers(3, 10))));
}

// A ring file deleted by someone else while recording: told once, capture goes on into the
// file still held, Stop writes everything, and a new file that took the ring's name stays.
TEST_F(RecorderTest, RingFileDeletedWhileRecordingIsToldOnceAndTheRecordingGoesOn)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 4);
    {
        BoxAnswerer answerer;
        fs::remove(RingPath());
        Capture(4, 4);
        Capture(8, 4);
        ASSERT_EQ(answerer.boxes.size(), 1u) << testsupport::Describe(answerer.boxes);
        EXPECT_NE(answerer.boxes[0].text.find("削除されました"), std::string::npos) << answerer.boxes[0].text;
        EXPECT_NE(answerer.boxes[0].text.find("録音はそのまま続き"), std::string::npos) << answerer.boxes[0].text;
    }
    WriteFile(RingPath(), "someone else's");
    ASSERT_TRUE(rec->Save(Path("kept.wav").c_str())) << rec->m_strError.str();
    EXPECT_TRUE(rec->m_strError.IsEmpty()) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("kept.wav")), FinishedWave(CounterBuffers(0, 12))));
    EXPECT_EQ(ReadFile(RingPath()), "someone else's");
}

TEST_F(RecorderTest, DestroyingACapturingRecorderClosesEverythingAndKeepsTheRingFile)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 3);
    const HWND hidden = HiddenWindow();
    ASSERT_TRUE(IsWindow(hidden));
    FeedOnly(CounterBuffers(3, 2));
    rec.reset();
    PumpMessages();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(device->Calls(Call::Close), 1);
    EXPECT_TRUE(SameBytes(ReadFile(RingPath()), CounterBuffers(0, 3)));
    CFile again;
    EXPECT_TRUE(again.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::shareExclusive));
}

// ---- Start ------------------------------------------------------------------------------------

struct UndoCase {
    const char* name;
    Call call;
    int nth;
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class StartUndoTest : public RecorderTest, public ::testing::WithParamInterface<UndoCase> {};

// The ring file of an earlier recording, its tag saying it is one: a Start may take it.
void WriteOlderRing(const std::string& path)
{
    WriteFile(path, "an older ring");
    CFile ring;
    ASSERT_TRUE(ring.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
    const BYTE tag[24] = {'C', 'V', 'R', '4'};
    ASSERT_TRUE(ring.SetTag(CWaveRecorder::kRingTag, tag, sizeof tag));
}

TEST_P(StartUndoTest, LeavesNothingOpenAndTheRingFileAsItWas)
{
    const UndoCase c = GetParam();
    WriteOlderRing(RingPath());
    const auto widgets = QApplication::allWidgets().size();
    device->FailCall(c.call, c.nth, MMSYSERR_ERROR);

    EXPECT_FALSE(StartRing(60));
    PumpMessages();
    EXPECT_EQ(rec->m_hWaveIn, nullptr);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(rec->GetSafeHwnd(), nullptr);
    EXPECT_EQ(HiddenWindow(), nullptr);
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    EXPECT_FALSE(rec->m_file.IsOpen());
    // Every header that was queued has been handed back and unprepared.
    for (const WAVEHDR& h : rec->m_waveHdr)
        EXPECT_EQ(h.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u);
    EXPECT_EQ(ReadFile(RingPath()), "an older ring");
    CFile ring;
    EXPECT_TRUE(ring.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::shareExclusive));
    ring.Close();

    // The recorder is idle again: the next Start captures.
    ASSERT_TRUE(StartRing(60));
    Capture(0, 2);
    EXPECT_TRUE(SameBytes(ReadFile(RingPath()), CounterBuffers(0, 2)));
}

INSTANTIATE_TEST_SUITE_P(Steps, StartUndoTest,
                         ::testing::Values(UndoCase{"Open", Call::Open, 1},
                                           UndoCase{"FirstPrepare", Call::PrepareHeader, 1},
                                           UndoCase{"FifthPrepare", Call::PrepareHeader, 5},
                                           UndoCase{"EighthPrepare", Call::PrepareHeader, 8},
                                           UndoCase{"FirstAdd", Call::AddBuffer, 1},
                                           UndoCase{"EighthAdd", Call::AddBuffer, 8},
                                           UndoCase{"Start", Call::Start, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, StartFailsWithoutTouchingAnythingWhenTheRingFileCannotBeOpened)
{
    EXPECT_FALSE(rec->Start(Path("no-such-folder/Corvantis.tmp").c_str(), 60));
    EXPECT_FALSE(fs::exists(Path("no-such-folder")));
    EXPECT_EQ(device->TotalCalls(), 0);
    EXPECT_EQ(HiddenWindow(), nullptr);
    EXPECT_FALSE(rec->m_file.IsOpen());

    // A ring name that is a symbolic link is not followed: its target is not cut to 0.
    WriteFile(Path("precious.wav"), "an earlier recording");
    fs::create_symlink(Path("precious.wav"), RingPath());
    EXPECT_FALSE(StartRing(60));
    EXPECT_EQ(ReadFile(Path("precious.wav")), "an earlier recording");
    EXPECT_EQ(device->TotalCalls(), 0);
    EXPECT_EQ(HiddenWindow(), nullptr);
}

TEST_F(RecorderTest, StartFailsWhenTheHiddenWindowCannotBeCreated)
{
    // A dialog without a window cannot parent the hidden child window.
    CRecorderDlg windowless;
    CWaveRecorder orphan(&windowless);
    WriteOlderRing(RingPath());
    EXPECT_FALSE(orphan.Start("Corvantis.tmp", 60));
    EXPECT_EQ(orphan.GetSafeHwnd(), nullptr);
    EXPECT_EQ(device->TotalCalls(), 0);
    EXPECT_FALSE(orphan.m_file.IsOpen());
    EXPECT_EQ(ReadFile(RingPath()), "an older ring");
    // Without a ring file before, none is left behind.
    fs::remove(RingPath());
    EXPECT_FALSE(orphan.Start("Corvantis.tmp", 60));
    EXPECT_FALSE(fs::exists(RingPath()));
}

TEST_F(RecorderTest, StartRefusesRingsOutsideThe32BitRangeBeforeOpeningAnything)
{
    // 24347 s is the longest ring whose capacity plus one buffer stays below 2^32.
    for (int seconds : {-1, -60, 24348, INT_MAX}) {
        EXPECT_FALSE(StartRing(seconds)) << seconds;
        EXPECT_FALSE(fs::exists(RingPath())) << seconds;
        EXPECT_EQ(device->TotalCalls(), 0) << seconds;
    }
    ASSERT_TRUE(StartRing(24347));
    EXPECT_EQ(rec->m_dwRingSize, 24347u * kBytesPerSecond);
}

TEST_F(RecorderTest, SecondRecorderCannotStartOnAHeldRingFileAndTheFirstSavesInFull)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 20);
    {
        CWaveRecorder second(dlg.get());
        const int calls = device->TotalCalls();
        EXPECT_FALSE(second.Start("Corvantis.tmp", 60));
        EXPECT_EQ(device->TotalCalls(), calls);
        EXPECT_EQ(second.GetSafeHwnd(), nullptr);
    }
    EXPECT_TRUE(SameBytes(ReadFile(RingPath()), CounterBuffers(0, 20)));
    Capture(20, 5);
    ASSERT_TRUE(rec->Save(Path("first.wav").c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(Path("first.wav")), FinishedWave(CounterBuffers(0, 25))));
}

TEST_F(RecorderTest, StartAfterSaveBeginsAnEmptyRingAtOffsetZero)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 700);  // wrapped
    ASSERT_TRUE(rec->Save(Path("a.wav").c_str()));
    EXPECT_FALSE(fs::exists(RingPath()));

    rec->m_nPeakLevel = 5;
    ASSERT_TRUE(StartRing(90));
    EXPECT_EQ(fs::file_size(RingPath()), 0u);
    EXPECT_EQ(rec->m_dwRingPos, 0u);
    EXPECT_EQ(rec->m_dwRingSize, 90 * kBytesPerSecond);
    EXPECT_FALSE(rec->m_bStopping);
    EXPECT_EQ(rec->m_nPeakLevel, 0);
    EXPECT_TRUE(IsWindow(HiddenWindow()));

    Capture(5000, 3);
    ASSERT_TRUE(rec->Save(Path("b.wav").c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(Path("b.wav")), FinishedWave(CounterBuffers(5000, 3))));
}

}  // namespace
}  // namespace rectest
