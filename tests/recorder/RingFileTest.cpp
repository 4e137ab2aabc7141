// The ring file alone, without a toolkit or a device: what it keeps when written in pieces
// (the wrap, the shrink on a full disk), its sound oldest first, its tag in every version and
// damaged, and one ring appended to another; a generator/verifier sweep over sizes that are not
// multiples of the buffer.
//
// CORV_SWEEP_SEED=n repeats a sweep; the seed is printed either way.

#include "recorder/RingFile.h"

#include "platform/file/FileFaults.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::CounterFrames;
using testsupport::ReadFile;
using testsupport::WorkingFolder;
using testsupport::WriteFile;

constexpr DWORD kBuf = CRingFile::kBufferSize;

// The sound of a ring, oldest first, read through its pieces.
std::string SoundOf(CRingFile& ring)
{
    RingPiece pieces[2];
    ring.GetPieces(pieces);
    std::string sound;
    for (const RingPiece& p : pieces) {
        std::string bytes(p.to - p.from, '\0');
        ring.File().Seek(p.from, CFile::begin);
        EXPECT_EQ(ring.File().Read(bytes.data(), static_cast<UINT>(bytes.size())), bytes.size());
        sound += bytes;
    }
    EXPECT_EQ(sound.size(), ring.SoundBytes());
    return sound;
}

class RingFileTest : public ::testing::Test {
protected:
    void TearDown() override { ClearFileFaults(); }

    // Writes bytes in pieces of at most `piece` bytes; returns whether the ring just shrank.
    static bool WriteAll(CRingFile& ring, const std::string& bytes, DWORD piece = kBuf)
    {
        bool shrunk = false;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            bool now = false;
            ring.Write(bytes.data() + at, static_cast<DWORD>(std::min<std::size_t>(piece, bytes.size() - at)), now);
            shrunk = shrunk || now;
        }
        return shrunk;
    }

    bool Begin(CRingFile& ring, const char* name, DWORD size)
    {
        CString error;
        if (!ring.Open(name, error))
            return false;
        ring.Begin(size);
        return true;
    }

    WorkingFolder folder{"ring"};
};

// A ring of `size` bytes written `written` bytes in pieces of `piece`: where it stands and the
// sound it gives, the newest `kept` bytes of what it took.
struct WrapCase {
    const char* name;
    DWORD size, piece;
    std::uint64_t written;
    DWORD pos, end;
    std::uint64_t kept;
};

TEST_F(RingFileTest, WrapsAtItsSizeAndGivesItsSoundOldestFirst)
{
    const WrapCase cases[] = {
        {"empty", 10 * kBuf, kBuf, 0, 0, 0, 0},
        {"part of a lap", 10 * kBuf, kBuf, 3 * kBuf, 3 * kBuf, 3 * kBuf, 3 * kBuf},
        {"a whole lap, not yet turned", 10 * kBuf, kBuf, 10 * kBuf, 10 * kBuf, 10 * kBuf, 10 * kBuf},
        {"turned once", 10 * kBuf, kBuf, 11 * kBuf, kBuf, 10 * kBuf, 10 * kBuf},
        // The last buffer of a lap reaches past a size that is not whole buffers.
        {"size between buffers", 10 * kBuf + 100, kBuf, 12 * kBuf, kBuf, 11 * kBuf, 11 * kBuf},
        // Laps of 82 pieces: the ring turns once a piece has reached its size.
        {"pieces of any size", 5 * kBuf + 4, 1000, 13 * kBuf, 13 * kBuf - 2 * 82000, 82000, 82000},
        {"size 0 keeps one piece", 0, kBuf, 3 * kBuf, kBuf, kBuf, kBuf},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRingFile ring;
        ASSERT_TRUE(Begin(ring, "ring.tmp", c.size));
        const std::string bytes = CounterFrames(7, c.written / 4);
        EXPECT_FALSE(WriteAll(ring, bytes, c.piece));
        EXPECT_EQ(ring.Pos(), c.pos);
        EXPECT_EQ(ring.Layout().end, c.end);
        EXPECT_EQ(ring.SoundBytes(), c.kept);
        EXPECT_EQ(SoundOf(ring), bytes.substr(bytes.size() - ring.SoundBytes()));
        // The fill: exact up to the size, then only known to be past it.
        if (c.written <= c.size)
            EXPECT_EQ(ring.BytesSinceBegin(), c.written);
        else
            EXPECT_GT(ring.BytesSinceBegin(), c.size);
        ring.Remove();
    }
}

// Where no space could be reserved and the disk fills, the ring ends where it has reached and
// keeps the newest sound; where space was reserved, a failed write is the caller's to tell.
TEST_F(RingFileTest, AFullDiskShrinksARingWithoutReservedSpace)
{
    SetReserveFailure(EOPNOTSUPP);
    CRingFile ring;
    ASSERT_TRUE(Begin(ring, "ring.tmp", 10 * kBuf));
    const std::string first = CounterFrames(0, 4 * kBuf / 4);
    WriteAll(ring, first);
    SetWriteFailureAfter(kBuf, ENOSPC);
    SetWriteFailureLimit(1);
    const std::string more = CounterFrames(4 * kBuf / 4, 2 * kBuf / 4);
    // The fifth buffer fits; the sixth meets the full disk and turns the ring at 5 buffers.
    EXPECT_TRUE(WriteAll(ring, more));
    ClearFileFaults();
    EXPECT_EQ(ring.Size(), 5 * kBuf);
    EXPECT_EQ(ring.Pos(), kBuf);
    EXPECT_EQ(SoundOf(ring), (first + more).substr(kBuf));
    // From then on it is a ring of that size.
    EXPECT_FALSE(WriteAll(ring, CounterFrames(6 * kBuf / 4, 5 * kBuf / 4)));
    ring.Remove();

    SetReserveFailure(0);
    CRingFile reserved;
    ASSERT_TRUE(Begin(reserved, "reserved.tmp", 10 * kBuf));
    if (!reserved.IsReserved()) {
        reserved.Remove();
        GTEST_SKIP() << "this file system reserves no space";
    }
    WriteAll(reserved, first);
    SetWriteFailureAfter(0, ENOSPC);
    bool shrunk = false;
    EXPECT_THROW(reserved.Write(more.data(), kBuf, shrunk), CFileException);
    ClearFileFaults();
    EXPECT_EQ(reserved.Pos(), 4 * kBuf);
    WriteAll(reserved, more);
    EXPECT_EQ(SoundOf(reserved), first + more);
    reserved.Remove();
}

// The sound of another ring, oldest first, goes after this ring's own, as if written here.
TEST_F(RingFileTest, AppendsAnotherRingsSoundAfterItsOwn)
{
    CRingFile mine, other;
    ASSERT_TRUE(Begin(mine, "mine.tmp", 20 * kBuf + 8));
    ASSERT_TRUE(Begin(other, "other.tmp", 6 * kBuf));
    const std::string before = CounterFrames(0, 15 * kBuf / 4);
    const std::string since = CounterFrames(15 * kBuf / 4, 9 * kBuf / 4 + 100);  // wraps the other ring
    WriteAll(mine, before);
    WriteAll(other, since);
    ULONGLONG appended = 0;
    mine.Append(other, appended);
    EXPECT_EQ(appended, other.SoundBytes());
    const std::string all = before + since.substr(since.size() - other.SoundBytes());
    EXPECT_EQ(SoundOf(mine), all.substr(all.size() - mine.SoundBytes()));
    EXPECT_GT(mine.BytesSinceBegin(), mine.Size()) << "the fill counts what was appended";
    other.Remove();
    mine.Remove();
}

// Reads a file image from memory, for the tag's checks.
class Image final : public RingReader {
public:
    explicit Image(std::string bytes) : m_bytes(std::move(bytes)) {}
    UINT ReadAt(DWORD offset, void* pData, DWORD cb) override
    {
        if (offset >= m_bytes.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(cb, m_bytes.size() - offset);
        std::memcpy(pData, m_bytes.data() + offset, n);
        return static_cast<UINT>(n);
    }
    std::string m_bytes;
};

TEST(RingTagTest, EveryVersionIsParsedAndNothingElse)
{
    RingTag tag;
    tag.pos = 4 * kBuf;
    tag.size = 10 * kBuf;
    tag.end = 9 * kBuf;
    tag.cbNext = kBuf;
    tag.hashNext = 0x01020304;
    tag.cbLast = 300;
    tag.hashLast = 0xA0B0C0D0;
    BYTE bytes[kRingTagMaxBytes];
    ASSERT_EQ(EncodeRingTag(tag, bytes), 32u);
    EXPECT_EQ(std::memcmp(bytes, "CVR5", 4), 0);

    const struct {
        const char* name;
        const char* magic;
        int length;
        bool parsed;
        int version;
    } cases[] = {
        {"current", "CVR5", 32, true, 5},
        {"before", "CVR4", 24, true, 4},
        {"byte-wise hash", "CVR3", 24, true, 3},
        {"no buffer", "CVR2", 16, true, 2},
        {"current, cut short", "CVR5", 24, false, 0},
        {"before, too long", "CVR4", 32, false, 0},
        {"unknown", "CVR9", 32, false, 0},
        {"a few bytes", "CVR5", 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE data[kRingTagMaxBytes];
        std::memcpy(data, bytes, sizeof data);
        std::memcpy(data, c.magic, 4);
        RingTag got;
        ASSERT_EQ(ParseRingTag(data, c.length, got) != FALSE, c.parsed);
        if (!c.parsed)
            continue;
        EXPECT_EQ(got.version, c.version);
        EXPECT_EQ(got.pos, tag.pos);
        EXPECT_EQ(got.size, tag.size);
        EXPECT_EQ(got.end, tag.end);
        EXPECT_EQ(got.cbNext, c.version >= 3 ? tag.cbNext : 0u);
        EXPECT_EQ(got.hashNext, c.version >= 3 ? tag.hashNext : 0u);
        EXPECT_EQ(got.cbLast, c.version >= 5 ? tag.cbLast : 0u);
        EXPECT_EQ(got.hashLast, c.version >= 5 ? tag.hashLast : 0u);
    }
    RingTag got;
    EXPECT_FALSE(ParseRingTag(nullptr, -1, got)) << "no tag at all";
}

// A wrapped ring of 10 buffers whose buffer 13 (at place 3) was about to be written when the
// tag was written: what the tag tells, and whether it is trusted, by what the file holds.
TEST(RingTagTest, APositionIsTrustedOnlyWhereTheFileBearsItOut)
{
    std::string file;
    for (std::uint32_t b = 0; b < 10; ++b)
        file += CounterFrames((b < 3 ? b + 10 : b) * (kBuf / 4), kBuf / 4);  // buffers 10, 11, 12, 3 .. 9
    const std::string next = CounterFrames(13 * (kBuf / 4), kBuf / 4);
    auto tagFor = [&](int version, DWORD pos) {
        RingTag t;
        t.version = version;
        t.pos = pos;
        t.size = 10 * kBuf;
        t.end = 10 * kBuf;
        t.cbNext = kBuf;
        t.hashNext = RingBufferHash(version, next.data(), kBuf);
        t.cbLast = kBuf;
        t.hashLast = RingBufferHash(version, file.data() + 2 * kBuf, kBuf);  // buffer 12
        return t;
    };
    const std::string written = file.substr(0, 3 * kBuf) + next + file.substr(4 * kBuf);
    const std::string torn = file.substr(0, 3 * kBuf) + next.substr(0, kBuf / 2) + file.substr(3 * kBuf + kBuf / 2);

    const struct {
        const char* name;
        int version;
        DWORD pos;
        const std::string& image;
        std::uint64_t length;
        bool trusted;
        DWORD pos2, skip;  // the layout found
    } cases[] = {
        {"written whole", 5, 3 * kBuf, written, written.size(), true, 4 * kBuf, 0},
        {"never begun", 5, 3 * kBuf, file, file.size(), true, 3 * kBuf, kBuf},
        {"torn", 5, 3 * kBuf, torn, torn.size(), true, 3 * kBuf, kBuf},
        {"moved back 2 buffers", 5, kBuf, file, file.size(), false, 0, 0},
        {"moved on 2 buffers", 5, 5 * kBuf, file, file.size(), false, 0, 0},
        {"not on a frame", 5, 3 * kBuf + 2, file, file.size(), false, 0, 0},
        {"past the file's end", 5, 3 * kBuf, file, 9 * kBuf, false, 0, 0},
        {"a file longer than the ring", 5, 3 * kBuf, file, 12 * kBuf, false, 0, 0},
        // The versions before keep no hash of the buffer before: their position stands.
        {"before, moved back", 4, kBuf, file, file.size(), true, kBuf, kBuf},
        {"byte-wise, written whole", 3, 3 * kBuf, written, written.size(), true, 4 * kBuf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.image);
        RingLayout layout;
        ASSERT_EQ(LayoutFromTag(tagFor(c.version, c.pos), c.length, image, layout) != FALSE, c.trusted);
        if (!c.trusted)
            continue;
        EXPECT_EQ(layout.pos, c.pos2);
        EXPECT_EQ(layout.end, 10 * kBuf);
        EXPECT_EQ(layout.skip, c.skip);
    }

    // A fresh ring, nothing written yet: nothing to bear out, nothing to doubt.
    RingTag fresh;
    fresh.size = 10 * kBuf;
    Image empty{std::string()};
    RingLayout layout;
    EXPECT_TRUE(LayoutFromTag(fresh, 0, empty, layout));
    fresh.pos = fresh.end = 2 * kBuf;
    Image two{file.substr(0, 2 * kBuf)};
    EXPECT_FALSE(LayoutFromTag(fresh, 2 * kBuf, two, layout)) << "a position with no buffer before it";
}

// Rings of sizes that are not multiples of the buffer, fed in pieces of any whole-frame size up
// to a buffer, over up to three laps: the sound always holds the newest bytes written, in
// order, at least the size's worth; the tag written as it went gives the same sound back to a
// leftover's reader, and a kill that tore the last piece leaves it out and keeps the rest in order.
TEST_F(RingFileTest, SweepOfSizesAndPiecesKeepsTheNewestSoundInOrder)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* env = std::getenv("CORV_SWEEP_SEED"))
        seed = std::strtoull(env, nullptr, 10);
    std::cout << "ring file sweep seed: " << seed << " (CORV_SWEEP_SEED=" << seed << " repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    auto uniform = [&](std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
    };

    for (int round = 0; round < 200; ++round) {
        DWORD size = static_cast<DWORD>(uniform(0, 40 * kBuf));
        if (uniform(0, 1) == 0)
            size = static_cast<DWORD>(uniform(1, 40)) * kBuf + static_cast<DWORD>(uniform(0, 2)) - 1;
        const std::uint64_t total = uniform(0, 3 * std::uint64_t{size} + 5 * kBuf) & ~std::uint64_t{3};
        const std::string bytes = CounterFrames(static_cast<std::uint32_t>(uniform(0, 0xFFFFFFFFu)), total / 4);
        SCOPED_TRACE("round " + std::to_string(round) + ": size " + std::to_string(size) + ", " +
                     std::to_string(total) + " bytes");

        CRingFile ring;
        ASSERT_TRUE(Begin(ring, "sweep.tmp", size));
        DWORD lastPiece = 0;
        for (std::uint64_t at = 0; at < total;) {
            const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(total - at, uniform(1, kBuf / 4) * 4));
            bool shrunk = false;
            ring.Write(bytes.data() + at, piece, shrunk);
            ASSERT_FALSE(shrunk);
            at += piece;
            lastPiece = piece;
        }
        const std::uint64_t kept = ring.SoundBytes();
        ASSERT_GE(kept, std::min<std::uint64_t>(total, size));
        ASSERT_LE(kept, std::uint64_t{size} + kBuf);
        const std::string sound = SoundOf(ring);
        ASSERT_EQ(sound, bytes.substr(total - kept));

        // Left behind as it is: read back by its tag.
        const RingLayout layout = ring.Layout();
        ring.Close();
        if (total == 0) {
            CRingFile::Found found;
            EXPECT_FALSE(CRingFile::Find("sweep.tmp", found)) << "an empty ring is no leftover";
            std::remove("sweep.tmp");
            continue;
        }
        {
            CRingFile::Found found;
            ASSERT_TRUE(CRingFile::Find("sweep.tmp", found));
            ASSERT_TRUE(found.bOrdered);
            CRingFile left;
            CString error;
            ASSERT_TRUE(left.OpenLeftover("sweep.tmp", error)) << error.str();
            ASSERT_EQ(SoundOf(left), sound);
        }

        // Killed while the last piece was being written: half of it reached the file.
        const DWORD tornAt = layout.pos - lastPiece;
        std::string image = ReadFile("sweep.tmp");
        const std::string place = image.substr(tornAt, lastPiece);
        std::string old = place;
        // What the place held before: the sound one lap older, or nothing past the old end.
        for (std::size_t i = lastPiece / 2; i < old.size(); ++i)
            old[i] = static_cast<char>(~old[i]);
        image.replace(tornAt + lastPiece / 2, lastPiece - lastPiece / 2, old.substr(lastPiece / 2));
        WriteFile("sweep.tmp", image);
        {
            CRingFile::Found found;
            ASSERT_TRUE(CRingFile::Find("sweep.tmp", found));
            CRingFile left;
            CString error;
            ASSERT_TRUE(left.OpenLeftover("sweep.tmp", error));
            // Where the ring is at least two buffers, the piece before is never overwritten by
            // the torn one, so the position is borne out.
            if (size >= 2 * kBuf) {
                ASSERT_TRUE(found.bOrdered);
            }
            if (found.bOrdered) {
                // The torn place is left out; what is kept ends with the piece before it.
                const std::string recovered = SoundOf(left);
                ASSERT_LE(recovered.size(), kept);
                ASSERT_EQ(recovered, bytes.substr(total - lastPiece - recovered.size(), recovered.size()));
            }
        }
        std::remove("sweep.tmp");
    }
}

}  // namespace
