#include "platform/file/CFile.h"

#include "platform/file/FaultHook.h"
#include "platform/file/PosixFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// The name made absolute against the current directory; empty with errno set when the
// current directory cannot be named (it was removed, for instance).
CString AbsolutePath(const char* name)
{
    if (name[0] == '/')
        return CString(name);
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd)
        return CString();
    CString path(cwd.get());
    if (path.IsEmpty() || path[path.GetLength() - 1] != '/')
        path += '/';
    path += name;
    return path;
}

using corv::file_detail::CauseOf;
using corv::file_detail::OpenFailure;
using corv::file_detail::OpenRequest;
using corv::file_detail::UniqueFd;

// The share* bits of the open flags. Every mode but shareDenyNone holds the file exclusively.
constexpr UINT kShareModes = CFile::shareExclusive | CFile::shareDenyWrite | CFile::shareDenyRead | CFile::shareDenyNone;

}  // namespace

CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* pError)
{
    const char* shownName = fileName ? fileName : "";
    auto fail = [&](int cause, int err, const char* name) {
        if (pError)
            pError->Set(cause, err, name);
        return FALSE;
    };
    if (m_fd >= 0)
        return fail(CFileException::genericException, EBUSY, shownName);
    if (!fileName || !*fileName)
        return fail(CFileException::badPath, ENOENT, shownName);

    OpenRequest request;
    switch (openFlags & 3) {
    case modeRead:
        request.access = O_RDONLY;
        break;
    case modeWrite:
        request.access = O_WRONLY;
        break;
    case modeReadWrite:
        request.access = O_RDWR;
        break;
    default:
        return fail(CFileException::genericException, EINVAL, shownName);
    }
    const bool exclusive = (openFlags & kShareModes) != shareDenyNone;
    request.create = (openFlags & modeCreate) != 0;
    request.followLink = false;
    request.regularOnly = true;
    request.lock = exclusive;
    request.truncate = request.create && !(openFlags & modeNoTruncate);

    // Named before anything happens, so a failure here changes nothing.
    CString path = AbsolutePath(fileName);
    if (path.IsEmpty()) {
        const int err = errno;
        return fail(CFileException::OsErrorToCause(err), err, shownName);
    }

    struct stat st {};
    OpenFailure failure;
    UniqueFd fd = corv::file_detail::OpenLocked(path, request, st, failure);
    if (!fd.valid())
        return fail(CauseOf(failure), failure.err, path);

    m_fd = fd.release();
    m_strFilePath = std::move(path);
    m_position = 0;
    m_exclusive = exclusive;
    m_length = static_cast<ULONGLONG>(st.st_size);
    return TRUE;
}

void CFile::ThrowErrno(int err) const
{
    CFileException::ThrowOsError(err, m_strFilePath);
}

void CFile::RequireOpen() const
{
    if (m_fd < 0)
        CFileException::Throw(CFileException::invalidFile, EBADF, m_strFilePath);
}

UINT CFile::Read(void* buffer, UINT count)
{
    RequireOpen();
    int err = 0;
    const std::size_t done = corv::file_detail::ReadAll(m_fd, buffer, count, err);
    m_position += done;
    if (err != 0)
        ThrowErrno(err);
    return static_cast<UINT>(done);
}

void CFile::Write(const void* buffer, UINT count)
{
    RequireOpen();
    // A write that fails partway is undone: the position goes back to where it began and, in a
    // file held exclusively, what it added past the old end is cut off again, so that a failed
    // write leaves no torn piece behind (a ring file with a piece out of step would be read back
    // shifted). Position and length are tracked here, not asked of the system on every write.
    const ULONGLONG start = m_position;
    int err = 0;
    if (corv::file_detail::WriteAll(m_fd, buffer, count, err) != count) {
        if (m_exclusive && m_length < start + count) {
            if (::ftruncate(m_fd, static_cast<off_t>(std::max(m_length, start))) != 0) {
                // The bytes past the old end stay; the position below still goes back.
            }
        }
        ::lseek(m_fd, static_cast<off_t>(start), SEEK_SET);
        m_position = start;
        ThrowErrno(err);
    }
    m_position = start + count;
    m_length = std::max(m_length, m_position);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    RequireOpen();
    int whence;
    switch (from) {
    case begin:
        whence = SEEK_SET;
        break;
    case current:
        whence = SEEK_CUR;
        break;
    case end:
        whence = SEEK_END;
        break;
    default:
        CFileException::Throw(CFileException::badSeek, EINVAL, m_strFilePath);
    }
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        const int err = errno;
        // EINVAL here is a position before the start, not a bad path.
        CFileException::Throw(err == EINVAL ? CFileException::badSeek : CFileException::OsErrorToCause(err), err,
                              m_strFilePath);
    }
    m_position = static_cast<ULONGLONG>(pos);
    return m_position;
}

ULONGLONG CFile::GetPosition() const
{
    RequireOpen();
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    RequireOpen();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Flush()
{
    if (m_fd < 0)
        return;
    if (::fdatasync(m_fd) != 0)
        ThrowErrno(errno);
}

void CFile::FlushInBackground()
{
    if (m_fd < 0)
        return;
    // Starts the write-out of the file's dirty pages and waits neither for it nor for the
    // file's lock, which fdatasync would hold while the disk works (FUSE holds it throughout).
    if (::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != ESPIPE && errno != EINVAL)
        ThrowErrno(errno);
}

void CFile::Swap(CFile& other) noexcept
{
    std::swap(m_fd, other.m_fd);
    std::swap(m_strFilePath, other.m_strFilePath);
    std::swap(m_position, other.m_position);
    std::swap(m_length, other.m_length);
    std::swap(m_exclusive, other.m_exclusive);
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    const CString path = std::move(m_strFilePath);
    m_fd = -1;
    m_strFilePath.Empty();
    // Linux releases the descriptor even when close reports an error, EINTR included, so it is
    // never retried; only a real error is raised.
    if (::close(fd) != 0 && errno != EINTR)
        CFileException::ThrowOsError(errno, path);
}

void CFile::CloseDeleted()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    m_strFilePath.Empty();
    // The last close of a deleted file frees its blocks and cached pages, tens of milliseconds
    // for a ring of minutes of sound; nobody waits for it. Its name is gone already, so a new
    // file of that name is not affected.
    std::thread([fd] { ::close(fd); }).detach();
}

void CFile::Remove(const char* fileName)
{
    if (!fileName || !*fileName)
        CFileException::Throw(CFileException::badPath, ENOENT, fileName);
    if (::unlink(fileName) != 0)
        CFileException::ThrowOsError(errno, fileName);
}

bool CFile::IsDeleted() const
{
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
}

bool CFile::IsSameFile(const char* path) const
{
    if (m_fd < 0 || !path)
        return false;
    struct stat mine {}, theirs {};
    if (::fstat(m_fd, &mine) != 0 || ::stat(path, &theirs) != 0)
        return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

namespace {

// The folder a name is in ("." for none) and its last component.
void SplitName(const std::string& name, std::string& folder, std::string& leaf)
{
    const std::size_t slash = name.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    leaf = slash == std::string::npos ? name : name.substr(slash + 1);
}

char SwapCase(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

bool EqualButCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return x == y || SwapCase(x) == y; });
}

// Whether the folder folds case (vfat, exfat, a casefold folder of ext4): the first entry with a
// letter in its name is looked up with the case of its letters swapped.
bool FoldsCase(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool folds = false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string swapped = entry->d_name;
        std::transform(swapped.begin(), swapped.end(), swapped.begin(), SwapCase);
        if (swapped == entry->d_name)
            continue;
        struct stat mine {}, theirs {};
        if (::fstatat(::dirfd(dir), entry->d_name, &mine, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        folds = ::fstatat(::dirfd(dir), swapped.c_str(), &theirs, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
        break;
    }
    ::closedir(dir);
    return folds;
}

}  // namespace

bool CFile::IsSameName(const char* name, const char* other)
{
    if (!name || !*name || !other || !*other)
        return false;
    struct stat a {}, b {};
    const bool hasA = ::stat(name, &a) == 0, hasB = ::stat(other, &b) == 0;
    if (hasA || hasB)
        return hasA && hasB && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::string folderA, leafA, folderB, leafB;
    SplitName(name, folderA, leafA);
    SplitName(other, folderB, leafB);
    struct stat fa {}, fb {};
    if (leafA.empty() || !EqualButCase(leafA, leafB) || ::stat(folderA.c_str(), &fa) != 0 ||
        ::stat(folderB.c_str(), &fb) != 0 || fa.st_dev != fb.st_dev || fa.st_ino != fb.st_ino)
        return false;
    return leafA == leafB || FoldsCase(folderA);
}

void CFile::SetLength(ULONGLONG newLength)
{
    RequireOpen();
    int r;
    do
        r = ::ftruncate(m_fd, static_cast<off_t>(newLength));
    while (r != 0 && errno == EINTR);
    if (r != 0)
        ThrowErrno(errno);
    m_length = newLength;
}

BOOL CFile::Reserve(ULONGLONG bytes)
{
    RequireOpen();
    if (bytes == 0)
        return TRUE;
    int err = 0;
    if (corv::file_detail::ReserveRefused(&err)) {
        if (err == EOPNOTSUPP)
            return FALSE;
        ThrowErrno(err);
    }
    // FALLOC_FL_KEEP_SIZE: the blocks are the file's, but its length still grows only as
    // data is written.
    int r;
    do
        r = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
    while (r != 0 && errno == EINTR);
    if (r == 0)
        return TRUE;
    err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS)
        return FALSE;
    ThrowErrno(err);
}

namespace {
// A tag's attribute name, made without the heap: the ring sets its tag after every buffer, and
// capture allocates nothing per buffer.
struct TagName {
    explicit TagName(const char* name) { std::snprintf(text, sizeof text, "user.%s", name); }
    const char* c_str() const { return text; }
    char text[256];
};
}  // namespace

BOOL CFile::SetTag(const char* name, const void* data, UINT size)
{
    RequireOpen();
    if (corv::file_detail::TagsRefused())
        return FALSE;
    // fsetxattr replaces the value in one step: a reader never sees half of one.
    return ::fsetxattr(m_fd, TagName(name).c_str(), data, size, 0) == 0;
}

int CFile::GetTag(const char* fileName, const char* name, void* data, UINT size)
{
    if (!fileName || !*fileName || corv::file_detail::TagsRefused())
        return -1;
    const ssize_t n = ::lgetxattr(fileName, TagName(name).c_str(), data, size);
    if (n < 0)
        return -1;
    return static_cast<int>(n);
}

BOOL CFile::KeepsTags(const char* fileName)
{
    if (corv::file_detail::TagsRefused())
        return FALSE;
    if (!fileName || !*fileName)
        return TRUE;
    // A name no file has: ENODATA where tags are kept, ENOTSUP where they are not.
    return ::lgetxattr(fileName, TagName("probe").c_str(), nullptr, 0) >= 0 || errno != ENOTSUP;
}

BOOL CFile::GetStatus(const char* fileName, CFileStatus& status)
{
    if (!fileName || !*fileName)
        return FALSE;
    struct stat st {};
    if (::lstat(fileName, &st) != 0)
        return FALSE;
    status.m_size = static_cast<ULONGLONG>(st.st_size);
    status.m_mtime = static_cast<LONGLONG>(st.st_mtime);
    status.m_attribute = S_ISREG(st.st_mode) ? normal : S_ISDIR(st.st_mode) ? directory : device;
    if (::access(fileName, W_OK) != 0 && errno == EACCES)
        status.m_attribute |= readOnly;
    return TRUE;
}

void CFile::Rename(const char* oldName, const char* newName)
{
    if (!oldName || !*oldName || !newName || !*newName)
        CFileException::Throw(CFileException::badPath, ENOENT, newName);
    // What stands at newName is looked at, and held locked, before it is replaced: a folder,
    // a device, a FIFO or a link is not a file to write over, and a file another program
    // holds (a running recording's ring file) must not lose its name.
    OpenRequest request;
    request.access = O_RDONLY;
    request.followLink = false;
    request.regularOnly = true;
    request.lock = true;
    struct stat st {};
    OpenFailure failure;
    const UniqueFd held = corv::file_detail::OpenLocked(newName, request, st, failure);
    if (!held.valid() && !(failure.step == OpenFailure::system && failure.err == ENOENT))
        CFileException::Throw(CauseOf(failure), failure.err, newName);
    // The file that replaces it keeps its permissions.
    if (held.valid())
        ::chmod(oldName, st.st_mode & 07777);
    if (::rename(oldName, newName) != 0)
        CFileException::ThrowOsError(errno, newName);
}

BOOL CFile::GetFreeSpace(const char* path, ULONGLONG& freeBytes)
{
    struct statvfs vfs {};
    if (!path || ::statvfs(*path ? path : ".", &vfs) != 0)
        return FALSE;
    freeBytes = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    return TRUE;
}

CString CFile::GetFinalPath(const char* fileName)
{
    if (!fileName || !*fileName)
        return CString();
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(fileName, nullptr), &std::free);
    return real ? CString(real.get()) : CString(fileName);
}
