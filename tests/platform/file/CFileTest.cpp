#include "platform/file/CFile.h"
#include "platform/file/FileFaults.h"

#include "tests/platform/file/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How the recorder opens its ring file.
constexpr UINT kRingFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;
static_assert(kRingFlags == 0x9002);

class CFileTest : public TempDirTest {};

TEST_F(CFileTest, CreateTruncatesUnlessNoTruncateAndReadsBack)
{
    struct Case {
        const char* name;
        UINT flags;
        const char* after;
    } cases[] = {
        {"create truncates", kRingFlags, ""},
        {"no truncate keeps", kRingFlags | CFile::modeNoTruncate, "old content"},
        {"plain read-write keeps", CFile::modeReadWrite, "old content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("ring.tmp");
        WriteFile(path, "old content");
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), c.flags));
        EXPECT_EQ(f.GetLength(), std::strlen(c.after));
        EXPECT_EQ(ReadFile(path), c.after);
        f.Close();
    }

    // Read loops to the count or the end, then gives 0.
    CFile f;
    ASSERT_TRUE(f.Open(Path("new.tmp").c_str(), kRingFlags));
    f.Write("0123456789", 10);
    EXPECT_EQ(f.Seek(2, CFile::begin), 2u);
    char buf[16384];
    EXPECT_EQ(f.Read(buf, sizeof buf), 8u);
    EXPECT_EQ(std::string(buf, 8), "23456789");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(f.Seek(-3, CFile::end), 7u);
    EXPECT_EQ(f.GetPosition(), 7u);
}

TEST_F(CFileTest, SecondExclusiveOpenFailsAndLeavesTheHoldersBytes)
{
    const std::string path = Path("Corvantis.tmp");
    CFile holder;
    ASSERT_TRUE(holder.Open(path.c_str(), kRingFlags));
    holder.Write("held bytes", 10);

    for (UINT share : {UINT(CFile::shareCompat), UINT(CFile::shareExclusive), UINT(CFile::shareDenyWrite)}) {
        CFile second;
        CFileException e;
        EXPECT_FALSE(second.Open(path.c_str(), kRingFlags | share, &e));
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
        EXPECT_EQ(e.m_lOsError, EWOULDBLOCK);
        EXPECT_EQ(e.m_strFileName, path.c_str());
    }
    EXPECT_EQ(ReadFile(path), "held bytes");

    // A reader that shares takes no lock.
    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    reader.Close();

    holder.Write("!", 1);
    holder.Close();
    EXPECT_EQ(ReadFile(path), "held bytes!");

    CFile next;
    EXPECT_TRUE(next.Open(path.c_str(), kRingFlags));
    EXPECT_EQ(next.GetLength(), 0u);
}

TEST_F(CFileTest, ExclusiveOpenHoldsAgainstAnotherProcess)
{
    const std::string path = Path("Corvantis.tmp");
    {
        CFile holder;
        ASSERT_TRUE(holder.Open(path.c_str(), kRingFlags));
        holder.Write("held", 4);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CFile other;
            CFileException e;
            const BOOL opened = other.Open(path.c_str(), kRingFlags, &e);
            ::_exit(!opened && e.m_cause == CFileException::sharingViolation ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process opened a held file";
        EXPECT_EQ(ReadFile(path), "held");
    }
    // The destructor let go of the lock.
    CFile again;
    EXPECT_TRUE(again.Open(path.c_str(), kRingFlags));
}

TEST_F(CFileTest, NeverOpensThroughASymbolicLink)
{
    const std::string target = Path("target.wav");
    WriteFile(target, "precious");
    ASSERT_EQ(::symlink(target.c_str(), Path("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);

    for (const char* name : {"to-file", "dangling"}) {
        SCOPED_TRACE(name);
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(Path(name).c_str(), kRingFlags, &e));
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
        EXPECT_EQ(e.m_lOsError, ELOOP);
    }
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

TEST_F(CFileTest, RefusesAnythingButARegularFile)
{
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    std::filesystem::create_directory(Path("dir"));
    for (const std::string& path : {Path("fifo"), Path("dir"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(path.c_str(), kRingFlags, &e));  // returns at once, even for a FIFO
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    struct stat st {};
    ASSERT_EQ(::stat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(CFileTest, OpenFailuresAreReportedByResult)
{
    CFile f;
    CFileException e;
    const std::string missing = Path("no/such/folder/Corvantis.tmp");
    EXPECT_FALSE(f.Open(missing.c_str(), kRingFlags, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_strFileName, missing.c_str());
    EXPECT_FALSE(std::filesystem::exists(Path("no")));

    EXPECT_FALSE(f.Open(Path("absent").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(f.Open(Path("absent").c_str(), CFile::modeRead));  // without an exception object

    // An object that holds a file keeps it.
    ASSERT_TRUE(f.Open(Path("a").c_str(), kRingFlags));
    EXPECT_FALSE(f.Open(Path("b").c_str(), kRingFlags, &e));
    EXPECT_EQ(f.GetFilePath(), Path("a").c_str());
    EXPECT_FALSE(std::filesystem::exists(Path("b")));
}

TEST_F(CFileTest, PathIsAbsoluteSoRemoveWorksAfterChdir)
{
    char* old = ::getcwd(nullptr, 0);
    ASSERT_NE(old, nullptr);
    const std::string dir = std::filesystem::canonical(m_dir).string();
    std::filesystem::create_directory(Path("elsewhere"));

    ASSERT_EQ(::chdir(dir.c_str()), 0);
    CFile f;
    const BOOL opened = f.Open("Corvantis.tmp", kRingFlags);
    ASSERT_EQ(::chdir((dir + "/elsewhere").c_str()), 0);
    EXPECT_TRUE(opened);
    const CString path = f.GetFilePath();
    EXPECT_EQ(path, (dir + "/Corvantis.tmp").c_str());
    f.Close();
    EXPECT_TRUE(f.GetFilePath().IsEmpty());
    CFile::Remove(path);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Corvantis.tmp"));

    ASSERT_EQ(::chdir(old), 0);
    std::free(old);

    try {
        CFile::Remove(path);
        ADD_FAILURE() << "removing a missing file did not throw";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName, path);
    }
}

TEST_F(CFileTest, ShortWriteThrowsWithTheCause)
{
    struct Case {
        int err;
        int cause;
    } cases[] = {
        {ENOSPC, CFileException::diskFull},
        {EFBIG, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},
        {EIO, CFileException::hardIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const std::string path = Path("Corvantis.tmp");
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), kRingFlags));
        f.Write("head", 4);
        SetWriteFailureAfter(1000, c.err);
        static char block[16384];
        try {
            f.Write(block, sizeof block);
            ADD_FAILURE() << "a short write did not throw";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_lOsError, c.err);
            EXPECT_EQ(e.m_strFileName, path.c_str());
        }
        ClearFileFaults();
        // The failed write is undone: no torn piece, and the next write goes where it would have.
        EXPECT_EQ(f.GetLength(), 4u);
        EXPECT_EQ(f.GetPosition(), 4u);
    }
}

TEST_F(CFileTest, AFailedOverwriteInPlaceKeepsTheLengthAndThePosition)
{
    const std::string path = Path("Corvantis.tmp");
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), kRingFlags));
    static char block[16384];
    f.Write(block, sizeof block);
    f.Write(block, sizeof block);
    f.Seek(0, CFile::begin);
    SetWriteFailureAfter(1000, ENOSPC);
    EXPECT_THROW(f.Write(block, sizeof block), CFileException);
    ClearFileFaults();
    EXPECT_EQ(f.GetLength(), 2u * sizeof block);
    EXPECT_EQ(f.GetPosition(), 0u);
}

TEST_F(CFileTest, ClosedFile)
{
    CFile f;
    f.Flush();
    f.Close();
    char c;
    auto expectInvalid = [](auto op) {
        try {
            op();
            ADD_FAILURE() << "no exception on a closed file";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        }
    };
    expectInvalid([&] { f.Read(&c, 1); });
    expectInvalid([&] { f.Seek(0, CFile::begin); });
    expectInvalid([&] { f.Write(&c, 1); });

    ASSERT_TRUE(f.Open(Path("x").c_str(), kRingFlags));
    f.Close();
    f.Close();
    f.Flush();
    expectInvalid([&] { f.Read(&c, 1); });
}

TEST_F(CFileTest, SeekErrorsThrowBadSeek)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("x").c_str(), kRingFlags));
    for (auto [off, from] : {std::pair<LONGLONG, UINT>{-1, CFile::begin}, {0, 7u}}) {
        try {
            f.Seek(off, from);
            ADD_FAILURE() << "bad seek accepted";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::badSeek);
        }
    }
}

TEST(CFileExceptionTest, MessageNamesTheFileAndTheCause)
{
    CFileException full(CFileException::diskFull, ENOSPC, "/x/Corvantis.tmp");
    EXPECT_STREQ(full.GetErrorMessage(), "ファイル \"/x/Corvantis.tmp\" に書き込めません: ディスクがいっぱいです。");
    EXPECT_STREQ(full.what(), full.GetErrorMessage());

    std::set<std::string> seen;
    for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
        const CString msg = CFileException(cause, 0, "/x/f.tmp").GetErrorMessage();
        EXPECT_NE(msg.Find("\"/x/f.tmp\""), -1) << msg.GetString();
        EXPECT_TRUE(seen.insert(msg.str()).second) << "same text for two causes: " << msg.GetString();
    }
    EXPECT_STREQ(CFileException(CFileException::fileNotFound, ENOENT).GetErrorMessage(), "ファイルが見つかりません。");
}

TEST(CFileExceptionTest, ErrnoToCause)
{
    const std::pair<int, int> table[] = {
        {ENOENT, CFileException::fileNotFound},    {ENOTDIR, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles}, {EACCES, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},     {EBADF, CFileException::invalidFile},
        {EIO, CFileException::hardIO},             {EWOULDBLOCK, CFileException::sharingViolation},
        {ENOSPC, CFileException::diskFull},        {EFBIG, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},        {EPROTO, CFileException::genericException},
    };
    for (auto [err, cause] : table)
        EXPECT_EQ(CFileException::OsErrorToCause(err), cause) << std::strerror(err);
}

}  // namespace
