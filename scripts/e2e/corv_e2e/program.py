"""The program under test: copies started in the harness's working folder, and the main dialog
driven as a user drives it, by mouse and keyboard through real X input."""

import os
import signal
import subprocess
import time

from .errors import HarnessError
from .layout import CONTROLS, DIALOG_UNITS, METER_ZONES, RING_FILE, RING_FILES
from .wavefile import Wave
from .windows import WindowWatcher


class Program:
    """The harness's copies of the program and their working folder (a part of Harness)."""

    def launch(self, prefix=(), env=None, main=True, args=(), cwd=None):
        """Starts a copy of the program in the working folder and waits for its main dialog.
        `prefix` runs it under a wrapper, e.g. ["prlimit", "--fsize=3000001:", "--"]; the wrapper
        must exec the program, so that the process is the program's. While no other copy runs,
        the new one is self.app ("program", program.log); started while copies run, it runs
        beside them under a name and log of its own ("program2", program2.log, ...). `env`
        changes the program's environment (a value of None removes the variable). With
        main=False it does not wait for the main dialog (a question may come first): App.find_main()
        does that later. `args` are the program's arguments (e.g. ["--record"]), `cwd` its
        working folder instead of the harness's."""
        running = [app for app in self.launched if app.proc.poll() is None]
        taken = {app.name for app in running}
        n = 1
        while ("program%d" % n if n > 1 else "program") in taken:
            n += 1
        name = "program%d" % n if n > 1 else "program"
        cmd = [*prefix, self.exe, *args]
        log = open(self.log_path(name + ".log"), "ab")
        try:
            run_env = dict(self.env)
            if self.box_log_lib:
                run_env.update(LD_PRELOAD=self.box_log_lib, CORV_E2E_BOX_LOG=self.log_path("boxes.log"))
            for var, value in (env or {}).items():
                if value is None:
                    run_env.pop(var, None)
                else:
                    run_env[var] = value
            if self.windows_exe:
                cmd, run_env = self.wine_launch(run_env)
                cmd = [*prefix, *cmd]
            proc = subprocess.Popen(cmd, cwd=cwd or self.work, env=run_env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        except OSError as e:
            raise HarnessError("cannot start %s: %s" % (" ".join(cmd), e))
        finally:
            log.close()
        self._track(name, proc)
        app = self._new_app(proc, name)
        self.launched.append(app)
        if not running:
            self.app = app
        if main:
            app.wid = self.wait_window("Corvantis", timeout=60, exclude=[other.wid for other in running])
            app.focus()
        return app

    def _new_app(self, proc, name):
        """The driver of a started copy; a harness whose input does not go through X drives it otherwise."""
        return App(self, proc, name)

    def watch_windows(self):
        """Starts timing the showing of windows (see WindowWatcher)."""
        return WindowWatcher(self)

    def mount_work(self, *args):
        """Mounts a file system on the working folder, which must be empty: `args` are mount's
        before the folder, e.g. ("-t", "tmpfs", "-o", "size=6m", "tmpfs"). Needs root. Undone by
        unmount_work(), by close(), and by the watchdog if the harness is killed."""
        out = subprocess.run(["mount", *args, self.work], capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise HarnessError("mount %s failed: %s" % (" ".join(args), out.stderr.strip()))
        open(os.path.join(self.dir, "mounted"), "w").close()

    def slow_work(self, rate=2_000_000, fsync_delay_ms=200):
        """Makes the working folder a slow disk: the tests' own FUSE file system (slowfs, named
        by CORV_E2E_SLOWFS) over a folder of the real disk, writing `rate` bytes a second and
        holding every fsync for `fsync_delay_ms`. Undone as mount_work() is."""
        slowfs = os.environ.get("CORV_E2E_SLOWFS")
        if not slowfs or not os.access(slowfs, os.X_OK):
            raise HarnessError("CORV_E2E_SLOWFS does not name the built slowfs (tests/e2e/slowfs)")
        backing = os.path.join(self.dir, "slow-backing")
        os.mkdir(backing)
        log = open(self.log_path("slowfs.log"), "ab")
        proc = subprocess.Popen([slowfs, backing, self.work, "-f", "--rate=%d" % rate,
                                 "--fsync-delay=%d" % fsync_delay_ms], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        self._track("slowfs", proc)
        open(os.path.join(self.dir, "mounted"), "w").close()
        self.wait_for(lambda: os.path.ismount(self.work), 10, "slowfs did not mount the working folder")

    def unmount_work(self):
        """Ends every copy of the program (their working folder is the mount) and unmounts the
        working folder, if mount_work() mounted it."""
        marker = os.path.join(self.dir, "mounted")
        if not os.path.exists(marker):
            return
        for app in self.launched:
            if app.proc.poll() is None:
                app.may_end = True
                self._stop_proc(app.name, signal.SIGTERM, wait=3)
        out = subprocess.run(["umount", self.work], capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            # Something still holds it: detached now, freed when the last user goes.
            subprocess.run(["umount", "-l", self.work], capture_output=True, timeout=30)
        os.unlink(marker)

    def path(self, name):
        return os.path.join(self.work, name)

    def files(self):
        return sorted(os.listdir(self.work))

    def ring(self):
        """The ring file the program records into now: of the two that New alternates, the one
        there is (the newer while New writes the other out); the first when there is none."""
        found = []
        for name in RING_FILES:
            try:
                found.append((os.stat(self.path(name)).st_mtime_ns, self.path(name)))
            except FileNotFoundError:
                pass
        return max(found)[1] if found else self.path(RING_FILE)

    def ring_size(self):
        """The size of the ring file recorded into now, 0 when there is none."""
        try:
            return os.path.getsize(self.ring())
        except FileNotFoundError:
            return 0

class App:
    """The main dialog of a running copy of the program, driven as a user would."""

    def __init__(self, harness, proc, name="program"):
        self.h = harness
        self.proc = proc
        self.name = name  # its process entry in the harness and its log, name.log
        self.wid = None
        self.may_end = False

    def find_main(self, timeout=60):
        """For a copy launched with main=False, once its questions are answered: waits until one
        window titled like the program shows besides other copies' and takes it as the main
        dialog."""
        others = [app.wid for app in self.h.launched if app is not self and app.proc.poll() is None]

        def alone():
            shown = [w for w in self.h.windows("Corvantis") if w not in others]
            return shown if len(shown) == 1 else None

        self.wid = self.h.wait_for(alone, timeout, "no main dialog alone within %s s" % timeout, interval=0.2)[0]
        self.focus()
        return self.wid

    def focus(self):
        # No window manager: the keyboard follows the pointer into the window.
        self.h.xdo("mousemove", "--window", str(self.wid), "3", "3")
        self.h.xdo("windowfocus", "--sync", str(self.wid), check=False)

    def units(self):
        """Pixels per dialog unit, horizontally and vertically, from the size of the dialog's
        client area."""
        _, _, w, h = self.h.geometry(self.wid)
        left, top, right, bottom = self.h.window_frame()
        return (w - left - right) / DIALOG_UNITS[0], (h - top - bottom) / DIALOG_UNITS[1]

    def rect(self, control):
        """A control's rectangle in the dialog window's pixels: left, top, right, bottom."""
        ux, uy = self.units()
        left, top, _, _ = self.h.window_frame()
        _, x, y, cx, cy = CONTROLS[control]
        return left + int(x * ux), top + int(y * uy), left + int((x + cx) * ux), top + int((y + cy) * uy)

    def click(self, control, button=1):
        """Clicks the middle of a control; returns the monotonic time just before the click."""
        left, top, right, bottom = self.rect(control)
        # Not --sync: it waits for a motion event, which never comes when the pointer is there already.
        self.h.xdo("mousemove", "--window", str(self.wid), str((left + right) // 2), str((top + bottom) // 2))
        at = time.monotonic()
        self.h.xdo("click", str(button))
        return at

    def key(self, *keys):
        self.h.xdo("key", "--delay", "40", *keys)

    def type(self, text):
        self.h.xdo("type", "--delay", "15", text)

    def set_name(self, text):
        """Replaces the file name field's text, as a user who clicks into it and types."""
        self.click("name")
        self.key("ctrl+a", "BackSpace")
        if text:
            self.type(text)

    def set_slider(self, position):
        """Sets the ring length by keyboard: from the name field one Tab back is the slider."""
        self.click("name")
        self.key("shift+Tab", "Home")
        if position > 1:
            self.key(*["Right"] * (position - 1))
        self.click("name")

    def right_click_background(self):
        _, _, w, h = self.h.geometry(self.wid)
        self.h.xdo("mousemove", "--window", str(self.wid), "6", str(h - 6), "click", "3")

    def message_boxes(self):
        """Shown windows titled like the program other than a copy's main dialog: message boxes."""
        return self.h.message_boxes()

    def start_recording(self, name, slider=None):
        """Sets the slider (when given) and the name, empties the pipe of what an earlier feed
        left in it, clicks Record and waits for the record stream."""
        if slider is not None:
            self.set_slider(slider)
        self.set_name(name)
        self.h.drain()
        self.click("record")
        self.h.wait_recording()

    def stop_recording(self, name, watcher=None):
        """Clicks Stop and waits until the WAVE file `name` is written; with a WindowWatcher, also
        until Wait Status has been shown and hidden meanwhile. Returns the file as a Wave."""
        clicked = self.click("record")
        path = self.wait_written(name)
        if watcher is not None:
            watcher.wait_shown("Wait Status", clicked, unnamed=True)
        return Wave(path)

    def wait_written(self, name, timeout=60):
        """After Stop: until the WAVE file exists, the ring file is gone and so is Wait Status."""
        path = self.h.path(name)
        self.h.wait_for(lambda: os.path.exists(path) and not any(os.path.exists(self.h.path(r)) for r in RING_FILES)
                        and not self.h.windows("Wait Status"), timeout,
                        "%s was not written out within %s s (files: %s)" % (name, timeout, self.h.files()))
        return path

    def meter(self, image):
        """The meter's twenty segments, bottom first, as 'lit'/'unlit' with their zone, read
        from a picture of the main dialog down the middle of the meter's frame."""
        left, top, right, bottom = self.rect("meter")
        x = (left + right) // 2
        colours = {}
        for zone, (lit, unlit) in enumerate(METER_ZONES):
            colours[lit] = ("lit", zone)
            colours[unlit] = ("unlit", zone)
        segments, previous = [], None
        for y in range(min(bottom + 4, image.height - 1), max(top - 4, 0), -1):
            state = colours.get(image.pixel(x, y))
            if state is not None and state != previous:
                segments.append(state)
            previous = state
        return segments

    def watch_paints(self, control="meter"):
        """Starts noting each time the program draws into a control (the X server's damage
        reports, whether or not a pixel changed; CORV_E2E_DAMAGE_WATCH names the watcher).
        Returns a function that gives the monotonic times of the drawings so far."""
        watcher = os.environ.get("CORV_E2E_DAMAGE_WATCH")
        if not watcher or not os.access(watcher, os.X_OK):
            raise HarnessError("CORV_E2E_DAMAGE_WATCH does not name the built damage_watch (scripts/e2e)")
        left, top, right, bottom = self.rect(control)
        out_path = self.h.log_path("paints-%s.txt" % control)
        out = open(out_path, "w")
        proc = subprocess.Popen([watcher, str(self.wid), str(left), str(top), str(right - left), str(bottom - top)],
                                env=self.h.env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        self.h._track("damage_watch-%s" % control, proc)
        self.h.wait_for(lambda: open(out_path).read().startswith("ready") or proc.poll() is not None, 10,
                        "damage_watch did not start")
        if proc.poll() is not None:
            raise HarnessError("damage_watch ended: %s" % open(out_path).read().strip())

        def times():
            with open(out_path) as f:
                return [float(line) for line in f.read().split("\n")[1:] if line.strip()]
        return times

    def freeze(self):
        os.kill(self.proc.pid, signal.SIGSTOP)

    def thaw(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    def frozen(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    def end(self, timeout=30):
        """Waits for the program to end by itself; returns its exit status."""
        self.may_end = True
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the program did not end within %s s" % timeout)
