// New without a moment lost: the ring is written out while capture goes on into the next ring
// file, so that the two files hold every frame once, in order; a write-out that fails puts the
// sound captured meanwhile back behind the rest.

#include "tests/recorder/RecorderTestSupport.h"

namespace rectest {
namespace {

constexpr DWORD k60sBlocks = 646;  // a 60-second ring: 10584000 bytes in 646 buffers
const char* const kNextRing = "Corvantis-2.tmp";

// The last lap of a 60-second ring that took in `bytes`.
std::string LastLap(const std::string& bytes)
{
    const std::size_t lap = std::size_t{k60sBlocks} * kBuf;
    return bytes.size() > lap ? bytes.substr(bytes.size() - lap) : bytes;
}

struct CutCase {
    const char* name;
    DWORD captured;      // buffers in the ring before New
    DWORD duringCopy;    // buffers the device hands back while the ring is written out
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTest : public RecorderTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, EveryFrameIsInOneOfTheTwoFilesOnceAndInOrder)
{
    const CutCase c = GetParam();
    ASSERT_TRUE(StartRing(60));
    Capture(0, c.captured);
    // Handed back before New, their notifications not handled yet: the end of the first file.
    FeedOnly(CounterBuffers(c.captured, 2));
    const HWND hidden = HiddenWindow();

    std::uint32_t next = c.captured + 2;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        if (next < c.captured + 2 + c.duringCopy)
            FeedOnly(CounterBuffers(next++, 1));
    };
    const std::string first = Path("take.wav");
    ASSERT_EQ(rec->Cut(first.c_str(), kNextRing, 60), CWaveRecorder::CutResult::Cut) << rec->m_strError.GetString();
    EXPECT_EQ(next, c.captured + 2 + c.duringCopy) << "the copy took fewer steps than the test feeds";
    EXPECT_TRUE(rec->m_strError.IsEmpty()) << rec->m_strError.GetString();

    // Capture never stopped: the same window and device; the first ring is gone, the next one
    // holds the recording.
    EXPECT_EQ(HiddenWindow(), hidden);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_FALSE(fs::exists(RingPath()));
    EXPECT_TRUE(rec->m_file.IsSameFile(Path(kNextRing).c_str()));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.text, first);

    // Then Stop, with more sound and a partly filled buffer.
    const std::string tail = CounterBuffers(next, 3) + CounterFrames((next + 3) * kFramesPerBuf, 100);
    FeedOnly(tail);
    const std::string second = Path("take001.wav");
    ASSERT_TRUE(rec->Save(second.c_str()));

    EXPECT_TRUE(SameBytes(ReadFile(first), FinishedWave(LastLap(CounterBuffers(0, c.captured + 2)))));
    EXPECT_TRUE(SameBytes(ReadFile(second), FinishedWave(CounterBuffers(c.captured + 2, c.duringCopy) + tail)));
    EXPECT_FALSE(fs::exists(Path(kNextRing)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CutTest,
                         ::testing::Values(CutCase{"Unwrapped", 100, 5}, CutCase{"Wrapped", k60sBlocks + 10, 20},
                                           CutCase{"WholeLapDuringTheCopy", k60sBlocks + 10, k60sBlocks / 2},
                                           CutCase{"NothingBefore", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, ACutWhoseFileCannotBePutInPlaceKeepsEverythingInTheFirstRingInOrder)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, k60sBlocks + 10);
    fs::create_directory(dir / "sub");
    std::uint32_t next = k60sBlocks + 10;
    int positions = 0;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        ++positions;
        if (positions <= 6)
            FeedOnly(CounterBuffers(next++, 1));
        // The folder goes away while the file is written: it cannot take its name.
        if (positions == 200)
            fs::rename(dir / "sub", dir / "gone");
    };
    const std::string out = (dir / "sub" / "take.wav").string();
    EXPECT_EQ(rec->Cut(out.c_str(), kNextRing, 60), CWaveRecorder::CutResult::Failed);
    EXPECT_FALSE(rec->m_strError.IsEmpty());

    // Still recording into the first ring; the next one is gone, and nothing else is left.
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(rec->m_file.IsSameFile(RingPath().c_str()));
    EXPECT_FALSE(fs::exists(Path(kNextRing)));
    EXPECT_TRUE(fs::is_empty(dir / "gone"));
    Capture(next, 4);
    const std::string good = Path("good.wav");
    ASSERT_TRUE(rec->Save(good.c_str())) << rec->m_strError.GetString();
    EXPECT_TRUE(SameBytes(ReadFile(good), FinishedWave(LastLap(CounterBuffers(0, next + 4)))));
}

// The write-out fails and so does putting the sound captured meanwhile back into the first ring
// (the disk gives out): recording goes on in the first ring with all it still holds, the user
// is told what was lost, the next ring is gone, and the next New cuts again without a gap.
TEST_F(RecorderTest, APutBackThatFailsLeavesTheFirstRingRecordingAndNewWorksAgain)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 100);
    fs::create_directory(dir / "sub");
    std::uint32_t next = 100;
    const int last = static_cast<int>(k60sBlocks * kBuf);
    ProgressWatch watch;
    watch.onPosition = [&](int position) {
        if (next < 106)
            FeedOnly(CounterBuffers(next++, 1));
        // The file cannot take its name, and from the end of the copy on no write succeeds.
        if (position == last && fs::exists(dir / "sub")) {
            fs::rename(dir / "sub", dir / "gone");
            SetWriteFailureAfter(0, EIO);
        }
    };
    const std::string out = (dir / "sub" / "take.wav").string();
    EXPECT_EQ(rec->Cut(out.c_str(), kNextRing, 60), CWaveRecorder::CutResult::Failed);
    ClearFileFaults();
    EXPECT_EQ(next, 106u);

    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(rec->m_file.IsSameFile(RingPath().c_str()));
    EXPECT_FALSE(fs::exists(Path(kNextRing))) << "the next ring is removed, not left held";
    int told = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            told += box->text().contains(QString::fromUtf8("失われました"));
    EXPECT_EQ(told, 1) << "the lost sound is told";
    // What the first ring holds goes on: its own sound, then what comes now.
    EXPECT_EQ(rec->m_cbSinceCut, 100 * kBuf);

    Capture(next, 4);
    const std::string take = Path("take.wav");
    ASSERT_EQ(rec->Cut(take.c_str(), kNextRing, 60), CWaveRecorder::CutResult::Cut) << rec->m_strError.GetString();
    Capture(next + 4, 3);
    const std::string take2 = Path("take001.wav");
    ASSERT_TRUE(rec->Save(take2.c_str())) << rec->m_strError.GetString();
    EXPECT_TRUE(SameBytes(ReadFile(take), FinishedWave(CounterBuffers(0, 100) + CounterBuffers(next, 4))));
    EXPECT_TRUE(SameBytes(ReadFile(take2), FinishedWave(CounterBuffers(next + 4, 3))));
    EXPECT_FALSE(fs::exists(Path(kNextRing)));
}

TEST_F(RecorderTest, ANextRingThatCannotBeMadeLeavesNewToStopAndStart)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 50);
    // A ring file kept from before under the next ring's name is not emptied.
    WriteFile(Path(kNextRing), "a recording kept from before");
    const std::string out = Path("take.wav");
    EXPECT_EQ(rec->Cut(out.c_str(), kNextRing, 60), CWaveRecorder::CutResult::NoNextRing);
    EXPECT_EQ(ReadFile(Path(kNextRing)), "a recording kept from before");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(rec->m_file.IsSameFile(RingPath().c_str()));
    Capture(50, 2);
    ASSERT_TRUE(rec->Save(out.c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(CounterBuffers(0, 52))));
}

TEST_F(RecorderTest, AnEmptyNextRingLeftByAKillRightAfterACutIsTaken)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 10);
    WriteFile(Path(kNextRing), "");
    const std::string out = Path("take.wav");
    ASSERT_EQ(rec->Cut(out.c_str(), kNextRing, 60), CWaveRecorder::CutResult::Cut) << rec->m_strError.GetString();
    EXPECT_TRUE(rec->m_file.IsSameFile(Path(kNextRing).c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(CounterBuffers(0, 10))));
}

TEST_F(RecorderTest, ACutCannotWriteItsFileOverTheNextRing)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 20);
    EXPECT_EQ(rec->Cut(Path(kNextRing).c_str(), kNextRing, 60), CWaveRecorder::CutResult::Failed);
    EXPECT_FALSE(fs::exists(Path(kNextRing)));
    EXPECT_TRUE(rec->m_file.IsSameFile(RingPath().c_str()));
    Capture(20, 1);
    const std::string out = Path("take.wav");
    ASSERT_TRUE(rec->Save(out.c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(CounterBuffers(0, 21))));
}

}  // namespace
}  // namespace rectest
