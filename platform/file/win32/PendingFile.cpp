/*
 * Lets a file be written under a hidden name in its target's folder and take the real name only
 * when it is complete. Create checks the target, makes an empty hidden file and remembers both
 * names; Commit renames it, and Discard, which the destructor also runs, deletes it. A non-empty
 * target name marks a pending file, so Commit needs a successful Create before it. All objects
 * share one list of names whose deletion failed, and Create retries those first.
 */
#include "platform/file/PendingFile.h"

#include "platform/file/CFile.h"
#include "platform/file/win32/Win32File.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using corv::file_detail::Narrow;
using corv::file_detail::OpenRequest;
using corv::file_detail::UniqueHandle;
using corv::file_detail::Widen;

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

int CauseOf(DWORD err) { return corv::file_detail::MeaningOf(err).cause; }

constexpr wchar_t kPendingPrefix[] = L".corvantis-";
constexpr wchar_t kPendingSuffix[] = L".part";

// Pending files that could not be deleted when discarded (another program still held them):
// deleted at the next chance, once the holder has let go, and at the latest when the program ends.
struct LeftoverList {
    std::vector<std::wstring> names;
    ~LeftoverList()
    {
        for (const std::wstring& name : names)
            ::DeleteFileW(name.c_str());
    }
};

std::vector<std::wstring>& Leftovers()
{
    static LeftoverList leftovers;
    return leftovers.names;
}

void DeleteLeftovers()
{
    // A name leaves the list once its file is deleted or found to be gone; after any other error
    // it stays for the next call.
    std::erase_if(Leftovers(), [](const std::wstring& name) {
        return ::DeleteFileW(name.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
    });
}

std::wstring PendingName(const std::wstring& folder)
{
    static std::atomic<unsigned> s_counter{0};
    // The product wraps at 32 bits and differs for different counts, so two names made by one
    // process in the same tick differ. The 48-bit mask below keeps only the low 16 bits of the
    // process ID.
    const unsigned long long salt = (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
                                    (s_counter.fetch_add(1) * 2654435761u) ^ ::GetTickCount64();
    wchar_t name[48];
    // Padding to 12 digits fixes the length at 11 + 12 + 5 = 28 characters, which IsPendingName
    // relies on.
    std::swprintf(name, sizeof name / sizeof name[0], L"%ls%012llx%ls", kPendingPrefix, salt & 0xFFFFFFFFFFFFull,
                  kPendingSuffix);
    return folder + name;
}

}  // namespace

CPendingFile::~CPendingFile() { Discard(); }

bool CPendingFile::IsPendingName(const char* fileName)
{
    if (!fileName)
        return false;
    const std::wstring path = Widen(fileName);
    std::size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1]) && path[cut - 1] != L':')
        --cut;
    const std::wstring base = path.substr(cut);
    const std::size_t pre = std::size(kPendingPrefix) - 1, suf = std::size(kPendingSuffix) - 1;
    if (base.size() != pre + 12 + suf || base.compare(0, pre, kPendingPrefix) != 0 ||
        base.compare(base.size() - suf, suf, kPendingSuffix) != 0)
        return false;
    // The first character from index 11 on that is no lower-case hex digit must be the suffix's
    // dot at index 23; an upper-case digit makes the name a foreign one.
    return base.find_first_not_of(L"0123456789abcdef", pre) == pre + 12;
}

BOOL CPendingFile::Create(const char* target, CFileException* pError)
{
    // Windows keeps no unnamed files: the file has its hidden name from the start, and the
    // recorder remembers it with its ring file, so that the next start removes it after a kill.
    Discard();
    DeleteLeftovers();
    auto fail = [&](DWORD err) {
        if (pError)
            pError->Set(CauseOf(err), static_cast<LONG>(err), target);
        return FALSE;
    };
    const std::wstring path = Widen(target);
    std::size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1]) && path[cut - 1] != L':')
        --cut;
    const std::wstring folder = path.substr(0, cut);
    if (cut == path.size())
        return fail(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    // The longest name a folder takes (255 UTF-16 units on every usual file system), checked
    // before anything has been stopped for the write-out.
    if (path.size() - cut > 255)
        return fail(ERROR_FILENAME_EXCED_RANGE);
    {
        // A trial open that creates nothing: a target held by a writer or reached through a link
        // fails here, while a missing one is fine. The handle closes with the block.
        OpenRequest request;
        request.access = GENERIC_READ;
        request.followLink = false;
        request.exclusive = true;
        ULONGLONG length = 0;
        DWORD err = 0;
        const UniqueHandle held = corv::file_detail::OpenShared(target, request, length, err);
        if (!held.valid() && err != ERROR_FILE_NOT_FOUND)
            return fail(err);
    }
    DWORD err = 0;
    // CREATE_NEW never takes over an existing file, so a name already in use only costs one
    // attempt; any other error ends the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = PendingName(folder);
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            m_strPath = m_strHidden = CString(Narrow(name));
            m_strTarget = target;
            return TRUE;
        }
        err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            break;
    }
    return fail(err);
}

void CPendingFile::Commit()
{
    if (m_strTarget.IsEmpty())
        CFileException::Throw(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strTarget);
    // Runs on every way out: if the rename throws, the hidden file is discarded; after a success
    // the names are already empty and Discard has nothing to delete.
    struct Discarding {
        CPendingFile* file;
        ~Discarding() { file->Discard(); }
    } discarding{this};
    CFile::Rename(m_strHidden, m_strTarget);
    m_strTarget.Empty();
    m_strPath.Empty();
    m_strHidden.Empty();
}

void CPendingFile::Discard()
{
    if (!m_strHidden.IsEmpty() && !m_strTarget.IsEmpty()) {
        const std::wstring hidden = Widen(m_strHidden);
        if (!::DeleteFileW(hidden.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            Leftovers().push_back(hidden);
    }
    m_strTarget.Empty();
    m_strPath.Empty();
    m_strHidden.Empty();
}
