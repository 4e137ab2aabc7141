"""WAVE files read back by two readers that share no code with the program (soxi and Python's
wave module), and the frame counter they hold: where it breaks, what a live recording lost."""

import array
import subprocess
import sys
import wave

from .errors import HarnessError
from .layout import BUFFER_FRAMES, CAPTURE_BUFFERS, FRAME_BYTES, RATE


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


def without_silence(values):
    """The counter frames of a recording whose feed went on with silence: without the zeros at
    its end (a counter from 0 is never zero after its first frame)."""
    end = len(values)
    while end > 1 and values[end - 1] == 0:
        end -= 1
    return values[:end]


def check_consecutive(values, what, skip=0):
    """Raises unless the counter values run on without a gap, repeat or inserted frame. With
    `skip`, steps forward of at most that many frames from one frame to the next are let pass
    and printed: a sound driver's own skips (see Wine.driver_skip), never the program's."""
    if not values:
        raise HarnessError("%s holds no frames" % what)
    found = breaks(values)
    if skip:
        skipped = [b for b in found if 0 < b[2] - b[1] <= skip]
        if skipped:
            print("%s: the driver skipped %d frames in %d steps of at most %d (first at frame %d)"
                  % (what, sum(b[2] - b[1] - 1 for b in skipped), len(skipped), skip, skipped[0][0]), flush=True)
        found = [b for b in found if b not in skipped]
    if found:
        text = ", ".join("at frame %d: %d then %d" % b for b in found)
        raise HarnessError("%s is not one run of consecutive counter frames (first %d, last %d, %d frames): %s"
                           % (what, values[0], values[-1], len(values), text))


# How long a busy machine may hold the program back, in seconds of the input's time: its threads,
# the click's way through X and a record stream's restart (under Wine longer) each wait for a
# core, and meanwhile sound piles up unread and is dropped at Stop or New. Bounds on where a
# recording ends or on what New loses are measured from the harness's clock in the same run and
# get this much on top, so that they hold on two loaded cores; a stretch of seconds lost still
# shows. On two cores, calm or under `stress-ng --cpu 2`, New's gap was at most 0.07 s longer
# than its click and write-out took (under Wine 0.56 s of sound for 0.50 s); the slack is for
# worse moments than those.
LOAD_SLACK = 1.5


def stop_allowance(speed=1.0):
    """The frames a Stop (or New) may leave out of a recording of an input that runs on at
    `speed` times real time: the capture buffers it hands back unfilled, and what came while the
    program waited for a core (LOAD_SLACK)."""
    return CAPTURE_BUFFERS * BUFFER_FRAMES + int(speed * RATE * LOAD_SLACK)


def check_new_gap(name, last, next_name, first, clicked, written, speed=1.0, skip=0):
    """Between two files of New, `name` ending at counter value `last` and `next_name` beginning
    at `first`: the next file begins with the frame right after the last one of the file before,
    none missing and none in both, however long New's write-out took (from its click at
    `clicked` until its window went at `written`): capture goes on through it. `skip` is what
    the sound driver itself may drop now and then (Wine's), which the program cannot see. Prints
    the figures; returns the frames missing."""
    missing = first - last - 1
    took = written - clicked
    print("between %s and %s: %d frames missing (%.1f ms of sound); from the click until the write-out ended:"
          " %.0f ms (%.1f s of sound at this speed)" % (name, next_name, missing, 1000.0 * missing / RATE, 1000 * took,
                                                     speed * took), flush=True)
    if missing < 0:
        raise HarnessError("%s repeats %d frames of %s" % (next_name, -missing, name))
    if missing > skip:
        raise HarnessError("%d frames (%.1f ms) are missing between %s and %s: New must lose none"
                           % (missing, 1000.0 * missing / RATE, name, next_name))
    return missing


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
