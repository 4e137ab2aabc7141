#!/usr/bin/env python3
"""Sound lost when New cuts a recording in two, beside the time the write-out itself takes.

For each ring length: the real program records from a private sound server. The first recording
reads the pipe source at ten times real time until the ring is full; then the default source
becomes the live input (a second counter played at real time into the null sink, whose monitor
loses what nobody records, as a microphone does), the server moves the running recording onto
it as the desktop's sound settings would, and the program says so (the box is answered). New
then cuts the recording, and the second one starts on the live input too: the first file's
last frame and the second file's first frame, both on the live input's clock, give the time
that fell between the two files; the X server's map and unmap of "Wait Status" say how long
the write-out took. Goal: no frame lost at New in any run (capture goes on through the
write-out). With --slow-disk RATE the working folder (ring file and WAVE files) is the tests' own
slow disk (tests/e2e/slowfs: RATE bytes a second, 200 ms for every fsync). Prints figures;
asserts nothing, but refuses them (status 1) when the first file does not hold the full ring.

usage: PYTHONPATH=scripts/e2e bench/gap.py [--exe build/app/Corvantis] [--ring SECONDS ...] [--runs N]
                                           [--slow-disk BYTES_PER_SECOND]
"""

import argparse
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from corv_e2e import LIVE_SOURCE, RATE, Harness, HarnessError, Wave, live_gaps, ring_bytes

GOAL_FRAMES = 0
LEAD_SPEED = 10
PIPE_BYTES = 4096  # sound that can wait in the pipe while nobody reads: 1024 frames, 23 ms
LIVE_START = 100_000_000  # the null sink's counter: far above anything the pipe feeds


class PipeClock:
    """When the pipe's live feed made frame n due, from the lines it printed."""

    def __init__(self, text):
        points = [(int(n), float(t), float(s)) for n, t, s in
                  re.findall(r"live: frame (\d+) due at monotonic ([\d.]+), speed ([\d.]+)", text)]
        if not points:
            raise HarnessError("the live feed printed no clock")
        self.points = points

    def at(self, n):
        base = self.points[0]
        for p in self.points:
            if n >= p[0]:
                base = p
        return base[1] + (n - base[0]) / (RATE * base[2])


def measure(exe, seconds, slow_rate=None):
    lead = (seconds + 3) * RATE
    with Harness(exe, deadline=lead / RATE / LEAD_SPEED + 240) as h:
        if slow_rate:
            h.slow_work(rate=slow_rate)
        h.live_input(start=LIVE_START, default=False)
        app = h.launch()
        watcher = h.watch_windows()
        app.set_slider(seconds // 30 - 1)
        app.set_name("gap.wav")
        h.drain()
        app.click("record")
        h.wait_recording()
        h.feed("counter", speed=1, extra=["--live", "--pipe-bytes", str(PIPE_BYTES), "--lead", str(lead),
                                          "--lead-speed", str(LEAD_SPEED)])
        log = h.log_path("feeder.log")
        pipe = h.wait_for(lambda: len(re.findall("live: frame", open(log).read())) >= 2 and
                          PipeClock(open(log).read()), 10, "the live feed printed no clock")
        # The ring is full: the running recording is moved to the null sink's monitor, as the
        # desktop's sound settings would when the default input changes, and the next recording
        # starts there too. The program says which input it records now.
        time.sleep(max(0.0, pipe.at(lead) - time.monotonic()))
        h.pactl("set-default-source", LIVE_SOURCE)
        box = h.wait_box()
        h.answer_box(box)
        # A second and a half of real-time sound, then New.
        time.sleep(1.5)
        clicked = app.click("new")
        shown, hidden = watcher.wait_shown("Wait Status", clicked, timeout=60, unnamed=True)
        h.wait_recording()
        time.sleep(1.5)
        app.click("record")
        app.wait_written("gap001.wav", timeout=60)
        h.stop_feed()
        live = h.live_clock()
        first, second = Wave(h.path("gap.wav")), Wave(h.path("gap001.wav"))
        a, resumed = first.counters(), live_gaps(second.counters())

    # Both ends of the cut are on the live input's clock.
    kept_until, resumed_at = live.at(a[-1]), live.at(resumed["first"])
    if first.data_bytes != ring_bytes(seconds):
        raise SystemExit("gap: refused: the first file holds %d bytes of sound where the benchmark meant the full "
                         "%d-second ring, %d bytes; no figures" % (first.data_bytes, seconds, ring_bytes(seconds)))
    return {
        "ring": seconds,
        "write_out_ms": 1000 * (hidden - shown),
        "click_to_hidden_ms": 1000 * (hidden - clicked),
        "kept_until_ms": 1000 * (kept_until - clicked),
        "resumed_ms": 1000 * (resumed_at - clicked),
        "lost_ms": 1000 * (resumed_at - kept_until),
        "lost_frames": resumed["first"] - a[-1] - 1,
        "jumps_in_first": live_gaps([v for v in a if v >= LIVE_START])["gaps"],
        "jumps_in_second": resumed["gaps"],
    }


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", default=os.path.join(HERE, "..", "build", "app", "Corvantis"))
    p.add_argument("--ring", type=int, action="append", choices=range(60, 541, 30), metavar="SECONDS",
                   help="ring length in seconds, 60 to 540 in steps of 30 (default: 60 and 540)")
    p.add_argument("--runs", type=int, default=1, help="measurements per ring length")
    p.add_argument("--slow-disk", type=int, metavar="BYTES_PER_SECOND",
                   help="record on the tests' slow disk, writing this many bytes a second")
    p.add_argument("--slowfs", default=os.path.join(HERE, "..", "build", "tests", "e2e", "slowfs", "slowfs"))
    a = p.parse_args()
    if a.slow_disk:
        os.environ.setdefault("CORV_E2E_SLOWFS", os.path.realpath(a.slowfs))
        print("gap: on a slow disk writing %d bytes a second" % a.slow_disk)
    print("gap: sound lost between the files of New, beside the write-out time (goal: %d frames lost)"
          % GOAL_FRAMES)
    print("%5s %9s %12s %10s %10s %9s %8s %7s" % ("ring", "write-out", "click-hidden", "kept-until",
                                                  "resumed", "lost", "frames", "goal"))
    for seconds in a.ring or [60, 540]:
        lost = []
        for _ in range(a.runs):
            r = measure(a.exe, seconds, a.slow_disk)
            lost.append(r["lost_frames"])
            print("%4ds %7.0fms %10.0fms %8.0fms %8.0fms %7.1fms %8d %7s"
                  % (seconds, r["write_out_ms"], r["click_to_hidden_ms"], r["kept_until_ms"], r["resumed_ms"],
                     r["lost_ms"], r["lost_frames"], "met" if r["lost_frames"] <= GOAL_FRAMES else "MISSED"),
                  flush=True)
            if r["jumps_in_first"] or r["jumps_in_second"]:
                print("      %d jumps in the first file's live part, %d in the second"
                      % (r["jumps_in_first"], r["jumps_in_second"]))
        print("%4ds median frames lost at New: %d (write-out %s)"
              % (seconds, statistics.median(lost), "on the slow disk" if a.slow_disk else "on this disk"),
              flush=True)


if __name__ == "__main__":
    sys.exit(main())
