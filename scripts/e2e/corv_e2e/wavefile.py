"""WAVE files read back by two readers that share no code with the program (soxi and Python's
wave module), and the frame counter they hold: where it breaks, what a live recording lost."""

import array
import subprocess
import sys
import wave

from .errors import HarnessError
from .layout import FRAME_BYTES, RATE


class Wave:
    """A WAVE file as both readers see it; raises when they disagree or the format is not ours."""

    def __init__(self, path):
        self.path = path
        with wave.open(path, "rb") as w:
            self.channels = w.getnchannels()
            self.rate = w.getframerate()
            self.bits = 8 * w.getsampwidth()
            self.frames = w.getnframes()
            self.data = w.readframes(self.frames)
        sox = {}
        for flag, key in (("-c", "channels"), ("-r", "rate"), ("-b", "bits"), ("-s", "samples"), ("-t", "type"),
                          ("-e", "encoding")):
            out = subprocess.run(["soxi", flag, path], capture_output=True, text=True, timeout=30)
            if out.returncode != 0:
                raise HarnessError("soxi cannot read %s: %s" % (path, out.stderr.strip()))
            sox[key] = out.stdout.strip()
        encoding = ("Signed" if self.bits > 8 else "Unsigned") + " Integer PCM"  # wave reads PCM only
        mine = {"channels": str(self.channels), "rate": str(self.rate), "bits": str(self.bits),
                "samples": str(self.frames), "type": "wav", "encoding": encoding}
        if sox != mine:
            raise HarnessError("soxi and Python's wave disagree on %s: soxi %s, wave %s" % (path, sox, mine))
        if (self.channels, self.rate, self.bits) != (2, RATE, 16):
            raise HarnessError("%s is %d ch, %d Hz, %d bit; expected 2 ch, 44100 Hz, 16 bit"
                               % (path, self.channels, self.rate, self.bits))
        if len(self.data) != self.frames * FRAME_BYTES:
            raise HarnessError("%s: %d data bytes for %d frames" % (path, len(self.data), self.frames))

    @property
    def data_bytes(self):
        return len(self.data)

    def counters(self):
        """Frame n of the counter signal read back as n: left is the low half, right the high."""
        values = array.array("I")
        values.frombytes(self.data)
        if sys.byteorder != "little":
            values.byteswap()
        return values


def breaks(values, limit=10):
    """Where a run of counter values is not consecutive: (index, previous value, value)."""
    found = []
    if len(values) < 2:
        return found
    first = values[0]
    if values == array.array("I", range(first, first + len(values))):
        return found
    for i in range(1, len(values)):
        if values[i] != values[i - 1] + 1:
            found.append((i, values[i - 1], values[i]))
            if len(found) >= limit:
                break
    return found


def check_consecutive(values, what):
    """Raises unless the counter values run on without a gap, repeat or inserted frame."""
    if not values:
        raise HarnessError("%s holds no frames" % what)
    found = breaks(values)
    if found:
        text = ", ".join("at frame %d: %d then %d" % b for b in found)
        raise HarnessError("%s is not one run of consecutive counter frames (first %d, last %d, %d frames): %s"
                           % (what, values[0], values[-1], len(values), text))

def live_gaps(values):
    """The counter as a recording of the live input holds it: {"first", "last", "frames",
    "gaps" (how many jumps), "lost_frames" (frames skipped by all jumps together), "largest_gap_ms",
    "backward" (steps that repeat or go back), "silent" (frames of silence)}. A recording may
    begin at any value. Silence is what the server played while the live input had nothing ready
    (it starts at 1, so 0 is no counter value); the counter goes on after it where it was, so
    the jumps are measured across it."""
    found = {"first": None, "last": None, "frames": len(values), "gaps": 0, "lost_frames": 0,
             "largest_gap_ms": 0.0, "backward": 0, "silent": 0}
    if values and values[0] and values[-1] and not breaks(values, limit=1):
        found.update(first=values[0], last=values[-1])
        return found
    largest, previous = 0, None
    for value in values:
        if value == 0:
            found["silent"] += 1
            continue
        if previous is None:
            found["first"] = value
        elif value - previous != 1:
            if value <= previous:
                found["backward"] += 1
            else:
                found["gaps"] += 1
                found["lost_frames"] += value - previous - 1
                largest = max(largest, value - previous - 1)
        previous = value
    found["last"] = previous
    found["largest_gap_ms"] = 1000.0 * largest / RATE
    return found
