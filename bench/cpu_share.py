#!/usr/bin/env python3
"""CPU share of the real program while it records, in steady state.

The program runs in a virtual display and records from a private sound server whose input is
a tone in real time. After a settling second, the process's user and system CPU time is read
from /proc over the measured stretch (60 s by default), and its share of one core is printed
next to that of the sound server, which does the same real-time work for it. Goal: the program
uses under 1 % of one core. Prints figures; asserts nothing.

usage: PYTHONPATH=scripts/e2e bench/cpu_share.py [--exe build/app/Corvantis] [--seconds 60]
"""

import argparse
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from corv_e2e import Harness

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--exe", default=os.path.join(HERE, "..", "build", "app", "Corvantis"))
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()

    with Harness(os.path.abspath(args.exe), deadline=args.seconds + 120) as h:
        app = h.launch()
        app.set_name("cpu.wav")
        h.drain()
        h.feed("sine", speed=1)
        app.click("record")
        h.wait_recording()
        time.sleep(1)
        with open(os.path.join(h.dir, "pulse", "pulse.pid")) as f:
            pulse_pid = int(f.read())
        t0 = time.monotonic()
        c0 = cpu_seconds(app.proc.pid)
        p0 = cpu_seconds(pulse_pid)
        time.sleep(args.seconds)
        c1 = cpu_seconds(app.proc.pid)
        p1 = cpu_seconds(pulse_pid)
        wall = time.monotonic() - t0
        app.click("record")
        app.wait_written("cpu.wav")

    share = 100.0 * (c1 - c0) / wall
    print("Recording for %.0f s: the program used %.2f s of CPU, %.2f %% of one core (goal < 1 %%)"
          % (wall, c1 - c0, share))
    print("  the sound server meanwhile: %.2f %% of one core" % (100.0 * (p1 - p0) / wall))


if __name__ == "__main__":
    main()
