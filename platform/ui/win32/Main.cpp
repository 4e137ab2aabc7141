// The program entry on Windows, linked only into the executable: the command line in UTF-8,
// the common controls, then the application object's InitInstance, and Run when it returns TRUE.

#include <string>
#include <vector>

#include "platform/audio/ServerStart.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/RemoteServer.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/win32/Console.h"
#include "platform/ui/win32/Text.h"

#include <objbase.h>
#include <shellapi.h>

int main()
{
    // The arguments as the system has them, in UTF-16, not in the ANSI code page.
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(ui::Utf8(wide[i]));
    LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const int argCount = static_cast<int>(args.size());
    ui::RemoteRequest request;
    std::string usageError, note;
    if (!ui::ParseRemoteCommandLine(argCount, argv.data(), request, usageError, &note)) {
        ui::WriteStd(STD_ERROR_HANDLE, "Corvantis: " + usageError + "\r\n");
        return 2;
    }
    if (!note.empty())
        ui::WriteStd(STD_ERROR_HANDLE, "Corvantis: " + note + "\r\n");
    const RemoteCommand remote = request.command;
    int exitCode = 0;
    if (remote == RCMD_NONE && ui::HandleCommandLine(argCount, argv.data(), exitCode))
        return exitCode;
    // A command from the menu looks for the copy the menu would have started.
    ui::EnterStartFolder();
    if (remote != RCMD_NONE) {
        const int status = ui::SendRemoteCommand(request, argCount, argv.data());
        // -1: no copy runs, and this command (Record, Toggle) starts this one.
        if (status >= 0)
            return status;
    }
    audio::ForbidServerStart();

    // The file chooser hosts the shell's folder views, which want a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);

    int result = 1;
    if (CWinApp* theApp = AfxGetApp()) {
        theApp->m_pszAppName = AfxGetAppName();
        ui::StartRemoteServer(remote);
        result = theApp->InitInstance() ? theApp->Run() : theApp->ExitInstance();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}
