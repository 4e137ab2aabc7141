#!/usr/bin/env python3
"""Reads a WAVE file with two readers that share no code with the program: Python's wave
module and soxi. Checks PCM 16-bit stereo 44100 Hz with the expected frame count and, with
--counter-first, that the frames are the counter from that frame on (frame n: left = low 16
bits of n, right = high 16 bits). Exit status 0 when every check holds."""

import argparse
import array
import os
import subprocess
import sys

# This file's folder must not shadow the standard module "wave".
if sys.path and os.path.abspath(sys.path[0] or ".") == os.path.dirname(os.path.abspath(__file__)):
    sys.path.pop(0)

import wave  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("path")
    p.add_argument("frames", type=int)
    p.add_argument("--counter-first", type=int, default=None)
    a = p.parse_args()
    problems = []

    with wave.open(a.path, "rb") as w:
        got = (w.getcomptype(), w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())
        if got != ("NONE", 2, 2, 44100, a.frames):
            problems.append("wave: (comptype, channels, width, rate, frames) = %r" % (got,))
        if a.counter_first is not None:
            data = w.readframes(w.getnframes())
            if len(data) != 4 * a.frames:
                problems.append("wave: read %d bytes of frames" % len(data))
            frames = array.array("I")
            frames.frombytes(data[: len(data) // 4 * 4])
            if sys.byteorder != "little":
                frames.byteswap()
            expected = array.array("I", ((a.counter_first + i) & 0xFFFFFFFF for i in range(len(frames))))
            if frames != expected:
                i = next(i for i in range(len(frames)) if frames[i] != expected[i])
                problems.append("wave: frame %d holds %d, expected %d" % (i, frames[i], expected[i]))

    def soxi(flag):
        r = subprocess.run(["soxi", flag, a.path], capture_output=True, text=True)
        if r.returncode != 0:
            problems.append("soxi %s failed: %s" % (flag, r.stderr.strip()))
        return r.stdout.strip()

    expected = {"-t": "wav", "-r": "44100", "-c": "2", "-b": "16", "-e": "Signed Integer PCM", "-s": str(a.frames)}
    for flag, value in expected.items():
        got = soxi(flag)
        if got != value:
            problems.append("soxi %s: %r, expected %r" % (flag, got, value))

    for line in problems:
        print(line, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
