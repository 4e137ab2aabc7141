#include "platform/file/PendingFile.h"

#include "platform/file/CFile.h"
#include "platform/file/PosixFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using corv::file_detail::CauseOf;
using corv::file_detail::OpenFailure;
using corv::file_detail::OpenRequest;

namespace {

constexpr char kPendingPrefix[] = ".corvantis-";
constexpr char kPendingSuffix[] = ".part";

// A hidden name in folder (empty or ending in '/') that nothing has now.
std::string FreshPendingName(const std::string& folder)
{
    static std::atomic<unsigned> s_counter{0};
    for (;;) {
        const unsigned long long salt =
            (static_cast<unsigned long long>(::getpid()) << 32) ^ (s_counter.fetch_add(1) * 2654435761u) ^
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char name[48];
        std::snprintf(name, sizeof name, "%s%012llx%s", kPendingPrefix, salt & 0xFFFFFFFFFFFFull, kPendingSuffix);
        struct stat st {};
        if (::lstat((folder + name).c_str(), &st) != 0 && errno == ENOENT)
            return folder + name;
    }
}

}  // namespace

CPendingFile::~CPendingFile() { Discard(); }

bool CPendingFile::IsPendingName(const char* fileName)
{
    if (!fileName)
        return false;
    const char* slash = std::strrchr(fileName, '/');
    const std::string base = slash ? slash + 1 : fileName;
    const std::size_t pre = sizeof kPendingPrefix - 1, suf = sizeof kPendingSuffix - 1;
    if (base.size() != pre + 12 + suf || base.compare(0, pre, kPendingPrefix) != 0 ||
        base.compare(base.size() - suf, suf, kPendingSuffix) != 0)
        return false;
    return base.find_first_not_of("0123456789abcdef", pre) == pre + 12;
}

BOOL CPendingFile::Create(const char* target, CFileException* pError)
{
    Discard();
    const std::string path(target ? target : "");
    auto fail = [&](int err) {
        if (pError)
            pError->Set(CFileException::OsErrorToCause(err), err, target);
        return FALSE;
    };
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return fail(path.empty() ? ENOENT : EISDIR);

    // The limits that the final rename would meet, found out now, while nothing has been
    // stopped for the write-out: the folder's longest name, and the longest path.
    const std::string dir = folder.empty() ? std::string(".") : folder;
    errno = 0;
    const long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax < 0 && errno != 0)
        return fail(errno);
    if ((nameMax > 0 && base.size() > static_cast<std::size_t>(nameMax)) || path.size() >= PATH_MAX)
        return fail(ENAMETOOLONG);

    // What stands at the name must be a file that may be replaced, as Commit will check again.
    OpenRequest request;
    request.access = O_RDONLY;
    request.followLink = false;
    request.regularOnly = true;
    request.lock = true;
    struct stat st {};
    OpenFailure failure;
    if (!corv::file_detail::OpenLocked(path.c_str(), request, st, failure).valid() &&
        !(failure.step == OpenFailure::system && failure.err == ENOENT)) {
        if (pError)
            pError->Set(CauseOf(failure), failure.err, target);
        return FALSE;
    }

    // An unnamed file, reachable through /proc while it is written; the usual mode (0666 less
    // the umask) as open gives it.
    int fd;
    do
        fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        if (::access(proc.c_str(), W_OK) == 0) {
            m_fd = fd;
            m_strPath = proc.c_str();
            m_strHidden = FreshPendingName(folder).c_str();
            m_strTarget = target;
            return TRUE;
        }
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return fail(errno);
    }

    // Where the file system has no unnamed files: a hidden name of its own, made with O_EXCL.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = FreshPendingName(folder);
        do
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            m_strPath = m_strHidden = name.c_str();
            m_strTarget = target;
            return TRUE;
        }
        if (errno != EEXIST)
            break;
    }
    return fail(errno);
}

void CPendingFile::Commit()
{
    if (m_strTarget.IsEmpty())
        CFileException::Throw(CFileException::invalidFile, EBADF, m_strTarget);
    struct Discarding {
        CPendingFile* file;
        ~Discarding() { file->Discard(); }
    } discarding{this};
    if (m_fd >= 0) {
        // Where nothing has the target's name, the file takes it in one step, so that a program
        // killed at any instant leaves either no file or the whole one.
        if (::linkat(AT_FDCWD, m_strPath, AT_FDCWD, m_strTarget, AT_SYMLINK_FOLLOW) == 0) {
            ::close(m_fd);
            m_fd = -1;
            m_strTarget.Empty();
            m_strPath.Empty();
            m_strHidden.Empty();
            return;
        }
        // Else linked under its hidden name, for the one step that rename needs (linkat cannot
        // replace a file); a program killed between the two leaves that name, which the next
        // start removes.
        int r = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            r = ::linkat(AT_FDCWD, m_strPath, AT_FDCWD, m_strHidden, AT_SYMLINK_FOLLOW);
            if (r == 0 || errno != EEXIST)
                break;
            const std::string target = m_strTarget.str();
            const std::size_t slash = target.rfind('/');
            m_strHidden = FreshPendingName(slash == std::string::npos ? std::string() : target.substr(0, slash + 1)).c_str();
        }
        if (r != 0)
            CFileException::ThrowOsError(errno, m_strTarget);
        ::close(m_fd);
        m_fd = -1;
    }
    CFile::Rename(m_strHidden, m_strTarget);
    m_strTarget.Empty();
    m_strPath.Empty();
    m_strHidden.Empty();
}

void CPendingFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    } else if (!m_strHidden.IsEmpty() && !m_strTarget.IsEmpty()) {
        ::unlink(m_strHidden);
    }
    m_strTarget.Empty();
    m_strPath.Empty();
    m_strHidden.Empty();
}
