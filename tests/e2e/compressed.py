#!/usr/bin/env python3
"""Compressed files written by the real program, read back by decoders that share no code with
it: FLAC by the reference decoder (flac, metaflac), sample-exact against the frame counter;
Ogg Vorbis, Opus and MP3 by oggdec, opusdec and sox, on a tone. One story per run (--case).
"""

import os
import subprocess
import sys
import tempfile
import time

from corv_e2e import RATE, Wave, cases_in, check_consecutive, check_new_gap, expect, run_cases

SPEED = float(os.environ.get("CORV_E2E_SPEED", "10"))


def run(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    expect(out.returncode == 0, "%s failed: %s" % (" ".join(cmd), (out.stdout + out.stderr).strip()))
    return out.stdout


def decoded(h, name, decoder):
    """name, decoded into a WAVE file of 16-bit stereo 44.1 kHz by the given decoder."""
    path = os.path.join(tempfile.mkdtemp(prefix="decoded-", dir=h.log_path(".")), name + ".wav")
    src = h.path(name)
    run({"flac": ["flac", "-d", "-s", "-o", path, src],
         "opusdec": ["opusdec", "--quiet", "--rate", str(RATE), src, path],
         "oggdec": ["oggdec", "--quiet", "-b", "16", "-o", path, src],
         "sox": ["sox", src, "-b", "16", path]}[decoder])
    return Wave(path)


def stop(app, watcher, name):
    clicked = app.click("record")
    app.wait_written(name)
    watcher.wait_shown("Wait Status", clicked, unnamed=True)


def case_flac_new_numbering(h):
    """Record "take.flac", New, Stop: take.flac and take001.flac, each decoded by flac to one
    run of counter frames, no frame lost or repeated between them; each titled by its name."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.flac")
    h.feed("counter", speed=SPEED)
    time.sleep(1.5)
    newest = h.ring_newest()
    clicked = app.click("new")
    _, hidden = watcher.wait_shown("Wait Status", clicked, unnamed=True)
    expect(os.path.exists(h.path("take.flac")), "New wrote no take.flac (files: %s)" % h.files())
    h.wait_recording()
    time.sleep(1.5)
    stop(app, watcher, "take001.flac")
    h.stop_feed()
    names = ["take.flac", "take001.flac"]
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    runs = []
    for name in names:
        with open(h.path(name), "rb") as f:
            expect(f.read(4) == b"fLaC", "%s is not a FLAC file" % name)
        values = decoded(h, name, "flac").counters()
        check_consecutive(values, name, h.driver_skip)
        runs.append((values[0], values[-1]))
        print("%s: frames %d to %d (%.2f s)" % (name, values[0], values[-1], (values[-1] - values[0] + 1) / RATE))
        tags = run(["metaflac", "--list", "--block-type=VORBIS_COMMENT", h.path(name)])
        expect("title=%s\n" % name[:-len(".flac")] in tags, "%s is not titled by its name: %s" % (name, tags))
        expect("Corvantis" in tags, "%s does not name the program: %s" % (name, tags))
    expect(runs[0][0] == 0, "take.flac starts at frame %d, not at the first frame fed" % runs[0][0])
    expect(runs[0][1] >= newest, "take.flac ends at frame %d; frame %d had reached the ring before the click"
           % (runs[0][1], newest))
    check_new_gap(names[0], runs[0][1], names[1], runs[1][0], clicked, hidden, SPEED, h.driver_skip)


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__, deadline=150))
