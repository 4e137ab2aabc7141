#include "platform/ui/CommandLine.h"

#include <string>

#include "platform/Types.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UsageText.h"
#include "platform/ui/win32/Console.h"
#include "platform/ui/win32/Text.h"

#include <shlobj.h>

namespace ui {
namespace {

void Write(DWORD which, const std::string& text) { WriteStd(which, text); }

}  // namespace

// A program of the GUI subsystem has no console of its own: it writes to the handles it was
// given (a pipe, a file), else to the console of the shell that started it.
void WriteStd(DWORD which, const std::string& text)
{
    HANDLE out = GetStdHandle(which);
    if (!out || out == INVALID_HANDLE_VALUE) {
        AttachConsole(ATTACH_PARENT_PROCESS);
        out = GetStdHandle(which);
    }
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = Wide(text);
        WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

bool HandleCommandLine(int argc, char** argv, int& exitCode)
{
    if (argc <= 1)
        return false;
    const std::string arg = argv[1];
    if (argc == 2 && arg == "--help") {
        Write(STD_OUTPUT_HANDLE, UsageText("Corvantis.exe", "\r\n", nullptr));
        exitCode = 0;
        return true;
    }
    if (argc == 2 && arg == "--version") {
        std::string line = "Corvantis";
        if (const VersionInfo* v = AppResources().version)
            for (int i = 0; i < 4; ++i) {
                // Two appends, not `" " + std::to_string(...)`: GCC 12 reports a false -Wrestrict
                // on a literal added to a temporary string (GCC bug 105329).
                line += i == 0 ? ' ' : '.';
                line += std::to_string(v->productVersion[i]);
            }
        Write(STD_OUTPUT_HANDLE, line + "\r\n");
        exitCode = 0;
        return true;
    }
    Write(STD_ERROR_HANDLE, "Corvantis: 引数 \"" + arg + "\" は使えません / unknown argument \"" + arg + "\"\r\n" +
                                UsageLine("Corvantis.exe", "\r\n"));
    exitCode = 2;
    return true;
}

void EnterStartFolder()
{
    wchar_t start[16] = L"";
    const DWORD n = GetEnvironmentVariableW(L"CORVANTIS_START", start, 16);
    // On success n leaves out the terminator; 16 or more means the value did not fit, and start is
    // then not read.
    if (n == 0 || n >= 16 || std::wstring(start) != L"menu")
        return;
    // Not handed on to anything the program starts.
    SetEnvironmentVariableW(L"CORVANTIS_START", nullptr);
    PWSTR music = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Music, KF_FLAG_CREATE, nullptr, &music)) && music &&
        SetCurrentDirectoryW(music)) {
        CoTaskMemFree(music);
        return;
    }
    // Reached with or without a path: CoTaskMemFree accepts null.
    CoTaskMemFree(music);
    PWSTR profile = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile)) && profile)
        SetCurrentDirectoryW(profile);
    CoTaskMemFree(profile);
}

}  // namespace ui
