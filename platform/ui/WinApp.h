#pragma once
// The application object. Exactly one exists, a global that registers itself when constructed;
// the program entry (Main.cpp) creates the toolkit and calls its InitInstance.

#include "platform/file/CString.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinUser.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run();

    HICON LoadIcon(UINT id) const;
    // Help command: there is no help engine here, so it shows a short usage text.
    void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    // The application's title: the given name, else the string 57344, else the executable's
    // file name without its extension.
    const char* m_pszAppName = nullptr;

private:
    CString m_appName;
};

CWinApp* AfxGetApp();
const char* AfxGetAppName();
void AfxEnableControlContainer();
BOOL Enable3dControlsStatic();
inline constexpr UINT AFX_IDS_APP_TITLE = 0xE000;

// The message box of the application: over its main window, with its title as the caption.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);
