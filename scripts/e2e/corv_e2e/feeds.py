"""What the sound server hears: known signals fed into its pipe source by feeder.py, and the
live input, the counter played at real time into the null sink, with its clock."""

import array
import fcntl
import os
import re
import signal
import subprocess
import sys
import time

from .errors import HarnessError
from .layout import BUFFER_BYTES, BUFFER_FRAMES, FRAME_BYTES, RATE

FEEDER_PY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "feeder.py")

LIVE_SINK = "corv_null"  # the null sink the live input plays into; its monitor is the source
LIVE_SOURCE = LIVE_SINK + ".monitor"
LIVE_LATENCY_MS = 100  # how far pacat's stream runs ahead of the sink


class LiveClock:
    """When frame n of the live input reached the null sink's monitor. The feeder's lines say
    when pacat had taken each piece; a write that returned late only means the feeder was not
    scheduled, so each frame takes the earliest time its neighbours within a second give, plus
    the stream's lead over the sink."""

    def __init__(self, points, latency):
        if not points:
            raise HarnessError("the live input printed no clock")
        self.points = points
        self.latency = latency

    def at(self, n):
        near = [t + (n - m) / RATE for m, t in self.points if abs(m - n) <= RATE]
        if not near:
            m, t = min(self.points, key=lambda p: abs(p[0] - n))
            near = [t + (n - m) / RATE]
        return min(near) + self.latency


class Feeds:
    """The harness's feeds (a part of Harness); the sound server must run first."""

    def feed(self, kind, speed=10, frames=None, start=0, extra=()):
        """Starts feeding a signal into the pipe in the background (the previous feed ends)."""
        self.stop_feed()
        cmd = [sys.executable, FEEDER_PY, kind, "--out", self.fifo, "--speed", str(speed), "--start", str(start)]
        if frames is not None:
            cmd += ["--frames", str(frames)]
        cmd += list(extra)
        log = open(self.log_path("feeder.log"), "ab")
        log.write(("feed: %s\n" % " ".join(cmd[2:])).encode())
        log.flush()
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        self._track("feeder", proc)
        self.feed_started = time.monotonic()
        return proc

    def wait_feed(self, timeout=60):
        """Until a feed of a given number of frames has been written into the pipe."""
        proc = self.procs.get("feeder")
        if proc is None:
            return
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the feeder did not finish within %s s: is nothing reading the pipe?" % timeout)
        self.procs.pop("feeder")
        self._write_pids()
        if rc != 0:
            raise HarnessError("the feeder failed with status %d" % rc)

    def fed_frames(self):
        """How many frames the running feed has written into the pipe so far."""
        proc = self.procs.get("feeder")
        if proc is None:
            return 0
        try:
            with open("/proc/%d/io" % proc.pid) as f:
                fields = dict(line.split(": ") for line in f.read().splitlines())
        except OSError:
            return 0
        return int(fields["wchar"]) // FRAME_BYTES

    def feed_ring(self, frames, speed=10, then_silence=False):
        """Feeds `frames` counter frames from frame 0 and waits until every whole capture buffer
        of them is in the ring file (Stop adds a part-filled last one); returns the bytes of those
        buffers. With then_silence, silence follows in the background, as from a microphone in a
        quiet room: a recording that hears nothing for 2 s says so in a box, and on a busy machine
        the steps after the feed can take that long (the counter ends where the zeros begin, see
        without_silence())."""
        self.feed("counter", speed=speed, frames=frames)
        self.wait_feed()
        if then_silence:
            self.feed("silence", speed=speed)
        whole = frames // BUFFER_FRAMES * BUFFER_BYTES
        self.wait_for(lambda: self.ring_size() >= whole, 30,
                      "the ring file did not take in the %d bytes fed in whole buffers within 30 s" % whole)
        return whole

    def ring_newest(self):
        """The newest counter value in the ring file now (its largest: the counter only grows),
        or -1 when it holds none. What reached the ring before a Stop or New must be in the file
        it writes, however late the program comes to it."""
        try:
            with open(self.ring(), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return -1
        values = array.array("I")
        values.frombytes(data[:len(data) - len(data) % FRAME_BYTES])
        return max(values, default=-1)

    def stop_feed(self):
        # SIGKILL: a feeder blocked in a write would not act on SIGTERM.
        self._stop_proc("feeder", signal.SIGKILL)

    def drain(self):
        """Empties the pipe of what an earlier feed left in it; returns the number of bytes.
        Without a pipe (the ALSA stack) there is nothing to empty."""
        if self.fifo is None:
            return 0
        fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        total = 0
        try:
            while True:
                try:
                    chunk = os.read(fd, 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                total += len(chunk)
        finally:
            os.close(fd)
        return total

    def pipe_head(self, frames=1):
        """The next counter values waiting in the pipe (what the source has not read yet)."""
        fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            data = os.read(fd, FRAME_BYTES * frames)
        except BlockingIOError:
            data = b""
        finally:
            os.close(fd)
        values = array.array("I")
        values.frombytes(data[:len(data) - len(data) % FRAME_BYTES])
        return list(values)

    # -- the live input --

    def live_input(self, start=1, latency_ms=LIVE_LATENCY_MS, default=True):
        """Plays the frame counter from `start` at real time into the null sink and makes its
        monitor the default source: an input that waits for nobody, so what no client records
        is lost, as with a microphone. The sink's clock sets the pace (the feeder writes as fast
        as pacat takes it, through a pipe of one page); live_clock() says when each frame came.
        With default=False the pipe source stays the default (LIVE_SOURCE names the monitor).
        The previous live input ends first."""
        self.stop_live_input()
        r, w = os.pipe()
        try:
            try:
                fcntl.fcntl(w, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
            except OSError:
                pass  # a larger pipe only makes the clock's lead longer
            log = open(self.log_path("live.log"), "ab")
            player = subprocess.Popen(
                ["pacat", "--playback", "--device=" + LIVE_SINK, "--format=s16le", "--rate=%d" % RATE,
                 "--channels=2", "--raw", "--latency-msec=%d" % latency_ms, "--client-name=corv-live-input"],
                stdin=r, stdout=log, stderr=log, env=self.env, start_new_session=True)
            self._track("live_player", player)
            feeder = subprocess.Popen([sys.executable, FEEDER_PY, "counter", "--start", str(start), "--speed", "0",
                                       "--clock"], stdin=subprocess.DEVNULL, stdout=w, stderr=log,
                                      start_new_session=True)
            self._track("live_feeder", feeder)
            log.close()
        finally:
            os.close(r)
            os.close(w)
        self.live_latency = latency_ms / 1000.0
        if default:
            self.pactl("set-default-source", LIVE_SOURCE)
        # Until pacat plays, the feeder's writes return at once: the clock begins where the
        # last half second of writes kept pace with the sink.
        self._live_from = 0
        paced = round(RATE / 2 / 1024)

        def playing():
            points = self._live_points()
            if len(points) <= paced:
                return None
            (n0, t0), (n1, t1) = points[-paced - 1], points[-1]
            return [len(points) - paced - 1] if t1 - t0 >= 0.8 * (n1 - n0) / RATE else None

        self._live_from = self.wait_for(playing, 15, "the live input did not start playing in real time")[0]

    def stop_live_input(self):
        """Ends the live input; the pipe source is the default source again."""
        had = "live_feeder" in self.procs
        self._stop_proc("live_feeder", signal.SIGKILL)
        self._stop_proc("live_player", signal.SIGKILL)
        if had:
            self.pactl("set-default-source", "corv_pipe")

    def _live_points(self):
        try:
            with open(self.log_path("live.log")) as f:
                text = f.read()
        except OSError:
            return []
        return [(int(n), float(t)) for n, t in re.findall(r"live: frame (\d+) written at monotonic ([\d.]+)", text)]


    def live_clock(self):
        """The live input's clock so far (see LiveClock)."""
        return LiveClock(self._live_points()[self._live_from:], self.live_latency)
