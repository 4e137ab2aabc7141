"""ALSA with no sound server: PULSE_SERVER names a socket nobody listens on, so the program falls
back to ALSA's default device, which a private ~/.asoundrc makes the tests' own capture device
(CORV_E2E_ALSA_COUNTER, built from tests/e2e/alsa_counter): the frame counter at real time,
counted from the moment the harness set it up, that fails while a given file exists."""

import os
import re
import time

from .errors import HarnessError

COUNTER_LIB = "CORV_E2E_ALSA_COUNTER"
START = 1  # the counter's value at the epoch: 0 is never a counter value


class AlsaCounter:
    """The ALSA stack of SoundServer (a part of Harness)."""

    def _start_alsa(self):
        lib = os.environ.get(COUNTER_LIB)
        if not lib or not os.path.exists(lib):
            raise HarnessError("the ALSA stack needs %s to name the built counter device (tests/e2e/alsa_counter)"
                               % COUNTER_LIB)
        base = os.path.join(self.dir, "alsa")
        os.mkdir(base)
        self.alsa_gone = os.path.join(base, "gone")
        self.alsa_log = os.path.join(base, "counter.log")
        self.alsa_epoch = time.monotonic()
        # ~/.asoundrc is read after the system's files, so its default wins over theirs.
        with open(os.path.join(self.dir, "home", ".asoundrc"), "w") as f:
            f.write('pcm_type.corvcounter { lib "%s" }\n'
                    'pcm.!default {\n    type corvcounter\n    start %d\n    epoch "%.9f"\n'
                    '    fail "%s"\n    log "%s"\n}\n'
                    % (os.path.realpath(lib), START, self.alsa_epoch, self.alsa_gone, self.alsa_log))
        self.fifo = None
        self._client_env("unix:" + os.path.join(self.dir, "no-server", "native"))
        for var in ("ALSA_CONFIG_PATH", "XDG_CONFIG_HOME"):
            self.env.pop(var, None)

    def counter_events(self):
        """What the counter device did, in order: (pid, event, value) with event one of "start",
        "stop", "overrun", "failing"; value is the counter there."""
        try:
            with open(self.alsa_log) as f:
                text = f.read()
        except FileNotFoundError:
            return []
        return [(int(pid), event, int(value)) for pid, event, value in
                re.findall(r"corvcounter (\d+): (start|stop|overrun|failing) at value (\d+)", text)]

    def _alsa_streams(self):
        last = {}
        for pid, event, _ in self.counter_events():
            last[pid] = event
        running = 0
        for pid, event in last.items():
            try:
                os.kill(pid, 0)
            except OSError:
                continue
            running += event == "start"
        return running

    def value_at(self, t):
        """The counter value the device gives at monotonic time t."""
        return START + int((t - self.alsa_epoch) * 44100)
