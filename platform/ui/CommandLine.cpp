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
#include "platform/ui/UsageText.h"

namespace ui {
namespace {

// The folder named by `key` in the user's user-dirs.dirs, with $HOME expanded; empty when
// the file or the key is missing.
std::string XdgUserDir(const char* key, const std::string& home)
{
    // A relative or empty XDG_CONFIG_HOME counts as unset, and ~/.config is used.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config == '/' ? config : home + "/.config";
    std::ifstream in(base + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        // The size test rejects a line that is nothing but XDG_MUSIC_DIR=" (15 characters, like
        // the prefix): its opening quote would pass as the closing one, and the length below, 15 -
        // 15 - 1, would wrap around.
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
    // Starting at 1 skips the leading slash: for /a/b, /a is made at 2 and /a/b at 4, the end of
    // the string.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir reports EEXIST for a plain file too, so only this check shows that the path ends in a
    // folder.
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
        std::fputs(UsageText("corvantis", "\n", "corvantis(1)").c_str(), stdout);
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
    std::fputs(UsageLine("corvantis", "\n").c_str(), stderr);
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
    // The order matters: an empty path means no usable entry, and the folder must exist before
    // chdir can enter it.
    if (!music.empty() && MakeFolders(music) && ::chdir(music.c_str()) == 0)
        return;
    if (::chdir(home.c_str()) != 0) {
        // The folder it was started in stays.
    }
}

}  // namespace ui
