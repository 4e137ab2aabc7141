#!/usr/bin/env python3
"""What the real program costs while it waits, beside parecord recording the same input.

The program runs in a virtual display and records from a private sound server whose default
input is the live input (the counter played at real time into the null sink; its monitor waits
for nobody). parecord records the same source into a WAVE file in the same folder at the same
time. After a settling second, both processes' user and system CPU time (all threads) and
their wake-ups (voluntary context switches of all threads: each is a sleep that something ended)
are read from /proc over the measured stretch, and printed side by side with their ratio.
Then the view of the ring is opened (corvantis --view) and the same stretch measured again with
it open and moving on, against the figures without it. Then Stop is clicked: the written file's
last frame, on the live input's clock, says how close to the press the recording ends.
Goals: the program's CPU at most 1.2 x parecord's, with the view open at most 1.5 x its own
without; the file ends within 50 ms of the press.
Prints figures; asserts nothing, but refuses them (status 1) when either file holds less than
the measured stretch.

usage: PYTHONPATH=scripts/e2e bench/cpu_share.py [--exe build/app/Corvantis] [--seconds 30] [--runs 1]
"""

import argparse
import glob
import os
import statistics
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from corv_e2e import LIVE_SOURCE, Harness, Wave

GOAL_RATIO = 1.2
GOAL_VIEW_RATIO = 1.5
VIEW_TITLE = "直前の音 - Corvantis"
GOAL_STOP_MS = 50


def cpu_seconds(pid):
    """Time on a core of all the process's threads, in nanoseconds' precision (the scheduler's
    own count; /proc's utime and stime move in 10 ms ticks)."""
    total = 0
    for stat in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(stat) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def wakeups(pid):
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def sample(pids):
    return {name: (cpu_seconds(pid), wakeups(pid)) for name, pid in pids.items()}


def measure(exe, seconds):
    with Harness(os.path.abspath(exe), deadline=seconds + 120) as h:
        h.live_input(start=1)
        app = h.launch()
        app.set_name("cpu.wav")
        app.click("record")
        h.wait_recording()
        parecord = subprocess.Popen(["parecord", "--device=" + LIVE_SOURCE, "--file-format=wav",
                                     h.path("parecord.wav")], env=h.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            h.wait_recording(streams=2)
            time.sleep(1)
            pids = {"corvantis": app.proc.pid, "parecord": parecord.pid, "server": h.pulse_pid()}
            t0, s0 = time.monotonic(), sample(pids)
            time.sleep(seconds)
            t1, s1 = time.monotonic(), sample(pids)
            run = h.command("--view")
            if run.returncode != 0:
                raise SystemExit("cpu_share: refused: corvantis --view failed: %r" % run)
            h.wait_window(VIEW_TITLE, timeout=20)
            time.sleep(1)
            t2, s2 = time.monotonic(), sample(pids)
            time.sleep(seconds)
            t3, s3 = time.monotonic(), sample(pids)
            if not h.windows(VIEW_TITLE):
                raise SystemExit("cpu_share: refused: the view was not open while measured")
        finally:
            parecord.terminate()
            parecord.wait(10)
        clicked = app.click("record")
        app.wait_written("cpu.wav")
        h.stop_live_input()
        live = h.live_clock()
        recorded = Wave(h.path("cpu.wav"))
        last = recorded.counters()[-1]
        ends_ms = 1000 * (live.at(last) - clicked)
        # Both must have recorded the whole measured stretch, or the CPU figures compare nothing.
        parecord_bytes = os.path.getsize(h.path("parecord.wav"))
        for name, got in (("the program's file", recorded.data_bytes), ("parecord's file", parecord_bytes)):
            if got < 2 * seconds * 44100 * 4:
                raise SystemExit("cpu_share: refused: %s holds %d bytes, less than the %g s measured; no figures"
                                 % (name, got, seconds))
    wall = t1 - t0
    out = {name: (100.0 * (s1[name][0] - s0[name][0]) / wall, (s1[name][1] - s0[name][1]) / wall)
           for name in pids}
    out["stop_ms"] = ends_ms
    out["view"] = 100.0 * (s3["corvantis"][0] - s2["corvantis"][0]) / (t3 - t2)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--exe", default=os.path.join(HERE, "..", "build", "app", "Corvantis"))
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()

    print("cpu_share: %g s of recording the live input, the program beside parecord on the same source"
          % args.seconds)
    print("%4s %10s %10s %7s %12s %12s %10s %11s %10s %7s" % ("run", "corvantis", "parecord", "ratio", "wakeups/s",
                                                             "parecord's", "server", "stop ends", "with view",
                                                             "ratio"))
    ratios, stops, views = [], [], []
    for run in range(1, args.runs + 1):
        r = measure(args.exe, args.seconds)
        ratio = r["corvantis"][0] / r["parecord"][0] if r["parecord"][0] > 0 else float("inf")
        ratios.append(ratio)
        stops.append(r["stop_ms"])
        view = r["view"] / r["corvantis"][0] if r["corvantis"][0] > 0 else float("inf")
        views.append(view)
        print("%4d %8.2f %% %8.2f %% %6.2fx %12.1f %12.1f %8.2f %% %+9.0fms %8.2f %% %6.2fx"
              % (run, r["corvantis"][0], r["parecord"][0], ratio, r["corvantis"][1], r["parecord"][1],
                 r["server"][0], r["stop_ms"], r["view"], view), flush=True)
    print("median CPU ratio to parecord: %.2fx (goal <= %.1fx: %s)"
          % (statistics.median(ratios), GOAL_RATIO, "met" if statistics.median(ratios) <= GOAL_RATIO else "MISSED"))
    print("median CPU with the view open to without it: %.2fx (goal <= %.1fx: %s)"
          % (statistics.median(views), GOAL_VIEW_RATIO,
             "met" if statistics.median(views) <= GOAL_VIEW_RATIO else "MISSED"))
    print("the file ends %s ms from the Stop press (goal within %d ms: %s)"
          % (", ".join("%+.0f" % s for s in stops), GOAL_STOP_MS,
             "met" if all(abs(s) <= GOAL_STOP_MS for s in stops) else "MISSED"))


if __name__ == "__main__":
    main()
