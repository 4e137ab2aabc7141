"""The Windows program under Wine: a harness whose exe ends in .exe starts it with wine, in a
Wine prefix of its own kept beside the exe (made once, about 7 s, then shared by every run),
with the harness's display and sound server. Wine's sound driver talks to the private PulseAudio
server through PULSE_SERVER like any other client, so the same feeds and checks apply."""

import fcntl
import os
import shutil
import subprocess

from .errors import HarnessError

# No browser engine or .NET runtime to install into the prefix: the program needs neither, and
# the installers would ask through dialogs.
_WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


class Wine:
    """Runs a Windows exe under Wine (a part of Harness)."""

    @property
    def windows_exe(self):
        return self.exe.lower().endswith(".exe")

    def wine_prefix(self):
        """The prefix, made on first use under a lock, so that runs side by side make it once."""
        prefix = os.environ.get("CORV_E2E_WINEPREFIX") or os.path.join(os.path.dirname(self.exe), "wine-prefix")
        if not shutil.which("wine"):
            raise HarnessError("the Windows program needs wine; scripts/install-deps-windows installs it")
        with open(prefix + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(prefix, "system.reg")):
                env = dict(os.environ, WINEPREFIX=prefix, **_WINE_ENV)
                env.pop("DISPLAY", None)  # made headless: nothing to show yet
                out = subprocess.run(["wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=180)
                subprocess.run(["wineserver", "--wait"], env=env, timeout=60)
                if out.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
                    raise HarnessError("wineboot could not make the prefix %s: %s" % (prefix, out.stderr[-2000:]))
        return prefix

    def wine_launch(self, env):
        """The command and environment that start the Windows program."""
        prefix = self.wine_prefix()
        run_env = dict(env, WINEPREFIX=prefix, **_WINE_ENV)
        run_env.pop("LD_PRELOAD", None)
        self._wine_prefix_used = prefix
        return ["wine", self.exe], run_env

    def stop_wine(self):
        """Ends the prefix's wineserver and whatever still runs in it, if this harness started any."""
        prefix = getattr(self, "_wine_prefix_used", None)
        if prefix:
            env = dict(os.environ, WINEPREFIX=prefix, **_WINE_ENV)
            subprocess.run(["wineserver", "--kill"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
            self._wine_prefix_used = None
