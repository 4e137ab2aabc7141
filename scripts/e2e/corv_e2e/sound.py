"""The harness's sound stack: by default the private PulseAudio server (pulse.sh): no sound
card, a pipe source as the default input, a null sink whose monitor can be the live input.
A private PipeWire server with the same pipe source and null sink (pipewire.py), or ALSA with no
server at all (alsa.py), can take its place."""

import os
import signal
import subprocess

from .alsa import AlsaCounter
from .errors import HarnessError
from .pipewire import PipeWire

PULSE_SH = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pulse.sh")


STACKS = ("pulseaudio", "pipewire", "alsa")


class SoundServer(PipeWire, AlsaCounter):
    """The harness's sound server (a part of Harness); the display must run first. self.stack
    says which: "pulseaudio", "pipewire" or "alsa"."""

    def _start_sound(self):
        {"pulseaudio": self._start_pulse, "pipewire": self._start_pipewire, "alsa": self._start_alsa}[self.stack]()

    def _client_env(self, server):
        """The environment of the program and of pactl: the display and the sound server."""
        self.env = dict(os.environ)
        for var in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(var, None)
        self.env.update(DISPLAY=self.display, PULSE_SERVER=server, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "xdg"), HOME=os.path.join(self.dir, "home"))

    def fail_input(self):
        """Makes the input fail under a running recording: the sound server is killed, or with
        ALSA the device goes away."""
        if self.stack == "alsa":
            open(self.alsa_gone, "w").close()
        elif self.stack == "pipewire":
            self._stop_proc("pipewire_pulse", signal.SIGKILL)
        else:
            os.kill(self.pulse_pid(), signal.SIGKILL)

    def sound_logs(self):
        """The sound stack's logs for a failure's report: (title, path)."""
        if self.stack == "alsa":
            return [("the counter device's log", os.path.join(self.dir, "alsa", "counter.log"))]
        if self.stack == "pipewire":
            return [("sound server log: %s (last 40 lines)" % name, self.log_path(name + ".log"))
                    for name in self.PIPEWIRE_PROCS]
        return [("sound server log (last 40 lines)", os.path.join(self.dir, "pulse", "pulse.log"))]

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
        self._client_env(server)

    def pactl(self, *args):
        out = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            raise HarnessError("pactl %s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def recording_streams(self):
        """How many clients record from the sound server (or the ALSA device) now."""
        if self.stack == "alsa":
            return self._alsa_streams()
        streams = len([line for line in self.pactl("list", "short", "source-outputs").splitlines() if line.strip()])
        return streams - self.input_keepers()

    def wait_recording(self, streams=1, timeout=30):
        """Until the program's record stream is connected: from then on the pipe is read."""
        self.wait_for(lambda: self.recording_streams() >= streams, timeout,
                      "no record stream at the sound server %s s after Record" % timeout)

    def pulse_pid(self):
        """The private sound server's process id."""
        with open(os.path.join(self.dir, "pulse", "pulse.pid")) as f:
            return int(f.read().strip())
