#!/usr/bin/env python3
"""Compressed files written by the real program, read back by decoders that share no code with
it: FLAC by the reference decoder (flac, metaflac), sample-exact against the frame counter;
Ogg Vorbis, Opus and MP3 by oggdec, opusdec and sox, on a tone. The same stories run on the
Windows program under Wine. One story per run (--case).
"""

import array
import math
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


def tone_of(wav):
    """The left channel's frequency (from its rising zero crossings) and its RMS level."""
    samples = array.array("h")
    samples.frombytes(wav.data)
    left = samples[0::2]
    # Leave out the codec's fade-in and fade-out at the ends.
    body = left[RATE // 10:len(left) - RATE // 10]
    rising = [i for i in range(1, len(body)) if body[i - 1] < 0 <= body[i]]
    freq = (len(rising) - 1) * RATE / (rising[-1] - rising[0]) if len(rising) > 1 else 0.0
    rms = math.sqrt(sum(v * v for v in body) / len(body)) if body else 0.0
    return freq, rms


def case_lossy_tone(h):
    """A 1 kHz tone recorded as "tone.ogg", "tone.opus" and "tone.mp3": each decodes to about the
    length the recording had, at 1 kHz and the tone's level, and is titled by its name (the Ogg
    files also name the program)."""
    app = h.launch()
    watcher = h.watch_windows()
    tags = {"tone.ogg": (["vorbiscomment", "-l"], ["TITLE=tone\n", "SOFTWARE=Corvantis "]),
            "tone.opus": (["opusinfo"], ["TITLE=tone\n", "ENCODER=Corvantis ", "Original sample rate: 44100 Hz"]),
            "tone.mp3": (["soxi", "-a"], ["Title=tone\n"])}
    for name, decoder in (("tone.ogg", "oggdec"), ("tone.opus", "opusdec"), ("tone.mp3", "sox")):
        app.start_recording(name)
        h.feed("sine", speed=SPEED, extra=["--freq", "1000", "--amplitude", "16384"])
        h.wait_for(lambda: h.ring_size() >= 5 * RATE * 4, 30, "5 s of the tone did not reach the ring")
        stop(app, watcher, name)
        h.stop_feed()
        wav = decoded(h, name, decoder)
        freq, rms = tone_of(wav)
        seconds = wav.frames / RATE
        print("%s: %.2f s decoded, %.1f Hz, RMS %.0f (the tone's: %.0f)" % (name, seconds, freq, rms,
                                                                             16384 / math.sqrt(2)))
        expect(seconds >= 4.5, "%s decodes to %.2f s, less than the recording" % (name, seconds))
        expect(abs(freq - 1000) < 2, "%s decodes to %.1f Hz, not 1000 Hz" % (name, freq))
        expect(abs(20 * math.log10(rms / (16384 / math.sqrt(2)))) < 0.5,
               "%s decodes to RMS %.0f, not the tone's level" % (name, rms))
        command, lines = tags[name]
        listed = run(command + [h.path(name)])
        for line in lines:
            expect(line in listed, "%s: %s does not list %r: %s" % (name, command[0], line, listed))
        os.unlink(h.path(name))


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__, deadline=150))
