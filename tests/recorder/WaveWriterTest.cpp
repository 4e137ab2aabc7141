// The WAVE writer: the exact bytes of the file while it is open and once it is closed.

#include "tests/recorder/RecorderTestSupport.h"

#include <cerrno>

namespace rectest {
namespace {

// Drives the writer directly through open, write and close, comparing the file's bytes at each
// stage. The header carries provisional sizes until a successful close settles them. Other tests
// leave the file open, or make the open or close fail.
class WaveWriterTest : public RecorderTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(WaveWriterTest, ProvisionalSizesWhileOpenSettledSizesWhenClosed)
{
    const std::uint32_t n = GetParam();
    const std::string path = Path("out.wav");
    WriteFile(path, std::string(200000, 'x'));  // replaced, not overwritten in place
    // Rounds up to whole frames, then cuts: n = 3 makes one 4-byte frame and keeps 3 bytes.
    const std::string data = CounterFrames(0x1FFF0, (n + 3) / 4).substr(0, n);

    ASSERT_TRUE(rec->OpenWaveFile(path.c_str()));
    ASSERT_NE(rec->m_hmmio, nullptr);
    EXPECT_TRUE(SameBytes(ReadFile(path), WaveHeader(0, 16)));
    for (std::uint32_t at = 0; at < n; at += kBuf) {
        const DWORD count = std::min<DWORD>(kBuf, n - at);
        EXPECT_EQ(rec->WriteWaveData(data.data() + at, count), static_cast<LONG>(count));
    }
    // An empty write returns 0 and adds nothing, as the comparison below confirms.
    EXPECT_EQ(rec->WriteWaveData(data.data(), 0), 0);
    EXPECT_TRUE(SameBytes(ReadFile(path), WaveHeader(0, 16) + data));

    EXPECT_TRUE(rec->CloseWaveFile());
    EXPECT_EQ(rec->m_hmmio, nullptr);
    const std::string file = ReadFile(path);
    EXPECT_TRUE(SameBytes(file, FinishedWave(data)));
    // Odd data gets a pad byte: 44 + 3 + 1 = 48 bytes for n = 3.
    EXPECT_EQ(file.size(), 44 + n + (n & 1));
}

// 10584064: a full 60-second ring, 646 blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, WaveWriterTest, ::testing::Values(0u, 3u, 16u, 10584064u),
                         [](const auto& info) { return "N" + std::to_string(info.param); });

TEST_F(RecorderTest, WaveFileLeftOpenKeepsProvisionalSizesWhenTheRecorderGoes)
{
    const std::string path = Path("open.wav");
    ASSERT_TRUE(rec->OpenWaveFile(path.c_str()));
    const std::string data = CounterBuffers(0, 3);
    rec->WriteWaveData(data.data(), static_cast<DWORD>(data.size()));
    // Destroying the recorder does not settle the sizes as CloseWaveFile does, but the data
    // written so far stays.
    rec.reset();
    EXPECT_TRUE(SameBytes(ReadFile(path), WaveHeader(0, 16) + data));
}

TEST_F(RecorderTest, WaveFileInAMissingFolderIsNotCreated)
{
    EXPECT_FALSE(rec->OpenWaveFile(Path("missing/out.wav").c_str()));
    EXPECT_EQ(rec->m_hmmio, nullptr);
    EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(RecorderTest, WaveHeaderThatCannotBeWrittenFailsTheOpen)
{
    // The header is 44 bytes, so even 43 falls one short. A failed open leaves the partial file
    // behind, and the next round replaces it.
    for (std::uint64_t budget : {0u, 11u, 20u, 35u, 43u}) {
        SCOPED_TRACE(budget);
        SetWriteFailureAfter(budget, ENOSPC);
        EXPECT_FALSE(rec->OpenWaveFile(Path("full.wav").c_str()));
        ClearFileFaults();
        EXPECT_EQ(rec->m_hmmio, nullptr);
        EXPECT_EQ(fs::file_size(Path("full.wav")), budget);
    }
}

TEST_F(RecorderTest, CloseReportsAPadByteThatCannotBeWritten)
{
    ASSERT_TRUE(rec->OpenWaveFile(Path("odd.wav").c_str()));
    rec->WriteWaveData("abc", 3);
    // Set after the three data bytes are in, so the pad byte is what fails. The handle is let go
    // even so.
    SetWriteFailureAfter(0, ENOSPC);
    EXPECT_FALSE(rec->CloseWaveFile());
    EXPECT_EQ(rec->m_hmmio, nullptr);
}

}  // namespace
}  // namespace rectest
