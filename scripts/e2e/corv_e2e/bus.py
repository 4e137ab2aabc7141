"""The harness's private D-Bus session bus, on which the program owns its application id, and
the clients nobody here wrote that talk to it there: the program's own command line, gapplication,
dbus-send, a notification server (dunst) whose history tells what the program notified, and
Debian's desktop portal (xdg-desktop-portal) with a global-shortcuts back end of the tests' own
(scripts/e2e/shortcuts_backend.py)."""

import ast
import json
import os
import shutil
import subprocess
import time

from .errors import HarnessError

APP_ID = "io.github.corvantis.Corvantis"
APP_PATH = "/io/github/corvantis/Corvantis"
_DIST_ICONS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))),
                           "dist", "icons")

# A session bus of the harness's own: no service folders, so nothing is ever started on it
# behind the harness's back (Debian's dunst would be, for the first notification).
_BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The portal finds its back ends by .portal files in XDG_DESKTOP_PORTAL_DIR, each used on the
# desktops its UseIn names, matched against XDG_CURRENT_DESKTOP.
TEST_DESKTOP = "corvantis-test"
SHORTCUTS_BACKEND = "org.freedesktop.impl.portal.desktop.corvantistest"
_SHORTCUTS_PORTAL = """[portal]
DBusName=%s
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=%s
""" % (SHORTCUTS_BACKEND, TEST_DESKTOP)
_BACKEND_PY = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "shortcuts_backend.py")
_PORTAL_PATH = "/org/freedesktop/portal/desktop"
_BACKEND_TEST = "org.corvantis.Test.ShortcutsBackend"

_DUNSTRC = """[global]
    icon_path = %s
    monitor = 0
    follow = none
    history_length = 100
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
"""


class CommandRun:
    """A finished command: its exit status, its output and error text, and how long it ran."""

    def __init__(self, args, returncode, stdout, stderr, began, ended):
        self.args, self.returncode, self.stdout, self.stderr = args, returncode, stdout, stderr
        self.began, self.ended = began, ended

    def __repr__(self):
        return "%s: status %s, stdout %r, stderr %r" % (" ".join(self.args), self.returncode, self.stdout, self.stderr)


class SessionBus:
    """The private session bus (a part of Harness): started with the display and sound server,
    at $XDG_RUNTIME_DIR/bus of the program's environment, and named in it."""

    def _start_bus(self):
        path = os.path.join(self.dir, "xdg", "bus")
        conf = os.path.join(self.dir, "bus.conf")
        with open(conf, "w") as f:
            f.write(_BUS_CONF % path)
        log = open(self.log_path("dbus.log"), "wb")
        try:
            proc = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile"],
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        except OSError as e:
            raise HarnessError("cannot start dbus-daemon: %s" % e)
        finally:
            log.close()
        self._track("session_bus", proc)
        self.wait_for(lambda: os.path.exists(path), 10, "the private session bus did not start")
        self.bus_address = "unix:path=" + path
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def command(self, *args, cwd=None, timeout=60):
        """Runs the program's command line (e.g. "--new") as a user in a terminal would, in the
        working folder or `cwd`, and returns a CommandRun once it has ended. A Windows program
        runs under Wine in the prefix of the copies."""
        if self.windows_exe:
            cmd, env = self.wine_launch(self.env)
            return self.run_client([*cmd, *args], cwd=cwd, timeout=timeout, env=env)
        return self.run_client([self.exe, *args], cwd=cwd, timeout=timeout)

    def run_client(self, argv, cwd=None, timeout=60, env=None, quiet=False):
        """Runs a client of the bus (gapplication, dbus-send, ...) to its end: a CommandRun.
        Prints the command, its status and time unless quiet."""
        began = time.monotonic()
        try:
            out = subprocess.run(argv, cwd=cwd or self.work, env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("%s did not end within %s s" % (" ".join(argv), timeout))
        ended = time.monotonic()
        run = CommandRun(argv, out.returncode, out.stdout, out.stderr, began, ended)
        if quiet:
            return run
        print("  $ %s -> %d (%.0f ms)%s" % (" ".join(os.path.basename(a) if a == self.exe else a for a in argv),
                                            out.returncode, 1000 * (ended - began),
                                            (" stderr: " + out.stderr.strip()) if out.stderr.strip() else ""),
              flush=True)
        return run

    def gapplication(self, *args):
        return self.run_client(["gapplication", *args])

    def dbus_send(self, command):
        """The program's own Command(command) method by dbus-send, which cannot build the
        variant arrays of org.freedesktop.Application's methods (gapplication sends those)."""
        return self.run_client(["dbus-send", "--session", "--print-reply", "--dest=" + APP_ID, APP_PATH,
                                APP_ID + ".Remote.Command", "string:" + command])

    def start_notifications(self):
        """Starts dunst on the private bus and the display; notifications() reads its history."""
        # The program's icon, found by its name (the application id) as a desktop finds it.
        icons = os.path.join(self.dir, "icons")
        os.makedirs(icons, exist_ok=True)
        shutil.copy(os.path.join(_DIST_ICONS, "corvantis-48.png"), os.path.join(icons, APP_ID + ".png"))
        conf = os.path.join(self.dir, "dunstrc")
        with open(conf, "w") as f:
            f.write(_DUNSTRC % icons)
        log = open(self.log_path("dunst.log"), "wb")
        try:
            proc = subprocess.Popen(["dunst", "-config", conf], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=log, start_new_session=True)
        finally:
            log.close()
        self._track("dunst", proc)

        def owned():
            return self.run_client(quiet=True, argv=["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.Notifications"]).stdout.find("true") >= 0

        self.wait_for(owned, 15, "dunst did not take org.freedesktop.Notifications")

    def notifications(self):
        """What the notification server received, oldest first: dicts of app, summary, body,
        icon. Shown ones are moved into the history first."""
        self.run_client(["dunstctl", "close-all"], quiet=True)
        out = self.run_client(["dunstctl", "history"], quiet=True)
        if out.returncode != 0:
            raise HarnessError("dunstctl history failed: %s" % out.stderr.strip())
        entries = json.loads(out.stdout)["data"][0]
        found = [{key: entry.get(field, {}).get("data") for key, field in
                  (("app", "appname"), ("summary", "summary"), ("body", "body"), ("icon", "icon_path"),
                   ("id", "id"))} for entry in entries]
        return sorted(found, key=lambda n: n["id"])

    def _has_owner(self, name):
        return self.run_client(quiet=True, argv=["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                                 "string:" + name]).stdout.find("true") >= 0

    def start_portal(self, backend="ok"):
        """Starts xdg-desktop-portal on the private bus. With a back end ("ok"; "error": it
        answers BindShortcuts with an error; "never": it never answers it), the tests' own
        global-shortcuts back end is started first and registered for the test desktop; with
        backend=None the portal has no GlobalShortcuts interface."""
        portals = os.path.join(self.dir, "portals")
        os.makedirs(portals, exist_ok=True)
        for old in os.listdir(portals):
            os.remove(os.path.join(portals, old))
        if backend:
            with open(os.path.join(portals, "corvantis-test.portal"), "w") as f:
                f.write(_SHORTCUTS_PORTAL)
            log = open(self.log_path("shortcuts-backend.log"), "ab")
            try:
                # Debian's python3 with its python3-gi, whatever python3 the PATH finds.
                proc = subprocess.Popen(["/usr/bin/python3", _BACKEND_PY, SHORTCUTS_BACKEND, backend], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            finally:
                log.close()
            self._track("shortcuts_backend", proc)
            self.wait_for(lambda: self._has_owner(SHORTCUTS_BACKEND), 15, "the shortcuts back end did not start")
        log = open(self.log_path("portal.log"), "ab")
        try:
            proc = subprocess.Popen(["/usr/libexec/xdg-desktop-portal", "--verbose"],
                                    env=dict(self.env, XDG_DESKTOP_PORTAL_DIR=portals, XDG_CURRENT_DESKTOP=TEST_DESKTOP),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        finally:
            log.close()
        self._track("portal", proc)
        self.wait_for(lambda: self._has_owner("org.freedesktop.portal.Desktop"), 30, "xdg-desktop-portal did not start")
        with open(self.log_path("portal.log"), encoding="utf-8", errors="replace") as f:
            offered = "providing portal org.freedesktop.portal.GlobalShortcuts" in f.read()
        if offered != bool(backend):
            raise HarnessError("the portal %s GlobalShortcuts" % ("does not offer" if backend else "offers"))

    def stop_portal(self):
        self._stop_proc("portal")
        self._stop_proc("shortcuts_backend")
        self.wait_for(lambda: not self._has_owner("org.freedesktop.portal.Desktop"), 15, "the portal did not go")

    def shortcuts_log(self):
        """What the back end was asked, in order: ["CreateSession", app_id], ["ListShortcuts"],
        ["BindShortcuts", [[id, description, preferred trigger], ...], parent_window]."""
        run = self.run_client(quiet=True, argv=["gdbus", "call", "--session", "--dest", SHORTCUTS_BACKEND,
                                                "--object-path", _PORTAL_PATH, "--method", _BACKEND_TEST + ".Log"])
        if run.returncode != 0:
            raise HarnessError("the shortcuts back end does not answer: %s" % run.stderr.strip())
        return json.loads(ast.literal_eval(run.stdout.strip())[0])

    def trigger_shortcut(self, shortcut_id):
        """The desktop's key for `shortcut_id` pressed: the back end emits Activated for the
        newest session, which the portal passes on to the program. A CommandRun."""
        return self.run_client(["gdbus", "call", "--session", "--dest", SHORTCUTS_BACKEND, "--object-path", _PORTAL_PATH,
                                "--method", _BACKEND_TEST + ".Trigger", shortcut_id])
