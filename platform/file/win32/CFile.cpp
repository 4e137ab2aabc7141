#include "platform/file/CFile.h"

#include "platform/file/FaultHook.h"
#include "platform/file/win32/Win32File.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

using corv::file_detail::Narrow;
using corv::file_detail::OpenRequest;
using corv::file_detail::UniqueHandle;
using corv::file_detail::Widen;

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The name made absolute against the current directory; empty with the error set when that
// fails.
std::wstring AbsolutePath(const std::wstring& name)
{
    const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring out(n, L'\0');
    const DWORD m = ::GetFullPathNameW(name.c_str(), n, out.data(), nullptr);
    if (m == 0 || m >= n)
        return std::wstring();
    out.resize(m);
    return out;
}

// The share* bits of the open flags. Every mode but shareDenyNone holds the file exclusively.
constexpr UINT kShareModes = CFile::shareExclusive | CFile::shareDenyWrite | CFile::shareDenyRead | CFile::shareDenyNone;

int CauseOf(DWORD err) { return corv::file_detail::MeaningOf(err).cause; }

[[noreturn]] void ThrowError(DWORD err, const char* fileName)
{
    CFileException::Throw(CauseOf(err), static_cast<LONG>(err), fileName);
}

LONGLONG UnixSeconds(const FILETIME& ft)
{
    const ULONGLONG ticks = (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;  // 100 ns since 1601
    return static_cast<LONGLONG>(ticks / 10000000ull) - 11644473600ll;
}

// The companion file that keeps a tag of fileName (Wine has no alternate data streams).
std::wstring TagPath(const std::wstring& fileName, const char* name)
{
    return fileName + L".tag-" + Widen(name);
}

void RemoveTags(const std::wstring& fileName)
{
    const std::wstring pattern = fileName + L".tag-*";
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::wstring folder = fileName;
    while (!folder.empty() && !IsSeparator(folder.back()) && folder.back() != L':')
        folder.pop_back();
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ::DeleteFileW((folder + found.cFileName).c_str());
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace

CFile::~CFile()
{
    WaitFlush();
    CloseTag();
    if (m_hFile != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hFile);
}

void CFile::CloseTag()
{
    if (m_hTag != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hTag);
    m_hTag = INVALID_HANDLE_VALUE;
    m_strTagName.Empty();
    m_tagSize = 0;
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* pError)
{
    const char* shownName = fileName ? fileName : "";
    auto fail = [&](int cause, DWORD err, const char* name) {
        if (pError)
            pError->Set(cause, static_cast<LONG>(err), name);
        return FALSE;
    };
    if (IsOpen())
        return fail(CFileException::genericException, ERROR_BUSY, shownName);
    if (!fileName || !*fileName)
        return fail(CFileException::badPath, ERROR_FILE_NOT_FOUND, shownName);

    OpenRequest request;
    switch (openFlags & 3) {
    case modeRead:
        request.access = GENERIC_READ;
        break;
    case modeWrite:
        request.access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        request.access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        return fail(CFileException::genericException, ERROR_INVALID_PARAMETER, shownName);
    }
    const bool exclusive = (openFlags & kShareModes) != shareDenyNone;
    request.create = (openFlags & modeCreate) != 0;
    request.followLink = false;
    request.exclusive = exclusive;
    request.truncate = request.create && !(openFlags & modeNoTruncate);

    // Named before anything happens, so a failure here changes nothing.
    const std::wstring path = AbsolutePath(Widen(fileName));
    if (path.empty()) {
        const DWORD err = ::GetLastError();
        return fail(CauseOf(err), err, shownName);
    }
    const CString narrow(Narrow(path));

    ULONGLONG length = 0;
    DWORD err = 0;
    UniqueHandle h = corv::file_detail::OpenShared(narrow, request, length, err);
    if (!h.valid())
        return fail(CauseOf(err), err, narrow);

    m_hFile = h.release();
    m_strFilePath = narrow;
    m_position = 0;
    m_exclusive = exclusive;
    m_length = length;
    return TRUE;
}

void CFile::ThrowLastError(DWORD err) const
{
    ThrowError(err, m_strFilePath);
}

void CFile::RequireOpen() const
{
    if (!IsOpen())
        CFileException::Throw(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFilePath);
}

UINT CFile::Read(void* buffer, UINT count)
{
    RequireOpen();
    DWORD err = 0;
    const std::size_t done = corv::file_detail::ReadAll(m_hFile, buffer, count, err);
    m_position += done;
    if (err != 0)
        ThrowLastError(err);
    return static_cast<UINT>(done);
}

void CFile::Write(const void* buffer, UINT count)
{
    RequireOpen();
    // A write that fails partway is undone, as on Linux: the position goes back to where it
    // began and, in a file held exclusively, what it added past the old end is cut off again.
    const ULONGLONG start = m_position;
    DWORD err = 0;
    if (corv::file_detail::WriteAll(m_hFile, buffer, count, err) != count) {
        ULONGLONG pos = 0;
        DWORD ignored = 0;
        if (m_exclusive && m_length < start + count) {
            if (corv::file_detail::SeekTo(m_hFile, static_cast<LONGLONG>(std::max(m_length, start)), FILE_BEGIN, pos,
                                          ignored))
                ::SetEndOfFile(m_hFile);  // when it fails the bytes past the old end stay
        }
        corv::file_detail::SeekTo(m_hFile, static_cast<LONGLONG>(start), FILE_BEGIN, pos, ignored);
        m_position = start;
        ThrowLastError(err);
    }
    m_position = start + count;
    m_length = std::max(m_length, m_position);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    RequireOpen();
    DWORD method;
    switch (from) {
    case begin:
        method = FILE_BEGIN;
        break;
    case current:
        method = FILE_CURRENT;
        break;
    case end:
        method = FILE_END;
        break;
    default:
        CFileException::Throw(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFilePath);
    }
    ULONGLONG pos = 0;
    DWORD err = 0;
    if (!corv::file_detail::SeekTo(m_hFile, offset, method, pos, err))
        // ERROR_INVALID_PARAMETER here is a position before the start, not a bad path.
        CFileException::Throw(err == ERROR_INVALID_PARAMETER ? CFileException::badSeek : CauseOf(err),
                              static_cast<LONG>(err), m_strFilePath);
    m_position = pos;
    return m_position;
}

ULONGLONG CFile::GetPosition() const
{
    RequireOpen();
    ULONGLONG pos = 0;
    DWORD err = 0;
    if (!corv::file_detail::SeekTo(m_hFile, 0, FILE_CURRENT, pos, err))
        ThrowLastError(err);
    return pos;
}

ULONGLONG CFile::GetLength() const
{
    RequireOpen();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_hFile, &size))
        ThrowLastError(::GetLastError());
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::Flush()
{
    if (!IsOpen())
        return;
    if (!::FlushFileBuffers(m_hFile))
        ThrowLastError(::GetLastError());
}

namespace {
DWORD WINAPI FlushThread(LPVOID param)
{
    const HANDLE h = static_cast<HANDLE>(param);
    const DWORD err = ::FlushFileBuffers(h) ? 0 : ::GetLastError();
    ::CloseHandle(h);
    return err;
}
}  // namespace

void CFile::FlushInBackground()
{
    if (!IsOpen())
        return;
    if (m_hFlush) {
        if (::WaitForSingleObject(m_hFlush, 0) != WAIT_OBJECT_0)
            return;
        DWORD err = 0;
        ::GetExitCodeThread(m_hFlush, &err);
        ::CloseHandle(m_hFlush);
        m_hFlush = nullptr;
        if (err)
            ThrowLastError(err);
    }
    // A handle of its own: the file may be closed while the flush runs.
    HANDLE dup = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, m_hFile, self, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS))
        ThrowLastError(::GetLastError());
    m_hFlush = ::CreateThread(nullptr, 0, FlushThread, dup, 0, nullptr);
    if (!m_hFlush) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(dup);
        ThrowLastError(err);
    }
}

void CFile::WaitFlush() noexcept
{
    // A handle still open keeps a deleted file's name taken on Windows: the flush ends first.
    if (!m_hFlush)
        return;
    ::WaitForSingleObject(m_hFlush, INFINITE);
    ::CloseHandle(m_hFlush);
    m_hFlush = nullptr;
}

void CFile::Swap(CFile& other) noexcept
{
    std::swap(m_hFile, other.m_hFile);
    std::swap(m_hTag, other.m_hTag);
    std::swap(m_hFlush, other.m_hFlush);
    std::swap(m_strTagName, other.m_strTagName);
    std::swap(m_tagSize, other.m_tagSize);
    std::swap(m_strFilePath, other.m_strFilePath);
    std::swap(m_position, other.m_position);
    std::swap(m_length, other.m_length);
    std::swap(m_exclusive, other.m_exclusive);
}

void CFile::Close()
{
    if (!IsOpen())
        return;
    WaitFlush();
    CloseTag();
    const HANDLE h = m_hFile;
    const CString path = std::move(m_strFilePath);
    m_hFile = INVALID_HANDLE_VALUE;
    m_strFilePath.Empty();
    if (!::CloseHandle(h))
        ThrowError(::GetLastError(), path);
}

void CFile::CloseDeleted()
{
    if (!IsOpen())
        return;
    // Closed at once, not in the background as on Linux: a deleted file keeps its name on
    // Windows until its last handle is closed, and the next recording opens that name again.
    WaitFlush();
    CloseTag();
    ::CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_strFilePath.Empty();
}

void CFile::Remove(const char* fileName)
{
    if (!fileName || !*fileName)
        CFileException::Throw(CFileException::badPath, ERROR_FILE_NOT_FOUND, fileName);
    const std::wstring wide = Widen(fileName);
    if (!::DeleteFileW(wide.c_str()))
        ThrowError(::GetLastError(), fileName);
    RemoveTags(wide);
}

namespace {

// Volume and file index of an open handle: the same file by any name.
bool FileId(HANDLE h, DWORD& volume, ULONGLONG& index)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// A handle for looking at what is at path without reading it or keeping anyone out.
UniqueHandle OpenForQuery(const std::wstring& path, bool followLink)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders open too
    if (!followLink)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return UniqueHandle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, flags, nullptr));
}

}  // namespace

bool CFile::IsDeleted() const
{
    // Deleted by another program while held here, the file keeps its name until it is closed
    // (delete pending), or has none left.
    FILE_STANDARD_INFO info{};
    return m_hFile != INVALID_HANDLE_VALUE &&
           ::GetFileInformationByHandleEx(m_hFile, FileStandardInfo, &info, sizeof info) &&
           (info.DeletePending || info.NumberOfLinks == 0);
}

bool CFile::IsSameFile(const char* path) const
{
    if (!IsOpen() || !path || !*path)
        return false;
    const UniqueHandle other = OpenForQuery(Widen(path), true);
    DWORD v1 = 0, v2 = 0;
    ULONGLONG i1 = 0, i2 = 0;
    return other.valid() && FileId(m_hFile, v1, i1) && FileId(other.get(), v2, i2) && v1 == v2 && i1 == i2;
}

bool CFile::IsSameName(const char* name, const char* other)
{
    if (!name || !*name || !other || !*other)
        return false;
    // The full path as the system makes it: folders resolved, trailing dots and blanks dropped.
    const std::wstring a = AbsolutePath(Widen(name)), b = AbsolutePath(Widen(other));
    if (a.empty() || b.empty())
        return false;
    const UniqueHandle ha = OpenForQuery(a, true), hb = OpenForQuery(b, true);
    DWORD va = 0, vb = 0;
    ULONGLONG ia = 0, ib = 0;
    if (ha.valid() || hb.valid())
        return ha.valid() && hb.valid() && FileId(ha.get(), va, ia) && FileId(hb.get(), vb, ib) && va == vb && ia == ib;
    const std::size_t sa = a.find_last_of(L"\\/"), sb = b.find_last_of(L"\\/");
    if (sa == std::wstring::npos || sb == std::wstring::npos || sa + 1 == a.size())
        return false;
    // NTFS folds case, as Wine does on any file system.
    const std::wstring leafA = a.substr(sa + 1), leafB = b.substr(sb + 1);
    if (::CompareStringOrdinal(leafA.c_str(), static_cast<int>(leafA.size()), leafB.c_str(),
                               static_cast<int>(leafB.size()), TRUE) != CSTR_EQUAL)
        return false;
    const auto folder = [](const std::wstring& path, std::size_t slash) {
        return path.substr(0, slash > 0 && path[slash - 1] == L':' ? slash + 1 : slash);  // a drive's root keeps its "\\"
    };
    const UniqueHandle fa = OpenForQuery(folder(a, sa), true), fb = OpenForQuery(folder(b, sb), true);
    return fa.valid() && fb.valid() && FileId(fa.get(), va, ia) && FileId(fb.get(), vb, ib) && va == vb && ia == ib;
}

void CFile::SetLength(ULONGLONG newLength)
{
    RequireOpen();
    ULONGLONG pos = 0, ignored = 0;
    DWORD err = 0;
    if (!corv::file_detail::SeekTo(m_hFile, 0, FILE_CURRENT, pos, err) ||
        !corv::file_detail::SeekTo(m_hFile, static_cast<LONGLONG>(newLength), FILE_BEGIN, ignored, err))
        ThrowLastError(err);
    const BOOL ok = ::SetEndOfFile(m_hFile);
    err = ok ? 0 : ::GetLastError();
    DWORD err2 = 0;
    corv::file_detail::SeekTo(m_hFile, static_cast<LONGLONG>(pos), FILE_BEGIN, ignored, err2);
    if (!ok)
        ThrowLastError(err);
    m_length = newLength;
}

BOOL CFile::Reserve(ULONGLONG bytes)
{
    RequireOpen();
    if (bytes == 0)
        return TRUE;
    int fault = 0;
    if (corv::file_detail::ReserveRefused(&fault)) {
        const DWORD err = corv::file_detail::FromErrno(fault);
        if (err == ERROR_NOT_SUPPORTED)
            return FALSE;
        ThrowLastError(err);
    }
    // The allocation size: the blocks are the file's, its length still grows only as data is
    // written.
    FILE_ALLOCATION_INFO info{};
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
    if (::SetFileInformationByHandle(m_hFile, FileAllocationInfo, &info, sizeof info))
        return TRUE;
    const DWORD err = ::GetLastError();
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL || err == corv::file_detail::kQuotaExceeded)
        ThrowLastError(err);
    return FALSE;
}

BOOL CFile::SetTag(const char* name, const void* data, UINT size)
{
    RequireOpen();
    if (corv::file_detail::TagsRefused())
        return FALSE;
    // The recorder replaces its 16-byte position with every buffer: a value of the size already
    // there is rewritten in place, in one write that a reader sees whole or not at all.
    if (m_hTag != INVALID_HANDLE_VALUE && m_strTagName == name && m_tagSize == size && size <= 512) {
        OVERLAPPED at{};
        DWORD written = 0;
        if (::WriteFile(m_hTag, data, size, &written, &at) && written == size)
            return TRUE;
    }
    CloseTag();
    // Else written whole into a new companion, which then takes the old one's name in one step,
    // so that a reader finds either the old value or the new one.
    const std::wstring tag = TagPath(Widen(m_strFilePath), name);
    const std::wstring fresh = tag + L".new";
    UniqueHandle h(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid())
        return FALSE;
    DWORD written = 0;
    const bool ok = ::WriteFile(h.get(), data, size, &written, nullptr) && written == size;
    ::CloseHandle(h.release());
    if (!ok || !::MoveFileExW(fresh.c_str(), tag.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(fresh.c_str());
        return FALSE;
    }
    // Kept open for the next value; readers, and Remove, are not kept out.
    m_hTag = ::CreateFileW(tag.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hTag != INVALID_HANDLE_VALUE) {
        m_strTagName = name;
        m_tagSize = size;
    }
    return TRUE;
}

int CFile::GetTag(const char* fileName, const char* name, void* data, UINT size)
{
    if (!fileName || !*fileName || corv::file_detail::TagsRefused())
        return -1;
    const std::wstring path = AbsolutePath(Widen(fileName));
    if (path.empty())
        return -1;
    UniqueHandle h(::CreateFileW(TagPath(path, name).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid())
        return -1;
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(h.get(), &length) || length.QuadPart > 0x10000)
        return -1;
    DWORD err = 0;
    const std::size_t want = std::min<std::size_t>(size, static_cast<std::size_t>(length.QuadPart));
    if (corv::file_detail::ReadAll(h.get(), data, want, err) != want || err != 0)
        return -1;
    return static_cast<int>(length.QuadPart);
}

// Kept in companion files beside the file, on every file system that takes a file.
BOOL CFile::KeepsTags(const char*) { return !corv::file_detail::TagsRefused(); }

BOOL CFile::GetStatus(const char* fileName, CFileStatus& status)
{
    if (!fileName || !*fileName)
        return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring wide = Widen(fileName);
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        // The names of devices (NUL, COM1, ...) have no attributes, but they open.
        const UniqueHandle h = OpenForQuery(wide, false);
        if (!h.valid())
            return FALSE;
        status = CFileStatus{};
        status.m_attribute = device;
        return TRUE;
    }
    status.m_size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    status.m_mtime = UnixSeconds(data.ftLastWriteTime);
    // A link (reparse point) is described, not followed: it is neither a file nor a folder to
    // write into, like a device.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        status.m_attribute = device;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status.m_attribute = directory;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        status.m_attribute = device;
    else {
        // A device name may come with attributes of its own; what it opens tells.
        const UniqueHandle h = OpenForQuery(wide, false);
        status.m_attribute = h.valid() && ::GetFileType(h.get()) != FILE_TYPE_DISK ? device : normal;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        status.m_attribute |= readOnly;
    return TRUE;
}

void CFile::Rename(const char* oldName, const char* newName)
{
    if (!oldName || !*oldName || !newName || !*newName)
        CFileException::Throw(CFileException::badPath, ERROR_FILE_NOT_FOUND, newName);
    const std::wstring from = Widen(oldName);
    const std::wstring to = Widen(newName);
    // What stands at newName is looked at before it is replaced: a folder, a device or a link
    // is not a file to write over, and a file another program holds open for writing (a
    // running recording's ring file) must not lose its name. Opening it with sharing that
    // refuses writers fails exactly when such a holder exists.
    {
        OpenRequest request;
        request.access = GENERIC_READ;
        request.followLink = false;
        request.exclusive = true;
        ULONGLONG length = 0;
        DWORD err = 0;
        const UniqueHandle held = corv::file_detail::OpenShared(newName, request, length, err);
        if (!held.valid() && err != ERROR_FILE_NOT_FOUND)
            ThrowError(err, newName);
    }
    // A virus scanner or the search indexer opens a new file for a moment as soon as it is
    // closed, without letting it be renamed meanwhile: such a hold is waited out for up to 2 s
    // before the rename counts as failed.
    constexpr ULONGLONG kHoldWaitMs = 2000;
    constexpr DWORD kRetryMs = 50;
    const ULONGLONG since = ::GetTickCount64();
    while (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) || ::GetTickCount64() - since >= kHoldWaitMs)
            ThrowError(err, newName);
        ::Sleep(kRetryMs);
    }
}

BOOL CFile::GetFreeSpace(const char* path, ULONGLONG& freeBytes)
{
    if (!path)
        return FALSE;
    std::wstring folder = AbsolutePath(Widen(*path ? path : "."));
    if (folder.empty())
        return FALSE;
    // The space of the folder that holds a file.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        while (!folder.empty() && !IsSeparator(folder.back()))
            folder.pop_back();
    }
    ULARGE_INTEGER available{};
    if (folder.empty() || !::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return FALSE;
    freeBytes = available.QuadPart;
    return TRUE;
}

CString CFile::GetFinalPath(const char* fileName)
{
    if (!fileName || !*fileName)
        return CString();
    const std::wstring wide = Widen(fileName);
    const UniqueHandle h = OpenForQuery(wide, true);
    if (h.valid()) {
        const DWORD n = ::GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n > 0) {
            std::wstring out(n, L'\0');
            const DWORD m = ::GetFinalPathNameByHandleW(h.get(), out.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (m > 0 && m < n) {
                out.resize(m);
                // The long-path prefix is the system's own business; the user sees C:\...
                if (out.rfind(L"\\\\?\\UNC\\", 0) == 0)
                    out = L"\\\\" + out.substr(8);
                else if (out.rfind(L"\\\\?\\", 0) == 0)
                    out = out.substr(4);
                return CString(Narrow(out));
            }
        }
        const std::wstring full = AbsolutePath(wide);
        if (!full.empty())
            return CString(Narrow(full));
    }
    return CString(fileName);
}
