// The ring file "Corvantis.tmp" against what else may be in the working folder: a second copy
// of the program recording there, a symbolic link, something that is not a plain file, and a
// ring file taken away while recording.

#include "tests/faults/FaultsFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace faults {
namespace {

constexpr const char* kStartFailed = "録音を開始できませんでした。";

// A second copy in the same folder: its Record is refused with a message naming the ring file
// and the likely cause; the first copy's ring is untouched and its Stop writes it in full.
TEST_F(DialogFixture, SecondCopyInTheSameFolderIsRefusedAndTheFirstRecordingIsUntouched)
{
    Record("first.wav");
    Feed(0, 700);
    const std::string ring = ReadFile(m_dir / "Corvantis.tmp");

    auto second = std::make_unique<CRecorderDlg>();
    ASSERT_TRUE(second->Create(IDD_RECORDER_DIALOG));
    second->ShowWindow(SW_SHOW);
    second->SetDlgItemText(IDC_FILENAME, "second.wav");
    auto boxes = ClickAnswering(IDOK, second.get());

    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, kStartFailed)) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, (m_dir / "Corvantis.tmp").string())) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "別の Corvantis")) << boxes[0].text;
    EXPECT_EQ(second->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(second.get()), "録音");
    EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", ring));

    // New of the refused copy finds no recording; Record again is refused again; neither
    // touches the first copy's ring.
    Click(IDC_NEW, second.get());
    boxes = ClickAnswering(IDOK, second.get());
    EXPECT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", ring));

    Feed(700, 10);
    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(KeptInFull(m_dir / "first.wav", 710 - kBlocks60s, kBlocks60s));
    EXPECT_FALSE(fs::exists(m_dir / "second.wav"));
    CloseDialog(second);
}

struct Squatter {
    const char* name;
    std::function<void()> plant;  // puts something at "Corvantis.tmp" in the working folder
    std::vector<const char*> kept;  // what must stay as it is: the name and what is behind it
    const char* reason;  // a part of the message beyond the file's name
};

void PrintTo(const Squatter& s, std::ostream* os) { *os << s.name; }

// Describes the state of what was planted, so a change shows.
std::string State(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return "absent";
    std::string s = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
    if (S_ISLNK(st.st_mode))
        s += "->" + fs::read_symlink(p).string();
    if (S_ISREG(st.st_mode))
        s += ":" + ReadFile(p);
    return s;
}

std::string State(const std::vector<const char*>& paths)
{
    std::string s;
    for (const char* p : paths)
        s += std::string(p) + "=" + State(p) + "|";
    return s;
}

class SomethingAtTheRingName : public DialogFixture, public ::testing::WithParamInterface<Squatter> {};

// Record refuses, names the ring file, changes nothing at that name or behind it, and the
// dialog stays idle.
TEST_P(SomethingAtTheRingName, RecordIsRefusedAndNothingIsFollowedOrChanged)
{
    const Squatter s = GetParam();
    s.plant();
    const std::string before = State(s.kept);
    SetName("take.wav");
    SetSlider(1);
    const auto boxes = ClickAnswering(IDOK);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, kStartFailed)) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "Corvantis.tmp")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, s.reason)) << boxes[0].text;
    EXPECT_TRUE(Idle());
    EXPECT_EQ(State(s.kept), before) << "what was at the ring file's name, or behind it, changed";
    EXPECT_FALSE(m_device->IsOpen());
}

const char* const kRing = "Corvantis.tmp";

INSTANTIATE_TEST_SUITE_P(
    Things, SomethingAtTheRingName,
    ::testing::Values(Squatter{"SymlinkToAFile",
                               [] {
                                   std::ofstream("precious.wav") << "precious bytes";
                                   fs::create_symlink("precious.wav", kRing);
                               },
                               {"precious.wav", kRing}, "Corvantis.tmp"},
                      Squatter{"DanglingSymlink", [] { fs::create_symlink("elsewhere/never.tmp", kRing); },
                               {"elsewhere", kRing}, "Corvantis.tmp"},
                      Squatter{"SymlinkToAFolderOutside",
                               [] {
                                   fs::create_directory("outside");
                                   fs::create_symlink("outside", kRing);
                               },
                               {"outside", kRing}, "Corvantis.tmp"},
                      // Named for what they are, not as a refusal.
                      Squatter{"Folder", [] { fs::create_directory(kRing); }, {kRing}, "はフォルダーです"},
                      Squatter{"Fifo", [] { ::mkfifo(kRing, 0644); }, {kRing}, "名前付きパイプ"}),
    [](const auto& info) { return std::string(info.param.name); });

// The ring file deleted by something else while recording (a cleaner of temporary files):
// the recording is still held open, so Stop writes it in full and the dialog returns to idle.
TEST_F(DialogFixture, RingFileDeletedFromUnderTheRecordingIsStillWrittenAndTheDialogGoesIdle)
{
    Record("take.wav");
    Feed(0, 30);
    fs::remove(m_dir / "Corvantis.tmp");
    // The user is told once that a crash could not be recovered from now; recording goes on.
    auto boxes = AnswerBoxes([&] {
        Feed(30, 5);
        Feed(35, 5);
    });
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, "削除されました")) << boxes[0].text;

    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 40));
    EXPECT_TRUE(Idle()) << Describe(boxes);

    // A second Stop must not be needed; if the dialog is still on Stop, it must be able to
    // leave that state.
    if (m_dlg->m_pRecorder) {
        boxes = ClickAnswering(IDOK);
        EXPECT_TRUE(Idle()) << "after a second Stop: " << Describe(boxes);
    }
}

// The working folder removed while the program sits in it: Record cannot create the ring file
// and says so; nothing hangs and the dialog stays idle.
TEST_F(DialogFixture, RemovedWorkingFolderRecordIsRefusedWithAMessage)
{
    fs::create_directory(m_dir / "gone");
    fs::current_path(m_dir / "gone");
    fs::remove(m_dir / "gone");
    SetName("take.wav");
    const auto boxes = ClickAnswering(IDOK);
    fs::current_path(m_dir);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, kStartFailed)) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "Corvantis.tmp")) << boxes[0].text;
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(m_device->IsOpen());
}

}  // namespace
}  // namespace faults
