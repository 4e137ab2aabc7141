"""The private PulseAudio server (pulse.sh): no sound card, a pipe source as the default
input, a null sink whose monitor can be the live input."""

import os
import subprocess

from .errors import HarnessError

PULSE_SH = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pulse.sh")


class SoundServer:
    """The harness's sound server (a part of Harness); the display must run first."""

    def _start_pulse(self):
        pulse_dir = os.path.join(self.dir, "pulse")
        out = subprocess.run(["bash", PULSE_SH, "start", pulse_dir], capture_output=True, text=True, timeout=60)
        self._write_pids()
        if out.returncode != 0:
            raise HarnessError("the sound server did not start: %s" % out.stderr.strip())
        server = None
        for line in out.stdout.splitlines():
            if line.startswith("export PULSE_SERVER="):
                server = line.split("=", 1)[1]
        if not server:
            raise HarnessError("pulse.sh printed no server address: %r" % out.stdout)
        self.fifo = os.path.join(pulse_dir, "fifo")
        self.env = dict(os.environ)
        for var in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(var, None)
        self.env.update(DISPLAY=self.display, PULSE_SERVER=server, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "xdg"), HOME=os.path.join(self.dir, "home"))

    def pactl(self, *args):
        out = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            raise HarnessError("pactl %s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def recording_streams(self):
        """How many clients record from the sound server now."""
        return len([line for line in self.pactl("list", "short", "source-outputs").splitlines() if line.strip()])

    def wait_recording(self, streams=1, timeout=10):
        """Until the program's record stream is connected: from then on the pipe is read."""
        self.wait_for(lambda: self.recording_streams() >= streams, timeout,
                      "no record stream at the sound server %s s after Record" % timeout)

    def pulse_pid(self):
        """The private sound server's process id."""
        with open(os.path.join(self.dir, "pulse", "pulse.pid")) as f:
            return int(f.read().strip())
