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
    bool tagRemoved;  // found on a file system that keeps no tags (so the ring has no position)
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
        SetTagsRefused(true);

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
    BYTE tag[32] = {};
    ASSERT_EQ(CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, tag, sizeof tag), 32);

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
        BYTE after[32] = {};
        EXPECT_EQ(CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, after, sizeof after), 32);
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

// Killed while its last buffer was being written into the ring (or before the write began):
// the sound recovered is in order, ending where the last whole buffer ended. The buffer's place
// is left out, whatever it holds; the buffer written whole ends the sound.
TEST_F(LeftoverTest, ALastBufferCutByTheKillIsLeftOutAndTheSoundStaysInOrder)
{
    const struct {
        const char* name;
        DWORD captured;
        // What the last buffer's place holds at the kill: 0 none of it, 1 its first half.
        int written;
        DWORD firstKept, kept;
    } cases[] = {
        {"first lap, not written", 100, 0, 0, 99},
        {"first lap, half written", 100, 1, 0, 99},
        // The place held the oldest buffer (53); it is left out with the newest (699).
        {"wrapped, not written", 700, 0, 54, k60sBlocks - 1},
        {"wrapped, half written", 700, 1, 54, k60sBlocks - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordAndDie(c.captured);
        const DWORD last = c.captured - 1;
        const ULONGLONG at = ULONGLONG{last % k60sBlocks} * kBuf;
        std::string ring = ReadFile(RingPath());
        const std::string before = c.captured > k60sBlocks ? CounterBuffers(last - k60sBlocks, 1) : std::string();
        std::string place = before;
        if (c.written)
            place = CounterBuffers(last, 1).substr(0, kBuf / 2) + (before.empty() ? "" : before.substr(kBuf / 2));
        ring = ring.substr(0, at) + place + ring.substr(std::min<std::size_t>(ring.size(), at + kBuf));
        {
            std::ofstream out(RingPath(), std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(0);
            out.write(ring.data(), static_cast<std::streamsize>(ring.size()));
        }
        fs::resize_file(RingPath(), ring.size());

        CWaveRecorder::Leftover lo;
        ASSERT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
        EXPECT_TRUE(lo.bOrdered);
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
        EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), FinishedWave(CounterBuffers(c.firstKept, c.kept))));
        fs::remove(Path("out.wav"));
    }
}

// A ring left by the versions before, whose tags keep no hash of the buffer before the last
// ("CVR4"), and hashed the last buffer byte by byte ("CVR3"), is still recovered to its last
// buffer.
TEST_F(LeftoverTest, ATagOfTheVersionBeforeIsStillRead)
{
    for (const char* version : {"CVR4", "CVR3"}) {
        SCOPED_TRACE(version);
        RecordAndDie(100);
        BYTE tag[32];
        ASSERT_EQ(CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, tag, sizeof tag), 32);
        ASSERT_EQ(std::memcmp(tag, "CVR5", 4), 0);
        const auto get32 = [&](int at) {
            return DWORD{tag[at]} | DWORD{tag[at + 1]} << 8 | DWORD{tag[at + 2]} << 16 | DWORD{tag[at + 3]} << 24;
        };
        const std::string last = ReadFile(RingPath()).substr(get32(4), get32(16));
        ASSERT_EQ(last.size(), kBuf);
        std::memcpy(tag, version, 4);
        if (version[3] == '3') {
            DWORD fnv = 2166136261u;
            for (unsigned char b : last)
                fnv = (fnv ^ b) * 16777619u;
            for (int i = 0; i < 4; ++i)
                tag[20 + i] = static_cast<BYTE>(fnv >> (8 * i));
        }
        {
            CFile ring;
            ASSERT_TRUE(ring.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::typeBinary));
            ASSERT_TRUE(ring.SetTag(CWaveRecorder::kRingTag, tag, 24));
        }

        rec = std::make_unique<CWaveRecorder>(dlg.get());
        ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
        EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), FinishedWave(CounterBuffers(0, 100))));
        fs::remove(Path("out.wav"));
    }
}

// A tag whose position is not borne out by the hashes it keeps is not trusted: the ring is
// offered as one whose order is unknown and written in file order, not rotated at a wrong
// point. A file that is not whole frames is no ring at all, and is left alone.
TEST_F(LeftoverTest, ADamagedTagIsNotTrustedAndAFileOfPartFramesIsNoRing)
{
    RecordAndDie(700);
    const std::string ring = ReadFile(RingPath());
    BYTE tag[32];
    const int n = CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, tag, sizeof tag);
    ASSERT_GE(n, 24);
    const DWORD pos = DWORD{tag[4]} | DWORD{tag[5]} << 8 | DWORD{tag[6]} << 16 | DWORD{tag[7]} << 24;
    ASSERT_EQ(pos, 53 * kBuf);
    const DWORD moved = pos - 40 * kBuf;
    for (int i = 0; i < 4; ++i)
        tag[4 + i] = static_cast<BYTE>(moved >> (8 * i));
    {
        CFile file;
        ASSERT_TRUE(file.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::typeBinary));
        ASSERT_TRUE(file.SetTag(CWaveRecorder::kRingTag, tag, static_cast<UINT>(n)));
    }
    CWaveRecorder::Leftover lo;
    ASSERT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
    EXPECT_FALSE(lo.bOrdered) << "the offer must say that the order may be wrong";
    rec = std::make_unique<CWaveRecorder>(dlg.get());
    ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), FinishedWave(ring)));

    // Random bytes, untagged: where the file system keeps no tags, whole frames are offered, in
    // file order; any other length is not a ring, and nothing is changed.
    std::string noise(56 * kBytesPerSecond, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (std::size_t extra : {0u, 1u, 3u}) {
        SCOPED_TRACE(extra);
        WriteFile(RingPath(), noise + std::string(extra, 'x'));
        SetTagsRefused(true);
        lo = {};
        EXPECT_EQ(CWaveRecorder::FindLeftover("Corvantis.tmp", lo), extra == 0 ? TRUE : FALSE);
        EXPECT_FALSE(lo.bOrdered);
        ClearFileFaults();
        EXPECT_EQ(ReadFile(RingPath()).size(), noise.size() + extra);
    }
}

// A write-out killed before its file took its name leaves that file under its hidden name
// only where the file system has no unnamed files; the next look for a leftover removes it,
// but nothing that is not such a file, nor one that someone holds.
TEST_F(LeftoverTest, AWriteOutsHiddenFileLeftByAKillIsRemovedWithTheLeftover)
{
    RecordAndDie(10);
    const std::string hidden = Path(".corvantis-0123456789ab.part");
    const std::string other = Path("take.wav");
    WriteFile(other, "the user's");
    const struct {
        std::string named;
        bool held;
        bool removed;
    } cases[] = {
        {hidden, false, true},
        {hidden, true, false},
        {other, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        if (!fs::exists(c.named))
            WriteFile(c.named, "partly written");
        CFile ring;
        ASSERT_TRUE(ring.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
        ASSERT_TRUE(ring.SetTag(CWaveRecorder::kOutputTag, c.named.data(), static_cast<UINT>(c.named.size())));
        ring.Close();
        CFile holder;
        if (c.held) {
            ASSERT_TRUE(holder.Open(c.named.c_str(), CFile::modeWrite | CFile::shareExclusive));
        }
        CWaveRecorder::Leftover lo;
        EXPECT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
        EXPECT_EQ(fs::exists(c.named), !c.removed);
    }
    EXPECT_EQ(ReadFile(other), "the user's");
}

// Only a file whose tag says it is a ring is one; where the file system keeps no tags, a file
// of whole frames, at least a buffer long, that is not a WAVE file. The others are left as they
// are, and a Start on that name empties none of them.
TEST_F(LeftoverTest, OnlyARingIsALeftoverAndNothingElseIsEmptied)
{
    const std::string wave = FinishedWave(CounterBuffers(0, 3));
    const struct {
        const char* name;
        std::string bytes;
        bool tagsKept;  // the file system keeps tags
        bool ring;
    } cases[] = {
        {"a WAVE file", wave, true, false},
        {"a WAVE file, no tags kept", wave, false, false},
        {"a few bytes, no tags kept", "take", false, false},
        {"not whole frames, no tags kept", CounterBuffers(0, 2) + "x", false, false},
        {"sound without a tag", CounterBuffers(0, 2), true, false},
        {"sound, no tags kept", CounterBuffers(0, 2), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(RingPath(), c.bytes);
        SetTagsRefused(!c.tagsKept);
        CWaveRecorder::Leftover lo;
        EXPECT_EQ(CWaveRecorder::FindLeftover("Corvantis.tmp", lo), c.ring);
        if (!c.ring) {
            EXPECT_FALSE(rec->Start("Corvantis.tmp", 60));
            EXPECT_NE(rec->m_strError.str().find("一時ファイルではない"), std::string::npos) << rec->m_strError.str();
            EXPECT_FALSE(device->IsOpen());
        }
        ClearFileFaults();
        EXPECT_TRUE(ReadFile(RingPath()) == c.bytes) << "the file was changed";
        fs::remove(RingPath());
    }

    // A ring of the versions before, whose tags began "CVR3" and "CVR2" (the latter without
    // the last buffer's length and hash), is one.
    for (const char* older : {"CVR3", "CVR2"}) {
        SCOPED_TRACE(older);
        RecordAndDie(10);
        BYTE tag[32];
        ASSERT_EQ(CFile::GetTag(RingPath().c_str(), CWaveRecorder::kRingTag, tag, sizeof tag), 32);
        std::memcpy(tag, older, 4);
        {
            CFile ring;
            ASSERT_TRUE(ring.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::typeBinary));
            ASSERT_TRUE(ring.SetTag(CWaveRecorder::kRingTag, tag, older[3] == '2' ? 16 : 24));
        }
        CWaveRecorder::Leftover lo;
        EXPECT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
        EXPECT_TRUE(lo.bOrdered);
        fs::remove(RingPath());
    }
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
