// A ring file left behind by a recording that was never written out (the program killed while
// recording): found at the next start and written out as Stop would have written it.

#include "tests/recorder/RecorderTestSupport.h"

#include "platform/file/CFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace rectest {
namespace {

constexpr DWORD k60sBlocks = 646;  // a 60-second ring: 10584000 bytes in 646 buffers

// A recorder that dies while capturing: destroyed without Save, as when the program is killed
// or ends with a recording running. Its ring file and the position kept with it stay.
class LeftoverTest : public RecorderTest {
protected:
    void RecordAndDie(DWORD captured)
    {
        ASSERT_TRUE(StartRing(60));
        Capture(0, captured);
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        PumpMessages();
        ASSERT_FALSE(device->IsOpen());
    }

    // What Stop would have written for the same capture, by a second identical recording.
    std::string WhatStopWrites(DWORD captured)
    {
        const std::string ring = ReadFile(RingPath());
        const std::string tmp = Path("stop-reference.wav");
        fs::rename(RingPath(), Path("kept.tmp"));
        auto other = std::make_unique<CWaveRecorder>(dlg.get());
        std::swap(other, rec);
        std::string wave;
        if (StartRing(60)) {
            Capture(0, captured);
            if (rec->Save(tmp.c_str()))
                wave = ReadFile(tmp);
        }
        std::swap(other, rec);
        other.reset();
        fs::remove(tmp);
        fs::rename(Path("kept.tmp"), RingPath());
        EXPECT_EQ(ReadFile(RingPath()), ring);
        return wave;
    }
};

struct LeftoverCase {
    const char* name;
    DWORD captured;
    bool tagRemoved;  // the file system lost the position (or never kept it)
    DWORD fileBlocks;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverCases : public LeftoverTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverCases, IsFoundAndWrittenOutAsStopWouldHaveAndTheRingFileGoes)
{
    const LeftoverCase c = GetParam();
    RecordAndDie(c.captured);
    ASSERT_TRUE(fs::exists(RingPath()));
    const std::string ring = ReadFile(RingPath());
    ASSERT_EQ(ring.size(), c.fileBlocks * kBuf);
    if (c.tagRemoved)
        ASSERT_EQ(::removexattr(RingPath().c_str(), "user.corvantis.ring"), 0) << std::strerror(errno);

    struct stat st {};
    ASSERT_EQ(::stat(RingPath().c_str(), &st), 0);
    CWaveRecorder::Leftover lo;
    ASSERT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
    EXPECT_EQ(lo.cbLength, ULONGLONG{c.fileBlocks} * kBuf);
    EXPECT_EQ(lo.mtime, static_cast<LONGLONG>(st.st_mtime));
    EXPECT_EQ(lo.bOrdered, c.tagRemoved ? FALSE : TRUE);

    // Written out in order when the position is known, else as the file lies.
    const std::string expected = c.tagRemoved ? FinishedWave(ring) : WhatStopWrites(c.captured);
    if (!c.tagRemoved) {
        const DWORD kept = std::min(c.captured, k60sBlocks);
        ASSERT_TRUE(SameBytes(expected, FinishedWave(CounterBuffers(c.captured - kept, kept))));
    }

    rec = std::make_unique<CWaveRecorder>(dlg.get());
    ProgressWatch watch;
    ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), expected));
    EXPECT_TRUE(rec->m_strError.IsEmpty()) << rec->m_strError.str();
    EXPECT_FALSE(fs::exists(RingPath()));
    EXPECT_FALSE(rec->m_file.IsOpen());
    EXPECT_EQ(watch.shown, 1);
    // Nothing else is left in the folder (no temporary file beside out.wav).
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.path().filename() != "out.wav";
    EXPECT_EQ(files, 0);
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
}

INSTANTIATE_TEST_SUITE_P(
    Rings, LeftoverCases,
    ::testing::Values(LeftoverCase{"Wrapped", 700, false, k60sBlocks},
                      LeftoverCase{"WrappedWithoutItsPosition", 700, true, k60sBlocks},
                      LeftoverCase{"NotYetWrapped", 100, false, 100},
                      LeftoverCase{"FullToTheLastBufferNotYetTurned", k60sBlocks, false, k60sBlocks},
                      LeftoverCase{"TurnedOnce", k60sBlocks + 1, false, k60sBlocks}),
    [](const auto& info) { return std::string(info.param.name); });

// A write-out that fails keeps the ring file and its position: the next try writes it in full.
TEST_F(LeftoverTest, AFailedWriteOutKeepsTheRingFileForTheNextTry)
{
    RecordAndDie(700);
    const std::string ring = ReadFile(RingPath());
    BYTE tag[16] = {};
    ASSERT_EQ(CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, tag, sizeof tag), 16);

    struct Failure {
        const char* name;
        const char* out;
        std::uint64_t budget;  // 0: no write fault
    } failures[] = {
        {"missing folder", "nowhere/out.wav", 0},
        {"disk fills mid-copy", "out.wav", 44 + 300 * kBuf + 7},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        if (f.budget)
            SetWriteFailureAfter(f.budget, ENOSPC);
        EXPECT_FALSE(rec->SaveLeftover("Corvantis.tmp", f.out));
        ClearFileFaults();
        EXPECT_FALSE(rec->m_strError.IsEmpty());
        EXPECT_FALSE(rec->m_file.IsOpen());
        EXPECT_FALSE(fs::exists(Path("out.wav")));
        EXPECT_EQ(ReadFile(RingPath()), ring);
        BYTE after[16] = {};
        EXPECT_EQ(CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, after, sizeof after), 16);
        EXPECT_EQ(std::memcmp(tag, after, sizeof tag), 0);
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir))
            files += e.is_regular_file();
        EXPECT_EQ(files, 1) << "only the ring file";
    }

    rec = std::make_unique<CWaveRecorder>(dlg.get());
    ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), FinishedWave(CounterBuffers(700 - k60sBlocks, k60sBlocks))));
    EXPECT_FALSE(fs::exists(RingPath()));
}

// Only a regular, non-empty ring file that no running recorder holds is a leftover.
TEST_F(LeftoverTest, WhatIsNotALeftover)
{
    CWaveRecorder::Leftover lo;
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "nothing there";

    WriteFile(RingPath(), "");
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "an empty file";
    fs::remove(RingPath());

    fs::create_directory(RingPath());
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "a folder";
    fs::remove(RingPath());

    WriteFile(Path("elsewhere.tmp"), CounterBuffers(0, 4));
    fs::create_symlink("elsewhere.tmp", RingPath());
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "a symbolic link";
    fs::remove(RingPath());

    // The ring of a recording that is running, here or in another copy of the program.
    ASSERT_TRUE(StartRing(60));
    Capture(0, 10);
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "held by a running recorder";
    auto other = std::make_unique<CWaveRecorder>(dlg.get());
    EXPECT_FALSE(other->SaveLeftover("Corvantis.tmp", "out.wav"));
    EXPECT_FALSE(fs::exists(Path("out.wav")));
    Capture(10, 5);
    ASSERT_TRUE(rec->Save(Path("take.wav").c_str()));
    EXPECT_TRUE(SameBytes(ReadFile(Path("take.wav")), FinishedWave(CounterBuffers(0, 15))));
}

}  // namespace
}  // namespace rectest
