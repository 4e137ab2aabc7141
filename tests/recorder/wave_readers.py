#!/usr/bin/env python3
"""Reads a WAVE file with two readers that share no code with the program: Python's wave
module and soxi (the end-to-end harness's Wave, which also checks that they agree and that the
file is PCM 16-bit stereo 44100 Hz). Checks the frame count and, with --counter-first, that the
frames are the counter from that frame on (frame n: left = low 16 bits of n, right = high 16
bits). Exit status 0 when every check holds."""

import argparse
import array
import sys

from corv_e2e import HarnessError, Wave


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("path")
    p.add_argument("frames", type=int)
    p.add_argument("--counter-first", type=int, default=None)
    a = p.parse_args()
    try:
        wav = Wave(a.path)
    except HarnessError as e:
        print(e, file=sys.stderr)
        return 1
    problems = []
    if wav.frames != a.frames:
        problems.append("%d frames, expected %d" % (wav.frames, a.frames))
    if a.counter_first is not None:
        values = wav.counters()
        expected = array.array("I", ((a.counter_first + i) & 0xFFFFFFFF for i in range(len(values))))
        if values != expected:
            i = next(i for i in range(len(values)) if values[i] != expected[i])
            problems.append("frame %d holds %d, expected %d" % (i, values[i], expected[i]))
    for line in problems:
        print(line, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
