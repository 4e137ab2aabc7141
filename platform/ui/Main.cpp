// The program entry, linked only into the executable: creates the toolkit, runs the
// application object's InitInstance, then Run when it returns TRUE.

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/audio/ServerStart.h"
#include "platform/ui/AppId.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/GlobalShortcuts.h"
#include "platform/ui/RemoteServer.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/Toolkit.h"

namespace {

// Set for the fresh process that a command starts when no copy runs: it has looked already.
constexpr const char* kStartedForCommand = "CORVANTIS_STARTED_FOR_COMMAND";

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit must fail with an error the program reports, not
    // kill the process and lose the recording.
    std::signal(SIGXFSZ, SIG_IGN);
    ui::RemoteRequest request;
    std::string usageError, note;
    if (!ui::ParseRemoteCommandLine(argc, argv, request, usageError, &note)) {
        std::fprintf(stderr, "corvantis: %s\n", usageError.c_str());
        return 2;
    }
    if (!note.empty())
        std::fprintf(stderr, "corvantis: %s\n", note.c_str());
    const RemoteCommand remote = request.command;
    int exitCode = 0;
    if (remote == RCMD_NONE && ui::HandleCommandLine(argc, argv, exitCode))
        return exitCode;
    // Before any thread starts: these change the process's working folder and environment.
    // A command from the menu's actions looks for the copy the menu would have started.
    ui::EnterStartFolder();
    if (remote != RCMD_NONE) {
        const char* started = std::getenv(kStartedForCommand);
        if (!started || std::strcmp(started, "1") != 0) {
            const int status = ui::SendRemoteCommand(request, argc, argv);
            if (status >= 0)
                return status;
            // None runs: this command starts one. In a fresh process, as the sender's toolkit
            // and bus connection are not the program's.
            ::setenv(kStartedForCommand, "1", 1);
            ::execv("/proc/self/exe", argv);
            return ui::kRemoteNoCopy;
        }
        ::unsetenv(kStartedForCommand);
    }
    audio::ForbidServerStart();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QLatin1String(ui::kAppId));
    ui::InitToolkit();
    CWinApp* theApp = AfxGetApp();
    if (!theApp)
        return 1;
    theApp->m_pszAppName = AfxGetAppName();
    ui::StartRemoteServer(remote);
    ui::StartGlobalShortcuts();
    if (theApp->InitInstance())
        return theApp->Run();
    return theApp->ExitInstance();
}
