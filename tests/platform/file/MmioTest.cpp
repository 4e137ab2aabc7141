/*
 * Checks the mmio functions by writing WAVE files through them and comparing the bytes on disk,
 * the chunk records and the error codes with values worked out by hand. WaveWriter opens a file,
 * leaves its data chunk open for the test to append to, and completes both chunk sizes when
 * closed. Samples supplies the content and Append feeds it in pieces of one block. Other tests use
 * CFile to hold a file open or to compare open failures. The fault hook is process-wide state from
 * the tests' view: it is set before the writes it should hit and cleared before the next case.
 */
#include "platform/file/FileFaults.h"
#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"

#include "tests/platform/file/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::LE32;
using testsupport::SameBytes;
using testsupport::WaveHeader;

// 16384 is 2 to the 14th, which the shift in Samples relies on to number the blocks.
constexpr std::size_t kBlock = 16384;

// Writes a WAVE file the way the recorder does: RIFF "WAVE", a 16-byte fmt chunk, then a data
// chunk that reuses the fmt chunk's record.
struct WaveWriter {
    HMMIO h = nullptr;
    // Both records must live from Open to Close, because mmioAscend finds there where each chunk
    // began and which size was first written for it.
    MMCKINFO riff{};
    MMCKINFO data{};

    bool Open(const std::string& path)
    {
        // mmioOpen takes a writable char pointer, so it gets a copy of the const path.
        std::string p = path;
        h = mmioOpen(p.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
        if (!h)
            return false;
        riff = {};
        data = {};
        riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
        data.ckid = mmioFOURCC('f', 'm', 't', ' ');
        // Sixteen bytes follow, so this size is already right when the fmt chunk is ascended. The
        // record keeps it, and the data chunk therefore starts out with a provisional size of 16.
        data.cksize = 16;
        const unsigned char fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
        bool ok = mmioCreateChunk(h, &riff, MMIO_CREATERIFF) == MMSYSERR_NOERROR &&
                  mmioCreateChunk(h, &data, 0) == MMSYSERR_NOERROR &&
                  mmioWrite(h, reinterpret_cast<const char*>(fmt), 16) == 16;
        if (ok) {
            // The fmt chunk has to be ascended before its record is reused; otherwise its start
            // would be lost.
            mmioAscend(h, &data, 0);
            data.ckid = mmioFOURCC('d', 'a', 't', 'a');
            ok = mmioCreateChunk(h, &data, 0) == MMSYSERR_NOERROR;
        }
        // A file that opened but took no full header is closed here, so a failed Open leaves h
        // null and the caller has nothing to close.
        if (!ok) {
            mmioClose(h, 0);
            h = nullptr;
        }
        return ok;
    }
    void Close()
    {
        // The inner chunk goes first: ascending data may add a pad byte, and the RIFF size has to
        // count it.
        mmioAscend(h, &data, 0);
        mmioAscend(h, &riff, 0);
        mmioClose(h, 0);
        h = nullptr;
    }
};

// Bytes whose pattern does not repeat with the block size, so a lost or swapped block shows.
std::string Samples(std::size_t n)
{
    std::string s(n, '\0');
    // The first term alone repeats every 256 bytes and would make all blocks equal, as 16384 is a
    // multiple of 256. The block number breaks that: byte 0 is 1, while byte 16384 is 0 + 7 + 1 =
    // 8.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + (i >> 14) * 7 + 1) & 0xFF);
    return s;
}

// Gives the number of bytes taken, or the negative result of the first write that failed. The last
// piece may be shorter than a block, and empty input gives 0 without a write.
LONG Append(HMMIO h, const std::string& bytes)
{
    LONG total = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, bytes.size() - at);
        const LONG r = mmioWrite(h, bytes.data() + at, static_cast<LONG>(n));
        if (r < 0)
            return r;
        total += r;
    }
    return total;
}

class MmioTest : public TempDirTest {};

TEST_F(MmioTest, WaveFileBytesWhileOpenAndAfterClose)
{
    // The RIFF size is 36 + n plus any pad byte, and the file is 8 bytes longer. For n = 3 that is
    // 36 + 3 + 1 = 40, and 48 bytes on disk.
    struct Case {
        std::size_t n;
        std::uint32_t riffSize;
        std::size_t fileSize;
    } cases[] = {
        {0, 36, 44},
        {3, 40, 48},  // odd: a zero pad byte that the RIFF size counts and the data size does not
        {16, 52, 60},  // the provisional data size already equals the final one
        {10584064, 10584100, 10584108},  // a full 60-second ring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string path = Path("out.wav");
        const std::string samples = Samples(c.n);
        WaveWriter w;
        ASSERT_TRUE(w.Open(path));
        EXPECT_EQ(Append(w.h, samples), static_cast<LONG>(c.n));

        // Read while the handle is still open, so appended data must reach the file without
        // waiting for mmioClose. The header still has RIFF size 0 and the 16 left over from the
        // fmt chunk.
        EXPECT_TRUE(SameBytes(ReadFile(path), WaveHeader(0, 16) + samples)) << "open file: provisional sizes, data as appended";

        w.Close();
        std::string expected = WaveHeader(c.riffSize, static_cast<std::uint32_t>(c.n)) + samples;
        if (c.n % 2)
            expected += '\0';
        ASSERT_EQ(expected.size(), c.fileSize);
        EXPECT_TRUE(SameBytes(ReadFile(path), expected));
    }
}

TEST_F(MmioTest, CreateReplacesAnExistingFile)
{
    const std::string path = Path("take.wav");
    // Longer than the 48 bytes written next, so any old content that survived would show at the
    // end.
    WriteFile(path, std::string(500, 'x'));
    WaveWriter w;
    ASSERT_TRUE(w.Open(path));
    EXPECT_EQ(mmioWrite(w.h, "abcd", 4), 4);
    EXPECT_EQ(mmioWrite(w.h, "", 0), 0);
    w.Close();
    EXPECT_EQ(ReadFile(path), WaveHeader(40, 4) + "abcd");

    // Read back through the same functions.
    std::string p = path;
    HMMIO r = mmioOpen(p.data(), nullptr, MMIO_READ);
    ASSERT_NE(r, nullptr);
    char buf[8] = {};
    // The header takes 44 bytes, so this is the first byte of the data.
    EXPECT_EQ(mmioSeek(r, 44, SEEK_SET), 44);
    // Asking for 8 with 4 left gives a short count, not an error; the next read gives 0 for the
    // end.
    EXPECT_EQ(mmioRead(r, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(mmioRead(r, buf, sizeof buf), 0);
    EXPECT_EQ(mmioClose(r, 0), MMSYSERR_NOERROR);
}

TEST_F(MmioTest, CreateRefusesAFileThatARecordingHoldsAndLeavesItWhole)
{
    const std::string path = Path("Corvantis.tmp");
    CFile ring;
    ASSERT_TRUE(ring.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
    ring.Write("recording", 9);
    std::string p = path;
    // A null handle cannot say why the open failed; the reason comes back in wErrorRet.
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(p.data(), &info, MMIO_CREATE | MMIO_WRITE), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_SHARINGVIOLATION);
    // Still the 9 bytes of "recording": the refusal has to come before any truncation.
    EXPECT_EQ(std::filesystem::file_size(path), 9u);
}

TEST_F(MmioTest, PathInAMissingFolderCreatesNothing)
{
    std::string p = Path("gone/out.wav");
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(p.data(), &info, MMIO_CREATE | MMIO_WRITE), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

// mmioOpen and CFile::Open read an errno through the same table; they differ only where
// mmioOpen follows a link that CFile refuses.
TEST_F(MmioTest, OpenFailuresAgreeWithCFile)
{
    WriteFile(Path("plain"), "x");
    std::filesystem::create_directory(Path("dir"));
#ifndef _WIN32
    // The link points at itself, so following it can never reach a file. mmioOpen fails in trying,
    // while CFile refuses the link as such, hence the two different causes below.
    std::filesystem::create_symlink("loop", Path("loop"));  // Wine cannot make links
#endif
    struct Case {
        std::string path;
        MMRESULT mmioError;
        int cause;
    } cases[] = {
        {Path("gone/out.wav"), MMIOERR_FILENOTFOUND, CFileException::fileNotFound},
#ifdef _WIN32
        // Windows names a file in the folder part of a path as it names a missing folder.
        {Path("plain/out.wav"), MMIOERR_FILENOTFOUND, CFileException::fileNotFound},
#else
        {Path("plain/out.wav"), MMIOERR_PATHNOTFOUND, CFileException::badPath},
#endif
#ifdef _WIN32
        // (A name too long for the file system reads as missing under Wine.)
        {Path("what?.wav"), MMIOERR_PATHNOTFOUND, CFileException::badPath},
#else
        {Path(std::string(300, 'n')), MMIOERR_PATHNOTFOUND, CFileException::badPath},
#endif
        {Path("dir"), MMIOERR_ACCESSDENIED, CFileException::accessDenied},
#ifndef _WIN32
        {Path("loop"), MMIOERR_CANNOTOPEN, CFileException::accessDenied},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string p = c.path;
        MMIOINFO info{};
        EXPECT_EQ(mmioOpen(p.data(), &info, MMIO_CREATE | MMIO_WRITE), nullptr);
        EXPECT_EQ(info.wErrorRet, c.mmioError);
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(c.path.c_str(), CFile::modeCreate | CFile::modeWrite, &e));
        EXPECT_EQ(e.m_cause, c.cause);
    }
    // "plain" was used as a folder in one of the paths, and that must not have touched its
    // content.
    EXPECT_EQ(ReadFile(Path("plain")), "x");
}

TEST_F(MmioTest, FailedWritesLeaveSizesThatMatchTheFile)
{
    // A write cut short returns what got in, and only the next one returns -1. With a budget of 44
    // + 16384 + 6, the three appends give 16384, 6 and -1.
    struct Case {
        const char* name;
        std::uint64_t budget;  // bytes that reach the file, header included
        std::vector<LONG> results;  // of appending three blocks
        std::size_t dataBytes;
    } cases[] = {
        {"fails inside the first block", 44 + 100, {100, -1, -1}, 100},
        {"odd count: the pad byte fails too", 44 + 101, {101, -1, -1}, 101},
        {"fails inside the second block", 44 + kBlock + 6, {LONG(kBlock), 6, -1}, kBlock + 6},
        {"fails exactly at a block's end", 44 + kBlock, {LONG(kBlock), -1, -1}, kBlock},
    };
    const std::string samples = Samples(3 * kBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("full.wav");
        // Set before Open because the budget also covers the 44 header bytes.
        SetWriteFailureAfter(c.budget, ENOSPC);
        WaveWriter w;
        ASSERT_TRUE(w.Open(path));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mmioWrite(w.h, samples.data() + i * kBlock, kBlock), c.results[i]) << "block " << i;
        // The fault stays in force during Close, so the sizes must come out right even on a full
        // disk.
        w.Close();
        ClearFileFaults();

        const std::string file = ReadFile(path);
        // Stops here on a wrong length, since substr(44) throws on a file shorter than the header.
        // In the 101-byte case no pad byte gets in: the file has 145 bytes and its RIFF size is
        // 137.
        ASSERT_EQ(file.size(), 44 + c.dataBytes);
        EXPECT_EQ(file.substr(0, 44), WaveHeader(static_cast<std::uint32_t>(file.size() - 8),
                                             static_cast<std::uint32_t>(c.dataBytes)));
        EXPECT_TRUE(SameBytes(file.substr(44), samples.substr(0, c.dataBytes)));
    }
}

TEST_F(MmioTest, HeaderWriteFailureIsReported)
{
    std::string p = Path("h.wav");
    // The RIFF header is 12 bytes (id, size, form type), so a budget of 10 fails inside it.
    // Opening succeeds regardless, and so must closing afterwards.
    SetWriteFailureAfter(10, ENOSPC);
    HMMIO h = mmioOpen(p.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    EXPECT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMIOERR_CANNOTWRITE);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST_F(MmioTest, ChunkRecordAndPosition)
{
    std::string p = Path("c.wav");
    HMMIO h = mmioOpen(p.data(), nullptr, MMIO_CREATE | MMIO_READWRITE);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, mmioFOURCC('R', 'I', 'F', 'F'));
    // The RIFF data begins at its form type, at 8. The next chunk's header fills 12 to 19, so that
    // chunk's data begins at 20.
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(riff.dwFlags, MMIO_DIRTY);
    MMCKINFO ck{};
    ck.ckid = mmioFOURCC('a', 'b', 'c', 'd');
    ASSERT_EQ(mmioCreateChunk(h, &ck, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(ck.dwDataOffset, 20u);
    ASSERT_EQ(mmioWrite(h, "xyz", 3), 3);
    ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
    // The record said 0 when the chunk was created; ascending puts in the real count, without the
    // pad byte.
    EXPECT_EQ(ck.cksize, 3u);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 24) << "behind the data and its pad byte";
    ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
    // The file ends at 24 and the RIFF data began at 8, so 16 includes the pad byte.
    EXPECT_EQ(riff.cksize, 16u);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    const std::string file = ReadFile(p);
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(LE32(file, 4), 16u);
    EXPECT_EQ(LE32(file, 16), 3u);
    EXPECT_EQ(file[23], '\0');
}

TEST_F(MmioTest, StaleAndForgedHandlesAreRejected)
{
    std::string a = Path("a.wav"), b = Path("b.wav");
    HMMIO stale = mmioOpen(a.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(stale, nullptr);
    ASSERT_EQ(mmioClose(stale, 0), MMSYSERR_NOERROR);
    HMMIO live = mmioOpen(b.data(), nullptr, MMIO_CREATE | MMIO_WRITE);  // may reuse the slot
    ASSERT_NE(live, nullptr);

    const HMMIO forged = reinterpret_cast<HMMIO>(std::uintptr_t{0xdeadbeef});
    // Null, already closed and made up: each must be turned away without touching the live file.
    // Functions that return a count or position answer -1, the others MMIOERR_INVALIDFILE.
    for (HMMIO h : {HMMIO{}, stale, forged}) {
        MMCKINFO ck{};
        char c = 0;
        EXPECT_EQ(mmioWrite(h, "x", 1), -1);
        EXPECT_EQ(mmioRead(h, &c, 1), -1);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
        EXPECT_EQ(mmioCreateChunk(h, &ck, 0), MMIOERR_INVALIDFILE);
        EXPECT_EQ(mmioAscend(h, &ck, 0), MMIOERR_INVALIDFILE);
        EXPECT_EQ(mmioClose(h, 0), MMIOERR_INVALIDFILE);
    }
    // Succeeds only if closing the stale handle in the loop did not close this one.
    EXPECT_EQ(mmioClose(live, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(ReadFile(b), "") << "a stale handle wrote into the file that reused its slot";
}

}  // namespace
