// Compressed output chosen by the name's extension, read back by decoders that share no code
// with the program: FLAC sample-exact against the counter, the lossy formats on a tone.

#include "tests/recorder/RecorderTestSupport.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <regex>

#include <sys/wait.h>

namespace rectest {
namespace {

constexpr DWORD k60sBlocks = 646;

// Runs a shell command; its standard output, and whether it exited with 0.
struct Ran {
    bool ok = false;
    std::string out;
};
Ran Shell(const std::string& command)
{
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return ran;
    std::array<char, 4096> chunk;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        ran.out.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    ran.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ran;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A wrapped 60-second ring: 10 buffers into its second lap, so the file begins at buffer 10.
class CompressedOutputTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        ASSERT_TRUE(StartRing(60));
        Capture(0, k60sBlocks + 10);
        ringBytes = ReadFile(RingPath());
    }

    // FLAC decoded by the reference decoder into raw little-endian frames.
    std::string FlacFrames(const std::string& flac)
    {
        const std::string raw = flac + ".raw";
        const Ran ran = Shell("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + Quoted(raw) + " " +
                            Quoted(flac));
        EXPECT_TRUE(ran.ok) << ran.out;
        return ReadFile(raw);
    }

    std::string ringBytes;
};

TEST_F(CompressedOutputTest, FlacHoldsExactlyTheFramesTheWaveFileWouldWithItsTags)
{
    // The extension in any case chooses FLAC.
    const std::string out = Path("夜の take.FLAC");
    ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.GetString();
    EXPECT_FALSE(fs::exists(RingPath()));
    EXPECT_FALSE(rec->IsOutputOpen());
    EXPECT_EQ(ReadFile(out).compare(0, 4, "fLaC"), 0);
    EXPECT_TRUE(SameBytes(FlacFrames(out), CounterBuffers(10, k60sBlocks)));

    const Ran tags = Shell("metaflac --list --block-type=VORBIS_COMMENT,STREAMINFO " + Quoted(out));
    ASSERT_TRUE(tags.ok) << tags.out;
    EXPECT_NE(tags.out.find("sample_rate: 44100 Hz"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("bits-per-sample: 16"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("title=夜の take\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("software=Corvantis " CORV_VERSION), std::string::npos) << tags.out;
    // The recording's start: its first frame, 60 s before now, in local time with its offset.
    std::smatch date;
    const std::regex iso("date=(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)([+-]\\d\\d):(\\d\\d)\n");
    ASSERT_TRUE(std::regex_search(tags.out, date, iso)) << tags.out;
    std::tm tm{};
    tm.tm_year = std::stoi(date[1]) - 1900;
    tm.tm_mon = std::stoi(date[2]) - 1;
    tm.tm_mday = std::stoi(date[3]);
    tm.tm_hour = std::stoi(date[4]);
    tm.tm_min = std::stoi(date[5]);
    tm.tm_sec = std::stoi(date[6]);
    tm.tm_isdst = -1;
    const double ago = std::difftime(std::time(nullptr), std::mktime(&tm));
    EXPECT_GE(ago, 59);
    EXPECT_LE(ago, 90);
}

TEST_F(CompressedOutputTest, WavOrAnExtensionOfNoOtherFormatIsWrittenAsWaveByteForByte)
{
    std::uint32_t next = k60sBlocks + 10;
    for (const char* name : {"a.wav", "b.WaV", "c", "d.xyz", "e.flac.bak"}) {
        SCOPED_TRACE(name);
        const std::string out = Path(name);
        ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.GetString();
        EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(ringBytes.substr(10 * kBuf) + ringBytes.substr(0, 10 * kBuf))));
        ASSERT_TRUE(StartRing(60));
        Capture(next, k60sBlocks + 10);
        ringBytes = ReadFile(RingPath());
        next += k60sBlocks + 10;
    }
}

TEST_F(CompressedOutputTest, FullDiskDuringAFlacWriteOutKeepsTheOlderFileAndTheRecording)
{
    const DWORD s = rec->m_dwRingPos;
    // Budgets: none at all, inside the header, in the middle of the sound (the counter
    // compresses to a few kilobytes a second).
    for (std::uint64_t budget : {0u, 20u, 40000u}) {
        SCOPED_TRACE(budget);
        const std::string full = Path("full.flac");
        WriteFile(full, "an earlier take");
        SetWriteFailureAfter(budget, ENOSPC);
        EXPECT_FALSE(rec->Save(full.c_str()));
        ClearFileFaults();
        EXPECT_FALSE(rec->m_strError.IsEmpty());
        EXPECT_TRUE(SameBytes(ReadFile(full), "an earlier take"));
        // Capture goes on in the same ring, from where it had reached, its sound untouched.
        EXPECT_TRUE(device->IsOpen());
        EXPECT_NE(HiddenWindow(), nullptr);
        EXPECT_EQ(rec->m_dwRingPos, s);
        EXPECT_FALSE(rec->IsOutputOpen());
        EXPECT_TRUE(SameBytes(ReadFile(RingPath()), ringBytes));
        EXPECT_EQ(VisibleWindows("Wait Status"), 0);
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
    // And all of it can still be written, with what came since.
    Capture(k60sBlocks + 10, 5);
    const std::string good = Path("good.flac");
    ASSERT_TRUE(rec->Save(good.c_str())) << rec->m_strError.GetString();
    EXPECT_TRUE(SameBytes(FlacFrames(good), CounterBuffers(15, k60sBlocks)));
    EXPECT_GT(fs::file_size(good), 40000u) << "the last budget did not fall inside the sound";
}

}  // namespace
}  // namespace rectest
