#include "platform/ui/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/Resources.h"

namespace ui {
namespace {

constexpr const char* kUsage =
    "使い方: corvantis [--help | --version | --record | --stop | --new | --toggle | --status]\n"
    "Usage: corvantis [--help | --version | --record | --stop | --new | --toggle | --status]\n"
    "\n"
    "Corvantis records sound retroactively: while it records it keeps only the most recent\n"
    "1 to 9 minutes from the default sound input; Stop writes them into a WAVE file.\n"
    "Without arguments it opens its window. See corvantis(1).\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Commands to the running copy, carried out as its buttons 録音, 停止 and 新規 are:\n"
    "  --record   start recording (with no copy running: start one that records at once)\n"
    "  --stop     stop and write the recording into the file named in the window\n"
    "  --new      write the recording out and go on recording under the next name\n"
    "  --toggle   --record when idle, --stop when recording\n"
    "  --status   print whether it records, the file name, the ring's length and fill\n"
    "A command goes to the copy whose working folder is the current folder, else to the one\n"
    "started first. Exit status: 0 done, 1 no copy runs, 3 the copy cannot do it now\n"
    "(a write-out or a question in its window, no file name, not recording).\n";

// The folder named by `key` in the user's user-dirs.dirs, with $HOME expanded; empty when
// the file or the key is missing.
std::string XdgUserDir(const char* key, const std::string& home)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config == '/' ? config : home + "/.config";
    std::ifstream in(base + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        else if (value.empty() || value[0] != '/')
            return {};  // only absolute paths and $HOME-relative ones are valid there
        // A key set to the home folder itself means "no such folder".
        if (value == home || value == home + "/")
            return {};
        return value;
    }
    return {};
}

// mkdir -p, 0755 subject to the umask.
bool MakeFolders(const std::string& path)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool HandleCommandLine(int argc, char** argv, int& exitCode)
{
    if (argc <= 1)
        return false;
    const std::string arg = argv[1];
    if (argc == 2 && arg == "--help") {
        std::fputs(kUsage, stdout);
        exitCode = 0;
        return true;
    }
    if (argc == 2 && arg == "--version") {
        const VersionInfo* v = AppResources().version;
        if (v)
            std::printf("Corvantis %u.%u.%u.%u\n", v->productVersion[0], v->productVersion[1], v->productVersion[2],
                        v->productVersion[3]);
        else
            std::printf("Corvantis\n");
        exitCode = 0;
        return true;
    }
    std::fprintf(stderr, "corvantis: 引数 \"%s\" は使えません / unknown argument \"%s\"\n", arg.c_str(), arg.c_str());
    std::fprintf(stderr, "使い方: corvantis [--help | --version | --record | --stop | --new | --toggle | --status]\n");
    exitCode = 2;
    return true;
}

void EnterStartFolder()
{
    const char* start = std::getenv("CORVANTIS_START");
    if (!start || std::strcmp(start, "menu") != 0)
        return;
    // Not handed on to anything the program starts.
    ::unsetenv("CORVANTIS_START");
    const char* homeEnv = std::getenv("HOME");
    if (!homeEnv || *homeEnv != '/')
        return;
    const std::string home = homeEnv;
    const std::string music = XdgUserDir("XDG_MUSIC_DIR", home);
    if (!music.empty() && MakeFolders(music) && ::chdir(music.c_str()) == 0)
        return;
    if (::chdir(home.c_str()) != 0) {
        // The folder it was started in stays.
    }
}

}  // namespace ui
