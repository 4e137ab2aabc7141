#pragma once
// The file chooser.

#include "platform/ui/Dialog.h"

#ifdef _WIN32
#include <commdlg.h>
#else
inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
#endif

class CFileDialog {
public:
    // filter: "Name (*.ext)|*.ext|..." pairs. A name chosen without an extension gets the
    // chosen filter's, when its pattern is a single "*.ext", else defExt.
    CFileDialog(BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr, DWORD flags = 0,
                LPCSTR filter = nullptr, CWnd* parent = nullptr);
    INT_PTR DoModal();
    CString GetPathName() const { return m_pathName; }

private:
    BOOL m_open;
    CString m_defExt;
    CString m_fileName;
    DWORD m_flags;
    CString m_filter;
    CWnd* m_parent;
    CString m_pathName;
};
