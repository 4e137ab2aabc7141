#pragma once
// The application object. Exactly one exists, a global that registers itself when constructed;
// the layer's main() creates the toolkit and calls its InitInstance.

#include "platform/ui/Wnd.h"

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

// The layer's program entry: creates the toolkit, runs InitInstance, then Run when it returns TRUE.
int AfxWinMain(int argc, char** argv);

// Text of the help box.
extern const char* const g_helpText;
