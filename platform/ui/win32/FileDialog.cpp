#include "platform/ui/FileDialog.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/ui/Resources.h"
#include "platform/ui/win32/Text.h"

using namespace ui;

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd* parent)
    : m_open(openFileDialog), m_defExt(defExt), m_fileName(fileName), m_flags(flags), m_filter(filter), m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal()
{
    // "Name (*.ext)|*.ext|" pairs become the system's NUL-separated list.
    std::wstring filter = Wide(m_filter);
    for (wchar_t& c : filter)
        if (c == L'|')
            c = L'\0';
    filter.push_back(L'\0');

    std::wstring path(32768, L'\0');
    const std::wstring initial = Wide(m_fileName);
    initial.copy(path.data(), std::min(initial.size(), path.size() - 1));
    const std::wstring defExt = Wide(m_defExt);
    // The program passes no title: the chooser gets a Japanese one.
    const std::wstring title = Wide(FindStringResource(m_open ? IDS_UI_OPEN_TITLE : IDS_UI_SAVE_TITLE));

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_parent && m_parent->m_hWnd ? GetAncestor(m_parent->m_hWnd, GA_ROOT) : nullptr;
    ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    // Neither "file must exist" nor "path must exist" unless asked: a new name is accepted. The
    // working folder, where the ring file lives, stays whatever folder the user browses.
    ofn.Flags = m_flags | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (m_open)
        ofn.Flags &= ~static_cast<DWORD>(OFN_OVERWRITEPROMPT);
    const BOOL chosen = m_open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen)
        return IDCANCEL;
    std::wstring chosenPath = path.c_str();
    // For a name typed without an extension: the chosen filter's, when it names one, else the
    // default extension; Wine's open dialog leaves it off.
    std::wstring ext = defExt;
    {
        std::wstring pattern;
        const wchar_t* entry = filter.c_str();
        for (DWORD i = 1; *entry; ++i) {
            entry += std::wcslen(entry) + 1;  // the display text
            if (i == ofn.nFilterIndex)
                pattern = entry;
            entry += std::wcslen(entry) + 1;  // the pattern
        }
        if (pattern.size() > 2 && pattern.compare(0, 2, L"*.") == 0 && pattern.find_first_of(L";*", 2) == std::wstring::npos)
            ext = pattern.substr(2);
    }
    const size_t nameAt = chosenPath.find_last_of(L"\\/") + 1;
    if (!ext.empty() && !chosenPath.empty() && chosenPath.find(L'.', nameAt) == std::wstring::npos)
        chosenPath += L"." + ext;
    m_pathName = CString(Utf8(chosenPath.c_str()));
    return m_pathName.IsEmpty() ? IDCANCEL : IDOK;
}
