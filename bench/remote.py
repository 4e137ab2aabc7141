#!/usr/bin/env python3
"""The round trip of a command to the running program: from `corvantis --new` starting until it
exits, which is once the running copy has accepted the command (the write-out it starts is not
part of it), beside `true` and `gapplication list-actions` on the same private session bus, in the
same run, and `corvantis --status`. The real program records from the harness's live input in its
virtual display; each round waits for the write-out before it measures. Goal: --new within 1.5 x
the time of gapplication list-actions. Prints figures; asserts nothing.

usage: PYTHONPATH=scripts/e2e bench/remote.py [--exe build/app/Corvantis] [--runs N]
"""

import argparse
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from corv_e2e import Harness  # noqa: E402
from corv_e2e.bus import APP_ID  # noqa: E402

GOAL = 1.5


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", default=os.path.join(HERE, "..", "build", "app", "Corvantis"))
    p.add_argument("--runs", type=int, default=30)
    a = p.parse_args()
    with Harness(a.exe, deadline=60 + 5 * a.runs) as h:
        # gapplication list-actions reads the actions from the desktop file, found by the id.
        data = os.path.join(h.dir, "data")
        os.makedirs(os.path.join(data, "applications"))
        shutil.copy(os.path.join(HERE, "..", "dist", APP_ID + ".desktop"), os.path.join(data, "applications"))
        h.env["XDG_DATA_DIRS"] = data
        h.live_input()
        app = h.launch()
        app.set_slider(1)
        app.set_name("bench.wav")
        app.click("record")
        h.wait_recording()
        time.sleep(2)
        figures = {"true": [], "gapplication list-actions": [], "corvantis --status": [], "corvantis --new": []}
        for run in range(a.runs):
            for name, argv in (("true", ["true"]), ("gapplication list-actions", ["gapplication", "list-actions", APP_ID]),
                               ("corvantis --status", [h.exe, "--status"]), ("corvantis --new", [h.exe, "--new"])):
                done = h.run_client(argv, quiet=True)
                if done.returncode != 0:
                    raise SystemExit("%s failed: %r" % (name, done))
                figures[name].append(1000 * (done.ended - done.began))
            # The write-out it started ends before the next round measures anything.
            h.wait_for(lambda: not h.windows("Wait Status") and len([f for f in h.files() if f.endswith(".wav")]) == run + 1,
                       30, "the write-out of round %d did not end" % run)
        print("round trip over %d runs, ms (median, min, max):" % a.runs)
        for name, values in figures.items():
            print("  %-27s %7.1f %7.1f %7.1f" % (name, statistics.median(values), min(values), max(values)))
        ratio = statistics.median(figures["corvantis --new"]) / statistics.median(figures["gapplication list-actions"])
        print("corvantis --new / gapplication list-actions: %.2f (goal: at most %.1f) %s"
              % (ratio, GOAL, "met" if ratio <= GOAL else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
