/*
 * Exercises CFile on real files in a temporary folder, and checks the causes and message texts of
 * CFileException without any file. The tests act through a CFile, then judge the outcome from
 * outside it, by reading the path back or asking std::filesystem what exists. Errors reach the
 * caller in two ways: Open returns FALSE and fills an optional CFileException, while Read, Write,
 * Seek and Remove throw one. Disk errors come from a fault hook that is armed just before the call
 * under test and cleared with ClearFileFaults before the file is used again. What differs between
 * Windows and POSIX sits in the constants at the top and in #ifdef branches; the last test is
 * built for POSIX only.
 */
#include "platform/file/CFile.h"
#include "platform/file/FileFaults.h"

#include "tests/platform/file/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The system's error codes that the file layer reports (errno values on Linux).
#ifdef _WIN32
constexpr LONG kHeldByAnother = ERROR_SHARING_VIOLATION;
constexpr LONG kLinkRefused = 681;  // ERROR_STOPPED_ON_SYMLINK
// What a write that the fault hook fails with errno err reports.
LONG FaultError(int err)
{
    // Translates the errno given to the hook into the Windows code expected in m_lOsError; ENOSPC,
    // for instance, is expected as ERROR_DISK_FULL. An errno without a case of its own becomes
    // ERROR_GEN_FAILURE.
    switch (err) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_GEN_FAILURE;
    }
}
#else
constexpr LONG kHeldByAnother = EWOULDBLOCK;
constexpr LONG kLinkRefused = ELOOP;
LONG FaultError(int err) { return err; }
#endif

// How the recorder opens its ring file.
constexpr UINT kRingFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;
// Pins the combined value at compile time, so that redefining a mode constant in a way that
// changes it stops the build instead of quietly changing how the tests open the ring.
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
    // The same path serves all three cases, so the old content is written afresh each time;
    // otherwise the truncating first case would leave nothing for the two that must keep it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("ring.tmp");
        WriteFile(path, "old content");
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), c.flags));
        // Compared with the length of the expected text: 0 after truncation, 11 when "old content"
        // is kept.
        EXPECT_EQ(f.GetLength(), std::strlen(c.after));
        // Reads through the path while f is still open, so this also needs the ring's open to let
        // others read.
        EXPECT_EQ(ReadFile(path), c.after);
        f.Close();
    }

    // Read loops to the count or the end, then gives 0.
    CFile f;
    ASSERT_TRUE(f.Open(Path("new.tmp").c_str(), kRingFlags));
    f.Write("0123456789", 10);
    // The write left the position at 10, the end of the file, so a read without this seek would
    // return nothing.
    EXPECT_EQ(f.Seek(2, CFile::begin), 2u);
    char buf[16384];
    // The buffer is far larger than what is left: from position 2 of 10 bytes only 8 can come, and
    // a short count at the end of the file is no error.
    EXPECT_EQ(f.Read(buf, sizeof buf), 8u);
    EXPECT_EQ(std::string(buf, 8), "23456789");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    // Offsets from the end are negative to go back: 10 - 3 = 7.
    EXPECT_EQ(f.Seek(-3, CFile::end), 7u);
    EXPECT_EQ(f.GetPosition(), 7u);
}

TEST_F(CFileTest, SecondExclusiveOpenFailsAndLeavesTheHoldersBytes)
{
    const std::string path = Path("Corvantis.tmp");
    CFile holder;
    ASSERT_TRUE(holder.Open(path.c_str(), kRingFlags));
    // Written before the other opens are tried. kRingFlags asks for truncation, so an open that
    // emptied the file first and found out about the holder afterwards would lose these bytes,
    // which the ReadFile check below would show.
    holder.Write("held bytes", 10);

    // Three ways to ask for a sharing mode that clashes with the holder. The holder itself named
    // none, so the plain kRingFlags open already has to keep other writers out.
    for (UINT share : {UINT(CFile::shareCompat), UINT(CFile::shareExclusive), UINT(CFile::shareDenyWrite)}) {
        CFile second;
        CFileException e;
        EXPECT_FALSE(second.Open(path.c_str(), kRingFlags | share, &e));
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
        EXPECT_EQ(e.m_lOsError, kHeldByAnother);
        EXPECT_EQ(e.m_strFileName, path.c_str());
    }
    EXPECT_EQ(ReadFile(path), "held bytes");

    // A reader that shares takes no lock.
    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    reader.Close();

    // The holder must still be able to write after a reader has come and gone, and its position is
    // its own: the byte lands at offset 10, behind "held bytes".
    holder.Write("!", 1);
    holder.Close();
    EXPECT_EQ(ReadFile(path), "held bytes!");

    // Once the holder has closed, the same flags succeed and truncate, hence the length of 0.
    CFile next;
    EXPECT_TRUE(next.Open(path.c_str(), kRingFlags));
    EXPECT_EQ(next.GetLength(), 0u);
}

TEST_F(CFileTest, ExclusiveOpenHoldsAgainstAnotherProcess)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows enforces sharing modes alike for every process, which the test above shows; "
                    "this one checks that the POSIX lock is not per process (it uses fork)";
#else
    const std::string path = Path("Corvantis.tmp");
    {
        // Lives in an inner block so that its destructor, not a call to Close, ends the hold
        // before the last open of the test.
        CFile holder;
        ASSERT_TRUE(holder.Open(path.c_str(), kRingFlags));
        holder.Write("held", 4);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports by exit status alone: 0 when its open was refused as a sharing
        // violation, 1 for anything else. It leaves through _exit, so that neither the destructors
        // of the objects copied by fork nor the rest of the test program run in it.
        if (pid == 0) {
            CFile other;
            CFileException e;
            const BOOL opened = other.Open(path.c_str(), kRingFlags, &e);
            ::_exit(!opened && e.m_cause == CFileException::sharingViolation ? 0 : 1);
        }
        int status = 0;
        // Waiting matters beyond the status. The child inherited a copy of the holder's
        // descriptor, and only after it has ended does the reopen below depend on nothing but the
        // holder's destructor.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process opened a held file";
        // Catches a child whose open was refused only after it had truncated the file.
        EXPECT_EQ(ReadFile(path), "held");
    }
    // The destructor let go of the lock.
    CFile again;
    EXPECT_TRUE(again.Open(path.c_str(), kRingFlags));
#endif
}

TEST_F(CFileTest, NeverOpensThroughASymbolicLink)
{
    const std::string target = Path("target.wav");
    WriteFile(target, "precious");
#ifdef _WIN32
    // Making a link needs a privilege (or developer mode) that a test run may lack, and Wine 8
    // reports success without making one.
    auto link = [](const std::string& at, const std::string& to) {
        const std::filesystem::path p(at);
        if (!::CreateSymbolicLinkW(p.c_str(), std::filesystem::path(to).c_str(), 0))
            return false;
        const DWORD attributes = ::GetFileAttributesW(p.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    if (!link(Path("to-file"), target) || !link(Path("dangling"), Path("missing")))
        GTEST_SKIP() << "cannot make a symbolic link here";
#else
    ASSERT_EQ(::symlink(target.c_str(), Path("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
#endif

    // The two links fail differently if they are followed. Through "to-file" the create flag would
    // empty target.wav; through "dangling" it would bring the file "missing" into being. The
    // checks after the loop look for these two effects.
    for (const char* name : {"to-file", "dangling"}) {
        SCOPED_TRACE(name);
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(Path(name).c_str(), kRingFlags, &e));
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
        EXPECT_EQ(e.m_lOsError, kLinkRefused);
    }
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

// Refused, and told by what is there rather than as a refusal of access.
TEST_F(CFileTest, RefusesAnythingButARegularFile)
{
    std::filesystem::create_directory(Path("dir"));
    // Parts of the expected messages: the first says that the path is a folder, the second that it
    // is not an ordinary file. The cause is accessDenied for both, so only the text tells them
    // apart.
    const char* const kFolder = "はフォルダーです";
    const char* const kNotAFile = "ふつうのファイルではありません";
#ifdef _WIN32
    // A pipe that nobody serves and the null device, the counterparts of a FIFO and /dev/null.
    const std::string pipe = "\\\\.\\pipe\\corv-file-test";
    // The server end stays open until the loop is done, since a pipe's name exists only as long as
    // an instance of it does.
    const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::pair<std::string, const char*> cases[] = {
        {pipe, kNotAFile}, {Path("dir"), kFolder}, {std::string("NUL"), kNotAFile}};
#else
    // Opening a FIFO can block until the other end is opened, and nobody opens this one, so an
    // Open that waited would hang the test.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    // A socket, which open itself refuses (ENXIO).
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = Path("sock");
    // Guards the memcpy below, which copies the terminating zero as well: a path strictly shorter
    // than sun_path leaves room for that extra byte. A long temporary folder name fails here
    // instead of overrunning the field.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // bind is what creates the socket's entry in the folder; no listen is needed for the path to
    // exist.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::pair<std::string, const char*> cases[] = {
        {Path("fifo"), kNotAFile}, {Path("dir"), kFolder}, {std::string("/dev/null"), kNotAFile}, {socketPath, kNotAFile}};
#endif
    for (const auto& [path, cause] : cases) {
        SCOPED_TRACE(path);
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(path.c_str(), kRingFlags, &e));  // returns at once, even for a FIFO
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
        const std::string message = e.GetErrorMessage().GetString();
        EXPECT_NE(message.find(cause), std::string::npos) << message;
        // The general text for a refused access must not appear, although m_cause is accessDenied.
        EXPECT_EQ(message.find("アクセスが拒否されました"), std::string::npos) << message;
    }
#ifdef _WIN32
    ::CloseHandle(server);
#else
    ::close(sock);
    struct stat st {};
    // The refused open must also leave the FIFO in place, neither removed nor replaced by a
    // regular file, despite the create flag.
    ASSERT_EQ(::stat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

TEST_F(CFileTest, OpenFailuresAreReportedByResult)
{
    CFile f;
    CFileException e;
    const std::string missing = (m_dir / "no" / "such" / "folder" / "Corvantis.tmp").string();
    EXPECT_FALSE(f.Open(missing.c_str(), kRingFlags, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_strFileName, missing.c_str());
    // The create flag covers the file only: missing parent folders are not made.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));

    EXPECT_FALSE(f.Open(Path("absent").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(f.Open(Path("absent").c_str(), CFile::modeRead));  // without an exception object

    // An object that holds a file keeps it.
    ASSERT_TRUE(f.Open(Path("a").c_str(), kRingFlags));
    // A second Open on a busy object is refused before it touches the disk: the path stays that of
    // "a", and "b" is never created.
    EXPECT_FALSE(f.Open(Path("b").c_str(), kRingFlags, &e));
    EXPECT_EQ(f.GetFilePath(), Path("a").c_str());
    EXPECT_FALSE(std::filesystem::exists(Path("b")));
}

TEST_F(CFileTest, PathIsAbsoluteSoRemoveWorksAfterChdir)
{
    namespace fs = std::filesystem;
    // The current folder belongs to the whole process, so it is saved here and put back below for
    // the tests that follow.
    const fs::path old = fs::current_path();
    // Canonical, so that the string comparison below still holds when the temporary folder is
    // itself reached through a symbolic link.
    const fs::path dir = fs::canonical(m_dir);
    fs::create_directory(Path("elsewhere"));

    fs::current_path(dir);
    CFile f;
    // The result is kept and checked after the folder has changed; an ASSERT at this point would
    // leave the test with the current folder not restored.
    const BOOL opened = f.Open("Corvantis.tmp", kRingFlags);
    fs::current_path(dir / "elsewhere");
    EXPECT_TRUE(opened);
    // Taken before Close, which empties the object's path. The absolute form lets Remove find the
    // file although the current folder is now "elsewhere".
    const CString path = f.GetFilePath();
    EXPECT_EQ(path, (dir / "Corvantis.tmp").string().c_str());
    f.Close();
    EXPECT_TRUE(f.GetFilePath().IsEmpty());
    CFile::Remove(path);
    EXPECT_FALSE(fs::exists(dir / "Corvantis.tmp"));

    fs::current_path(old);

    // The file is already gone, so this Remove has to throw, and the exception carries the path it
    // was given.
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
#ifdef EDQUOT
        {EDQUOT, CFileException::diskFull},
#endif
        {EIO, CFileException::hardIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const std::string path = Path("Corvantis.tmp");
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), kRingFlags));
        f.Write("head", 4);
        // Armed after "head" is safely written, so only the 16384-byte block meets the fault. The
        // file is then expected back at 4 bytes with the position at 4, as if the block had never
        // been tried.
        SetWriteFailureAfter(1000, c.err);
        static char block[16384];
        try {
            f.Write(block, sizeof block);
            ADD_FAILURE() << "a short write did not throw";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_lOsError, FaultError(c.err));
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
    // Back to the start, so the failing write lies wholly over existing bytes. Undoing it by
    // cutting the file at the write's start, which suits a failed append, would here shrink 32768
    // bytes to 0.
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
    // Flush and Close on an object that never held a file must do nothing; an exception here would
    // fail the test.
    f.Flush();
    f.Close();
    char c;
    // Runs one operation and demands a CFileException with cause invalidFile; returning normally
    // counts as a failure.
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
    // Closing twice is allowed, and the object is then as closed as one that was never opened.
    f.Close();
    f.Flush();
    expectInvalid([&] { f.Read(&c, 1); });
}

TEST_F(CFileTest, SeekErrorsThrowBadSeek)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("x").c_str(), kRingFlags));
    // Each pair has one fault: -1 from the beginning lies before the file, and 0 is a harmless
    // offset with an origin, 7, that must be refused.
    for (auto [off, from] : {std::pair<LONGLONG, UINT>{-1, CFile::begin}, {0, 7u}}) {
        try {
            f.Seek(off, from);
            ADD_FAILURE() << "bad seek accepted";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::badSeek);
        }
    }
}

// The ring's position tag: read back whole, replaced whole, and gone with the file, so that a
// new ring of the same name never inherits an old position.
TEST_F(CFileTest, TagIsReplacedWholeAndGoesWithTheFile)
{
    const std::string path = Path("Corvantis.tmp");
    CFile ring;
    ASSERT_TRUE(ring.Open(path.c_str(), kRingFlags));
    ring.Write("sound", 5);
    // Tags depend on the file system, so a FALSE from the first SetTag skips the test. Later calls
    // are asserted, since by then tags are known to work here.
    if (!ring.SetTag("corvantis.ring", "first tag value!", 16))
        GTEST_SKIP() << "this file system keeps no tags";
    char tag[32] = {};
    EXPECT_EQ(CFile::GetTag(path.c_str(), "corvantis.ring", tag, sizeof tag), 16);
    EXPECT_EQ(std::string(tag, 16), "first tag value!");
    // Shorter than the first value on purpose. Overwriting without cutting would read back as
    // "secondtag value!", 16 bytes, instead of "second", 6 bytes.
    ASSERT_TRUE(ring.SetTag("corvantis.ring", "second", 6));
    // Tags are stored without a terminating zero, so the buffer is cleared before each further
    // read for std::string(tag) to stop after the 6 bytes.
    std::memset(tag, 0, sizeof tag);
    EXPECT_EQ(CFile::GetTag(path.c_str(), "corvantis.ring", tag, sizeof tag), 6);
    EXPECT_EQ(std::string(tag), "second");
    ASSERT_TRUE(ring.SetTag("corvantis.ring", "third!", 6));  // same size: replaced in place on Windows
    std::memset(tag, 0, sizeof tag);
    EXPECT_EQ(CFile::GetTag(path.c_str(), "corvantis.ring", tag, sizeof tag), 6);
    EXPECT_EQ(std::string(tag), "third!");
    // A missing tag gives -1, which cannot be mistaken for a byte count; a missing file, further
    // down, gives the same.
    EXPECT_EQ(CFile::GetTag(path.c_str(), "other", tag, sizeof tag), -1);
    EXPECT_EQ(ReadFile(path), "sound");  // the tag is not in the file's bytes

    CFile::Remove(path.c_str());
    ring.CloseDeleted();
    // The same object opens a new file under the old name. The -1 that follows shows that the tag
    // went with the removed file and was not kept by name.
    ASSERT_TRUE(ring.Open(path.c_str(), kRingFlags));
    EXPECT_EQ(CFile::GetTag(path.c_str(), "corvantis.ring", tag, sizeof tag), -1);
    EXPECT_EQ(CFile::GetTag(Path("absent").c_str(), "corvantis.ring", tag, sizeof tag), -1);
}

// After a write-out the ring's name goes while the ring is still open; the next recording,
// started at once by New, opens a fresh ring under that name.
TEST_F(CFileTest, ARemovedOpenRingFreesItsNameForTheNextOne)
{
    const std::string path = Path("Corvantis.tmp");
    CFile ring;
    ASSERT_TRUE(ring.Open(path.c_str(), kRingFlags));
    ring.Write("old lap", 7);
    // The path must be taken while the ring is open, as a closed object has none. The name is
    // removed first, and CloseDeleted then lets go of the nameless file.
    CFile::Remove(ring.GetFilePath());
    ring.CloseDeleted();
    EXPECT_FALSE(ring.IsOpen());

    CFile next;
    // modeNoTruncate makes the length check mean something: had the old ring still been behind
    // this name, its 7 bytes would show, whereas a fresh file has 0.
    ASSERT_TRUE(next.Open(path.c_str(), kRingFlags | CFile::modeNoTruncate));
    EXPECT_EQ(next.GetLength(), 0u);
}

TEST_F(CFileTest, ReserveKeepsTheLengthAndReportsRefusals)
{
    CFile ring;
    ASSERT_TRUE(ring.Open(Path("Corvantis.tmp").c_str(), kRingFlags));
    ring.Write("abc", 3);
    ring.Reserve(1 << 20);  // TRUE, or FALSE on a file system that cannot reserve
    // Reserving a megabyte must not show as length or move the position; the next write still
    // belongs at offset 3.
    EXPECT_EQ(ring.GetLength(), 3u);
    EXPECT_EQ(ring.GetPosition(), 3u);

    // Two kinds of refusal: a file system that cannot reserve gives FALSE, and recording may go
    // on, while a full disk throws diskFull.
    SetReserveFailure(EOPNOTSUPP);
    EXPECT_FALSE(ring.Reserve(1 << 20));
    SetReserveFailure(ENOSPC);
    try {
        ring.Reserve(1 << 20);
        ADD_FAILURE() << "a full disk was not reported";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
    }
    ClearFileFaults();
    EXPECT_EQ(ring.GetLength(), 3u);
}

TEST_F(CFileTest, StatusSameFileFinalPathAndFreeSpace)
{
    namespace fs = std::filesystem;
    WriteFile(Path("take.wav"), "12345");
    fs::create_directory(Path("dir"));
    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus(Path("take.wav").c_str(), st));
    EXPECT_EQ(st.m_size, 5u);
    EXPECT_EQ(st.m_attribute, CFile::normal);
    EXPECT_GT(st.m_mtime, 1600000000);  // seconds since 1970, not since 1601
    ASSERT_TRUE(CFile::GetStatus(Path("dir").c_str(), st));
    // Tested as a bit, unlike the plain file above, whose attribute must equal normal exactly.
    EXPECT_TRUE(st.m_attribute & CFile::directory);
    EXPECT_FALSE(CFile::GetStatus(Path("absent").c_str(), st));
#ifdef _WIN32
    const char* const nullDevice = "NUL";
#else
    const char* const nullDevice = "/dev/null";
#endif
    ASSERT_TRUE(CFile::GetStatus(nullDevice, st));
    EXPECT_TRUE(st.m_attribute & CFile::device) << "a device is no file to write a recording into";

    CFile f;
    ASSERT_TRUE(f.Open(Path("take.wav").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_TRUE(f.IsSameFile(Path("take.wav").c_str()));
    EXPECT_FALSE(f.IsSameFile(Path("dir").c_str()));
    // A path with nothing behind it counts as a different file and does not throw.
    EXPECT_FALSE(f.IsSameFile(Path("absent").c_str()));
    {
        testsupport::WorkingFolder cwd("file-final");
        WriteFile("here.wav", "x");
        const CString final = CFile::GetFinalPath("here.wav");
        EXPECT_TRUE(fs::path(final.str()).is_absolute()) << final.str();
        // Both sides are made canonical, so the check asks whether the path leads to the same
        // file, not whether it is spelled the same.
        EXPECT_EQ(fs::canonical(fs::path(final.str())), fs::canonical("here.wav"));
        EXPECT_EQ(CFile::GetFinalPath("missing.wav"), "missing.wav");  // as given when nothing is there
    }

    ULONGLONG freeBytes = 0;
    // Either a file or a folder may be given to name the volume; the folder follows below.
    ASSERT_TRUE(CFile::GetFreeSpace(Path("take.wav").c_str(), freeBytes));
    EXPECT_GT(freeBytes, 0u);
    ASSERT_TRUE(CFile::GetFreeSpace(m_dir.string().c_str(), freeBytes));
    EXPECT_GT(freeBytes, 0u);
}

// Names compared as the file system compares them: the file itself where one exists, else the
// folder and the last component, its case folded only where the folder folds case.
TEST_F(CFileTest, IsSameNameAsTheFileSystemComparesNames)
{
    namespace fs = std::filesystem;
    testsupport::WorkingFolder cwd("file-names");
    WriteFile("Corvantis.tmp", "ring");
    WriteFile("take.wav", "x");
    fs::create_directory("sub");
    WriteFile("folded-probe", "");
#ifdef _WIN32
    const bool folds = true;  // NTFS, and Wine on any file system
    const bool trailingDotDropped = true;
#else
    // Measured, not assumed: the file was created in lower case, so finding it in capitals means
    // that this folder folds case. The expected results below follow from that.
    const bool folds = fs::exists("FOLDED-PROBE");
    const bool trailingDotDropped = false;
    fs::create_hard_link("Corvantis.tmp", "hard.wav");
    fs::create_symlink("Corvantis.tmp", "link.wav");
    // Points to a name that is never created, so the link exists but leads nowhere.
    fs::create_symlink("Corvantis-2.tmp", "dangling.wav");
#endif
    const std::string here = fs::current_path().string();
    // Corvantis.tmp exists, so its cases can be settled by which file a name leads to, and a hard
    // link counts as the same. Corvantis-2.tmp and Corvantis-3.tmp do not exist, so theirs rest on
    // the folder and the last component: "sub/../Corvantis-2.tmp" matches, "sub/Corvantis-2.tmp"
    // does not.
    const struct {
        std::string name;
        const char* other;
        bool same;
    } cases[] = {
        {"Corvantis-2.tmp", "Corvantis-2.tmp", true},
        {"./Corvantis-2.tmp", "Corvantis-2.tmp", true},
        {here + "/Corvantis-2.tmp", "Corvantis-2.tmp", true},
        {"sub/../Corvantis-2.tmp", "Corvantis-2.tmp", true},
        {"sub/Corvantis-2.tmp", "Corvantis-2.tmp", false},
        {"Corvantis-3.tmp", "Corvantis-2.tmp", false},
        {"CORVANTIS-2.TMP", "Corvantis-2.tmp", folds},
        {"corvantis-2.tmp", "Corvantis-2.tmp", folds},
        {"Corvantis-2.tmp.", "Corvantis-2.tmp", trailingDotDropped},
        {"Corvantis.tmp", "Corvantis.tmp", true},
        {"CORVANTIS.TMP", "Corvantis.tmp", folds},
        {"take.wav", "Corvantis.tmp", false},
        {"sub", "Corvantis.tmp", false},
        {"", "Corvantis.tmp", false},
#ifndef _WIN32
        {"hard.wav", "Corvantis.tmp", true},
        {"link.wav", "Corvantis.tmp", true},
        {"dangling.wav", "Corvantis-2.tmp", false},  // writing it replaces the link, not the file it names
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFile::IsSameName(c.name.c_str(), c.other), c.same) << c.name << " / " << c.other;
        // The same pair the other way round, as the answer must not depend on which name comes
        // first.
        EXPECT_EQ(CFile::IsSameName(c.other, c.name.c_str()), c.same) << c.other << " / " << c.name;
    }
}

TEST(CFileExceptionTest, MessageNamesTheFileAndTheCause)
{
    CFileException full(CFileException::diskFull, ENOSPC, "/x/Corvantis.tmp");
    EXPECT_STREQ(full.GetErrorMessage(), "ファイル \"/x/Corvantis.tmp\" に書き込めません: ディスクがいっぱいです。");
    EXPECT_STREQ(full.what(), full.GetErrorMessage());

    std::set<std::string> seen;
    // Walks the causes as consecutive integers from none to endOfFile. One added beyond endOfFile
    // would escape this check unless the bound moves with it.
    for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
        const CString msg = CFileException(cause, 0, "/x/f.tmp").GetErrorMessage();
        EXPECT_NE(msg.Find("\"/x/f.tmp\""), -1) << msg.GetString();
        // insert reports false in second when the text is already in the set, so two causes
        // sharing a message fail here.
        EXPECT_TRUE(seen.insert(msg.str()).second) << "same text for two causes: " << msg.GetString();
    }
    // Without a file name the message is the cause alone, with no empty quotes in front.
    EXPECT_STREQ(CFileException(CFileException::fileNotFound, ENOENT).GetErrorMessage(), "ファイルが見つかりません。");
}

TEST(CFileExceptionTest, OsErrorToCause)
{
#ifdef _WIN32
    // Several codes may share a cause, as the two "not found" codes do. ERROR_NOT_SUPPORTED stands
    // for codes without a cause of their own, which become genericException.
    const std::pair<DWORD, int> table[] = {
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound}, {ERROR_PATH_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_INVALID_NAME, CFileException::badPath},         {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},   {ERROR_WRITE_PROTECT, CFileException::accessDenied},
        {ERROR_INVALID_HANDLE, CFileException::invalidFile},   {ERROR_WRITE_FAULT, CFileException::hardIO},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation}, {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},   {ERROR_NOT_SUPPORTED, CFileException::genericException},
    };
    for (auto [err, cause] : table)
        EXPECT_EQ(CFileException::OsErrorToCause(static_cast<LONG>(err)), cause) << err;
#else
    // EWOULDBLOCK is the code a refused lock reports, hence sharingViolation; it is what the test
    // of the second exclusive open relies on. EPROTO stands for the codes that fall through to
    // genericException.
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
#endif
}

}  // namespace

#ifndef _WIN32
namespace {
// A file deleted by someone else while held open is known as deleted; one that keeps its name,
// or that was only renamed, is not. (Wine reports no pending delete, so not run there.)
TEST_F(CFileTest, IsDeletedOnlyOnceTheNameIsGone)
{
    const std::string path = Path("held.tmp");
    CFile held;
    EXPECT_FALSE(held.IsDeleted()) << "nothing open";
    ASSERT_TRUE(held.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
    held.Write("abc", 3);
    EXPECT_FALSE(held.IsDeleted());
    // After the rename nothing is left at the path that was opened, yet the file still has a name.
    // IsDeleted must therefore judge the open file itself; looking up the old path would wrongly
    // answer TRUE.
    std::filesystem::rename(path, Path("moved.tmp"));
    EXPECT_FALSE(held.IsDeleted());
    // Removes the file's last name while held keeps it open, which is the one state that counts as
    // deleted.
    std::filesystem::remove(Path("moved.tmp"));
    EXPECT_TRUE(held.IsDeleted());
}
}  // namespace
#endif
