"""The harness on Wayland: a headless Weston instead of Xvfb, and no X server at all, so the
program can only use Qt's Wayland platform plugin. Weston's headless back end has no input
devices and Wayland lets no client send input to another, so the program is driven from inside:
wayland_input.cpp, preloaded into it (CORV_E2E_DRIVE_LIB names the built library), takes
commands from a file and hands the program's windows mouse and key events the way Qt's platform
plugin hands it input from the compositor. The App's stories (set_name, start_recording,
stop_recording, ...) work unchanged; pictures of windows cannot be taken.

    run_cases(cases_in(globals()), harness=WaylandHarness)
"""

import os
import shutil
import signal
import subprocess
import sys
import time

from .errors import HarnessError
from .harness import Harness
from .program import App


class Drive:
    """The command channel into one copy of the program (see wayland_input.cpp)."""

    def __init__(self, harness, path):
        self.h = harness
        self.path = path
        self.seq = 0
        self._read = 0
        self._answers = {}
        open(self.path, "w").close()

    def ask(self, *words, timeout=20):
        """Sends a command and returns the text of its answer; raises on an error answer."""
        self.seq += 1
        seq = str(self.seq)
        with open(self.path, "a") as f:
            f.write("%s %s\n" % (seq, " ".join(str(w) for w in words)))
        answer = self.h.wait_for(lambda: self._answer(seq), timeout,
                                 "the program did not answer %r within %s s" % (" ".join(map(str, words)), timeout),
                                 interval=0.02)
        status, _, text = answer.partition(" ")
        if status != "ok":
            raise HarnessError("the program refused %r: %s" % (" ".join(map(str, words)), text))
        return text

    def _answer(self, seq):
        try:
            with open(self.path + ".out", "rb") as f:
                f.seek(self._read)
                more = f.read()
        except FileNotFoundError:
            more = b""
        # Only whole lines: a line being appended is read the next time.
        whole = more[:more.rfind(b"\n") + 1]
        self._read += len(whole)
        for line in whole.decode("utf-8", "replace").splitlines():
            n, _, rest = line.partition(" ")
            self._answers[n] = rest
        return self._answers.pop(seq, None)


class WaylandApp(App):
    """The main dialog driven through the program's command channel instead of X input. Window
    ids are "COPY:WIDGET", COPY the copy's place in the harness's list of started copies."""

    drive = None

    def focus(self):
        pass  # keys are handed to a window by its id; the compositor gives no keyboard focus here

    def _wid(self):
        return self.wid.split(":", 1)[1]

    def click(self, control, button=1):
        left, top, right, bottom = self.rect(control)
        return self.click_at((left + right) // 2, (top + bottom) // 2, button)

    def click_at(self, x, y, button=1):
        at = time.monotonic()
        self.drive.ask("click", self._wid(), x, y, button)
        return at

    def key(self, *keys):
        for k in keys:
            self.drive.ask("key", self._wid(), k)

    def type(self, text):
        self.drive.ask("type", self._wid(), text)

    def right_click_background(self):
        _, _, w, h = self.h.geometry(self.wid)
        self.click_at(6, h - 6, 3)

    def platform(self):
        """The name of the Qt platform plugin the program uses."""
        return self.drive.ask("platform")

    def environment(self):
        """The program's environment as it was started: {name: value}."""
        with open("/proc/%d/environ" % self.proc.pid, "rb") as f:
            pairs = [item.partition(b"=") for item in f.read().split(b"\0") if item]
        return {k.decode(errors="replace"): v.decode(errors="replace") for k, _, v in pairs}


class WaylandHarness(Harness):
    """The harness with a headless Weston as the display and no X server."""

    def __init__(self, exe, **kwargs):
        super().__init__(exe, **kwargs)
        if not shutil.which("weston"):
            raise HarnessError("the harness needs weston; scripts/install-deps installs it")
        self.drive_lib = os.environ.get("CORV_E2E_DRIVE_LIB")
        if self.drive_lib:
            self.drive_lib = os.path.realpath(self.drive_lib)
        if not self.drive_lib or not os.path.exists(self.drive_lib):
            raise HarnessError("CORV_E2E_DRIVE_LIB names no built wayland_input library: %r" % self.drive_lib)
        self.wayland_socket = "corv-wayland-%d" % os.getpid()

    # -- the compositor in the display's place --

    def _start_xvfb(self):
        """No X server here: Weston takes the display's place."""
        xdg = os.path.join(self.dir, "xdg")  # the program's XDG_RUNTIME_DIR too, mode 0700
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
        env.update(XDG_RUNTIME_DIR=xdg, HOME=os.path.join(self.dir, "home"))
        log = open(self.log_path("weston.log"), "wb")
        # --no-config: nothing of the machine's weston.ini; --idle-time=0: the output never blanks.
        proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + self.wayland_socket,
                                 "--idle-time=0", "--no-config"],
                                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        self._track("weston", proc)
        socket_path = os.path.join(xdg, self.wayland_socket)

        def listening():
            if proc.poll() is not None:
                raise HarnessError("weston ended with status %s at its start" % proc.returncode)
            return os.path.exists(socket_path)

        self.wait_for(listening, 15, "weston made no socket %s within 15 s" % socket_path)
        self.display = None

    def _start_pulse(self):
        super()._start_pulse()
        # No DISPLAY: with no X server to fall back to, the program runs on Wayland or not at all.
        for var in ("DISPLAY", "XAUTHORITY", "WAYLAND_SOCKET"):
            self.env.pop(var, None)
        # Headless Weston offers text input but no seat, and Qt 6.4 dereferences the missing seat
        # when a text field takes a click; no input method, which a plain ASCII name needs none of.
        self.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.wayland_socket, QT_IM_MODULE="none",
                        XDG_SESSION_TYPE="wayland")

    # -- copies of the program, driven through their command channels --

    def launch(self, prefix=(), env=None, main=True):
        path = self.log_path("drive%d" % (len(self.launched) + 1))
        preload = [lib for lib in (self.box_log_lib, self.drive_lib) if lib]
        extra = dict(LD_PRELOAD=" ".join(preload), CORV_E2E_DRIVE=path)
        if self.box_log_lib:
            extra["CORV_E2E_BOX_LOG"] = self.log_path("boxes.log")
        extra.update(env or {})
        self._next_drive = Drive(self, path)
        return super().launch(prefix, env=extra, main=main)

    def _new_app(self, proc, name):
        app = WaylandApp(self, proc, name)
        app.drive = self._next_drive
        return app

    def _shown(self):
        """(window id, width, height, title) of every shown window of every running copy."""
        shown = []
        for index, app in enumerate(self.launched):
            if app.proc.poll() is not None or app.drive is None:
                continue
            try:
                text = app.drive.ask("windows")
            except HarnessError:
                if app.proc.poll() is not None:
                    continue  # it ended while asked
                raise
            for entry in text.split("\t") if text else []:
                wid, w, h, title = (entry.split(" ", 3) + [""])[:4]
                shown.append(("%d:%s" % (index, wid), int(w), int(h), title))
        return shown

    def windows(self, title):
        return [wid for wid, _, _, t in self._shown() if t == title]

    def geometry(self, wid):
        for found, w, h, _ in self._shown():
            if found == wid:
                return 0, 0, w, h  # where a window lies is the compositor's secret on Wayland
        raise HarnessError("no shown window %s" % wid)

    def screenshot(self, name, wid=None):
        raise HarnessError("no pictures of windows on the headless compositor")

    def xdo(self, *args, **kwargs):
        raise HarnessError("no X input on Wayland: xdotool %s" % " ".join(args))

    def watch_windows(self):
        raise HarnessError("windows are watched through X, and there is no X server here")

    # -- the end --

    def close(self, failed=False):
        # The copies first, then the compositor, gently: the rest as the harness always does.
        if self.dir is not None:
            for app in self.launched:
                if app.proc.poll() is None:
                    self._stop_proc(app.name, signal.SIGTERM, wait=3)
            self._stop_proc("weston", signal.SIGTERM)
        super().close(failed)

    def report(self, error):
        super().report(error)
        for name in ["weston.log"] + ["drive%d.out" % (i + 1) for i in range(len(self.launched))]:
            try:
                with open(self.log_path(name), errors="replace") as f:
                    lines = f.read().splitlines()[-40:]
            except OSError:
                continue
            print("---- %s (last 40 lines) ----\n%s" % (name, "\n".join(lines) or "(empty)"), file=sys.stderr)
        sys.stderr.flush()
