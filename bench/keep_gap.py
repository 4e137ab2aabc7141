#!/usr/bin/env python3
"""Sound lost by the running recording while Keep writes its stretch out, beside the time the
write-out takes and the sound lost at a New in the same run (the reference, whose goal is 0 as
well).

The real program records the live input (a counter played at real time into the null sink,
whose monitor loses what nobody records, as a microphone does) into a 60-second ring. After
`--fill` seconds, `corvantis --keep` (everything the ring holds) is sent, then `--new`, then
`--stop`: the Stop's file and New's first file, read frame by frame, say how many frames the
recording lost in the keep's write-out and at New; the X server's map and unmap of "Wait
Status" how long the keep's write-out took. Goal: 0 frames lost. With --slow-disk RATE the
working folder is the tests' own slow disk (tests/e2e/slowfs, RATE bytes a second). Prints
figures; asserts nothing, but refuses them (status 1) when the files do not hold what was
measured: the kept file a whole stretch, the recording's first file the keep's moment.

usage: PYTHONPATH=scripts/e2e bench/keep_gap.py [--exe build/app/Corvantis] [--runs N] [--fill S]
                                                [--slow-disk BYTES_PER_SECOND]
"""

import argparse
import os
import sys
import time

from corv_e2e import RATE, Harness, HarnessError, Wave, live_gaps

GOAL_FRAMES = 0


def measure(exe, fill, slow_rate):
    with Harness(exe, deadline=fill + 240) as h:
        if slow_rate:
            h.slow_work(rate=slow_rate)
        h.live_input()
        app = h.launch()
        app.set_slider(1)
        app.set_name("keep.wav")
        app.click("record")
        h.wait_recording()
        watcher = h.watch_windows()
        time.sleep(fill)
        keep = h.command("--keep")
        if keep.returncode != 0:
            raise HarnessError("--keep was refused: %r" % keep)
        shown, hidden = watcher.wait_shown("Wait Status", keep.began, timeout=120, unnamed=True)
        h.wait_for(lambda: os.path.exists(h.path("keep.wav")) and not h.windows("Wait Status"), 60, "no keep.wav")
        time.sleep(3)
        new = h.command("--new")
        watcher.wait_shown("Wait Status", new.began, timeout=120, unnamed=True)
        h.wait_for(lambda: os.path.exists(h.path("keep001.wav")) and not h.windows("Wait Status"), 60,
                   "no keep001.wav")
        time.sleep(3)
        if h.command("--stop").returncode != 0:
            raise HarnessError("--stop was refused")
        app.wait_written("keep002.wav", timeout=120)
        kept = live_gaps(Wave(h.path("keep.wav")).counters())
        first = live_gaps(Wave(h.path("keep001.wav")).counters())
        second = live_gaps(Wave(h.path("keep002.wav")).counters())
        # The recording's file must span the keep's moment and write-out (its start may lie past
        # the kept stretch's, the ring having come round since).
        if kept["gaps"] or kept["backward"] or not first["first"] < kept["last"] < first["last"]:
            raise HarnessError("refused: the kept file (%s) is not whole, or the recording's file (%s) does not"
                               " span the keep" % (kept, first))
        return {
            "keep_lost": first["lost_frames"],
            "new_lost": max(0, second["first"] - first["last"] - 1),
            "keep_write_s": hidden - shown,
            "kept_s": kept["frames"] / RATE,
        }


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", default="build/app/Corvantis")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--fill", type=float, default=62, help="seconds recorded before the keep (default: a full ring)")
    p.add_argument("--slow-disk", type=int, default=None)
    a = p.parse_args()
    runs = []
    for i in range(a.runs):
        try:
            r = measure(os.path.abspath(a.exe), a.fill, a.slow_disk)
        except HarnessError as e:
            print("run %d: %s" % (i + 1, e), file=sys.stderr)
            return 1
        print("run %d: kept %.2f s, written out in %.2f s; frames lost by the recording during the keep: %d;"
              " at New (the reference): %d" % (i + 1, r["kept_s"], r["keep_write_s"], r["keep_lost"], r["new_lost"]),
              flush=True)
        runs.append(r)
    lost = max(r["keep_lost"] for r in runs)
    print("frames lost during a keep: at most %d in %d runs (goal %d); at New in the same runs: at most %d; "
          "keep write-out %.2f s on average%s"
          % (lost, len(runs), GOAL_FRAMES, max(r["new_lost"] for r in runs),
             sum(r["keep_write_s"] for r in runs) / len(runs),
             " on a disk of %d bytes/s" % a.slow_disk if a.slow_disk else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
