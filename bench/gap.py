#!/usr/bin/env python3
"""Sound lost when New cuts a recording in two, against the time the write-out itself takes.

For each ring length: the real program records from a private sound server whose input
behaves like a live microphone (a frame counter on the clock; what nobody reads in time is
lost). The ring is filled at ten times real time, then the sound goes on in real time, New is
pressed, and a little later Stop. The counter values at the end of the first file and at the
start of the second say how much sound fell between the two files; the X server's map and unmap
of "Wait Status" say how long the write-out took. Goal: the sound lost exceeds the write-out
time by less than 150 ms. Prints figures; asserts nothing.

usage: bench/gap.py [--exe build/app/Corvantis] [--ring SECONDS ...] [--runs N]
"""

import argparse
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "scripts", "e2e"))

from harness import RATE, Harness, HarnessError, Wave, breaks, ring_bytes  # noqa: E402

GOAL_MS = 150
LEAD_SPEED = 10
PIPE_BYTES = 4096  # sound that can wait in the pipe while nobody reads: 1024 frames, 23 ms


class Clock:
    """When the live feed made frame n due, from the lines it printed."""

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


def measure(exe, seconds):
    lead = (seconds + 3) * RATE
    with Harness(exe, deadline=lead / RATE / LEAD_SPEED + 120) as h:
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
        clock = h.wait_for(lambda: len(re.findall("live: frame", open(log).read())) >= 2 and
                           Clock(open(log).read()), 10, "the live feed printed no clock")
        # The ring is full; a second and a half of real-time sound, then New.
        time.sleep(max(0.0, clock.at(lead) + 1.5 - time.monotonic()))
        clicked = app.click("new")
        shown, hidden = watcher.wait_shown("Wait Status", clicked, timeout=60)
        h.wait_recording()
        time.sleep(1.5)
        app.click("record")
        app.wait_written("gap001.wav", timeout=60)
        h.stop_feed()
        first, second = Wave(h.path("gap.wav")), Wave(h.path("gap001.wav"))
        a, b = first.counters(), second.counters()

    last_kept = a[-1]
    # The second file may begin with sound that waited in the pipe during the write-out; a real
    # input would have lost it. Its live part starts after the first jump.
    jumps = [j for j in breaks(b[:4 * PIPE_BYTES], limit=5)]
    waited = jumps[0][0] if jumps else 0
    resumed = b[waited]
    lost_frames = resumed - last_kept - 1
    return {
        "ring": seconds,
        "full": first.data_bytes == ring_bytes(seconds),
        "write_out_ms": 1000 * (hidden - shown),
        "click_to_hidden_ms": 1000 * (hidden - clicked),
        "kept_until_ms": 1000 * (clock.at(last_kept) - clicked),
        "resumed_ms": 1000 * (clock.at(resumed) - clicked),
        "lost_ms": 1000 * lost_frames / RATE,
        "waited_frames": waited,
        "jumps_in_first": len(breaks(a)),
    }


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", default=os.path.join(HERE, "..", "build", "app", "Corvantis"))
    p.add_argument("--ring", type=int, action="append", choices=range(60, 541, 30), metavar="SECONDS",
                   help="ring length in seconds, 60 to 540 in steps of 30 (default: 60 and 540)")
    p.add_argument("--runs", type=int, default=1, help="measurements per ring length")
    a = p.parse_args()
    print("gap: sound lost between the files of New, against the write-out time (goal: lost - write-out < %d ms)"
          % GOAL_MS)
    print("%5s %9s %12s %10s %10s %9s %12s %7s" % ("ring", "write-out", "click-hidden", "kept-until",
                                                   "resumed", "lost", "lost-write", "goal"))
    for seconds in a.ring or [60, 540]:
        excess = []
        for _ in range(a.runs):
            r = measure(a.exe, seconds)
            over = r["lost_ms"] - r["write_out_ms"]
            excess.append(over)
            print("%4ds %7.0fms %10.0fms %8.0fms %8.0fms %7.0fms %10.0fms %7s%s"
                  % (seconds, r["write_out_ms"], r["click_to_hidden_ms"], r["kept_until_ms"], r["resumed_ms"],
                     r["lost_ms"], over, "met" if over < GOAL_MS else "MISSED",
                     "" if r["full"] else "  (the ring was not full)"), flush=True)
            if r["waited_frames"] or r["jumps_in_first"]:
                print("      %d frames waited in the pipe during the write-out (counted as lost); %d jumps in"
                      " the first file, where the small pipe overflowed while the ring filled at %dx"
                      % (r["waited_frames"], r["jumps_in_first"], LEAD_SPEED))
        if a.runs > 1:
            print("%4ds median lost - write-out: %.0f ms" % (seconds, statistics.median(excess)))
    print("write-out: Wait Status mapped to unmapped; click-hidden: click to unmapped; kept-until: the first file's")
    print("last frame, resumed: the second file's first live frame, both from the click; lost: the sound between.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
