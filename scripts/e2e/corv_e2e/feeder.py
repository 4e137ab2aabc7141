#!/usr/bin/env python3
"""The feeder: writes a known 16-bit stereo 44100 Hz signal, raw little-endian frames, to stdout or a file.

Kinds:
  counter   frame n holds n: left = low 16 bits, right = high 16 bits (as signed 16-bit),
            so every dropped, repeated or inserted frame is visible
  sine      a tone on both channels (--freq, --amplitude)
  silence   zeros
  full      a full-scale square wave: +32767 and -32768 (--freq)

--speed paces the output (1 = real time, 10 = ten times real time, 0 = as fast as the
reader takes it; never faster than that pace, also after the reader held it up); --start is the first frame's index, --frames the number of frames
(default: endless).

--live makes the output behave like a live input instead: frame n falls due at a fixed time
on the clock, and what the reader does not take in time is lost, never delivered late. The
frames go out in pieces of 1024 that the pipe takes whole or not at all; a piece that does not
fit is dropped, so a counter shows the loss as a jump. The pipe is shrunk to --pipe-bytes, so
that little sound waits in it while nobody reads. --lead N --lead-speed S run the first N
frames at speed S (to fill a ring quickly) before --speed applies. On stderr it prints the clock:
"live: frame N due at monotonic T, speed S" for frame 0 and for the end of the lead.

--clock (without --live) writes in pieces of 1024 frames and prints on stderr after each piece
"live: frame N written at monotonic T": every frame before N had been taken by the reader at T.
A reader that takes frames at its own pace (pacat playing into a sink) so gives the clock on
which it took them.

A program of its own, run by path (python3 .../feeder.py): standard library only, and it imports
nothing from this package.
"""

import argparse
import errno
import fcntl
import math
import os
import stat
import struct
import sys
import time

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


LIVE_PIECE = 1024  # frames: 4096 bytes, which a pipe writes whole or not at all (PIPE_BUF)


def run_live(a, gen):
    """Frames on the clock; whatever the reader does not take in time is dropped."""
    fd = os.open(a.out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644) if a.out else os.dup(sys.stdout.fileno())
    if stat.S_ISFIFO(os.fstat(fd).st_mode) and a.pipe_bytes > 0:
        try:
            fcntl.fcntl(fd, getattr(fcntl, "F_SETPIPE_SZ", 1031), a.pipe_bytes)
        except OSError:
            pass  # the pipe keeps its size; only the time sound can wait in it is longer
    os.set_blocking(fd, False)
    lead = min(a.lead, a.frames) if a.frames is not None else a.lead
    lead_speed = a.lead_speed if a.lead_speed > 0 else a.speed
    began = time.monotonic()
    lead_end = began + lead / (RATE * lead_speed) if lead else began
    print("live: frame %d due at monotonic %.6f, speed %g" % (a.start, began, lead_speed if lead else a.speed),
          file=sys.stderr, flush=True)
    if lead:
        print("live: frame %d due at monotonic %.6f, speed %g" % (a.start + lead, lead_end, a.speed),
              file=sys.stderr, flush=True)

    def due(k):
        if k < lead:
            return began + k / (RATE * lead_speed)
        return lead_end + (k - lead) / (RATE * a.speed)

    done = 0
    try:
        while a.frames is None or done < a.frames:
            count = LIVE_PIECE if a.frames is None else min(LIVE_PIECE, a.frames - done)
            delay = due(done) - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            try:
                os.write(fd, gen(a.start + done, count))
            except BlockingIOError:
                pass  # nobody read in time: this piece is lost, as sound is
            except OSError as e:
                if e.errno == errno.EPIPE:
                    break
                raise
            done += count
    finally:
        os.close(fd)
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=["counter", "sine", "silence", "full"])
    p.add_argument("--out", help="file or FIFO to write (default: stdout)")
    p.add_argument("--start", type=int, default=0, help="index of the first frame")
    p.add_argument("--frames", type=int, default=None, help="number of frames (default: endless)")
    p.add_argument("--speed", type=float, default=0.0, help="pace: 1 = real time, 0 = unpaced")
    p.add_argument("--freq", type=float, default=1000.0, help="tone frequency in Hz (sine, full)")
    p.add_argument("--amplitude", type=int, default=16384, help="sine amplitude, 0 to 32767")
    p.add_argument("--live", action="store_true", help="frames on the clock; late ones are dropped (see above)")
    p.add_argument("--pipe-bytes", type=int, default=16384, help="pipe size in live mode (0: leave it)")
    p.add_argument("--lead", type=int, default=0, help="live mode: frames sent at --lead-speed first")
    p.add_argument("--lead-speed", type=float, default=0.0, help="live mode: speed of the lead")
    p.add_argument("--clock", action="store_true", help="print when each piece was taken (see above)")
    a = p.parse_args()
    if a.live and a.speed <= 0:
        p.error("--live needs a --speed above 0")
    if a.live and a.clock:
        p.error("--clock is for a reader that sets the pace, not for --live")

    gen = {
        "counter": frames_counter,
        "sine": make_sine(a.freq, a.amplitude),
        "silence": frames_silence,
        "full": make_full(a.freq),
    }[a.kind]

    if a.live:
        return run_live(a, gen)

    out = open(a.out, "wb", buffering=0) if a.out else sys.stdout.buffer
    began = time.monotonic()
    written = 0
    n = a.start
    chunk = LIVE_PIECE if a.clock else CHUNK
    try:
        while a.frames is None or written < a.frames:
            count = chunk if a.frames is None else min(chunk, a.frames - written)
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
            if a.clock:
                out.flush()
                print("live: frame %d written at monotonic %.6f" % (n, time.monotonic()), file=sys.stderr, flush=True)
        out.flush()
    except BrokenPipeError:
        # The reader went away: that ends the signal. Keep the interpreter quiet on exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, out.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
