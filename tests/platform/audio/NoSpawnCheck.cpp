// waveInOpen and waveOutOpen must never start a sound server, also on the ALSA fallback, whose
// configuration probes for a server with libpulse's autospawn allowed. Run as an unprivileged user (libpulse
// never autospawns for root) with autospawn enabled and no server: the open fails and no
// pulseaudio process appears. Needs root to switch users; exits 77 (skipped) otherwise.

#include "platform/audio/ServerStart.h"
#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveOut.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

std::vector<pid_t> ServersOf(uid_t uid)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        struct stat st;
        const std::string dir = std::string("/proc/") + e->d_name;
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        std::string comm;
        std::ifstream(dir + "/comm") >> comm;
        if (comm == "pulseaudio")
            found.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return found;
}

int Child(const std::string& dir)
{
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
        return 2;
    const std::string conf = dir + "/client.conf";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", conf.c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_RUNTIME_PATH");
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("DISPLAY");
    // As the program's main does before any thread starts.
    audio::ForbidServerStart();
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    HWAVEIN hwi = nullptr;
    const MMRESULT r = waveInOpen(&hwi, WAVE_MAPPER, &format, 1, 0, CALLBACK_WINDOW);
    std::printf("waveInOpen without a server: %u\n", r);
    HWAVEOUT hwo = nullptr;
    const MMRESULT o = waveOutOpen(&hwo, WAVE_MAPPER, &format, 1, 0, CALLBACK_WINDOW);
    std::printf("waveOutOpen without a server: %u\n", o);
    return r != MMSYSERR_NOERROR && o != MMSYSERR_NOERROR ? 0 : 3;
}

}  // namespace

int main()
{
    if (geteuid() != 0) {
        std::puts("needs root to run the check as another user");
        return 77;
    }
    if (!ServersOf(kNobody).empty()) {
        std::puts("a pulseaudio of that user already runs; cannot tell");
        return 1;
    }
    char tmpl[] = "/tmp/corv-nospawn-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::ofstream(dir + "/client.conf") << "autospawn = yes\n";
    if (chown(dir.c_str(), kNobody, kNobody) != 0 || chown((dir + "/client.conf").c_str(), kNobody, kNobody) != 0)
        return 1;

    const pid_t child = fork();
    if (child == 0)
        _exit(Child(dir));
    int status = 0;
    waitpid(child, &status, 0);
    sleep(1);  // a spawned server daemonizes from a grandchild

    const std::vector<pid_t> spawned = ServersOf(kNobody);
    for (pid_t pid : spawned)
        kill(pid, SIGKILL);
    std::system(("rm -rf " + dir).c_str());

    bool ok = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("the open as an unprivileged user did not fail cleanly (status %d)\n", status);
        ok = false;
    }
    if (!spawned.empty()) {
        std::printf("a sound server was started (%zu process(es))\n", spawned.size());
        ok = false;
    }
    return ok ? 0 : 1;
}
