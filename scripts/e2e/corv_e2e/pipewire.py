"""A private PipeWire server as the harness's sound server: its own D-Bus session bus (wireplumber
ends without one), then pipewire, wireplumber and pipewire-pulse, in that order, in a runtime
folder of their own, the graph forced to 44 100 Hz. Clients reach it through pipewire-pulse as
through PulseAudio; the pipe source and the null sink are loaded there with pactl."""

import os
import subprocess

from .errors import HarnessError

# One graph cycle of 4096 frames (93 ms) rather than 1024: on two busy cores a late cycle of
# the short quantum lost a quantum of the pipe and played one of silence in its place.
RATE_CONF = """context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.quantum = 4096
    default.clock.min-quantum = 4096
}
"""


class PipeWire:
    """The PipeWire stack of SoundServer (a part of Harness)."""

    PIPEWIRE_PROCS = ("dbus", "pipewire", "wireplumber", "pipewire_pulse")

    def _start_pipewire(self):
        base = os.path.join(self.dir, "pipewire")
        run = os.path.join(base, "run")
        conf = os.path.join(base, "config", "pipewire", "pipewire.conf.d")
        for sub in (run, conf, os.path.join(base, "home")):
            os.makedirs(sub)
        os.chmod(run, 0o700)
        with open(os.path.join(conf, "rate.conf"), "w") as f:
            f.write(RATE_CONF)
        bus = os.path.join(base, "bus")
        env = dict(os.environ)
        for var in ("PULSE_SERVER", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(var, None)
        env.update(HOME=os.path.join(base, "home"), XDG_RUNTIME_DIR=run, PIPEWIRE_RUNTIME_DIR=run,
                   XDG_CONFIG_HOME=os.path.join(base, "config"), XDG_STATE_HOME=os.path.join(base, "home", "state"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus)
        # Warnings in the servers' logs, which a failure prints: an xrun of the graph or of the
        # pipe source shows there, and tells a gap the server made from one of the program's.
        env.setdefault("PIPEWIRE_DEBUG", "2")
        self._pipewire_spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--address=unix:path=" + bus], env)
        self.wait_for(lambda: os.path.exists(bus), 10, "the D-Bus session bus did not start")
        self._pipewire_spawn("pipewire", ["pipewire"], env)
        self.wait_for(lambda: os.path.exists(os.path.join(run, "pipewire-0")), 10, "pipewire did not start")
        self._pipewire_spawn("wireplumber", ["wireplumber"], env)
        self._pipewire_spawn("pipewire_pulse", ["pipewire-pulse"], env)
        server = "unix:" + os.path.join(run, "pulse", "native")

        def answers():
            self._pipewire_alive()
            return subprocess.run(["pactl", "info"], env=dict(env, PULSE_SERVER=server), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=10).returncode == 0

        self.wait_for(answers, 15, "pipewire-pulse did not answer within 15 s", interval=0.1)
        self.fifo = os.path.join(base, "fifo")
        self._client_env(server)
        self.pactl("load-module", "module-pipe-source", "source_name=corv_pipe", "file=" + self.fifo,
                   "format=s16le", "rate=44100", "channels=2")
        self.pactl("load-module", "module-null-sink", "sink_name=corv_null", "format=s16le", "rate=44100",
                   "channels=2")

        # The default is kept by wireplumber, which may come up after pipewire-pulse.
        def default_is_pipe():
            self._pipewire_alive()
            self.pactl("set-default-source", "corv_pipe")
            return self.pactl("get-default-source").strip() == "corv_pipe"

        self.wait_for(default_is_pipe, 15, "the pipe source did not become the default source", interval=0.2)

    def _pipewire_spawn(self, name, cmd, env):
        log = open(self.log_path(name + ".log"), "wb")
        try:
            proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True)
        except OSError as e:
            raise HarnessError("cannot start %s: %s" % (cmd[0], e))
        finally:
            log.close()
        self._track(name, proc)

    def _pipewire_alive(self):
        for name in self.PIPEWIRE_PROCS:
            proc = self.procs.get(name)
            if proc is not None and proc.poll() is not None:
                raise HarnessError("%s ended with status %s while the server started" % (name, proc.returncode))
