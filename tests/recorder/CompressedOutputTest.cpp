// Compressed output chosen by the name's extension, read back by decoders that share no code
// with the program: FLAC sample-exact against the counter, the lossy formats on a tone.

#include "tests/recorder/RecorderTestSupport.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The sample bytes of a WAVE file that a decoder wrote: its data chunk, wherever it lies.
std::string DecodedData(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = testsupport::LE32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0)
            return bytes.substr(at + 8, std::min<std::size_t>(size, bytes.size() - at - 8));
        at += 8 + size + (size & 1);
    }
    return {};
}

// A tone on both channels: frames from `first` on of amplitude * sin(2 pi f t).
std::string Tone(std::size_t first, std::size_t frames, double freq, double amplitude)
{
    std::string out(frames * 4, '\0');
    const double pi = std::acos(-1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * pi * freq * double(first + i) / 44100)));
        const auto u = static_cast<std::uint16_t>(v);
        const char b[4] = {char(u & 0xFF), char(u >> 8), char(u & 0xFF), char(u >> 8)};
        std::memcpy(&out[i * 4], b, 4);
    }
    return out;
}

// The left channel of 16-bit stereo frames: its frequency from the rising zero crossings and
// its RMS level, over all but the first and last tenth of a second (the codecs' edges).
struct Measured {
    std::size_t frames = 0;
    double freq = 0, rms = 0;
};
Measured Measure(const std::string& data)
{
    Measured m;
    m.frames = data.size() / 4;
    std::vector<std::int16_t> left(m.frames);
    for (std::size_t i = 0; i < m.frames; ++i)
        std::memcpy(&left[i], &data[i * 4], 2);
    const std::size_t from = 4410, to = m.frames > 4410 ? m.frames - 4410 : 0;
    std::vector<std::size_t> rising;
    double sum = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0)
            rising.push_back(i);
        sum += double(left[i]) * left[i];
    }
    if (rising.size() > 1)
        m.freq = double(rising.size() - 1) * 44100 / double(rising.back() - rising.front());
    if (to > from + 1)
        m.rms = std::sqrt(sum / double(to - from - 1));
    return m;
}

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
    // What the desktop's notice of the write-out tells as its length: the sound's, not the file's.
    EXPECT_EQ(rec->m_cbWritten, ULONGLONG{k60sBlocks} * kBuf);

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

// New into FLAC: a full disk fails it with everything kept in the ring in order and the older
// file as it was; the next New writes the file while capture goes on into the other ring, and
// the two FLAC files decode to every frame once.
TEST_F(CompressedOutputTest, NewIntoFlacKeepsEverythingOnAFullDiskThenCutsWithoutAGap)
{
    const std::string first = Path("take.flac");
    WriteFile(first, "an earlier take");
    SetWriteFailureAfter(40000, ENOSPC);
    EXPECT_EQ(rec->Cut(first.c_str(), "Corvantis-2.tmp", 60), CWaveRecorder::CutResult::Failed);
    ClearFileFaults();
    EXPECT_FALSE(rec->m_strError.IsEmpty());
    EXPECT_TRUE(SameBytes(ReadFile(first), "an earlier take"));
    EXPECT_TRUE(rec->m_file.IsSameFile(RingPath().c_str()));
    EXPECT_FALSE(fs::exists(Path("Corvantis-2.tmp")));
    EXPECT_TRUE(device->IsOpen());

    std::uint32_t next = k60sBlocks + 10;
    Capture(next, 4);
    next += 4;
    const std::uint32_t cut = next;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        if (next < cut + 8)
            FeedOnly(CounterBuffers(next++, 1));
    };
    ASSERT_EQ(rec->Cut(first.c_str(), "Corvantis-2.tmp", 60), CWaveRecorder::CutResult::Cut)
        << rec->m_strError.GetString();
    ASSERT_EQ(next, cut + 8);
    const std::string second = Path("take001.flac");
    ASSERT_TRUE(rec->Save(second.c_str())) << rec->m_strError.GetString();
    EXPECT_TRUE(SameBytes(FlacFrames(first), CounterBuffers(cut - k60sBlocks, k60sBlocks)));
    EXPECT_TRUE(SameBytes(FlacFrames(second), CounterBuffers(cut, 8)));
}

// Ten seconds of a 1 kHz tone, written as each lossy format and decoded by its own tools: the
// length within a codec frame at each end, the tone's frequency and level, and the tags.
struct LossyCase {
    const char* name;
    const char* file;
    const char* decode;    // the command, %s the file and %s the decoded WAVE file
    std::size_t slack;     // a codec frame at each end, in 44.1 kHz frames
    const char* tags;      // the command that lists the tags
    std::vector<std::string> want;  // lines it must print
};
void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class LossyOutputTest : public RecorderTest, public ::testing::WithParamInterface<LossyCase> {};

TEST_P(LossyOutputTest, DecodesToTheToneAtItsLengthWithTheTags)
{
    const LossyCase c = GetParam();
    constexpr std::size_t kBuffers = 108;  // 442368 frames, about 10 s
    ASSERT_TRUE(StartRing(60));
    const std::string tone = Tone(0, kBuffers * kFramesPerBuf, 1000, 16384);
    for (std::size_t b = 0; b < kBuffers; b += 12) {
        FeedOnly(tone.substr(b * kBuf, 12 * kBuf));
        PumpMessages();
    }
    ASSERT_EQ(device->Pending(), 0u);
    const std::string out = Path(c.file);
    ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.GetString();
    EXPECT_FALSE(fs::exists(RingPath()));

    const std::string wav = out + ".decoded.wav";
    char command[1024];
    std::snprintf(command, sizeof command, c.decode, Quoted(out).c_str(), Quoted(wav).c_str());
    const Ran decoded = Shell(command);
    ASSERT_TRUE(decoded.ok) << command << "\n" << decoded.out;
    const Measured m = Measure(DecodedData(wav));
    const std::size_t frames = kBuffers * kFramesPerBuf;
    EXPECT_LE(m.frames, frames + 2 * c.slack) << "decoded frames";
    EXPECT_GE(m.frames + 2 * c.slack, frames) << "decoded frames";
    std::printf("%s: %zu frames decoded of %zu, %.2f Hz, RMS %.0f (the tone's %.0f)\n", c.file, m.frames, frames, m.freq,
                m.rms, 16384 / std::sqrt(2.0));
    EXPECT_NEAR(m.freq, 1000.0, 1.0);
    // The tone's RMS, 16384 / sqrt 2, within 0.5 dB.
    EXPECT_NEAR(20 * std::log10(m.rms / (16384 / std::sqrt(2.0))), 0.0, 0.5) << "RMS " << m.rms;

    const Ran tags = Shell(std::string(c.tags) + " " + Quoted(out));
    ASSERT_TRUE(tags.ok) << tags.out;
    for (const std::string& line : c.want)
        EXPECT_NE(tags.out.find(line), std::string::npos) << line << " not in:\n" << tags.out;
    const std::regex date("(DATE|Year)=" + std::string("\\d{4}"));
    EXPECT_TRUE(std::regex_search(tags.out, date)) << tags.out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LossyOutputTest,
    ::testing::Values(
        LossyCase{"OggVorbis", "トーン.ogg", "oggdec --quiet -b 16 -o %2$s %1$s", 2048, "vorbiscomment -l",
                  {"TITLE=トーン\n", "SOFTWARE=Corvantis " CORV_VERSION}},
        LossyCase{"Opus", "トーン.OPUS", "opusdec --quiet --rate 44100 %1$s %2$s", 882, "opusinfo",
                  {"TITLE=トーン\n", "ENCODER=Corvantis " CORV_VERSION, "Original sample rate: 44100 Hz"}},
        LossyCase{"Mp3", "tone.mp3", "sox %1$s -b 16 %2$s", 1152, "soxi -a", {"Title=tone\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rectest
