// The application object and the application-wide helpers, the same on both systems; its
// message loop (Run) and the executable's name are each system's (AppLoop.cpp).

#include "platform/ui/WinApp.h"

#include "platform/ui/Icons.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/AppLoop.h"
#include "platform/ui/detail/MessageBox.h"

namespace {
CWinApp* g_app = nullptr;
}  // namespace

CWinApp::CWinApp(LPCSTR appName)
{
    g_app = this;
    if (appName) {
        m_appName = appName;
        // The pointer refers to the text held in m_appName, so that string must stay unchanged
        // while the title is in use.
        m_pszAppName = m_appName;
    }
}

CWinApp::~CWinApp()
{
    // An object that a later one has replaced leaves the later registration alone.
    if (g_app == this)
        g_app = nullptr;
}

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconResource(id); }

void CWinApp::OnHelp() { AfxMessageBox(FindStringResource(IDS_UI_HELP), MB_ICONINFORMATION); }

CWinApp* AfxGetApp() { return g_app; }

const char* AfxGetAppName()
{
    // Static because the caller receives a pointer to its text. The lookup is repeated only while
    // the title is still empty.
    static CString title;
    if (g_app && g_app->m_pszAppName)
        return g_app->m_pszAppName;
    if (title.IsEmpty()) {
        const char* fromTable = FindStringResource(AFX_IDS_APP_TITLE);
        title = fromTable ? CString(fromTable) : ui::ExecutableTitle();
    }
    return title;
}

void AfxEnableControlContainer() {}
BOOL Enable3dControlsStatic() { return TRUE; }

int AfxMessageBox(LPCSTR text, UINT type)
{
    CWinApp* app = AfxGetApp();
    // Before the main window exists, or without an application object, the box simply has no
    // owner.
    const HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    return ui::ShowMessageBox(owner, text, AfxGetAppName(), type);
}
