// Putting a finished file in place: a new file made beside its target, and a rename that
// replaces only a plain file nobody holds, keeping its permissions.

#include "platform/file/CFile.h"
#include "platform/file/PendingFile.h"

#include "tests/platform/file/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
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

// Entries of a folder, for seeing what a pending file leaves there.
std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
    {
        const std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

// Written through its path and committed, a pending file becomes the target with the usual
// permissions (a replaced file's own); before, it shows in the folder at most under a hidden
// name of its own, never longer than that, and discarded it leaves nothing.
TEST_F(ReplaceTest, PendingFileTakesTheTargetsPlaceOnlyWhenCommitted)
{
    fs::create_directory(Path("sub"));
    const fs::path dir = m_dir / "sub";
    const std::string fresh = (m_dir / "sub").string() + "/録音 1.wav";
    const std::string kept = (m_dir / "sub").string() + "/kept.wav";
#ifndef _WIN32
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        WriteFile(U8Path(kept), "existing");
        ::chmod(kept.c_str(), 0640);
        const mode_t old = ::umask(mask);
#else
    {
        WriteFile(U8Path(kept), "existing");
#endif
        const auto before = Entries(dir);
        CPendingFile a, b;
        ASSERT_TRUE(a.Create(fresh.c_str()));
        ASSERT_TRUE(b.Create(kept.c_str()));
        EXPECT_NE(a.GetHiddenName().str(), b.GetHiddenName().str());
        for (const CPendingFile* p : {&a, &b}) {
            EXPECT_TRUE(CPendingFile::IsPendingName(p->GetHiddenName()));
            EXPECT_EQ(U8Path(p->GetHiddenName().str()).parent_path(), dir);
            WriteFile(U8Path(p->GetPath().str()), p == &a ? "new a" : "new b");
        }
        for (const std::string& name : Entries(dir))
            EXPECT_TRUE(before.count(name) || CPendingFile::IsPendingName(name.c_str())) << name;
        EXPECT_EQ(ReadFile(U8Path(kept)), "existing");
        a.Commit();
        b.Commit();
        EXPECT_EQ(ReadFile(U8Path(fresh)), "new a");
        EXPECT_EQ(ReadFile(U8Path(kept)), "new b");
#ifndef _WIN32
        struct stat st {};
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        ::umask(old);
#endif
        fs::remove(U8Path(fresh));
        EXPECT_EQ(Entries(dir), before);
    }

    // Discarded, or gone uncommitted: nothing left, the target as it was.
    {
        CPendingFile c;
        ASSERT_TRUE(c.Create(kept.c_str()));
        WriteFile(U8Path(c.GetPath().str()), "lost");
    }
    EXPECT_EQ(Entries(dir), std::set<std::string>{"kept.wav"});

    // A name without a folder: beside it in the current directory.
    {
        testsupport::WorkingFolder cwd("file-cwd");
        CPendingFile t;
        ASSERT_TRUE(t.Create("take.wav"));
        EXPECT_EQ(fs::path(t.GetHiddenName().str()).parent_path(), fs::path());
        t.Commit();
        EXPECT_TRUE(fs::is_regular_file("take.wav"));
    }
}

#ifndef _WIN32
// A folder path past the system's longest path.
std::string LongFolder()
{
    std::string path;
    for (int i = 0; i < 41; ++i)
        path += std::string(100, 'd') + "/";
    return path;
}
#endif

// Whatever the final rename would refuse is refused when the file is made, with nothing made:
// the write-out then stops nothing for a name that cannot be written.
TEST_F(ReplaceTest, PendingFileRefusesAtCreateWhatCommitCouldNotDo)
{
    WriteFile(Path("plain"), "x");
    const struct {
        std::string target;
        int cause;
    } cases[] = {
        {(m_dir / "missing" / "take.wav").string(), CFileException::fileNotFound},
#ifdef _WIN32
        // Windows names a file in the path's folder part as it names a missing folder.
        {(m_dir / "plain" / "take.wav").string(), CFileException::fileNotFound},
#else
        {(m_dir / "plain" / "take.wav").string(), CFileException::badPath},
        {(m_dir / LongFolder()).string() + "take.wav", CFileException::badPath},
#endif
        // One byte or one UTF-16 unit past the longest name a folder takes.
        {(m_dir / (std::string(252, 'a') + ".wav")).string(), CFileException::badPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 80));
        CPendingFile t;
        CFileException e;
        EXPECT_FALSE(t.Create(c.target.c_str(), &e));
        EXPECT_EQ(e.m_cause, c.cause);
    }
    EXPECT_EQ(Entries(m_dir), std::set<std::string>{"plain"});
    EXPECT_EQ(ReadFile(Path("plain")), "x");
}

#ifdef _WIN32
// A process of the test's own (corv_file_holder.exe) that holds a file open as a virus scanner
// does, for `ms` milliseconds; the constructor returns once the file is held.
class OtherHolder {
public:
    OtherHolder(const std::string& path, int ms)
    {
        wchar_t self[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring helper = fs::path(std::wstring(self, n)).parent_path() / L"corv_file_holder.exe";
        std::wstring command = L"\"" + helper + L"\" \"" + U8Path(path).wstring() + L"\" " + std::to_wstring(ms);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!::CreatePipe(&m_read, &write, &inherit, 0))
            return;
        ::SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = write;
        start.hStdInput = start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &info)) {
            m_process = info.hProcess;
            ::CloseHandle(info.hThread);
        }
        ::CloseHandle(write);
        char said[8] = {};
        DWORD got = 0;
        m_held = m_process && ::ReadFile(m_read, said, 4, &got, nullptr) && got == 4 && std::string(said, 4) == "held";
    }
    ~OtherHolder()
    {
        if (m_process) {
            ::WaitForSingleObject(m_process, INFINITE);
            ::CloseHandle(m_process);
        }
        if (m_read)
            ::CloseHandle(m_read);
    }
    bool Held() const { return m_held; }
    // Until the holder has let go and ended.
    void Wait() const { ::WaitForSingleObject(m_process, INFINITE); }

private:
    HANDLE m_read = nullptr;
    HANDLE m_process = nullptr;
    bool m_held = false;
};

// A scanner that holds the finished file for a moment is waited out: under half a second the
// file takes its name; holding it for 5 s, longer than the rename waits, makes Commit fail as a
// sharing violation with the target as it was, and the file left behind is deleted once it
// is let go, at the next pending file.
TEST_F(ReplaceTest, CommitWaitsOutAnotherProgramsShortHold)
{
    const struct {
        int holdMs;
        bool committed;
    } cases[] = {{500, true}, {5000, false}};
    const std::string target = Path("take.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holdMs);
        WriteFile(U8Path(target), "older");
        CPendingFile pending;
        ASSERT_TRUE(pending.Create(target.c_str()));
        WriteFile(U8Path(pending.GetPath().str()), "recorded");
        OtherHolder holder(pending.GetHiddenName().str(), c.holdMs);
        ASSERT_TRUE(holder.Held());
        if (c.committed) {
            EXPECT_NO_THROW(pending.Commit());
            EXPECT_EQ(ReadFile(U8Path(target)), "recorded");
            EXPECT_EQ(Entries(m_dir), std::set<std::string>{"take.wav"});
            continue;
        }
        try {
            pending.Commit();
            ADD_FAILURE() << "the rename went through a hold of 5 s";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
            EXPECT_EQ(e.m_lOsError, ERROR_SHARING_VIOLATION);
        }
        EXPECT_EQ(ReadFile(U8Path(target)), "older");
        holder.Wait();
        CPendingFile next;
        ASSERT_TRUE(next.Create(target.c_str()));
        next.Discard();
        EXPECT_EQ(Entries(m_dir), std::set<std::string>{"take.wav"});
    }
}
#endif

}  // namespace
