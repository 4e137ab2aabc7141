"""The harness: one object that owns a run's folder, its virtual display, its sound server, its
feeds and the copies of the program, and stops them all by process id when it ends, also when it
fails or is killed."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from .boxes import Boxes
from .bus import SessionBus
from .display import Display
from .errors import HarnessError
from .feeds import LIVE_LATENCY_MS, Feeds
from .program import Program
from .sound import PULSE_SH, STACKS, SoundServer
from .wine import Wine

_WATCHDOG = r'''
parent=$1 dir=$2 deadline=$3 pulse_sh=$4
end=$((SECONDS + deadline))
while kill -0 "$parent" 2>/dev/null; do
    if ((SECONDS >= end)); then
        echo "watchdog: the deadline of $deadline s passed; stopping the harness" >>"$dir/watchdog.log"
        kill -TERM "$parent" 2>/dev/null
        for _ in $(seq 100); do kill -0 "$parent" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$parent" 2>/dev/null
        break
    fi
    sleep 0.5
done
if [[ -f "$dir/pids" ]]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null; done <"$dir/pids"
    bash "$pulse_sh" stop "$dir/pulse" >/dev/null 2>&1
fi
if [[ -f "$dir/mounted" ]]; then
    umount "$dir/work" 2>/dev/null || umount -l "$dir/work" 2>/dev/null
fi
'''


class Harness(Display, SoundServer, SessionBus, Feeds, Boxes, Program, Wine):
    """Xvfb, a private sound server, the feeder and the program, all owned by this object.
    This class holds the run's folder, its table of processes, the watchdog and the report of a
    failure; the rest comes in parts, a module each: Display, SoundServer, Feeds, Boxes, Program
    and Wine (for a Windows exe)."""

    def __init__(self, exe, deadline=240, keep=False, screen="1280x1024x24", stack="pulseaudio", wm=False):
        self.exe = os.path.realpath(exe)
        if not os.access(self.exe, os.X_OK):
            raise HarnessError("no program at %s" % self.exe)
        if stack not in STACKS:
            raise HarnessError("no sound stack %r; one of %s" % (stack, ", ".join(STACKS)))
        self.stack = stack
        servers = {"pulseaudio": ("pactl", "pulseaudio"), "alsa": (),
                   "pipewire": ("pactl", "pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon")}[stack]
        self.wm = wm
        for tool in ("Xvfb", "xdotool", "import", "soxi") + servers + (("openbox",) if wm else ()):
            if not shutil.which(tool):
                raise HarnessError("the harness needs %s; scripts/install-deps installs it" % tool)
        self.deadline = deadline
        self.keep = keep
        self.screen = screen
        self.dir = None
        self.env = None
        self.procs = {}  # name -> Popen, everything to stop by pid
        self.app = None  # the copy of the program started while no other ran
        self.launched = []  # every copy of the program started, in order
        self.last_screenshot = None
        self.live_latency = LIVE_LATENCY_MS / 1000.0
        self._live_from = 0
        self.box_log_lib = os.environ.get("CORV_E2E_BOX_LOG_LIB")
        self._shots = 0
        self._watchdog = None
        self._old_term = None

    # -- lifetime --

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close(failed=True)
            raise
        return self

    def __exit__(self, kind, value, tb):
        failed = kind is not None
        if failed:
            self.report(value)
        self.close(failed=failed)
        return False

    def start(self):
        # Under $TMPDIR, named after this process: a run never takes another run's folder for
        # its own, nor removes one (only this exact folder is removed, at the end).
        self.dir = tempfile.mkdtemp(prefix="corv-e2e-%d-" % os.getpid(), dir=os.environ.get("TMPDIR") or "/tmp")
        self.work = os.path.join(self.dir, "work")
        for sub in ("work", "home", "xdg", "shots"):
            os.mkdir(os.path.join(self.dir, sub))
        os.chmod(os.path.join(self.dir, "xdg"), 0o700)
        self._old_term = signal.signal(signal.SIGTERM, self._on_term)
        self._watchdog = subprocess.Popen(
            ["bash", "-c", _WATCHDOG, "watchdog", str(os.getpid()), self.dir, str(int(self.deadline)), PULSE_SH],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self._start_xvfb()
        if self.wm:
            self._start_wm()
        self._start_sound()
        self._start_bus()

    def _on_term(self, signum, frame):
        raise HarnessError("the harness was told to stop (signal %d): deadline of %d s or test runner" %
                           (signum, self.deadline))

    def _track(self, name, proc):
        self.procs[name] = proc
        self._write_pids()

    def _write_pids(self):
        live = [str(p.pid) for p in self.procs.values() if p.poll() is None]
        pulse_pid = os.path.join(self.dir, "pulse", "pulse.pid")
        if os.path.exists(pulse_pid):
            with open(pulse_pid) as f:
                live.append(f.read().strip())
        tmp = os.path.join(self.dir, "pids.new")
        with open(tmp, "w") as f:
            f.write("".join(p + "\n" for p in live))
        os.replace(tmp, os.path.join(self.dir, "pids"))

    def _stop_proc(self, name, sig=signal.SIGKILL, wait=5):
        proc = self.procs.pop(name, None)
        if proc is None:
            return None
        if proc.poll() is None:
            try:
                proc.send_signal(sig)
                proc.wait(timeout=wait)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self._write_pids()
        return proc.returncode

    def close(self, failed=False):
        if self.dir is None:
            return
        for app in self.launched:
            if app.proc.poll() is None:
                self._stop_proc(app.name, signal.SIGTERM, wait=3)
        self.stop_wine()
        for name in list(self.procs):
            self._stop_proc(name, signal.SIGKILL if name != "xvfb" else signal.SIGTERM)
        subprocess.run(["bash", PULSE_SH, "stop", os.path.join(self.dir, "pulse")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.unmount_work()
        try:
            os.unlink(os.path.join(self.dir, "pids"))
        except FileNotFoundError:
            pass
        if self._watchdog is not None:
            self._watchdog.kill()
            self._watchdog.wait()
            self._watchdog = None
        if self._old_term is not None:
            signal.signal(signal.SIGTERM, self._old_term)
            self._old_term = None
        if failed or self.keep:
            print("harness: kept %s" % self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = None

    def log_path(self, name):
        return os.path.join(self.dir, name)

    def report(self, error):
        """What a failed test needs to be understood: the harness's logs and its last picture."""
        out = sys.stderr
        print("harness: FAILED: %s" % error, file=out)
        copies = [name for name in dict.fromkeys(app.name for app in self.launched) if name != "program"]
        logs = [("program output", self.log_path("program.log"))]
        logs += [("output of %s" % name, self.log_path(name + ".log")) for name in copies]
        logs += [("feeder", self.log_path("feeder.log")),
                 ("session bus", self.log_path("dbus.log")),
                 ("notification server", self.log_path("dunst.log")),
                 *self.sound_logs(),
                 ("Xvfb", self.log_path("xvfb.log")),
                 ("watchdog", self.log_path("watchdog.log"))]
        for title, path in logs:
            try:
                with open(path, errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError:
                continue
            if title.startswith("sound server"):
                lines = lines[-40:]
            print("---- %s (%s) ----" % (title, path), file=out)
            print("\n".join(lines) if lines else "(empty)", file=out)
        if os.path.isdir(self.work):
            print("---- working folder: %s" % sorted(os.listdir(self.work)), file=out)
        try:
            if self.app is not None and self.app.proc.poll() is None:
                self.screenshot("failure")
        except Exception as e:  # the report must not hide the failure
            print("harness: no screenshot at failure: %s" % e, file=out)
        print("---- last screenshot: %s" % (self.last_screenshot or "(none)"), file=out)
        out.flush()

    def wait_for(self, cond, timeout, message, interval=0.05):
        """Until cond() gives a true value, which it returns. The harness's timeouts are long (30 s
        for a window or a box, 60 s for the program's start): on two busy cores, and under Wine,
        each step waits for a core, and a timeout only decides how long a failure takes."""
        end = time.monotonic() + timeout
        while True:
            value = cond()
            if value:
                return value
            if time.monotonic() >= end:
                raise HarnessError(message)
            if self.app is not None and self.app.proc.poll() is not None and not self.app.may_end:
                raise HarnessError("%s; the program ended with status %s" % (message, self.app.proc.returncode))
            time.sleep(interval)
