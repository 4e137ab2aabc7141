// Nothing recorded is lost: writing over an existing file is asked first and a No keeps both
// the file and the recording; a ring that cannot fit is refused before anything starts; a disk
// that fills under a ring without reserved space keeps the newest sound; a recording left by a
// program that died is offered for writing out; an input that stalls is reported.

#include "tests/faults/FaultsFixture.h"
#include "tests/support/Pump.h"

#include "platform/file/CFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ctime>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace faults {
namespace {

using Call = ScriptedWaveIn::Call;
using testsupport::BoxAnswerer;
using testsupport::PumpUntil;

constexpr const char* kStartFailed = "録音を開始できませんでした。";

// The names of the folder's entries.
std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class LossTest : public DialogFixture {
protected:
    // Ends the main dialog with its recording running, as when the program is killed: the ring
    // file and the position kept with it stay in the folder.
    void DieWhileRecording(std::uint32_t buffers)
    {
        Record("take.wav");
        Feed(0, buffers);
        AfxGetApp()->m_pMainWnd = nullptr;
        CloseDialog(m_dlg);
        ASSERT_TRUE(fs::exists(m_dir / "Corvantis.tmp"));
    }

    // Opens the main dialog again, as the program's next start does, and answers the boxes it
    // shows on its own.
    std::vector<Box> Reopen(bool offerLeftover, QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        return AnswerBoxes(
            [&] {
                m_dlg = std::make_unique<CRecorderDlg>();
                m_dlg->m_bOfferLeftoverAtStart = offerLeftover;
                ASSERT_TRUE(m_dlg->Create(IDD_RECORDER_DIALOG));
                m_dlg->ShowWindow(SW_SHOW);
                AfxGetApp()->m_pMainWnd = m_dlg.get();
                PumpMessages(50);
            },
            answer);
    }

    // The name a leftover ring gets: the time it was last written, in the local time of the
    // zone that LocalZone sets (nine hours ahead of UTC, no summer time).
    std::string LeftoverName() const
    {
        struct stat st {};
        EXPECT_EQ(::stat((m_dir / "Corvantis.tmp").c_str(), &st), 0);
        const std::time_t local = st.st_mtime + 9 * 3600;
        std::tm tm{};
        gmtime_r(&local, &tm);
        char name[64];
        std::strftime(name, sizeof name, "Corvantis-%Y%m%d-%H%M%S.wav", &tm);
        return name;
    }

    // A local time zone other than UTC for the test, so that a name in UTC shows.
    class LocalZone {
    public:
        LocalZone()
        {
            if (const char* tz = std::getenv("TZ"))
                m_old = tz;
            ::setenv("TZ", "JST-9", 1);
            ::tzset();
        }
        ~LocalZone()
        {
            if (m_old)
                ::setenv("TZ", m_old->c_str(), 1);
            else
                ::unsetenv("TZ");
            ::tzset();
        }
        LocalZone(const LocalZone&) = delete;
        LocalZone& operator=(const LocalZone&) = delete;

    private:
        std::optional<std::string> m_old;
    };
    LocalZone m_zone;
};

// ---- writing over an existing file ------------------------------------------------------------

struct OverwriteCase {
    const char* name;
    int command;  // IDOK (Stop) or IDC_NEW
    QMessageBox::StandardButton answer;
};

void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }

class OverwriteQuestion : public LossTest, public ::testing::WithParamInterface<OverwriteCase> {};

// Asked once while capture goes on. No: the old file stays as it was and the recording goes on
// (under another name it is written in full); Yes: the recording takes the file's place.
TEST_P(OverwriteQuestion, NoKeepsTheFileAndTheRecordingYesReplacesIt)
{
    const OverwriteCase c = GetParam();
    const std::string old = "an older take that must not be lost";
    testsupport::WriteFile(m_dir / "take.wav", old);
    Record("take.wav");
    Feed(0, 10);
    const int stops = m_device->Calls(Call::Stop);

    const auto boxes = AnswerBoxes([&] { Click(c.command); }, c.answer);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, "\"take.wav\"")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "上書き")) << boxes[0].text;

    if (c.answer == QMessageBox::No) {
        EXPECT_TRUE(Untouched(m_dir / "take.wav", old));
        EXPECT_TRUE(StillRecording());
        EXPECT_EQ(Name(), "take.wav");
        EXPECT_EQ(m_device->Calls(Call::Stop), stops) << "capture was stopped for a question";
        EXPECT_TRUE(m_device->IsCapturing());

        Feed(10, 5);
        SetName("good.wav");
        const auto none = ClickAnswering(IDOK);
        EXPECT_TRUE(none.empty()) << Describe(none);
        EXPECT_TRUE(KeptInFull(m_dir / "good.wav", 0, 15));
        EXPECT_TRUE(Idle());
        EXPECT_EQ(Entries(m_dir), (std::set<std::string>{"take.wav", "good.wav"}));
        return;
    }

    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 10));
    if (c.command == IDC_NEW) {
        EXPECT_TRUE(StillRecording());
        EXPECT_EQ(Name(), "take001.wav");
        Feed(1000, 3);
        const auto none = ClickAnswering(IDOK);
        EXPECT_TRUE(none.empty()) << Describe(none);
        EXPECT_TRUE(KeptInFull(m_dir / "take001.wav", 1000, 3));
    }
    EXPECT_TRUE(Idle());
    std::set<std::string> expected{"take.wav"};
    if (c.command == IDC_NEW)
        expected.insert("take001.wav");
    EXPECT_EQ(Entries(m_dir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteQuestion,
    ::testing::Values(OverwriteCase{"StopNo", IDOK, QMessageBox::No}, OverwriteCase{"StopYes", IDOK, QMessageBox::Yes},
                      OverwriteCase{"NewNo", IDC_NEW, QMessageBox::No},
                      OverwriteCase{"NewYes", IDC_NEW, QMessageBox::Yes}),
    [](const auto& info) { return std::string(info.param.name); });

// A file written over keeps its permission bits.
TEST_F(LossTest, AFileWrittenOverKeepsItsPermissions)
{
    testsupport::WriteFile(m_dir / "take.wav", "old");
    fs::permissions(m_dir / "take.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Record("take.wav");
    Feed(0, 4);
    const auto boxes = AnswerBoxes([&] { Click(IDOK); }, QMessageBox::Yes);
    EXPECT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 4));
    EXPECT_EQ(fs::status(m_dir / "take.wav").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- the ring's space ------------------------------------------------------------------------

// No room for the ring: Record is refused before anything starts, saying how much is needed;
// the folder is as it was. With room again, Record works.
TEST_F(LossTest, ARingThatCannotFitIsRefusedAndTheFolderStaysAsItWas)
{
    struct Case {
        const char* name;
        bool emptyRingThere;  // an empty Corvantis.tmp (not a leftover) is there already
    } cases[] = {{"no ring file", false}, {"an empty ring file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.emptyRingThere)
            testsupport::WriteFile(m_dir / "Corvantis.tmp", "");
        const auto before = Entries(m_dir);
        SetName("take.wav");
        SetSlider(17);
        SetReserveFailure(ENOSPC);
        const auto boxes = ClickAnswering(IDOK);
        ClearFileFaults();

        ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
        EXPECT_FALSE(boxes[0].question);
        EXPECT_TRUE(Contains(boxes[0].text, kStartFailed)) << boxes[0].text;
        EXPECT_TRUE(Contains(boxes[0].text, "空き")) << boxes[0].text;
        EXPECT_TRUE(Contains(boxes[0].text, "MB")) << boxes[0].text;
        EXPECT_TRUE(Contains(boxes[0].text, "9 分 0 秒")) << boxes[0].text;
        EXPECT_TRUE(Idle());
        EXPECT_FALSE(m_device->IsOpen());
        EXPECT_EQ(Entries(m_dir), before);
        if (c.emptyRingThere) {
            EXPECT_EQ(fs::file_size(m_dir / "Corvantis.tmp"), 0u);
            fs::remove(m_dir / "Corvantis.tmp");
        }
    }

    Record("take.wav");
    Feed(0, 6);
    const auto none = ClickAnswering(IDOK);
    EXPECT_TRUE(none.empty()) << Describe(none);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 6));
}

// The file-size limit of the process as the edge of a full disk: a write that would make a
// file longer fails (EFBIG, taken as a full disk), one within the file's length succeeds, as
// on a disk whose free space has run out. Not the write fault of the file layer: that one
// fails every write once armed, rewrites in place included.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // else the process ends at the limit
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Where no space can be reserved and the disk fills, the ring turns where it has reached: the
// user is told once how much it now keeps, capture goes on over several laps of the shorter
// ring, and Stop writes exactly the newest sound.
TEST_F(LossTest, AFullDiskUnderAnUnreservedRingKeepsTheNewestSound)
{
    constexpr std::uint32_t kFit = 100;  // buffers the ring file reached: 9.3 s
    constexpr std::uint32_t kFed = 4 * kFit + 22;
    SetReserveFailure(EOPNOTSUPP);
    Record("take.wav");

    std::vector<Box> boxes;
    {
        FileSizeLimit full(rlim_t{kFit} * kBuf);
        boxes = AnswerBoxes([&] { Feed(0, kFed); });
    }
    ClearFileFaults();

    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_FALSE(boxes[0].question);
    EXPECT_TRUE(Contains(boxes[0].text, "最新の 9 秒")) << boxes[0].text;
    EXPECT_TRUE(StillRecording());
    EXPECT_TRUE(m_device->IsCapturing());
    EXPECT_EQ(fs::file_size(m_dir / "Corvantis.tmp"), std::uintmax_t{kFit} * kBuf);

    // More laps with room again: the ring stays at the length it had reached.
    const auto more = AnswerBoxes([&] { Feed(kFed, 50); });
    EXPECT_TRUE(more.empty()) << Describe(more);
    EXPECT_EQ(fs::file_size(m_dir / "Corvantis.tmp"), std::uintmax_t{kFit} * kBuf);

    const auto none = ClickAnswering(IDOK);
    EXPECT_TRUE(none.empty()) << Describe(none);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", kFed + 50 - kFit, kFit));
    EXPECT_TRUE(Idle());
}

// ---- a recording left by a program that died ---------------------------------------------------

struct LeftoverCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool positionLost;  // found where the file system keeps no tags, so without its position
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverAtStart : public LossTest, public ::testing::WithParamInterface<LeftoverCase> {};

// Asked once at start. Yes writes it into a file named after the time it was last written and
// says where; No deletes it. Either way the ring file is gone and Record then asks nothing.
TEST_P(LeftoverAtStart, IsOfferedAndWrittenOutOrDeleted)
{
    const LeftoverCase c = GetParam();
    DieWhileRecording(700);
    // Found on a file system that keeps no tags: no ring there has its position.
    SetTagsRefused(c.positionLost);
    const std::string ring = ReadFile(m_dir / "Corvantis.tmp");
    const std::string name = LeftoverName();

    const auto boxes = Reopen(true, c.answer);
    ClearFileFaults();
    ASSERT_EQ(boxes.size(), c.answer == QMessageBox::Yes ? 2u : 1u) << Describe(boxes);
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, "前回の録音")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "Corvantis.tmp")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "1 分 0 秒")) << boxes[0].text;
    EXPECT_EQ(Contains(boxes[0].text, "順序"), c.positionLost) << boxes[0].text;
    EXPECT_FALSE(fs::exists(m_dir / "Corvantis.tmp"));
    EXPECT_TRUE(Idle());

    if (c.answer == QMessageBox::Yes) {
        EXPECT_FALSE(boxes[1].question);
        EXPECT_TRUE(Contains(boxes[1].text, "に書き出しました")) << boxes[1].text;
        EXPECT_TRUE(Contains(boxes[1].text, (m_dir / name).string())) << boxes[1].text;
        if (c.positionLost) {
            EXPECT_TRUE(testsupport::SameBytes(ReadFile(m_dir / name), testsupport::FinishedWave(ring)));
        } else {
            EXPECT_TRUE(KeptInFull(m_dir / name, 700 - kBlocks60s, kBlocks60s));
        }
        EXPECT_EQ(Entries(m_dir), std::set<std::string>{name});
    } else {
        EXPECT_TRUE(Entries(m_dir).empty());
    }

    Record("next.wav");
    Feed(5000, 2);
    const auto none = ClickAnswering(IDOK);
    EXPECT_TRUE(none.empty()) << Describe(none);
    EXPECT_TRUE(KeptInFull(m_dir / "next.wav", 5000, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LeftoverAtStart,
    ::testing::Values(LeftoverCase{"Yes", QMessageBox::Yes, false}, LeftoverCase{"No", QMessageBox::No, false},
                      LeftoverCase{"YesWithoutItsPosition", QMessageBox::Yes, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the offer at start, Record asks first: a new recording does not empty the old ring
// without a word. Either answer then starts the new recording.
TEST_F(LossTest, RecordAsksAboutALeftoverBeforeItStarts)
{
    for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        DieWhileRecording(30);
        const std::string name = LeftoverName();
        const auto quiet = Reopen(false);
        EXPECT_TRUE(quiet.empty()) << Describe(quiet);

        SetName("new.wav");
        const auto boxes = AnswerBoxes([&] { Click(IDOK); }, answer);
        ASSERT_EQ(boxes.size(), answer == QMessageBox::Yes ? 2u : 1u) << Describe(boxes);
        EXPECT_TRUE(boxes[0].question);
        EXPECT_TRUE(Contains(boxes[0].text, "前回の録音")) << boxes[0].text;
        EXPECT_TRUE(StillRecording());
        if (answer == QMessageBox::Yes) {
            EXPECT_TRUE(Contains(boxes[1].text, "に書き出しました")) << boxes[1].text;
            EXPECT_TRUE(KeptInFull(m_dir / name, 0, 30));
        } else {
            EXPECT_FALSE(fs::exists(m_dir / name));
        }

        Feed(2000, 5);
        const auto none = ClickAnswering(IDOK);
        EXPECT_TRUE(none.empty()) << Describe(none);
        EXPECT_TRUE(KeptInFull(m_dir / "new.wav", 2000, 5));
        EXPECT_TRUE(Idle());
        for (const auto& e : fs::directory_iterator(m_dir))
            fs::remove(e.path());
    }
}

// A file under a ring file's name that is no ring (a take written there by a version that let
// it be named so) is not offered at start nor at Record, and nothing deletes or empties it:
// Record refuses to record into it, saying why.
TEST_F(LossTest, AFileUnderARingsNameThatIsNoRingIsNeitherOfferedNorEmptied)
{
    const std::string wave = testsupport::FinishedWave(CounterBuffers(0, 3));
    for (const char* ring : {"Corvantis.tmp", "Corvantis-2.tmp"})
        testsupport::WriteFile(m_dir / ring, wave);
    AfxGetApp()->m_pMainWnd = nullptr;
    CloseDialog(m_dlg);
    auto boxes = Reopen(true);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);

    SetName("take.wav");
    boxes = ClickAnswering(IDOK);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, kStartFailed)) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "\"Corvantis.tmp\" は Corvantis の一時ファイルではない")) << boxes[0].text;
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", wave));
    EXPECT_TRUE(Untouched(m_dir / "Corvantis-2.tmp", wave));

    fs::rename(m_dir / "Corvantis.tmp", m_dir / "moved.wav");
    Record("take.wav");
    Feed(0, 4);
    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 4));
    EXPECT_TRUE(Untouched(m_dir / "Corvantis-2.tmp", wave));
}

// ---- an input that stalls ------------------------------------------------------------------------

// No sound for two seconds is told once per stall; the recording goes on and keeps everything.
// (This waits on real time by necessity; the limits only guard against a hang.)
TEST_F(LossTest, AStalledInputIsToldOncePerStallAndTheRecordingGoesOn)
{
    HoldTickCountForTests(false);
    Record("take.wav");
    Feed(0, 3);
    BoxAnswerer answerer;
    const auto stallBoxes = [&] {
        int n = 0;
        for (const Box& b : answerer.boxes)
            n += Contains(b.text, "届いていません");
        return n;
    };

    ASSERT_TRUE(PumpUntil([&] { return stallBoxes() == 1; }));
    PumpMessages(1200);  // more checks of the same stall
    EXPECT_EQ(answerer.boxes.size(), 1u) << Describe(answerer.boxes);
    EXPECT_FALSE(answerer.boxes[0].question);
    EXPECT_TRUE(StillRecording());
    EXPECT_TRUE(m_device->IsCapturing());

    Feed(3, 4);
    ASSERT_TRUE(PumpUntil([&] { return stallBoxes() == 2; }));
    EXPECT_EQ(answerer.boxes.size(), 2u) << Describe(answerer.boxes);
    EXPECT_TRUE(StillRecording());

    Feed(7, 2);
    Click(IDOK);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 9));
    EXPECT_TRUE(Idle());
}

// ---- sound lost while the program stood still ---------------------------------------------------

// Each loss is told with its length, and a later one with the total this recording has lost, so
// that a notice whose text was replaced by the later one still tells all of it. New's next file
// counts its own.
TEST_F(LossTest, ALossIsToldWithAllThisRecordingHasLost)
{
    Record("take.wav");
    Feed(0, 3);
    const auto lose = [&](std::initializer_list<LPARAM> lostMs) {
        return AnswerBoxes([&] {
            for (LPARAM ms : lostMs)
                m_dlg->m_pRecorder->PostMessage(MM_WIM_LOSS, 0, ms);
            PumpMessages(50);
        });
    };
    auto boxes = lose({6000, 6100});
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(Contains(boxes.back().text, "約 6.1 秒の音が失われました")) << boxes.back().text;
    EXPECT_TRUE(Contains(boxes.back().text, "合わせて約 12.1 秒")) << boxes.back().text;
    boxes = lose({900});
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, "合わせて約 13.0 秒")) << boxes[0].text;

    boxes = ClickAnswering(IDC_NEW);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 3));
    boxes = lose({2000});
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, "約 2.0 秒の音が失われました")) << boxes[0].text;
    EXPECT_FALSE(Contains(boxes[0].text, "合わせて")) << boxes[0].text;
    Feed(3, 2);
    Click(IDOK);
    EXPECT_TRUE(KeptInFull(m_dir / "take001.wav", 3, 2));
}

}  // namespace
}  // namespace faults
