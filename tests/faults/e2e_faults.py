#!/usr/bin/env python3
"""Faults met by the real program: a long run through the real sound server, the sound server
going away, a file-size limit reached while capturing, a file that cannot be written at Stop,
and a second copy of the program in the same folder. One case per run (--case), or all.

Each case prints a line "figures: {...}" (JSON) that bench/faults.sh collects.
"""

import json
import os
import signal
import sys
import time

from corv_e2e import (BUFFER_BYTES, BUFFER_FRAMES, RATE, RING_FILE, HarnessError, Wave, breaks, cases_in,
                      check_consecutive, expect, ring_bytes, run_cases, without_silence)

SPEED = 10  # ten times real time: measured to arrive intact through the server
# The real-server long run: three laps of the 60-second ring. Long enough to wrap the ring
# several times through the real capture path; short enough for CI (about 20 s at 10x). The
# hour-long runs are the headless ones (corv_faults_tests, HourLongRun).
LONG_RUN_SECONDS = 180


class RecordingLost(HarnessError):
    """A recording that should be in a WAVE file is not, or not whole and in order."""


def kept(cond, message):
    if not cond:
        raise RecordingLost(message)


def consecutive(values, what):
    try:
        check_consecutive(values, what)
    except HarnessError as e:
        raise RecordingLost(str(e))


def figures(**values):
    print("figures: " + json.dumps(values), flush=True)


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def memory(pid):
    return {"rss_kb": status_kb(pid, "VmRSS"), "hwm_kb": status_kb(pid, "VmHWM")}


def answer_all(h, quiet=3.0, timeout=60):
    """Answers message boxes until none has shown for `quiet` seconds; returns how many. A failed
    write is told at once, but on a busy machine the program may take a second or more to come to
    the next one: a box after a shorter quiet would be taken for Stop's."""
    count, last = 0, time.monotonic()
    end = last + timeout
    while time.monotonic() - last < quiet:
        expect(time.monotonic() < end, "message boxes kept coming for %s s" % timeout)
        shown = h.message_boxes()
        if shown:
            # Boxes shown from inside another box's loop stack up: only the newest takes input.
            if count == 0:
                h.screenshot("first-box", shown[-1])
            h.answer_box(shown[-1])
            count += 1
            last = time.monotonic()
        else:
            time.sleep(0.1)
    return count


def alive(app, what):
    expect(app.proc.poll() is None, "%s: the program ended (status %s)" % (what, app.proc.returncode))


def case_long_run(h):
    """Three laps of the 60-second ring through the real server: the ring file never grows past
    its length, the process's memory stays flat, a Stop into a file that cannot be written
    (always full) keeps the recording, and Stop under a good name writes the last lap whole."""
    app = h.launch()
    pid = app.proc.pid
    app.start_recording("long.wav", slider=1)
    time.sleep(0.5)
    at_start = memory(pid)
    h.feed("counter", speed=SPEED)
    L = ring_bytes(60)
    ring = h.path(RING_FILE)
    largest, lap = 0, None
    end = time.monotonic() + LONG_RUN_SECONDS / SPEED
    while time.monotonic() < end:
        largest = max(largest, os.path.getsize(ring))
        if lap is None and largest >= L:
            lap = memory(pid)
        time.sleep(0.05)
    at_end = memory(pid)
    alive(app, "after the run")
    expect(largest == L, "the ring file reached %d bytes; a 60-second ring is %d" % (largest, L))

    # Stop into a device that is always full: told, recording kept, capture stopped.
    app.set_name("/dev/full")
    app.click("record")
    box = h.wait_box()
    h.screenshot("dev-full", box)
    h.stop_feed()
    h.answer_box(box)
    expect(os.path.getsize(ring) == L, "the ring file changed size after the failed Stop")

    app.set_name("long.wav")
    wav = app.stop_recording("long.wav")
    values = wav.counters()
    print("long.wav: %d data bytes, frames %d to %d" % (wav.data_bytes, values[0], values[-1]))
    kept(wav.data_bytes == L, "long.wav holds %d data bytes, not the whole ring of %d" % (wav.data_bytes, L))
    consecutive(values, "long.wav")
    kept(values[0] > 0, "long.wav starts at frame 0: the ring never wrapped")
    expect(h.files() == ["long.wav"], "the working folder holds %s" % h.files())
    figures(case="long_run", seconds_of_sound=LONG_RUN_SECONDS, speed=SPEED, ring_bytes=L, ring_max_bytes=largest,
            start=at_start, after_first_lap=lap, end=at_end, recordings_checked=1, recordings_lost=0)
    growth = at_end["hwm_kb"] - (lap or at_start)["hwm_kb"]
    expect(growth < 16 * 1024, "peak memory grew by %d kB after the first lap" % growth)


def case_server_gone(h):
    """The sound server is killed while recording: the user is told, nothing hangs, Stop writes
    every buffer captured before (the part-filled last one with it); Record afterwards says it
    cannot start."""
    app = h.launch()
    app.start_recording("gone.wav")
    whole = h.feed_ring(8 * RATE, speed=SPEED)

    with open(os.path.join(h.dir, "pulse", "pulse.pid")) as f:
        server = int(f.read())
    os.kill(server, signal.SIGKILL)
    box = h.wait_box()
    h.screenshot("capture-stopped", box)
    h.answer_box(box)
    expect(not h.message_boxes(), "more than one message box for one failure")
    alive(app, "after the server went away")

    wav = app.stop_recording("gone.wav")
    values = wav.counters()
    fed = 8 * RATE * 4
    kept(whole <= wav.data_bytes <= fed, "gone.wav holds %d data bytes, not the %d to %d captured"
         % (wav.data_bytes, whole, fed))
    kept(values[0] == 0, "gone.wav starts at frame %d" % values[0])
    consecutive(values, "gone.wav")

    app.set_name("again.wav")
    app.click("record")
    box = h.wait_box()
    h.screenshot("cannot-start", box)
    h.answer_box(box)
    alive(app, "after Record without a server")
    expect(h.files() in (["gone.wav"], [RING_FILE, "gone.wav"]), "the working folder holds %s" % h.files())
    figures(case="server_gone", recordings_checked=1, recordings_lost=0)


FSIZE = 3000001  # not a whole number of frames past the last whole buffer that fits


def case_file_size_limit(h):
    """A file-size limit reached while capturing (as a full disk): the program is not killed,
    it shows the error, goes on, and Stop writes whole frames in order, every buffer that fit
    in the ring included."""
    app = h.launch(prefix=["prlimit", "--fsize=%d:" % FSIZE, "--"])  # the soft limit only
    app.start_recording("limited.wav", slider=1)
    h.feed("counter", speed=SPEED, frames=25 * RATE)
    h.wait_box(timeout=20)
    # Silence after the counter, as from a quiet room: an input that gives nothing for 2 s is
    # told in a box of its own, which would be taken for Stop's.
    h.wait_feed()
    h.feed("silence", speed=SPEED)
    shown = answer_all(h)
    alive(app, "after the limit was reached")
    print("error boxes while capturing: %d" % shown)
    figures(case="file_size_limit_capture", error_boxes=shown)

    fit = FSIZE // BUFFER_BYTES  # whole buffers that fit below the limit
    app.click("record")
    h.wait_for(lambda: not os.path.exists(h.path(RING_FILE)) or h.message_boxes(), 20,
               "Stop neither wrote the file nor said why")
    problem = h.message_boxes()
    if problem:
        h.screenshot("stop-under-limit", problem[0])
        answer_all(h)
        raise RecordingLost("Stop under the limit could not write limited.wav, though the %d whole buffers"
                           " that fit in the ring would (%d bytes with the header, the limit is %d);"
                           " ring file holds %d bytes" % (fit, 44 + fit * BUFFER_BYTES, FSIZE,
                                                          os.path.getsize(h.path(RING_FILE))))
    wav = Wave(app.wait_written("limited.wav"))
    values = wav.counters()
    print("limited.wav: %d data bytes, frames %d to %d" % (wav.data_bytes, values[0], values[-1]))
    kept(wav.data_bytes % 4 == 0, "limited.wav is not whole frames")
    found = [b for b in breaks(values, limit=1000) if b[2] <= b[1]]
    kept(not found, "limited.wav holds frames out of order: %s" % found[:5])
    kept(values[0] == 0 and len(values) >= fit * BUFFER_FRAMES,
           "limited.wav misses frames captured before the limit: %d frames from %d, %d expected from 0"
           % (len(values), values[0], fit * BUFFER_FRAMES))
    figures(case="file_size_limit", recordings_checked=1, recordings_lost=0)


def case_second_copy(h):
    """A second copy in the same folder: its Record is refused with a message; the first copy's
    recording is untouched and written in full."""
    first = h.launch()
    first.start_recording("first.wav")
    # Silence after the counter: the second copy's start can take seconds on a busy machine,
    # and the first would meanwhile say that no sound arrives.
    whole = h.feed_ring(6 * RATE, speed=SPEED, then_silence=True)
    ring = h.path(RING_FILE)
    with open(ring, "rb") as f:
        before = f.read()

    # The second copy in the same working folder, moved clear of the first.
    second = h.launch()
    h.xdo("windowmove", "--sync", str(second.wid), "0", "0", check=False)
    time.sleep(0.3)
    second.focus()
    second.set_name("second.wav")
    second.click("record")
    box = h.wait_box()
    h.screenshot("second-copy-refused", box)
    h.answer_box(box)
    expect(h.recording_streams() == 1, "the second copy records too")
    with open(ring, "rb") as f:
        expect(f.read(len(before)) == before, "the second copy changed the first one's ring file")
    alive(second, "second copy")

    first.focus()
    wav = first.stop_recording("first.wav")
    h.stop_feed()
    values = without_silence(wav.counters())
    fed = 6 * RATE * 4
    kept(whole <= 4 * len(values) <= fed, "first.wav holds %d bytes of the counter, not the %d to %d captured"
         % (4 * len(values), whole, fed))
    kept(values[0] == 0, "first.wav starts at frame %d" % values[0])
    consecutive(values, "first.wav")
    expect(h.files() == ["first.wav"], "the working folder holds %s" % h.files())
    figures(case="second_copy", recordings_checked=1, recordings_lost=0)


def report_failure(name, error):
    figures(case=name, failed=True, recordings_checked=1, recordings_lost=int(isinstance(error, RecordingLost)))


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__, on_failure=report_failure))
