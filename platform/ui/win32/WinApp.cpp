/*
 * Keeps the application object that the free functions reach, runs the message loop and supplies
 * the title of message boxes. The constructor registers the object and the destructor withdraws
 * it, so AfxGetApp can give null. The title is the application's own name, else the one in the
 * string table, else the executable's file name.
 */
#include "platform/ui/WinApp.h"

#include <string>

#include "platform/ui/Icons.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/MessageBox.h"
#include "platform/ui/win32/Text.h"

namespace {
CWinApp* g_app = nullptr;

CString ExecutableTitle()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return CString("Corvantis");
    path.resize(n);
    // Without a separator, npos + 1 wraps to 0 and the whole path is the name. "C:\a\rec.exe"
    // gives "rec"; dot > 0 keeps a name such as ".exe" whole.
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return CString(ui::Utf8(name.c_str()));
}
}  // namespace

CWinApp::CWinApp(LPCSTR appName)
{
    g_app = this;
    if (appName) {
        m_appName = appName;
        m_pszAppName = m_appName;
    }
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run()
{
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Keys of a modeless dialog work as in a modal one.
        const HWND active = GetActiveWindow();
        if (active && IsDialogMessageW(active, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconResource(id); }

void CWinApp::OnHelp() { AfxMessageBox(FindStringResource(IDS_UI_HELP), MB_ICONINFORMATION); }

CWinApp* AfxGetApp() { return g_app; }

const char* AfxGetAppName()
{
    static CString title;
    if (g_app && g_app->m_pszAppName)
        return g_app->m_pszAppName;
    if (title.IsEmpty()) {
        const char* fromTable = FindStringResource(AFX_IDS_APP_TITLE);
        title = fromTable ? CString(fromTable) : ExecutableTitle();
    }
    return title;
}

void AfxEnableControlContainer() {}
BOOL Enable3dControlsStatic() { return TRUE; }

int AfxMessageBox(LPCSTR text, UINT type)
{
    CWinApp* app = AfxGetApp();
    const HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    return ui::ShowMessageBox(owner, text, AfxGetAppName(), type);
}
