#include "platform/ui/WinApp.h"

#include <QApplication>
#include <QFileInfo>
#include <unistd.h>

#include "platform/ui/Icons.h"
#include "platform/ui/Resources.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/MessageBox.h"

namespace {
CWinApp* g_app = nullptr;

CString ExecutableTitle()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return CString("Corvantis");
    path[n] = '\0';
    return CString(QFileInfo(QString::fromUtf8(path)).completeBaseName().toStdString());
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

int CWinApp::Run() { return QApplication::exec(); }

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconResource(id); }

void CWinApp::OnHelp()
{
    AfxMessageBox(FindStringResource(IDS_UI_HELP), MB_ICONINFORMATION);
}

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
    return ui::ShowMessageBox(app ? ui::HandleOf(app->m_pMainWnd) : nullptr, text, AfxGetAppName(), type);
}
