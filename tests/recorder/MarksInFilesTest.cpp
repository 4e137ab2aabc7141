// Marks in the files written out: cue points and labels after a WAVE file's data, chapter
// comments in FLAC and Ogg files; read back by libsndfile and the codecs' own tools, which
// share no code with the program.

#include "tests/recorder/RecorderTestSupport.h"

#include <array>
#include <cstdio>
#include <sndfile.h>
#include <sys/wait.h>

namespace rectest {
namespace {

// Reads the pipe to its end before pclose, so the command can finish writing, and folds stderr
// into the text so that a failing tool's message reaches the assertion. ok is set only once the
// command has been waited for: true means a normal exit with status 0, while death by a signal
// counts as failure.
std::string RunTool(const std::string& command, bool& ok)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> chunk;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        out.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// The size field at offset 4 counts the body alone, neither the 8-byte header nor the pad byte. A
// 3-byte body records 3 but takes 12 bytes: 8 of header, 3 of body and 1 of padding, which keeps
// the next chunk on an even offset.
std::string Chunk(const char* id, const std::string& body)
{
    std::string out = std::string(id, 4) + std::string(4, '\0') + body;
    testsupport::PutLE32(out, 4, static_cast<std::uint32_t>(body.size()));
    if (body.size() & 1)
        out += '\0';
    return out;
}

std::string LE(std::uint32_t v)
{
    std::string s(4, '\0');
    testsupport::PutLE32(s, 0, v);
    return s;
}

// Not in frame order: the third mark lies at frame 0. The expected bytes below keep the list's
// order, so a writer that sorted the marks would fail.
const std::vector<SoundMark> kMarks = {
    {4096, 1, "最初の拍手"},
    {44100 * 2 + 7, 2, ""},   // no text: named by its number
    {0, 3, "odd"},            // a label of odd length gets its pad byte
};

TEST_F(RecorderTest, WaveMarksFollowTheDataAsCuePointsWithLabelsThatLibsndfileReads)
{
    // The second length is less than one 4-byte frame, and odd, so the cue chunk has to start
    // after a pad byte. (3 + 3) / 4 makes one frame, which substr cuts to 3 bytes; libsndfile must
    // then report 0 frames and still find all three cues.
    for (const std::uint32_t n : {3u * kBuf, 3u}) {
        SCOPED_TRACE(n);
        const std::string path = Path("marks" + std::to_string(n) + ".wav");
        const std::string data = CounterFrames(1, (n + 3) / 4).substr(0, n);
        rec->m_outMarks = kMarks;
        ASSERT_TRUE(rec->OpenWaveFile(path.c_str()));
        rec->WriteWaveData(data.data(), n);
        ASSERT_TRUE(rec->CloseWaveFile());

        // The body is the count and then 24 bytes a point: number, position, the chunk id "data",
        // two zero offsets and the frame again. Three points make 4 + 72 = 76 bytes.
        std::string cue = LE(3);
        for (const SoundMark& m : kMarks)
            cue += LE(m.nNumber) + LE(static_cast<std::uint32_t>(m.llFrame)) + "data" + LE(0) + LE(0) +
                   LE(static_cast<std::uint32_t>(m.llFrame));
        // Each label holds its mark's number, the UTF-8 text and a closing NUL, all counted in its
        // size: the first is 4 + 15 + 1 = 20 bytes.
        std::string adtl = "adtl";
        adtl += Chunk("labl", LE(1) + "最初の拍手" + std::string(1, '\0'));
        adtl += Chunk("labl", LE(2) + "マーク 2" + std::string(1, '\0'));
        adtl += Chunk("labl", LE(3) + "odd" + std::string(1, '\0'));
        const std::string marks = Chunk("cue ", cue) + Chunk("LIST", adtl);
        std::string expected = FinishedWave(data) + marks;
        // The RIFF size at offset 4 must also cover the chunks added after the data, so it is set
        // again from the whole length less the 8 bytes before its contents.
        testsupport::PutLE32(expected, 4, static_cast<std::uint32_t>(expected.size() - 8));
        EXPECT_TRUE(SameBytes(ReadFile(path), expected));

        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, n / 4);
        SF_CUES cues{};
        ASSERT_EQ(sf_command(sf, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
        ASSERT_EQ(cues.cue_count, 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(cues.cue_points[i].indx, kMarks[i].nNumber);
            EXPECT_EQ(cues.cue_points[i].sample_offset, kMarks[i].llFrame);
        }
        sf_close(sf);
    }
}

TEST_F(RecorderTest, WaveWithoutMarksKeepsExactlyTheFmtAndDataChunks)
{
    // The marks of an earlier file are not carried into one that has none.
    const std::string data = CounterBuffers(0, 2);
    rec->m_outMarks.clear();
    const std::string path = Path("plain.wav");
    ASSERT_TRUE(rec->OpenWaveFile(path.c_str()));
    rec->WriteWaveData(data.data(), static_cast<DWORD>(data.size()));
    ASSERT_TRUE(rec->CloseWaveFile());
    EXPECT_TRUE(SameBytes(ReadFile(path), FinishedWave(data)));
}

TEST_F(RecorderTest, WaveMarksThatCannotBeWrittenFailTheClose)
{
    rec->m_outMarks = kMarks;
    ASSERT_TRUE(rec->OpenWaveFile(Path("full.wav").c_str()));
    const std::string data = CounterBuffers(0, 1);
    rec->WriteWaveData(data.data(), static_cast<DWORD>(data.size()));
    // Set only after the header and sound have been handed over, so the close is what fails. The
    // cue chunk alone needs 8 + 76 = 84 bytes, more than the 30 allowed.
    SetWriteFailureAfter(30, ENOSPC);
    EXPECT_FALSE(rec->CloseWaveFile());
    ClearFileFaults();
}

// Chapter comments, listed by each format's own tool; the file still decodes (Ogg checks every
// page's checksum, so the rewritten ones must be right).
struct ChapterCase {
    const char* name;
    OutputFormat format;
    const char* file;
    // Used as a snprintf format, so any other percent sign in it would have to be doubled; the
    // same holds for decode.
    const char* list;    // the command that lists the comments, %s the file
    const char* decode;  // a command that decodes the whole file, %s the file
};
void PrintTo(const ChapterCase& c, std::ostream* os) { *os << c.name; }

class ChapterTest : public RecorderTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(ChapterTest, MarksBecomeChapterCommentsTheFormatsToolsList)
{
    const ChapterCase c = GetParam();
    // A few marks, and so many long ones that the comment header spans several Ogg pages.
    for (const std::size_t count : {std::size_t{3}, std::size_t{400}}) {
        SCOPED_TRACE(count);
        std::vector<SoundMark> marks;
        // Marks start 83 seconds in and come one second apart; the 20 extra frames are under half
        // a millisecond and must not show in the times. They lie far past the roughly two seconds
        // of sound written. 400 names of 200 letters are 80000 bytes, more than the 65025 an Ogg
        // page can carry.
        for (std::size_t i = 0; i < count; ++i)
            marks.push_back({44100 * 83 + 20 + 44100 * i, static_cast<UINT>(i + 1),
                             count > 3 ? std::string(200, 'a' + i % 26) : i == 1 ? "" : "拍手 " + std::to_string(i)});
        const std::string out = Path(std::to_string(count) + c.file);
        CEncodedFile file;
        MMRESULT error = 0;
        ASSERT_TRUE(file.Open(out.c_str(), c.format, 44100, 2, &error));
        file.SetTags("t", "2027-01-02", "Corvantis");
        file.SetMarks(marks);
        const std::string sound = CounterBuffers(0, 20);
        ASSERT_EQ(file.Write(sound.data(), static_cast<LONG>(sound.size())), static_cast<LONG>(sound.size()));
        ASSERT_TRUE(file.Close());

        // The path goes in single quotes for the shell, so it must not contain one itself.
        auto command = [&](const char* format) {
            char text[1024];
            std::snprintf(text, sizeof text, format, ("'" + out + "'").c_str());
            return std::string(text);
        };
        bool ok = false;
        const std::string listed = RunTool(command(c.list), ok);
        ASSERT_TRUE(ok) << listed;
        EXPECT_NE(listed.find("CHAPTER001=00:01:23.000\n"), std::string::npos) << listed;
        if (count == 3) {
            EXPECT_NE(listed.find("CHAPTER001NAME=拍手 0\n"), std::string::npos) << listed;
            EXPECT_NE(listed.find("CHAPTER002=00:01:24.000\n"), std::string::npos) << listed;
            EXPECT_NE(listed.find("CHAPTER002NAME=マーク 2\n"), std::string::npos) << listed;
            EXPECT_NE(listed.find("CHAPTER003NAME=拍手 2\n"), std::string::npos) << listed;
        } else {
            // The last mark is at 83 + 399 = 482 seconds, which is 8 minutes and 2 seconds.
            EXPECT_NE(listed.find("CHAPTER400=00:08:02.000\n"), std::string::npos);
            // Opus, whose comments libsndfile bounds, names them by their numbers.
            const std::string name = c.format == OutputFormat::Opus ? "マーク 400" : std::string(200, 'a' + 399 % 26);
            EXPECT_NE(listed.find("CHAPTER400NAME=" + name + "\n"), std::string::npos);
        }
        EXPECT_NE(listed.find("TITLE=t\n"), std::string::npos) << listed;
        EXPECT_EQ(listed.find("~~~"), std::string::npos) << "the placeholder is left";
        EXPECT_EQ(listed.find("COMMENT="), std::string::npos) << listed;
        const std::string decoded = RunTool(command(c.decode), ok);
        EXPECT_TRUE(ok) << decoded;
    }
}

// The sed stages bring the listings to one form for the shared checks: FLAC's lower-case tag names
// are raised, so "title=" is found as "TITLE=", and opusinfo's leading tabs are dropped.
INSTANTIATE_TEST_SUITE_P(
    Formats, ChapterTest,
    ::testing::Values(
        ChapterCase{"Flac", OutputFormat::Flac, "marks.flac", "metaflac --export-tags-to=- %s | sed 's/^[a-z]*=/\\U&/'",
                    "flac -t -s %s"},
        ChapterCase{"OggVorbis", OutputFormat::Vorbis, "marks.ogg", "vorbiscomment -l %s", "oggdec -Q -o /dev/null %s"},
        ChapterCase{"Opus", OutputFormat::Opus, "marks.opus", "opusinfo %s | sed 's/^\\t//'",
                    "opusdec --quiet %s /dev/null"}),
    [](const auto& info) { return std::string(info.param.name); });

// Marks given to a format without chapter comments must make neither Write nor Close fail, nor
// leave the placeholder text in the tags.
TEST_F(RecorderTest, Mp3CarriesNoMarksAndIsWrittenAsWithout)
{
    const std::string out = Path("marks.mp3");
    CEncodedFile file;
    MMRESULT error = 0;
    ASSERT_TRUE(file.Open(out.c_str(), OutputFormat::Mp3, 44100, 2, &error));
    file.SetMarks(kMarks);
    const std::string sound = CounterBuffers(0, 20);
    ASSERT_EQ(file.Write(sound.data(), static_cast<LONG>(sound.size())), static_cast<LONG>(sound.size()));
    ASSERT_TRUE(file.Close());
    bool ok = false;
    const std::string listed = RunTool("soxi -a '" + out + "'", ok);
    EXPECT_EQ(listed.find("~~~"), std::string::npos) << listed;
}

}  // namespace
}  // namespace rectest
