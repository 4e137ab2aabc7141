// A full disk while the recording is written out, and while it is captured into the ring file.

#include "tests/faults/FaultsFixture.h"

#include <cerrno>

#include "platform/ui/RemoteCommand.h"

namespace faults {
namespace {

struct WriteOutCase {
    const char* name;
    std::uint64_t budget;  // bytes of the WAVE file that still fit on the disk
    int err;
};

void PrintTo(const WriteOutCase& c, std::ostream* os) { *os << c.name; }

class FullDiskAtWriteOut : public DialogFixture, public ::testing::WithParamInterface<WriteOutCase> {};

// A wrapped 60-second ring; the WAVE file runs out of space; the user is told, the recording
// stays, and Stop under another name (or New) writes it in full once there is room.
TEST_P(FullDiskAtWriteOut, TellsTheUserKeepsTheRecordingAndTheRetryWritesItInFull)
{
    const WriteOutCase c = GetParam();
    Record("take.wav");
    Feed(0, 700);
    const std::string ring = ReadFile(m_dir / "Corvantis.tmp");

    SetName("full.wav");
    SetWriteFailureAfter(c.budget, c.err);
    const auto boxes = ClickAnswering(IDOK);
    ClearFileFaults();

    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, "\"full.wav\" を書き出せませんでした")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "ディスクがいっぱい")) << boxes[0].text;
    EXPECT_TRUE(StillRecording());
    EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", ring));

    // New after the failure starts nothing over the kept recording.
    const auto again = AnswerBoxes([&] {
        SetWriteFailureAfter(c.budget, c.err);
        Click(IDC_NEW);
        ClearFileFaults();
    });
    EXPECT_EQ(again.size(), 1u) << Describe(again);
    EXPECT_TRUE(StillRecording());
    EXPECT_EQ(Name(), "full.wav");

    SetName("retry.wav");
    const auto none = ClickAnswering(IDOK);
    EXPECT_TRUE(none.empty()) << Describe(none);
    EXPECT_TRUE(KeptInFull(m_dir / "retry.wav", 700 - kBlocks60s, kBlocks60s));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(fs::exists(m_dir / "Corvantis.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, FullDiskAtWriteOut,
    ::testing::Values(WriteOutCase{"NoRoomForTheHeader", 0, ENOSPC}, WriteOutCase{"HeaderCutShort", 30, ENOSPC},
                      WriteOutCase{"DataCutShortMidBlock", 44 + 300 * kBuf + 1001, ENOSPC},
                      WriteOutCase{"LastBlockCutShort", 44 + kBlocks60s * kBuf - 2, ENOSPC},
                      WriteOutCase{"FileSizeLimit", 44 + 100 * kBuf, EFBIG}),
    [](const auto& info) { return std::string(info.param.name); });

// The same with a FLAC file: the older file of that name stays, the recording stays, and Stop
// under another name writes it, decoded by flac to every frame of the ring.
TEST_F(DialogFixture, FullDiskDuringAFlacWriteOutKeepsTheOlderFileAndTheRecording)
{
    Record("take.flac");
    Feed(0, 700);
    const std::string ring = ReadFile(m_dir / "Corvantis.tmp");
    testsupport::WriteFile(m_dir / "full.flac", "an older take");

    SetName("full.flac");
    SetWriteFailureAfter(30000, ENOSPC);
    // The overwrite question first (yes), then the failure.
    const auto boxes = AnswerBoxes([&] { Click(IDOK); }, QMessageBox::Yes);
    ClearFileFaults();
    ASSERT_EQ(boxes.size(), 2u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[1].text, "\"full.flac\" を書き出せませんでした")) << boxes[1].text;
    EXPECT_TRUE(Contains(boxes[1].text, "ディスクがいっぱい")) << boxes[1].text;
    EXPECT_TRUE(StillRecording());
    EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", ring));
    EXPECT_TRUE(Untouched(m_dir / "full.flac", "an older take"));

    SetName("retry.flac");
    const auto none = ClickAnswering(IDOK);
    EXPECT_TRUE(none.empty()) << Describe(none);
    EXPECT_TRUE(Idle());
    const fs::path raw = m_dir / "retry.raw";
    const std::string decode = "flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + raw.string() +
                               "' '" + (m_dir / "retry.flac").string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    EXPECT_TRUE(ReadFile(raw) == testsupport::CounterBuffers(700 - kBlocks60s, kBlocks60s))
        << "retry.flac does not decode to the ring's frames";
}

// New on a full disk: the recording stays; New again, with room, writes it and records on.
TEST_F(DialogFixture, NewOnAFullDiskKeepsTheRecordingAndTheNextNewWritesItAndRecordsOn)
{
    Record("take.wav");
    Feed(0, 20);
    SetWriteFailureAfter(44 + 5 * kBuf, ENOSPC);
    auto boxes = ClickAnswering(IDC_NEW);
    ClearFileFaults();
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, "take.wav")) << boxes[0].text;
    EXPECT_TRUE(StillRecording());
    EXPECT_EQ(Name(), "take.wav");
    EXPECT_TRUE(m_device->IsOpen());  // capture went on after the failed write-out

    boxes = ClickAnswering(IDC_NEW);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 20));
    EXPECT_EQ(Name(), "take001.wav");
    Feed(1000, 3);
    Click(IDOK);
    EXPECT_TRUE(KeptInFull(m_dir / "take001.wav", 1000, 3));
}

// Where New cannot make its next ring (no room for two, or a file not of this program under
// its name), it writes out and records again in the same ring, losing the moment between: told
// once a recording, with why. The file under the name stays.
TEST_F(DialogFixture, ANewWithoutItsNextRingTellsOnceThatItLostAMoment)
{
    const struct {
        const char* name;
        bool diskFull;  // else the name is taken
        const char* why;
    } cases[] = {{"no room", true, "空き"}, {"name taken", false, "\"Corvantis-2.tmp\" という名前のファイルが、すでにあります"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.diskFull)
            testsupport::WriteFile(m_dir / "Corvantis-2.tmp", "the user's");
        Record("take.wav");
        Feed(0, 10);
        std::vector<Box> told[2];
        for (int n = 0; n < 2; ++n) {
            if (c.diskFull)
                SetReserveFailure(ENOSPC, 1);
            told[n] = AnswerBoxes([&] {
                Click(IDC_NEW);
                PumpMessages(50);  // a notice does not hold the click up
            });
            ClearFileFaults();
            EXPECT_TRUE(StillRecording());
            EXPECT_TRUE(KeptInFull(m_dir / (n ? "take001.wav" : "take.wav"), 10 * n, 10));
            Feed(10 * (n + 1), 10);
        }
        ASSERT_EQ(told[0].size(), 1u) << Describe(told[0]);
        EXPECT_FALSE(told[0][0].question);
        EXPECT_TRUE(Contains(told[0][0].text, "次の録音のための一時ファイルを用意できませんでした")) << told[0][0].text;
        EXPECT_TRUE(Contains(told[0][0].text, c.why)) << told[0][0].text;
        EXPECT_TRUE(Contains(told[0][0].text, "の音は、どちらのファイルにも入っていません")) << told[0][0].text;
        EXPECT_TRUE(told[1].empty()) << "told again: " << Describe(told[1]);
        Click(IDOK);
        EXPECT_TRUE(KeptInFull(m_dir / "take002.wav", 20, 10));
        EXPECT_TRUE(Idle());
        if (!c.diskFull) {
            EXPECT_TRUE(Untouched(m_dir / "Corvantis-2.tmp", "the user's"));
            fs::remove(m_dir / "Corvantis-2.tmp");
        }
        for (const char* f : {"take.wav", "take001.wav", "take002.wav"})
            fs::remove(m_dir / f);
    }
}

// What --status tells of the ring after a New whose write-out failed: all the sound the ring
// holds, from before the New and since, not only what came after it.
TEST_F(DialogFixture, AfterANewThatFailedTheStatusTellsAllTheRingHolds)
{
    const struct {
        std::uint32_t before;  // buffers recorded before New
        int filled;            // seconds the ring then holds, 20 buffers later
    } cases[] = {{300, 29}, {700, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Record("take.wav");
        Feed(0, c.before);
        SetWriteFailureAfter(44 + 5 * kBuf, ENOSPC);
        const auto boxes = ClickAnswering(IDC_NEW);
        ClearFileFaults();
        ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
        Feed(c.before, 20);

        REMOTESTATUS status;
        m_dlg->SendMessage(WM_REMOTESTATUS, 0, reinterpret_cast<LPARAM>(&status));
        EXPECT_TRUE(status.bRecording);
        EXPECT_EQ(status.nRingSeconds, 60);
        EXPECT_EQ(status.nFilledSeconds, c.filled);

        const auto none = ClickAnswering(IDOK);
        EXPECT_TRUE(none.empty()) << Describe(none);
        const std::uint32_t kept = std::min(c.before + 20, kBlocks60s);
        EXPECT_TRUE(KeptInFull(m_dir / "take.wav", c.before + 20 - kept, kept));
        fs::remove(m_dir / "take.wav");
    }
}

// The disk fills up in the middle of a ring write: the write is cut short after a number of
// bytes that is not a whole frame, as write(2) does when the space runs out.
struct CaptureCase {
    const char* name;
    std::uint32_t tornAt;   // bytes of buffer 5 that still fit
    bool roomAgain;         // space is freed after the first error box
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class FullDiskAtCapture : public DialogFixture, public ::testing::WithParamInterface<CaptureCase> {};

// The error box names the ring file; the program goes on; Stop later writes whole frames in
// their order, every frame captured before the disk filled up included.
TEST_P(FullDiskAtCapture, ErrorBoxNamesTheRingFileAndStopWritesWholeFramesInOrder)
{
    const CaptureCase c = GetParam();
    Record("take.wav");
    Feed(0, 5);

    auto boxes = AnswerBoxes([&] {
        SetWriteFailureAfter(c.tornAt, ENOSPC);
        Feed(5, 1);
        if (c.roomAgain)
            ClearFileFaults();
        Feed(6, 20);
        PumpMessages(50);
    });
    ClearFileFaults();

    ASSERT_GE(boxes.size(), 1u);
    EXPECT_LE(boxes.size(), 8u) << Describe(boxes);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, "Corvantis.tmp")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "ディスクがいっぱい")) << boxes[0].text;
    EXPECT_TRUE(StillRecording());
    RecordProperty("error_boxes", static_cast<int>(boxes.size()));

    // The program goes on: Stop writes what the ring holds, and the dialog returns to idle.
    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(WholeFramesInOrder(m_dir / "take.wav", 0, 5 * kFramesPerBuf));
}

INSTANTIATE_TEST_SUITE_P(
    Tears, FullDiskAtCapture,
    ::testing::Values(CaptureCase{"StaysFullTornMidFrame", 1001, false},
                      CaptureCase{"StaysFullTornAtAFrame", 4096, false},
                      CaptureCase{"RoomAgainAfterATornWrite", 1001, true},
                      CaptureCase{"RoomAgainAfterNothingWritten", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
