#!/usr/bin/env python3
"""Drives the real Corvantis program end to end: a virtual X display (Xvfb), a private
PulseAudio server whose default source is a pipe fed with known signals (pulse.sh, signal.py),
the program in a temporary working folder, real X input through xdotool, screenshots through
ImageMagick's import, and WAVE files checked by two independent readers (soxi, Python's wave).
live_input() plays the counter at real time into the server's null sink and makes its monitor
the default source instead: an input that waits for nobody, so what is not recorded is lost.
With CORV_E2E_BOX_LOG_LIB naming the built box_log library, box_said() tells what message boxes said.

    with Harness(exe) as h:
        app = h.launch()
        app.start_recording("take.wav")
        h.feed("counter", frames=10 * RATE)
        ...
        wav = app.stop_recording("take.wav")

Everything it starts is stopped by process id when the block ends, also when it fails; a
watchdog process of its own stops the same processes if the harness itself is killed, and sends
the harness SIGTERM when its deadline passes. On failure it prints its logs and keeps its folder,
$TMPDIR/corv-e2e-PID-XXXXXXXX (PID: the harness's process). A script of cases (case_* functions)
gets its command line from run_cases(). Standard library only.
"""

import os
import sys

# signal.py beside this file would shadow the standard module of that name: import that one
# with this folder off the path.
_HERE = os.path.dirname(os.path.abspath(__file__))
_path = sys.path[:]
sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != _HERE]
if not hasattr(sys.modules.get("signal"), "SIGKILL"):
    sys.modules.pop("signal", None)
import signal  # noqa: E402
sys.path[:] = _path

import argparse  # noqa: E402
import array  # noqa: E402
import fcntl  # noqa: E402
import re  # noqa: E402
import select  # noqa: E402
import shutil  # noqa: E402
import socket  # noqa: E402
import struct  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
import wave  # noqa: E402
import zlib  # noqa: E402

HERE = _HERE
PULSE_SH = os.path.join(HERE, "pulse.sh")
SIGNAL_PY = os.path.join(HERE, "signal.py")

RATE = 44100
FRAME_BYTES = 4
BUFFER_BYTES = 16384  # one capture buffer, one ring write, one block of the write-out
BUFFER_FRAMES = BUFFER_BYTES // FRAME_BYTES
CAPTURE_BUFFERS = 8  # the most that Stop can discard
RING_FILE = "Corvantis.tmp"

# The main dialog in dialog units, and its controls: x, y, width, height.
DIALOG_UNITS = (291, 106)
CONTROLS = {
    "record": (234, 58, 50, 14),  # "録音", "停止" while recording; the default button
    "exit": (234, 82, 50, 14),  # "終了"
    "file": (234, 10, 50, 14),  # "ファイル"
    "new": (234, 34, 50, 14),  # "新規"
    "name": (17, 16, 181, 12),  # the file name field
    "slider": (17, 63, 181, 27),  # the ring length, 1 to 17
    "meter": (214, 10, 12, 88),  # the level meter's frame
}

# Meter colours: (lit, unlit) for the green, yellow and red zones.
METER_ZONES = (
    ((0, 255, 0), (0, 96, 0)),
    ((255, 255, 0), (96, 96, 0)),
    ((255, 0, 0), (96, 0, 0)),
)


class HarnessError(AssertionError):
    """A step of the harness or a check of a test failed."""


def expect(cond, message):
    """A check of a test: raises HarnessError(message) unless cond holds."""
    if not cond:
        raise HarnessError(message)


def ring_bytes(seconds):
    """The WAVE data size of a full ring of this many seconds: whole capture buffers."""
    capacity = seconds * RATE * FRAME_BYTES
    return -(-capacity // BUFFER_BYTES) * BUFFER_BYTES


# ---- images ----------------------------------------------------------------------------------

class Image:
    """An RGB picture as import writes it in PPM form; saved as PNG for people."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def read_ppm(cls, path):
        with open(path, "rb") as f:
            data = f.read()
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("%s is not an 8-bit PPM picture" % path)
        w, h = int(fields[1]), int(fields[2])
        return cls(w, h, data[pos + 1:pos + 1 + 3 * w * h])

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[3 * self.width * y:3 * self.width * (y + 1)] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


# ---- WAVE files and the frame counter ----------------------------------------------------------

class Wave:
    """A WAVE file as both readers see it; raises when they disagree or the format is not ours."""

    def __init__(self, path):
        self.path = path
        with wave.open(path, "rb") as w:
            self.channels = w.getnchannels()
            self.rate = w.getframerate()
            self.bits = 8 * w.getsampwidth()
            self.frames = w.getnframes()
            self.data = w.readframes(self.frames)
        sox = {}
        for flag, key in (("-c", "channels"), ("-r", "rate"), ("-b", "bits"), ("-s", "samples"), ("-t", "type"),
                          ("-e", "encoding")):
            out = subprocess.run(["soxi", flag, path], capture_output=True, text=True, timeout=30)
            if out.returncode != 0:
                raise HarnessError("soxi cannot read %s: %s" % (path, out.stderr.strip()))
            sox[key] = out.stdout.strip()
        encoding = ("Signed" if self.bits > 8 else "Unsigned") + " Integer PCM"  # wave reads PCM only
        mine = {"channels": str(self.channels), "rate": str(self.rate), "bits": str(self.bits),
                "samples": str(self.frames), "type": "wav", "encoding": encoding}
        if sox != mine:
            raise HarnessError("soxi and Python's wave disagree on %s: soxi %s, wave %s" % (path, sox, mine))
        if (self.channels, self.rate, self.bits) != (2, RATE, 16):
            raise HarnessError("%s is %d ch, %d Hz, %d bit; expected 2 ch, 44100 Hz, 16 bit"
                               % (path, self.channels, self.rate, self.bits))
        if len(self.data) != self.frames * FRAME_BYTES:
            raise HarnessError("%s: %d data bytes for %d frames" % (path, len(self.data), self.frames))

    @property
    def data_bytes(self):
        return len(self.data)

    def counters(self):
        """Frame n of the counter signal read back as n: left is the low half, right the high."""
        values = array.array("I")
        values.frombytes(self.data)
        if sys.byteorder != "little":
            values.byteswap()
        return values


def breaks(values, limit=10):
    """Where a run of counter values is not consecutive: (index, previous value, value)."""
    found = []
    if len(values) < 2:
        return found
    first = values[0]
    if values == array.array("I", range(first, first + len(values))):
        return found
    for i in range(1, len(values)):
        if values[i] != values[i - 1] + 1:
            found.append((i, values[i - 1], values[i]))
            if len(found) >= limit:
                break
    return found


def check_consecutive(values, what):
    """Raises unless the counter values run on without a gap, repeat or inserted frame."""
    if not values:
        raise HarnessError("%s holds no frames" % what)
    found = breaks(values)
    if found:
        text = ", ".join("at frame %d: %d then %d" % b for b in found)
        raise HarnessError("%s is not one run of consecutive counter frames (first %d, last %d, %d frames): %s"
                           % (what, values[0], values[-1], len(values), text))


# ---- the live input: its clock and what a recording of it lost ---------------------------------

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


def live_gaps(values):
    """The counter as a recording of the live input holds it: {"first", "last", "frames",
    "gaps" (how many jumps), "lost_frames" (frames skipped by all jumps together), "largest_gap_ms",
    "backward" (steps that repeat or go back), "silent" (frames of silence)}. A recording may
    begin at any value. Silence is what the server played while the live input had nothing ready
    (it starts at 1, so 0 is no counter value); the counter goes on after it where it was, so
    the jumps are measured across it."""
    found = {"first": None, "last": None, "frames": len(values), "gaps": 0, "lost_frames": 0,
             "largest_gap_ms": 0.0, "backward": 0, "silent": 0}
    if values and values[0] and values[-1] and not breaks(values, limit=1):
        found.update(first=values[0], last=values[-1])
        return found
    largest, previous = 0, None
    for value in values:
        if value == 0:
            found["silent"] += 1
            continue
        if previous is None:
            found["first"] = value
        elif value - previous != 1:
            if value <= previous:
                found["backward"] += 1
            else:
                found["gaps"] += 1
                found["lost_frames"] += value - previous - 1
                largest = max(largest, value - previous - 1)
        previous = value
    found["last"] = previous
    found["largest_gap_ms"] = 1000.0 * largest / RATE
    return found


# ---- the harness ----------------------------------------------------------------------------

_WATCHDOG = r'''
parent=$1 dir=$2 deadline=$3 pulse_sh=$4
end=$((SECONDS + deadline))
while kill -0 "$parent" 2>/dev/null; do
    if ((SECONDS >= end)); then
        echo "watchdog: the deadline of $deadline s passed; stopping the harness" >>"$dir/watchdog.log"
        kill -TERM "$parent" 2>/dev/null
        for _ in $(seq 100); do kill -0 "$parent" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$parent" 2>/dev/null
        break
    fi
    sleep 0.5
done
if [[ -f "$dir/pids" ]]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null; done <"$dir/pids"
    bash "$pulse_sh" stop "$dir/pulse" >/dev/null 2>&1
fi
if [[ -f "$dir/mounted" ]]; then
    umount "$dir/work" 2>/dev/null || umount -l "$dir/work" 2>/dev/null
fi
'''


class Harness:
    """Xvfb, a private sound server, the feeder and the program, all owned by this object."""

    def __init__(self, exe, deadline=240, keep=False, screen="1280x1024x24"):
        self.exe = os.path.realpath(exe)
        if not os.access(self.exe, os.X_OK):
            raise HarnessError("no program at %s" % self.exe)
        for tool in ("Xvfb", "xdotool", "import", "pactl", "pulseaudio", "soxi"):
            if not shutil.which(tool):
                raise HarnessError("the harness needs %s; scripts/install-deps installs it" % tool)
        self.deadline = deadline
        self.keep = keep
        self.screen = screen
        self.dir = None
        self.env = None
        self.procs = {}  # name -> Popen, everything to stop by pid
        self.app = None  # the copy of the program started while no other ran
        self.launched = []  # every copy of the program started, in order
        self.last_screenshot = None
        self.live_latency = LIVE_LATENCY_MS / 1000.0
        self._live_from = 0
        self.box_log_lib = os.environ.get("CORV_E2E_BOX_LOG_LIB")
        self._shots = 0
        self._watchdog = None
        self._old_term = None

    # -- lifetime --

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close(failed=True)
            raise
        return self

    def __exit__(self, kind, value, tb):
        failed = kind is not None
        if failed:
            self.report(value)
        self.close(failed=failed)
        return False

    def start(self):
        # Under $TMPDIR, named after this process: a run never takes another run's folder for
        # its own, nor removes one (only this exact folder is removed, at the end).
        self.dir = tempfile.mkdtemp(prefix="corv-e2e-%d-" % os.getpid(), dir=os.environ.get("TMPDIR") or "/tmp")
        self.work = os.path.join(self.dir, "work")
        for sub in ("work", "home", "xdg", "shots"):
            os.mkdir(os.path.join(self.dir, sub))
        os.chmod(os.path.join(self.dir, "xdg"), 0o700)
        self._old_term = signal.signal(signal.SIGTERM, self._on_term)
        self._watchdog = subprocess.Popen(
            ["bash", "-c", _WATCHDOG, "watchdog", str(os.getpid()), self.dir, str(int(self.deadline)), PULSE_SH],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self._start_xvfb()
        self._start_pulse()

    def _on_term(self, signum, frame):
        raise HarnessError("the harness was told to stop (signal %d): deadline of %d s or test runner" %
                           (signum, self.deadline))

    def _track(self, name, proc):
        self.procs[name] = proc
        self._write_pids()

    def _write_pids(self):
        live = [str(p.pid) for p in self.procs.values() if p.poll() is None]
        pulse_pid = os.path.join(self.dir, "pulse", "pulse.pid")
        if os.path.exists(pulse_pid):
            with open(pulse_pid) as f:
                live.append(f.read().strip())
        tmp = os.path.join(self.dir, "pids.new")
        with open(tmp, "w") as f:
            f.write("".join(p + "\n" for p in live))
        os.replace(tmp, os.path.join(self.dir, "pids"))

    def _stop_proc(self, name, sig=signal.SIGKILL, wait=5):
        proc = self.procs.pop(name, None)
        if proc is None:
            return None
        if proc.poll() is None:
            try:
                proc.send_signal(sig)
                proc.wait(timeout=wait)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self._write_pids()
        return proc.returncode

    def close(self, failed=False):
        if self.dir is None:
            return
        for app in self.launched:
            if app.proc.poll() is None:
                self._stop_proc(app.name, signal.SIGTERM, wait=3)
        for name in list(self.procs):
            self._stop_proc(name, signal.SIGKILL if name != "xvfb" else signal.SIGTERM)
        subprocess.run(["bash", PULSE_SH, "stop", os.path.join(self.dir, "pulse")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.unmount_work()
        try:
            os.unlink(os.path.join(self.dir, "pids"))
        except FileNotFoundError:
            pass
        if self._watchdog is not None:
            self._watchdog.kill()
            self._watchdog.wait()
            self._watchdog = None
        if self._old_term is not None:
            signal.signal(signal.SIGTERM, self._old_term)
            self._old_term = None
        if failed or self.keep:
            print("harness: kept %s" % self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = None

    def log_path(self, name):
        return os.path.join(self.dir, name)

    def report(self, error):
        """What a failed test needs to be understood: the harness's logs and its last picture."""
        out = sys.stderr
        print("harness: FAILED: %s" % error, file=out)
        copies = [name for name in dict.fromkeys(app.name for app in self.launched) if name != "program"]
        logs = [("program output", self.log_path("program.log"))]
        logs += [("output of %s" % name, self.log_path(name + ".log")) for name in copies]
        logs += [("feeder", self.log_path("feeder.log")),
                 ("sound server log (last 40 lines)", os.path.join(self.dir, "pulse", "pulse.log")),
                 ("Xvfb", self.log_path("xvfb.log")),
                 ("watchdog", self.log_path("watchdog.log"))]
        for title, path in logs:
            try:
                with open(path, errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError:
                continue
            if title.startswith("sound"):
                lines = lines[-40:]
            print("---- %s (%s) ----" % (title, path), file=out)
            print("\n".join(lines) if lines else "(empty)", file=out)
        if os.path.isdir(self.work):
            print("---- working folder: %s" % sorted(os.listdir(self.work)), file=out)
        try:
            if self.app is not None and self.app.proc.poll() is None:
                self.screenshot("failure")
        except Exception as e:  # the report must not hide the failure
            print("harness: no screenshot at failure: %s" % e, file=out)
        print("---- last screenshot: %s" % (self.last_screenshot or "(none)"), file=out)
        out.flush()

    # -- the display --

    def _start_xvfb(self):
        r, w = os.pipe()
        log = open(self.log_path("xvfb.log"), "wb")
        # -noreset: when the last client goes (a program killed), the server does not start
        # over, which refuses the next program's connection while it does.
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
                                 "-noreset"],
                                pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
        log.close()
        os.close(w)
        self._track("xvfb", proc)
        number = b""
        end = time.monotonic() + 15
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            ready, _, _ = select.select([r], [], [], max(0, left))
            if not ready:
                break
            chunk = os.read(r, 64)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip().isdigit():
            raise HarnessError("Xvfb gave no display number")
        self.display = ":" + number.strip().decode()

    # -- the sound server and the feeder --

    def _start_pulse(self):
        pulse_dir = os.path.join(self.dir, "pulse")
        out = subprocess.run(["bash", PULSE_SH, "start", pulse_dir], capture_output=True, text=True, timeout=60)
        self._write_pids()
        if out.returncode != 0:
            raise HarnessError("the sound server did not start: %s" % out.stderr.strip())
        server = None
        for line in out.stdout.splitlines():
            if line.startswith("export PULSE_SERVER="):
                server = line.split("=", 1)[1]
        if not server:
            raise HarnessError("pulse.sh printed no server address: %r" % out.stdout)
        self.fifo = os.path.join(pulse_dir, "fifo")
        self.env = dict(os.environ)
        for var in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(var, None)
        self.env.update(DISPLAY=self.display, PULSE_SERVER=server, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "xdg"), HOME=os.path.join(self.dir, "home"))

    def pactl(self, *args):
        out = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            raise HarnessError("pactl %s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def recording_streams(self):
        """How many clients record from the sound server now."""
        return len([line for line in self.pactl("list", "short", "source-outputs").splitlines() if line.strip()])

    def wait_recording(self, streams=1, timeout=10):
        """Until the program's record stream is connected: from then on the pipe is read."""
        self.wait_for(lambda: self.recording_streams() >= streams, timeout,
                      "no record stream at the sound server %s s after Record" % timeout)

    def feed(self, kind, speed=10, frames=None, start=0, extra=()):
        """Starts feeding a signal into the pipe in the background (the previous feed ends)."""
        self.stop_feed()
        cmd = [sys.executable, SIGNAL_PY, kind, "--out", self.fifo, "--speed", str(speed), "--start", str(start)]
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

    def feed_ring(self, frames, speed=10):
        """Feeds `frames` counter frames from frame 0 and waits until every whole capture buffer
        of them is in the ring file (a part-filled last one is Stop's to discard); returns the
        bytes of those buffers."""
        self.feed("counter", speed=speed, frames=frames)
        self.wait_feed()
        whole = frames // BUFFER_FRAMES * BUFFER_BYTES
        ring = self.path(RING_FILE)
        self.wait_for(lambda: os.path.getsize(ring) >= whole, 10,
                      "the ring file did not take in the %d bytes fed in whole buffers within 10 s" % whole)
        return whole

    def stop_feed(self):
        # SIGKILL: a feeder blocked in a write would not act on SIGTERM.
        self._stop_proc("feeder", signal.SIGKILL)

    def drain(self):
        """Empties the pipe of what an earlier feed left in it; returns the number of bytes."""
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
            feeder = subprocess.Popen([sys.executable, SIGNAL_PY, "counter", "--start", str(start), "--speed", "0",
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

    def pulse_pid(self):
        """The private sound server's process id."""
        with open(os.path.join(self.dir, "pulse", "pulse.pid")) as f:
            return int(f.read().strip())

    # -- what message boxes say --

    def box_said(self):
        """Every message box the program made so far, in order, as (title, text): written by
        box_log.cpp when the harness preloads it (CORV_E2E_BOX_LOG_LIB names the library)."""
        if not self.box_log_lib:
            raise HarnessError("a box's text cannot be read: CORV_E2E_BOX_LOG_LIB names no library")
        try:
            with open(self.log_path("boxes.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        said = []
        for line in lines:
            title, _, text = line.partition("\t")
            said.append((title, re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)))
        return said

    def wait_box_saying(self, words, since=0, timeout=10):
        """Until a message box made after the first `since` ones says every one of `words` (a
        string or a list) and a box shows; returns (window, title, text): the newest box shown,
        as boxes come one at a time."""
        words = [words] if isinstance(words, str) else list(words)

        def find():
            boxes = self.message_boxes()
            for title, text in self.box_said()[since:]:
                if boxes and all(word in text for word in words):
                    return max(boxes), title, text
            return None

        return self.wait_for(find, timeout, "no message box saying %s within %s s (boxes said: %s)"
                             % (" and ".join(repr(w) for w in words), timeout, self.box_said()[since:]),
                             interval=0.1)

    # -- X --

    def xdo(self, *args, check=True, timeout=20):
        out = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and out.returncode != 0:
            raise HarnessError("xdotool %s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def windows(self, title):
        """The shown windows with exactly this title."""
        out = self.xdo("search", "--onlyvisible", "--name", "^%s$" % title, check=False)
        return [int(w) for w in out.split()]

    def wait_for(self, cond, timeout, message, interval=0.05):
        end = time.monotonic() + timeout
        while True:
            value = cond()
            if value:
                return value
            if time.monotonic() >= end:
                raise HarnessError(message)
            if self.app is not None and self.app.proc.poll() is not None and not self.app.may_end:
                raise HarnessError("%s; the program ended with status %s" % (message, self.app.proc.returncode))
            time.sleep(interval)

    def wait_window(self, title, timeout=10, exclude=()):
        found = self.wait_for(lambda: [w for w in self.windows(title) if w not in exclude], timeout,
                              "no window titled %r within %s s" % (title, timeout))
        return found[0]

    def wait_no_window(self, title, timeout=10, only=None):
        self.wait_for(lambda: not [w for w in self.windows(title) if only is None or w in only], timeout,
                      "a window titled %r still shows after %s s" % (title, timeout))

    def message_boxes(self):
        """Shown windows titled like the program that are no running copy's main dialog: the
        message boxes of all copies."""
        mains = [app.wid for app in self.launched if app.proc.poll() is None]
        return [w for w in self.windows("Corvantis") if w not in mains]

    def wait_box(self, timeout=10):
        """Until a message box shows; returns it."""
        return self.wait_for(self.message_boxes, timeout, "no message box within %s s" % timeout)[0]

    def answer_box(self, box, timeout=10):
        """Presses Enter in a message box and waits for it to go."""
        self.xdo("mousemove", "--window", str(box), "5", "5")
        self.xdo("windowfocus", "--sync", str(box), check=False)
        self.xdo("key", "Return")
        self.wait_no_window("Corvantis", timeout=timeout, only=(box,))

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", str(wid))
        fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def screenshot(self, name, wid=None):
        """A picture of one window (or the screen); kept as PNG, returned as an Image."""
        self._shots += 1
        base = os.path.join(self.dir, "shots", "%02d-%s" % (self._shots, name))
        target = str(wid) if wid is not None else "root"
        out = subprocess.run(["import", "-window", target, "-depth", "8", "ppm:" + base + ".ppm"], env=self.env,
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise HarnessError("import could not photograph %s: %s" % (target, out.stderr.strip()))
        image = Image.read_ppm(base + ".ppm")
        image.save_png(base + ".png")
        os.unlink(base + ".ppm")
        self.last_screenshot = base + ".png"
        return image

    # -- the program --

    def launch(self, prefix=(), env=None, main=True):
        """Starts a copy of the program in the working folder and waits for its main dialog.
        `prefix` runs it under a wrapper, e.g. ["prlimit", "--fsize=3000001:", "--"]; the wrapper
        must exec the program, so that the process is the program's. While no other copy runs,
        the new one is self.app ("program", program.log); started while copies run, it runs
        beside them under a name and log of its own ("program2", program2.log, ...). `env`
        changes the program's environment (a value of None removes the variable). With
        main=False it does not wait for the main dialog (a question may come first): App.find_main()
        does that later."""
        running = [app for app in self.launched if app.proc.poll() is None]
        taken = {app.name for app in running}
        n = 1
        while ("program%d" % n if n > 1 else "program") in taken:
            n += 1
        name = "program%d" % n if n > 1 else "program"
        cmd = [*prefix, self.exe]
        log = open(self.log_path(name + ".log"), "ab")
        try:
            run_env = dict(self.env)
            if self.box_log_lib:
                run_env.update(LD_PRELOAD=self.box_log_lib, CORV_E2E_BOX_LOG=self.log_path("boxes.log"))
            for var, value in (env or {}).items():
                if value is None:
                    run_env.pop(var, None)
                else:
                    run_env[var] = value
            proc = subprocess.Popen(cmd, cwd=self.work, env=run_env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        except OSError as e:
            raise HarnessError("cannot start %s: %s" % (" ".join(cmd), e))
        finally:
            log.close()
        self._track(name, proc)
        app = App(self, proc, name)
        self.launched.append(app)
        if not running:
            self.app = app
        if main:
            app.wid = self.wait_window("Corvantis", timeout=20, exclude=[other.wid for other in running])
            app.focus()
        return app

    def watch_windows(self):
        """Starts timing the showing of windows (see WindowWatcher)."""
        return WindowWatcher(self)

    def mount_work(self, *args):
        """Mounts a file system on the working folder, which must be empty: `args` are mount's
        before the folder, e.g. ("-t", "tmpfs", "-o", "size=6m", "tmpfs"). Needs root. Undone by
        unmount_work(), by close(), and by the watchdog if the harness is killed."""
        out = subprocess.run(["mount", *args, self.work], capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise HarnessError("mount %s failed: %s" % (" ".join(args), out.stderr.strip()))
        open(os.path.join(self.dir, "mounted"), "w").close()

    def unmount_work(self):
        """Ends every copy of the program (their working folder is the mount) and unmounts the
        working folder, if mount_work() mounted it."""
        marker = os.path.join(self.dir, "mounted")
        if not os.path.exists(marker):
            return
        for app in self.launched:
            if app.proc.poll() is None:
                app.may_end = True
                self._stop_proc(app.name, signal.SIGTERM, wait=3)
        out = subprocess.run(["umount", self.work], capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            # Something still holds it: detached now, freed when the last user goes.
            subprocess.run(["umount", "-l", self.work], capture_output=True, timeout=30)
        os.unlink(marker)

    def path(self, name):
        return os.path.join(self.work, name)

    def files(self):
        return sorted(os.listdir(self.work))


class WindowWatcher:
    """Times top-level windows being mapped and unmapped, from the X server's own notifications
    on the root window, read over a connection of its own: a window shown for a few milliseconds
    is still seen, and its title is read while it exists. Speaks the few X requests it needs
    itself, since a look-up through another program takes longer than such a window lives."""

    _MAP_NOTIFY, _UNMAP_NOTIFY = 19, 18
    _WM_NAME = 39  # a predefined atom

    def __init__(self, harness):
        self.h = harness
        self.on_map = None  # called with the window id as soon as a window is mapped
        self.events = []  # (monotonic time, "map" or "unmap", window id, title or None)
        self._names = {}
        self._seq = 0
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.connect("/tmp/.X11-unix/X%s" % harness.display.lstrip(":").split(".")[0])
        root = self._setup()
        # ChangeWindowAttributes(root, event-mask = SubstructureNotify)
        self._request(struct.pack("<BxHIII", 2, 4, root, 0x800, 1 << 19))
        self._net_wm_name = self._intern(b"_NET_WM_NAME")
        self._closed = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self._sock.recv(n - len(data))
            if not chunk:
                raise EOFError("the display closed the connection")
            data += chunk
        return data

    def _setup(self):
        self._sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._recv(8)
        extra = self._recv(struct.unpack_from("<H", head, 6)[0] * 4)
        if head[0] != 1:
            raise HarnessError("the display refused a connection: %r" % extra[:head[1]])
        vendor_len, = struct.unpack_from("<H", extra, 16)
        formats = extra[21]
        screen = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        return struct.unpack_from("<I", extra, screen)[0]

    def _request(self, data):
        self._sock.sendall(data)
        self._seq = (self._seq + 1) & 0xFFFF
        return self._seq

    def _packet(self):
        """One reply, error or event: (first byte, sequence, the 32 bytes and any extra)."""
        head = self._recv(32)
        extra = self._recv(struct.unpack_from("<I", head, 4)[0] * 4) if head[0] == 1 else b""
        return head[0] & 0x7F, struct.unpack_from("<H", head, 2)[0], head + extra

    def _reply(self, seq, at_events):
        """Waits for the reply to one request; events on the way are handled as they come."""
        while True:
            kind, got, data = self._packet()
            if kind in (0, 1) and got == seq:
                return data if kind == 1 else None
            if kind > 1:
                at_events(data)

    def _intern(self, name):
        seq = self._request(struct.pack("<BBHH2x", 16, 0, 2 + (len(name) + 3) // 4, len(name)) +
                            name + b"\0" * (-len(name) % 4))
        reply = self._reply(seq, lambda data: None)
        return struct.unpack_from("<I", reply, 8)[0] if reply else 0

    def _title(self, wid, at_events):
        for atom in (self._net_wm_name, self._WM_NAME):
            if not atom:
                continue
            seq = self._request(struct.pack("<BBHIIIII", 20, 0, 6, wid, atom, 0, 0, 256))
            reply = self._reply(seq, at_events)
            if reply is None:
                return None  # the window is gone
            length, = struct.unpack_from("<I", reply, 16)
            if length:
                return reply[32:32 + length].decode("utf-8", "replace")
        return None

    def _read(self):
        backlog = []

        def handle(data):
            at = time.monotonic()
            kind = data[0]  # with the top bit clear: from the server, not sent by a client
            if kind not in (self._MAP_NOTIFY, self._UNMAP_NOTIFY):
                return
            wid, = struct.unpack_from("<I", data, 8)
            if kind == self._MAP_NOTIFY:
                if self.on_map is not None:
                    self.on_map(wid)
                backlog.append((at, "map", wid))
            else:
                backlog.append((at, "unmap", wid))

        try:
            while not self._closed:
                kind, _, data = self._packet()
                if kind > 1:
                    handle(data)
                while backlog:
                    at, what, wid = backlog.pop(0)
                    if what == "map":
                        # Window ids are reused: read the title at every showing.
                        self._names[wid] = self._title(wid, handle)
                    self.events.append((at, what, wid, self._names.get(wid)))
        except (OSError, EOFError):
            pass

    def close(self):
        self._closed = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()

    def describe(self, since=0.0):
        return ", ".join("%+.3f s %s %#x %r" % (at - since, kind, wid, name)
                         for at, kind, wid, name in list(self.events) if at >= since) or "no windows shown"

    def shown(self, title, since=0.0):
        """(mapped, unmapped or None) times of each showing after `since` of a window with this
        title, as read when it was mapped or unmapped."""
        spans, open_ = [], {}
        for at, kind, wid, name in list(self.events):
            if at < since:
                continue
            if kind == "map":
                open_[wid] = (at, name)
            elif wid in open_:
                mapped, first_name = open_.pop(wid)
                if title in (first_name, name):
                    spans.append((mapped, at))
        spans.extend((at, None) for at, name in open_.values() if name == title)
        return sorted(spans)

    def wait_shown(self, title, since, timeout=10):
        """Until a window with this title has been shown and hidden again after `since`."""
        done = lambda: [s for s in self.shown(title, since) if s[1] is not None]  # noqa: E731
        return self.h.wait_for(done, timeout, "no window titled %r was shown and hidden within %s s (%s)"
                               % (title, timeout, self.describe(since)))[-1]


class App:
    """The main dialog of a running copy of the program, driven as a user would."""

    def __init__(self, harness, proc, name="program"):
        self.h = harness
        self.proc = proc
        self.name = name  # its process entry in the harness and its log, name.log
        self.wid = None
        self.may_end = False

    def find_main(self, timeout=20):
        """For a copy launched with main=False, once its questions are answered: waits until one
        window titled like the program shows besides other copies' and takes it as the main
        dialog."""
        others = [app.wid for app in self.h.launched if app is not self and app.proc.poll() is None]

        def alone():
            shown = [w for w in self.h.windows("Corvantis") if w not in others]
            return shown if len(shown) == 1 else None

        self.wid = self.h.wait_for(alone, timeout, "no main dialog alone within %s s" % timeout, interval=0.2)[0]
        self.focus()
        return self.wid

    def focus(self):
        # No window manager: the keyboard follows the pointer into the window.
        self.h.xdo("mousemove", "--window", str(self.wid), "3", "3")
        self.h.xdo("windowfocus", "--sync", str(self.wid), check=False)

    def units(self):
        """Pixels per dialog unit, horizontally and vertically, from the dialog's size."""
        _, _, w, h = self.h.geometry(self.wid)
        return w / DIALOG_UNITS[0], h / DIALOG_UNITS[1]

    def rect(self, control):
        """A control's rectangle in the dialog's pixels: left, top, right, bottom."""
        ux, uy = self.units()
        x, y, cx, cy = CONTROLS[control]
        return int(x * ux), int(y * uy), int((x + cx) * ux), int((y + cy) * uy)

    def click(self, control, button=1):
        """Clicks the middle of a control; returns the monotonic time just before the click."""
        left, top, right, bottom = self.rect(control)
        # Not --sync: it waits for a motion event, which never comes when the pointer is there already.
        self.h.xdo("mousemove", "--window", str(self.wid), str((left + right) // 2), str((top + bottom) // 2))
        at = time.monotonic()
        self.h.xdo("click", str(button))
        return at

    def key(self, *keys):
        self.h.xdo("key", "--delay", "40", *keys)

    def type(self, text):
        self.h.xdo("type", "--delay", "15", text)

    def set_name(self, text):
        """Replaces the file name field's text, as a user who clicks into it and types."""
        self.click("name")
        self.key("ctrl+a", "BackSpace")
        if text:
            self.type(text)

    def set_slider(self, position):
        """Sets the ring length by keyboard: from the name field one Tab back is the slider."""
        self.click("name")
        self.key("shift+Tab", "Home")
        if position > 1:
            self.key(*["Right"] * (position - 1))
        self.click("name")

    def right_click_background(self):
        _, _, w, h = self.h.geometry(self.wid)
        self.h.xdo("mousemove", "--window", str(self.wid), "6", str(h - 6), "click", "3")

    def message_boxes(self):
        """Shown windows titled like the program other than a copy's main dialog: message boxes."""
        return self.h.message_boxes()

    def start_recording(self, name, slider=None):
        """Sets the slider (when given) and the name, empties the pipe of what an earlier feed
        left in it, clicks Record and waits for the record stream."""
        if slider is not None:
            self.set_slider(slider)
        self.set_name(name)
        self.h.drain()
        self.click("record")
        self.h.wait_recording()

    def stop_recording(self, name, watcher=None):
        """Clicks Stop and waits until the WAVE file `name` is written; with a WindowWatcher, also
        until Wait Status has been shown and hidden meanwhile. Returns the file as a Wave."""
        clicked = self.click("record")
        path = self.wait_written(name)
        if watcher is not None:
            watcher.wait_shown("Wait Status", clicked)
        return Wave(path)

    def wait_written(self, name, timeout=60):
        """After Stop: until the WAVE file exists, the ring file is gone and so is Wait Status."""
        path = self.h.path(name)
        self.h.wait_for(lambda: os.path.exists(path) and not os.path.exists(self.h.path(RING_FILE))
                        and not self.h.windows("Wait Status"), timeout,
                        "%s was not written out within %s s (files: %s)" % (name, timeout, self.h.files()))
        return path

    def meter(self, image):
        """The meter's twenty segments, bottom first, as 'lit'/'unlit' with their zone, read
        from a picture of the main dialog down the middle of the meter's frame."""
        left, top, right, bottom = self.rect("meter")
        x = (left + right) // 2
        colours = {}
        for zone, (lit, unlit) in enumerate(METER_ZONES):
            colours[lit] = ("lit", zone)
            colours[unlit] = ("unlit", zone)
        segments, previous = [], None
        for y in range(min(bottom + 4, image.height - 1), max(top - 4, 0), -1):
            state = colours.get(image.pixel(x, y))
            if state is not None and state != previous:
                segments.append(state)
            previous = state
        return segments

    def freeze(self):
        os.kill(self.proc.pid, signal.SIGSTOP)

    def thaw(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    def frozen(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    def end(self, timeout=10):
        """Waits for the program to end by itself; returns its exit status."""
        self.may_end = True
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the program did not end within %s s" % timeout)


# ---- scripts of cases -----------------------------------------------------------------------

def cases_in(namespace):
    """The functions named case_* of a script (its globals()), by the name after "case_"."""
    return {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_") and callable(fn)}


def run_cases(cases, argv=None, description=None, deadline=150, on_failure=None):
    """The command line of a script of cases: runs the program given by --exe through the cases
    chosen by --case (repeatable; all by default), each with a harness of its own and `deadline`
    seconds; --keep keeps every harness's folder. A case fails by raising HarnessError: it is
    reported, on_failure(name, error) is called, and the next case runs. Returns the exit
    status: 1 when a case failed."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--exe", required=True, help="the Corvantis program")
    p.add_argument("--case", action="append", choices=sorted(cases), help="a case to run (default: all)")
    p.add_argument("--keep", action="store_true", help="keep the harness's folder")
    a = p.parse_args(argv)
    passed = failed = 0
    for name in a.case or sorted(cases):
        print("== %s" % name, flush=True)
        began = time.monotonic()
        try:
            with Harness(a.exe, deadline=deadline, keep=a.keep) as h:
                cases[name](h)
        except HarnessError as e:
            failed += 1
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - began, e), flush=True)
            if on_failure is not None:
                on_failure(name, e)
            continue
        passed += 1
        print("ok %s (%.1f s)" % (name, time.monotonic() - began), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
