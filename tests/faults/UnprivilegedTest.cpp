// Permissions, tested as a user they apply to: started as root (as CI runs), this program
// first gives up root for the unprivileged user "nobody", since root writes anywhere.

#include "tests/faults/NameCases.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faults {
namespace {

using O = NameCase::Outcome;

constexpr auto kReadOnlyDir = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// A read-only working folder: Record says that the ring file cannot be created, and why.
TEST_F(DialogFixture, ReadOnlyWorkingFolderRecordTellsTheRingFileCannotBeCreated)
{
    fs::permissions(m_dir, kReadOnlyDir);
    SetName("take.wav");
    const auto boxes = ClickAnswering(IDOK);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, "録音を開始できませんでした。")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, (m_dir / "Corvantis.tmp").string())) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "アクセスが拒否されました")) << boxes[0].text;
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(fs::exists(m_dir / "Corvantis.tmp"));
    EXPECT_FALSE(m_device->IsOpen());
}

// The working folder becomes read-only while recording. Stop into it is refused with the
// recording kept; Stop into another folder writes the WAVE file in full, and the ring file
// that cannot be deleted then does not keep the dialog stuck on a recording already written.
TEST_F(DialogFixture, ReadOnlyWorkingFolderDuringTheRecordingNeitherLosesItNorLeavesTheDialogStuck)
{
    fs::create_directory(m_dir / "out");
    Record("take.wav");
    Feed(0, 700);
    fs::permissions(m_dir, kReadOnlyDir);

    auto boxes = ClickAnswering(IDOK);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, "\"take.wav\" を書き出せませんでした")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "アクセスが拒否されました")) << boxes[0].text;
    EXPECT_TRUE(StillRecording());

    SetName("out/take.wav");
    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(KeptInFull(m_dir / "out/take.wav", 700 - kBlocks60s, kBlocks60s));
    for (const Box& b : boxes)
        EXPECT_TRUE(Contains(b.text, "Corvantis.tmp")) << b.text;
    if (m_dlg->m_pRecorder) {
        const auto more = ClickAnswering(IDOK);
        boxes.insert(boxes.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(Idle()) << "after two Stops: " << Describe(boxes);
}

TEST_P(NameTest, GivesACorrectFileOrAClearMessageAndNeverDestroysTheRecording) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(
    Permissions, NameTest,
    ::testing::Values(
        NameCase{"FileWithoutWritePermission",
                 [] {
                     std::ofstream("kept.wav") << "somebody else's take";
                     fs::permissions("kept.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                     return std::string("kept.wav");
                 },
                 O::Message, "kept.wav", "アクセスが拒否されました"},
        NameCase{"FolderWithoutWritePermission",
                 [] {
                     fs::create_directory("locked");
                     fs::permissions("locked", kReadOnlyDir);
                     return std::string("locked/take.wav");
                 },
                 O::Message, "", "アクセスが拒否されました"},
        NameCase{"ExistingFileWithoutWritePermissionInAWritableFolder",
                 [] {
                     std::ofstream("old.wav") << "an older take";
                     ::chmod("old.wav", 0444);
                     return std::string("./old.wav");
                 },
                 O::Message, "old.wav", "アクセスが拒否されました"}),
    [](const auto& info) { return std::string(info.param.label); });

// Gives up root for nobody; false when that is not possible.
bool DropRoot()
{
    if (::geteuid() != 0)
        return true;
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return false;
    return ::geteuid() == kNobody && ::setuid(0) != 0;
}

}  // namespace
}  // namespace faults

int main(int argc, char** argv)
{
    if (!faults::DropRoot()) {
        std::fprintf(stderr, "cannot give up root: %s\n", std::strerror(errno));
        return 1;
    }
    // Only what an unprivileged user can use.
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && ::access(tmp, W_OK | X_OK) != 0)
        ::setenv("TMPDIR", "/tmp", 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", "/tmp", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
