"""The Windows program under Wine: a harness whose exe ends in .exe starts it with wine, in the
headless Wine prefix kept beside the exe (scripts/wine-prefix makes it once, about 10 s, and
every run shares it), with the harness's display and sound server. Wine's sound driver talks to
the private PulseAudio server through PULSE_SERVER like any other client, so the same feeds and
checks apply. With no window manager Wine draws the windows' frames itself, inside their X
windows: WINE_FRAME says where the client area lies."""

import os
import shutil
import subprocess

from .errors import HarnessError

# As scripts/wine-prefix sets it up: no browser engine or .NET runtime to install into the
# prefix, no menu entries. CORV_E2E_WINEDEBUG turns Wine's traces on (e.g. +event: X focus).
_WINE_ENV = {"WINEDEBUG": os.environ.get("CORV_E2E_WINEDEBUG", "-all"),
             "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
_PREFIX_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wine-prefix")

# The frame Wine draws around a dialog with a caption, in its default metrics: a fixed frame of
# 3 px on each side and a caption of 19 px (left, top, right, bottom).
WINE_FRAME = (3, 3 + 19, 3, 3)


# On a busy machine Wine's sound driver now and then skips a period of its own: the counter then
# steps on by up to 1024 frames from one frame to the next, a few frames in a row (seen: four
# steps of 1024, 93 ms in all, beside a parallel build). The program cannot lose sound that way:
# what it loses, it loses in whole buffers (4096 frames and more at once), which still fail.
WINE_DRIVER_SKIP = 1024


class Wine:
    """Runs a Windows exe under Wine (a part of Harness)."""

    @property
    def driver_skip(self):
        """The largest step of the counter that the sound driver itself may make (0: none)."""
        return WINE_DRIVER_SKIP if self.windows_exe else 0

    @property
    def windows_exe(self):
        return self.exe.lower().endswith(".exe")

    def wine_prefix(self):
        """The headless prefix beside the exe (or CORV_E2E_WINEPREFIX), made ready on first use."""
        prefix = os.environ.get("CORV_E2E_WINEPREFIX") or os.path.join(os.path.dirname(self.exe),
                                                                         "wine-prefix-headless")
        if not shutil.which("wine"):
            raise HarnessError("the Windows program needs wine; scripts/install-deps-windows installs it")
        out = subprocess.run(["bash", _PREFIX_SCRIPT, prefix, "--headless"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            raise HarnessError("scripts/wine-prefix could not make %s: %s" % (prefix, out.stderr[-2000:]))
        return prefix

    def window_frame(self):
        """The frame around a top-level window's client area inside its X window, in pixels."""
        return WINE_FRAME if self.windows_exe else (0, 0, 0, 0)

    def keep_input_running(self):
        """Keeps a reader of its own on the pipe source. Without one the source stops reading its
        pipe whenever nobody records, and hands a recording that begins the sound that waited
        there meanwhile all at once; a microphone gives nothing of the sort, and Wine's sound
        driver drops part of such a burst. With it the pipe is read at the source's pace, and
        what arrives while nothing records is lost, as from a microphone."""
        if self.stack != "pulseaudio" or "input_keeper" in self.procs:
            return
        log = open(self.log_path("keeper.log"), "ab")
        try:
            proc = subprocess.Popen(["parec", "--device=corv_pipe", "--raw", "--format=s16le", "--rate=44100",
                                     "--channels=2", "--client-name=corv-input-keeper"], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                    start_new_session=True)
        finally:
            log.close()
        self._track("input_keeper", proc)
        self.wait_for(lambda: self.pactl("list", "short", "source-outputs").strip(), 10,
                      "the pipe source's own reader did not connect")

    def input_keepers(self):
        """1 while keep_input_running()'s reader runs, else 0: recording_streams() leaves it out."""
        proc = self.procs.get("input_keeper")
        return 1 if proc is not None and proc.poll() is None else 0

    def wine_launch(self, env):
        """The command and environment that start the Windows program."""
        self.keep_input_running()
        prefix = self.wine_prefix()
        run_env = dict(env, WINEPREFIX=prefix, **_WINE_ENV)
        # A story may ask for Wine's traces (the explorer it starts writes them to the same log).
        if "WINEDEBUG" in env:
            run_env["WINEDEBUG"] = env["WINEDEBUG"]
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
