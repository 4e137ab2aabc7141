/*
 * Wraps the system's file calls for the file classes and the RIFF functions: UTF-8 paths become
 * UTF-16, opens go through one set of sharing rules and checks, and reads and writes loop until
 * the count is reached or something stops them. Failures come back as a system error code in an
 * err argument, which MeaningOf turns into a CFileException cause and an mmioOpen error. Writes
 * first ask the fault hook, if one is set, and its errno values are translated to system codes so
 * that they take the same path as real failures.
 */
#include "platform/file/win32/Win32File.h"

#include "platform/file/CFileException.h"
#include "platform/file/FaultHook.h"
#include "platform/file/Mmio.h"

#include <cerrno>

namespace corv::file_detail {

// Gives an empty string for null, empty or unconvertible input, which OpenShared then reports as a
// path not found. Since the length passed is -1, the count n includes the terminator: "a" gives n
// = 2, and the last resize cuts it back to 1.
std::wstring Widen(const char* utf8)
{
    if (!utf8 || !*utf8)
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The length is given explicitly, so the input needs no terminator and the result's count contains
// none to cut off, unlike in Widen.
std::string Narrow(const wchar_t* utf16, std::size_t length)
{
    if (!utf16 || length == 0)
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// The handle held so far is closed before the other's is taken over; the self-test keeps a move
// onto itself from closing the handle it should keep.
UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept
{
    if (this != &other) {
        if (valid())
            ::CloseHandle(m_h);
        m_h = other.release();
    }
    return *this;
}

UniqueHandle::~UniqueHandle()
{
    if (valid())
        ::CloseHandle(m_h);
}

// Returns an owned handle with err 0, or an invalid one with the reason in err. Checks that need
// an open handle come after the open, and a failed one closes the handle on return; the error code
// is fetched before that close can change it.
UniqueHandle OpenShared(const char* path, const OpenRequest& request, ULONGLONG& length, DWORD& err)
{
    auto fail = [&err](DWORD e) {
        err = e;
        return UniqueHandle();
    };
    const std::wstring wide = Widen(path);
    if (wide.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    // Sharing stands for the POSIX build's lock: an exclusive holder lets others read, and
    // refuses every other opener for writing, which the system enforces at their open, before
    // they can change a byte. Deleting the name stays open to the holder's own Remove.
    const DWORD share = request.exclusive ? FILE_SHARE_READ | FILE_SHARE_DELETE
                                          : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Never CREATE_ALWAYS or TRUNCATE_EXISTING: truncating comes only once the file is held
    // and known to be a disk file.
    const DWORD disposition = request.create ? OPEN_ALWAYS : OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // Opens the link itself instead of what it points to, so that the attribute check further down
    // can see and refuse it.
    if (!request.followLink)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    UniqueHandle h(::CreateFileW(wide.c_str(), request.access, share, nullptr, disposition, flags, nullptr));
    if (!h.valid()) {
        // Saved first, because the attribute query below may overwrite the last error.
        const DWORD e = ::GetLastError();
        // The system refuses a folder as it refuses a file the user may not open.
        if (e == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a failed query
            // would pass for a folder.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return fail(kIsAFolder);
        }
        return fail(e);
    }
    if (::GetFileType(h.get()) != FILE_TYPE_DISK)
        return fail(kNotADiskFile);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info))
        return fail(::GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(kIsAFolder);
    if (!request.followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return fail(kLinkRefused);
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    length = (ULONGLONG{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // An empty file is left alone, as on Linux.
    if (request.truncate && length > 0) {
        LARGE_INTEGER zero{};
        // SetEndOfFile cuts at the current position, so the pointer has to be at 0 first.
        if (!::SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get()))
            return fail(::GetLastError());
        length = 0;
    }
    err = 0;
    return h;
}

namespace {

// WriteFile, unless the fault hook says otherwise.
bool WriteOnce(HANDLE h, const char* data, DWORD count, DWORD& written, DWORD& err)
{
    const FaultHook* hook = g_faultHook.load(std::memory_order_acquire);
    DWORD allowed = count;
    if (hook) [[unlikely]] {
        int e = 0;
        // The hook may grant fewer bytes than asked, which makes a short write that WriteAll
        // continues with another call. A grant of 0 fails without touching the file.
        allowed = static_cast<DWORD>(hook->writeBudget(count, &e));
        if (allowed == 0 && count != 0) {
            written = 0;
            err = FromErrno(e);
            return false;
        }
    }
    if (!::WriteFile(h, data, allowed, &written, nullptr)) {
        err = ::GetLastError();
        return false;
    }
    return true;
}

// ReadFile and WriteFile take a 32-bit count, so larger requests are split: 2.5 GiB go out as 1, 1
// and 0.5 GiB.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

// Returns the bytes written, which can be above 0 even when err is set; callers must look at both
// to tell a partial write from a total failure. A count of 0 makes no call and leaves err at 0.
std::size_t WriteAll(HANDLE h, const void* data, std::size_t count, DWORD& err)
{
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    err = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(count - done < kMaxChunk ? count - done : kMaxChunk);
        DWORD n = 0;
        if (!WriteOnce(h, p + done, want, n, err)) {
            done += n;
            break;
        }
        if (n == 0) {  // nothing written and no error: taken as out of space
            err = ERROR_DISK_FULL;
            break;
        }
        done += n;
    }
    return done;
}

// Reaching the end of the file is no error: the result is then short, or 0, with err still 0. Only
// a real read failure sets err, and the bytes read before it still count.
std::size_t ReadAll(HANDLE h, void* data, std::size_t count, DWORD& err)
{
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    err = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(count - done < kMaxChunk ? count - done : kMaxChunk);
        DWORD n = 0;
        if (!::ReadFile(h, p + done, want, &n, nullptr)) {
            const DWORD e = ::GetLastError();
            if (e != ERROR_HANDLE_EOF)
                err = e;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Moving by 0 with FILE_CURRENT reports the position without changing it. On failure pos is left
// as it was.
bool SeekTo(HANDLE h, LONGLONG offset, DWORD method, ULONGLONG& pos, DWORD& err)
{
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER now{};
    if (!::SetFilePointerEx(h, distance, &now, method)) {
        err = ::GetLastError();
        return false;
    }
    pos = static_cast<ULONGLONG>(now.QuadPart);
    return true;
}

namespace {

struct ErrorRow {
    DWORD err;
    OsErrorMeaning meaning;
};

// One row per system error that has a meaning of its own. A file held by another reaches
// mmioOpen as ERROR_SHARING_VIOLATION, as the lock does on Linux.
constexpr ErrorRow kErrorTable[] = {
    {ERROR_SUCCESS, {CFileException::none, MMSYSERR_NOERROR}},
    {ERROR_FILE_NOT_FOUND, {CFileException::fileNotFound, MMIOERR_FILENOTFOUND}},
    {ERROR_PATH_NOT_FOUND, {CFileException::fileNotFound, MMIOERR_FILENOTFOUND}},  // a missing folder, as ENOENT
    {ERROR_INVALID_NAME, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {ERROR_BAD_PATHNAME, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {ERROR_FILENAME_EXCED_RANGE, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {ERROR_INVALID_DRIVE, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {ERROR_DIRECTORY, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {ERROR_TOO_MANY_OPEN_FILES, {CFileException::tooManyOpenFiles, MMIOERR_TOOMANYOPENFILES}},
    {ERROR_ACCESS_DENIED, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {ERROR_WRITE_PROTECT, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {ERROR_CANT_ACCESS_FILE, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {kLinkRefused, {CFileException::accessDenied, MMIOERR_CANNOTOPEN}},
    {kIsAFolder, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {kNotADiskFile, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {ERROR_INVALID_HANDLE, {CFileException::invalidFile, MMIOERR_CANNOTOPEN}},
    {ERROR_CURRENT_DIRECTORY, {CFileException::removeCurrentDir, MMIOERR_CANNOTOPEN}},
    {ERROR_CANNOT_MAKE, {CFileException::directoryFull, MMIOERR_CANNOTOPEN}},
    {ERROR_NEGATIVE_SEEK, {CFileException::badSeek, MMIOERR_CANNOTOPEN}},
    {ERROR_SEEK, {CFileException::badSeek, MMIOERR_CANNOTOPEN}},
    {ERROR_CRC, {CFileException::hardIO, MMIOERR_CANNOTOPEN}},
    {ERROR_READ_FAULT, {CFileException::hardIO, MMIOERR_CANNOTOPEN}},
    {ERROR_WRITE_FAULT, {CFileException::hardIO, MMIOERR_CANNOTOPEN}},
    {ERROR_IO_DEVICE, {CFileException::hardIO, MMIOERR_CANNOTOPEN}},
    {ERROR_SHARING_VIOLATION, {CFileException::sharingViolation, MMIOERR_SHARINGVIOLATION}},
    {ERROR_LOCK_VIOLATION, {CFileException::lockViolation, MMIOERR_SHARINGVIOLATION}},
    {ERROR_DISK_FULL, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {ERROR_HANDLE_DISK_FULL, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {ERROR_FILE_TOO_LARGE, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {kQuotaExceeded, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {ERROR_HANDLE_EOF, {CFileException::endOfFile, MMIOERR_CANNOTOPEN}},
    {ERROR_NOT_ENOUGH_MEMORY, {CFileException::genericException, MMIOERR_OUTOFMEMORY}},
    {ERROR_OUTOFMEMORY, {CFileException::genericException, MMIOERR_OUTOFMEMORY}},
};

}  // namespace

// Takes the first matching row; a code without one, such as ERROR_GEN_FAILURE, becomes a generic
// exception and MMIOERR_CANNOTOPEN.
OsErrorMeaning MeaningOf(DWORD err)
{
    for (const ErrorRow& row : kErrorTable)
        if (row.err == err)
            return row.meaning;
    return {CFileException::genericException, MMIOERR_CANNOTOPEN};
}

// Translates the fault hook's errno values. ENOSPC, for example, becomes ERROR_DISK_FULL, which
// MeaningOf reports as diskFull, just as for a disk that is really full.
DWORD FromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOSPC: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
#ifdef EDQUOT
    case EDQUOT: return kQuotaExceeded;
#endif
    case EIO: return ERROR_WRITE_FAULT;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace corv::file_detail
