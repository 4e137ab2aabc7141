// Putting a finished file in place: a new file made beside its target, and a rename that
// replaces only a plain file nobody holds, keeping its permissions.

#include "platform/file/CFile.h"

#include "tests/platform/file/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class ReplaceTest : public TempDirTest {
protected:
    // Kind, mode, size, link target and content of what is at path: a change shows.
    std::string State(const std::string& path) const
    {
#ifdef _WIN32
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        if (!fs::exists(st))
            return "absent";
        std::string s = std::to_string(static_cast<int>(st.type()));
        if (fs::is_symlink(st))
            s += "->" + fs::read_symlink(path).string();
        if (fs::is_regular_file(st))
            s += ":" + ReadFile(path);
        return s;
#else
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return "absent";
        std::string s = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
        if (S_ISLNK(st.st_mode))
            s += "->" + fs::read_symlink(path).string();
        if (S_ISREG(st.st_mode))
            s += ":" + ReadFile(path);
        return s;
#endif
    }
};

struct Refused {
    const char* name;
    std::function<void(const std::string& at, const std::string& dir)> plant;
    int cause;
};

// What stands at the new name and is not a plain file nobody holds stays, and so does the file
// that was to replace it.
TEST_F(ReplaceTest, RenameRefusesWhatItMustNotReplaceAndChangesNothing)
{
    CFile holder;  // a running recording's ring file
    const Refused cases[] = {
        {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); },
         CFileException::accessDenied},
#ifndef _WIN32
        // Windows has no FIFO in a folder, and making links needs a privilege a test run may lack.
        {"a FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         CFileException::accessDenied},
        {"a link to a file",
         [](const std::string& at, const std::string& dir) {
             WriteFile(dir + "/linked.wav", "linked");
             fs::create_symlink(dir + "/linked.wav", at);
         },
         CFileException::accessDenied},
        {"a dangling link",
         [](const std::string& at, const std::string& dir) { fs::create_symlink(dir + "/nothing.wav", at); },
         CFileException::accessDenied},
#endif
        {"a file another CFile holds",
         [&holder](const std::string& at, const std::string&) {
             ASSERT_TRUE(holder.Open(at.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
             holder.Write("held", 4);
         },
         CFileException::sharingViolation},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = Path("new.wav");
        const std::string to = Path("target");
        WriteFile(from, "finished file");
#ifndef _WIN32
        ASSERT_EQ(::chmod(from.c_str(), 0600), 0);
#endif
        c.plant(to, m_dir.string());
        const std::string fromBefore = State(from), toBefore = State(to), linkedBefore = State(Path("linked.wav"));

        try {
            CFile::Rename(from.c_str(), to.c_str());
            ADD_FAILURE() << "replaced";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_strFileName, to.c_str());
        }
        EXPECT_EQ(State(from), fromBefore);
        EXPECT_EQ(State(to), toBefore);
        EXPECT_EQ(State(Path("linked.wav")), linkedBefore);

        holder.Close();
        for (const auto& e : fs::directory_iterator(m_dir))
            fs::remove_all(e.path());
    }
}

// A plain file is replaced at once; the new one takes its permission bits (on Linux: Windows
// files carry no mode bits). Nothing at the name: the file just moves, with its own.
TEST_F(ReplaceTest, RenameReplacesAPlainFileKeepingItsPermissions)
{
#ifdef _WIN32
    using mode_t = unsigned;
#endif
    struct Case {
        const char* name;
        mode_t oldMode;  // 0: nothing at the new name
        mode_t expected;
    } cases[] = {
        {"group-readable file", 0640, 0640},
        {"private file", 0600, 0600},
        {"nothing there", 0, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = Path("new.wav"), to = Path("take.wav");
        WriteFile(from, "new recording");
#ifndef _WIN32
        ASSERT_EQ(::chmod(from.c_str(), 0664), 0);
#endif
        fs::remove(to);
        if (c.oldMode) {
            WriteFile(to, "old recording, longer than the new one");
#ifndef _WIN32
            ASSERT_EQ(::chmod(to.c_str(), c.oldMode), 0);
#endif
        }
        CFile::Rename(from.c_str(), to.c_str());
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(ReadFile(to), "new recording");
#ifndef _WIN32
        struct stat st {};
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
#endif
    }

    // A missing file to rename leaves the target as it was.
    try {
        CFile::Rename(Path("absent.wav").c_str(), Path("take.wav").c_str());
        ADD_FAILURE() << "renamed nothing";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    EXPECT_EQ(ReadFile(Path("take.wav")), "new recording");
}

// A new, empty file of its own in the target's folder, with the usual permissions; the target
// itself is not touched.
TEST_F(ReplaceTest, CreateTemporaryBesideMakesANewEmptyFileInTheTargetsFolder)
{
    fs::create_directory(Path("sub"));
    const std::string target = (m_dir / "sub" / "録音 1.wav").string();
    WriteFile(U8Path(target), "existing");
#ifdef _WIN32
    // Files carry no mode bits on Windows: one round, with the umask's part left out below.
    using mode_t = unsigned;
    for (mode_t mask : {mode_t{0}}) {
        SCOPED_TRACE(mask);
        CString a, b;
        const BOOL madeA = CFile::CreateTemporaryBeside(target.c_str(), a);
        const BOOL madeB = CFile::CreateTemporaryBeside(target.c_str(), b);
#else
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        CString a, b;
        const BOOL madeA = CFile::CreateTemporaryBeside(target.c_str(), a);
        const BOOL madeB = CFile::CreateTemporaryBeside(target.c_str(), b);
        ::umask(old);
#endif
        ASSERT_TRUE(madeA);
        ASSERT_TRUE(madeB);
        EXPECT_NE(a.str(), b.str());
        for (const CString& t : {a, b}) {
            EXPECT_EQ(U8Path(t.str()).parent_path(), U8Path(target).parent_path()) << t.str();
#ifdef _WIN32
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(U8Path(t.str()))));
            EXPECT_EQ(fs::file_size(U8Path(t.str())), 0u);
#else
            struct stat st {};
            ASSERT_EQ(::lstat(t, &st), 0) << t.str();
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, 0);
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
#endif
            fs::remove(U8Path(t.str()));
        }
    }
    EXPECT_EQ(ReadFile(U8Path(target)), "existing");

    // A name without a folder: beside it in the current directory.
    {
        testsupport::WorkingFolder cwd("file-cwd");
        CString t;
        ASSERT_TRUE(CFile::CreateTemporaryBeside("take.wav", t));
        EXPECT_TRUE(fs::is_regular_file(fs::current_path() / t.str())) << t.str();
        EXPECT_EQ(fs::path(t.str()).parent_path(), fs::path());
        EXPECT_FALSE(fs::exists("take.wav"));
    }

    // No folder, no file.
    CString t;
    CFileException e;
    EXPECT_FALSE(CFile::CreateTemporaryBeside((m_dir / "missing" / "take.wav").string().c_str(), t, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(fs::exists(Path("missing")));
    WriteFile(Path("plain"), "x");
    EXPECT_FALSE(CFile::CreateTemporaryBeside((m_dir / "plain" / "take.wav").string().c_str(), t, &e));
#ifdef _WIN32
    // Windows names a file in the path's folder part as it names a missing folder.
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
#else
    EXPECT_EQ(e.m_cause, CFileException::badPath);
#endif
    EXPECT_EQ(ReadFile(Path("plain")), "x");
}

}  // namespace
