#!/usr/bin/env python3
"""Writes a known 16-bit stereo 44100 Hz signal, raw little-endian frames, to stdout or a file.

Kinds:
  counter   frame n holds n: left = low 16 bits, right = high 16 bits (as signed 16-bit),
            so every dropped, repeated or inserted frame is visible
  sine      a tone on both channels (--freq, --amplitude)
  silence   zeros
  full      a full-scale square wave: +32767 and -32768 (--freq)

--speed paces the output (1 = real time, 10 = ten times real time, 0 = as fast as the
reader takes it; never faster than that pace, also after the reader held it up); --start is the first frame's index, --frames the number of frames
(default: endless).
"""

import os
import sys

# This file's name shadows the standard module of that name for anything imported from here.
if sys.path and os.path.abspath(sys.path[0] or ".") == os.path.dirname(os.path.abspath(__file__)):
    sys.path.pop(0)

import argparse  # noqa: E402
import math  # noqa: E402
import struct  # noqa: E402
import time  # noqa: E402

RATE = 44100
CHUNK = 4096  # frames per write


def frames_counter(first, count):
    values = []
    for n in range(first, first + count):
        values.append(n & 0xFFFF)
        values.append((n >> 16) & 0xFFFF)
    return struct.pack("<%dH" % len(values), *values)


def make_sine(freq, amplitude):
    def gen(first, count):
        values = []
        for n in range(first, first + count):
            v = int(round(amplitude * math.sin(2.0 * math.pi * freq * n / RATE)))
            values.append(v)
            values.append(v)
        return struct.pack("<%dh" % len(values), *values)
    return gen


def frames_silence(first, count):
    return bytes(4 * count)


def make_full(freq):
    half = max(1, int(round(RATE / (2.0 * freq))))

    def gen(first, count):
        values = []
        for n in range(first, first + count):
            v = 32767 if (n // half) % 2 == 0 else -32768
            values.append(v)
            values.append(v)
        return struct.pack("<%dh" % len(values), *values)
    return gen


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=["counter", "sine", "silence", "full"])
    p.add_argument("--out", help="file or FIFO to write (default: stdout)")
    p.add_argument("--start", type=int, default=0, help="index of the first frame")
    p.add_argument("--frames", type=int, default=None, help="number of frames (default: endless)")
    p.add_argument("--speed", type=float, default=0.0, help="pace: 1 = real time, 0 = unpaced")
    p.add_argument("--freq", type=float, default=1000.0, help="tone frequency in Hz (sine, full)")
    p.add_argument("--amplitude", type=int, default=16384, help="sine amplitude, 0 to 32767")
    a = p.parse_args()

    gen = {
        "counter": frames_counter,
        "sine": make_sine(a.freq, a.amplitude),
        "silence": frames_silence,
        "full": make_full(a.freq),
    }[a.kind]

    out = open(a.out, "wb", buffering=0) if a.out else sys.stdout.buffer
    began = time.monotonic()
    written = 0
    n = a.start
    try:
        while a.frames is None or written < a.frames:
            count = CHUNK if a.frames is None else min(CHUNK, a.frames - written)
            if a.speed > 0:
                due = began + written / (RATE * a.speed)
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                elif delay < -0.05:
                    # The reader held us up (a FIFO nobody reads yet): go on at the pace from
                    # here instead of bursting to catch up, which would overrun the reader.
                    began -= delay
            out.write(gen(n, count))
            n += count
            written += count
        out.flush()
    except BrokenPipeError:
        # The reader went away: that ends the signal. Keep the interpreter quiet on exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, out.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
