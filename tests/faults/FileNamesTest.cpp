// Bad and unusual file names pressed Stop on, as a table.

#include "tests/faults/NameCases.h"

#include "platform/file/CFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace faults {
namespace {

using O = NameCase::Outcome;

// Builds n copies of s, or an empty string when n is zero or less. The length grows by bytes, not
// characters: "録" is three bytes in UTF-8, so 83 copies plus ".wav" make 253 bytes, within the
// usual 255-byte limit of a name, while 86 make 262. The long path is 41 * 101 + 8 = 4149 bytes.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string Plain(const char* name) { return name; }

// Another copy of the program recording in another folder holds its ring file as ours is held.
CFile g_otherCopysRing;
// -1 stands for no descriptor. It lives outside the lambda that sets it, so the file stays open
// after the name is returned.
int g_openElsewhere = -1;

TEST_P(NameTest, GivesACorrectFileOrAClearMessageAndNeverDestroysTheRecording) { RunCase(); }

// Each name comes from a lambda because gtest evaluates these values before the tests run, while
// many rows must first create files in the current directory. Labels become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    ::testing::Values(
        NameCase{"Empty", [] { return Plain(""); }, O::NoName, ""},
        NameCase{"BlanksOnly", [] { return Plain("   "); }, O::NoName, ""},
        NameCase{"BlanksAround", [] { return Plain("  my take .wav\t"); }, O::File, "my take .wav"},
        NameCase{"NoExtension", [] { return Plain("take"); }, O::File, "take"},
        NameCase{"ExistingFileIsReplaced",
                 [] {
                     // The temporary stream closes at the end of the statement, so all 100000
                     // bytes are in the file before its name is returned. A shorter recording
                     // written without truncating would leave some of them behind its data.
                     std::ofstream("old.wav") << std::string(100000, 'x');
                     return Plain("old.wav");
                 },
                 O::File, "old.wav"},
        NameCase{"MissingFolder", [] { return Plain("no-such-folder/take.wav"); }, O::Message, "",
                 "フォルダーが見つからない"},
        NameCase{"ExistingFolder",
                 [] {
                     fs::create_directory("sub");
                     return Plain("sub");
                 },
                 O::Message, "", "フォルダーの名前"},
        NameCase{"FolderWithSlash",
                 [] {
                     fs::create_directory("sub");
                     return Plain("sub/");
                 },
                 O::Message, ""},
        NameCase{"ParentFolder", [] { return Plain(".."); }, O::Message, ""},
        NameCase{"ThroughAFile",
                 [] {
                     // A regular file where the path needs a folder: the lookup fails although
                     // "plain" exists.
                     std::ofstream("plain") << "x";
                     return Plain("plain/take.wav");
                 },
                 O::Message, "plain"},
        NameCase{"OpenForWritingElsewhere",
                 [] {
                     std::ofstream("shared.wav") << "other program's bytes";
                     g_openElsewhere = ::open("shared.wav", O_RDWR | O_CLOEXEC);
                     return Plain("shared.wav");
                 },
                 O::File, "shared.wav"},
        NameCase{"AnotherCopysRingFile",
                 [] {
                     fs::create_directory("other");
                     // The object outlives a test, so a repeated run in one process can find it
                     // still open from the run before.
                     g_otherCopysRing.Close();
                     g_otherCopysRing.Open("other/Corvantis.tmp", CFile::modeCreate | CFile::modeReadWrite);
                     // 29 is the text's length without its terminating null.
                     g_otherCopysRing.Write("another recording in progress", 29);
                     return Plain("other/Corvantis.tmp");
                 },
                 O::Message, "other/Corvantis.tmp"},
        NameCase{"RingFileBySymlink",
                 [] {
                     fs::create_symlink("Corvantis.tmp", "link.wav");
                     return Plain("link.wav");
                 },
                 O::Message, ""},
        NameCase{"RingFileByHardLink",
                 [] {
                     // The link can only be made while the ring file exists. Unlike a symlink, it
                     // has no target path to resolve: only the device and inode numbers show that
                     // both names are one file.
                     fs::create_hard_link("Corvantis.tmp", "hard.wav");
                     return Plain("hard.wav");
                 },
                 O::Message, ""},
        NameCase{"RingFileByAbsolutePath", [] { return (fs::current_path() / "Corvantis.tmp").string(); },
                 O::Message, ""},
        NameCase{"RingFileThroughDotDot", [] { return "../" + fs::current_path().filename().string() + "/Corvantis.tmp"; },
                 O::Message, ""},
        // The ring file New records into next is refused before it exists, as the ring is.
        NameCase{"NextRingFile", [] { return Plain("Corvantis-2.tmp"); }, O::Message, "",
                 "一時ファイル \"Corvantis-2.tmp\" と同じ"},
        NameCase{"NextRingFileThroughDotDot",
                 [] { return "../" + fs::current_path().filename().string() + "/Corvantis-2.tmp"; }, O::Message, "",
                 "一時ファイル \"Corvantis-2.tmp\" と同じ"},
        NameCase{"Component256Bytes", [] { return Repeat("a", 252) + ".wav"; }, O::Message, ""},
        NameCase{"PathOver4096Bytes", [] { return Repeat(Repeat("d", 100) + "/", 41) + "take.wav"; }, O::Message,
                 ""},
        NameCase{"Multibyte", [] { return Plain("録音テスト.wav"); }, O::File, "録音テスト.wav"},
        NameCase{"MultibyteFolderAndBlank",
                 [] {
                     fs::create_directory("フォルダ");
                     return Plain("フォルダ/録音 ①.WAV");
                 },
                 O::File, "フォルダ/録音 ①.WAV"},
        NameCase{"Multibyte253Bytes", [] { return Repeat("録", 83) + ".wav"; }, O::File,
                 Repeat("録", 83) + ".wav"},
        NameCase{"Multibyte262Bytes", [] { return Repeat("録", 86) + ".wav"; }, O::Message, ""},
        NameCase{"DeviceThatIsAlwaysFull", [] { return Plain("/dev/full"); }, O::Message, "",
                 "通常のファイルではない"},
        NameCase{"FifoWithoutReader",
                 [] {
                     ::mkfifo("pipe.wav", 0644);
                     // A plain open of a FIFO for writing waits until a reader comes, so such an
                     // attempt would hang here instead of failing.
                     return Plain("pipe.wav");
                 },
                 O::Message, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// After a New the recording is in the second ring file: the first one's name is the next ring
// now, and refused as well.
TEST_F(DialogFixture, AfterANewTheFirstRingFilesNameIsRefused)
{
    Record("take.wav");
    Feed(0, 4);
    auto boxes = ClickAnswering(IDC_NEW);
    ASSERT_TRUE(boxes.empty()) << Describe(boxes);
    ASSERT_TRUE(fs::exists(m_dir / "Corvantis-2.tmp"));
    // Buffers 4 to 7 come after the cut and belong to the second recording alone.
    Feed(4, 4);

    // The first name is the next ring, the second the one being recorded into. Both refusals hit
    // the same running recording.
    for (const char* name : {"Corvantis.tmp", "Corvantis-2.tmp"}) {
        SetName(name);
        boxes = ClickAnswering(IDOK);
        ASSERT_EQ(boxes.size(), 1u) << name << ": " << Describe(boxes);
        EXPECT_TRUE(Contains(boxes[0].text, std::string("一時ファイル \"") + name + "\" と同じ")) << boxes[0].text;
        EXPECT_TRUE(StillRecording());
    }
    // A refused name must not leave a file behind either.
    EXPECT_FALSE(fs::exists(m_dir / "Corvantis.tmp"));
    SetName("good.wav");
    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    // Frames 16384 to 32767 exactly: nothing from before New, and nothing lost to the two
    // refusals.
    EXPECT_TRUE(KeptInFull(m_dir / "good.wav", 4, 4));
    EXPECT_TRUE(Idle());
}

}  // namespace
}  // namespace faults
