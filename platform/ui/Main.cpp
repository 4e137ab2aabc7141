// The program entry, linked only into the executable: creates the toolkit, runs the
// application object's InitInstance, then Run when it returns TRUE.

#include <QApplication>
#include <csignal>

#include "platform/audio/ServerStart.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/Toolkit.h"

int main(int argc, char** argv)
{
    // A write past the file-size limit must fail with an error the program reports, not
    // kill the process and lose the recording.
    std::signal(SIGXFSZ, SIG_IGN);
    int exitCode = 0;
    if (ui::HandleCommandLine(argc, argv, exitCode))
        return exitCode;
    // Before any thread starts: these change the process's working folder and environment.
    ui::EnterStartFolder();
    audio::ForbidServerStart();
    QApplication app(argc, argv);
    ui::InitToolkit();
    CWinApp* theApp = AfxGetApp();
    if (!theApp)
        return 1;
    theApp->m_pszAppName = AfxGetAppName();
    if (theApp->InitInstance())
        return theApp->Run();
    return theApp->ExitInstance();
}
