#!/usr/bin/env python3
"""A user's stories with the real program: real X input, a private sound server fed with known
signals, WAVE files read back by soxi and Python's wave. One story per run (--case), or all.

The frame counter makes every frame say its own index, so a file can be proved to hold exactly
the frames it must: in order, with no gap, repeat or inserted silence.
"""

import array
import os
import sys
import time

from corv_e2e import (FRAME_BYTES, RATE, RING_FILE, HarnessError, Wave, cases_in, check_consecutive, check_new_gap,
                      expect, ring_bytes, run_cases, stop_allowance, without_silence)

# The feed runs ten times faster than real time, measured to arrive intact; CORV_E2E_SPEED sets
# another pace (Wine's sound driver, under the Windows program, drops input that comes faster).
SPEED = float(os.environ.get("CORV_E2E_SPEED", "10"))


def ms(frames):
    return 1000.0 * frames / RATE


def case_wrapped_ring(h):
    """A 60-second ring fed for more than 60 seconds, stopped while the sound goes on: the file
    is the whole ring, consecutive frames ending where the feed stood at the stop. Moving the
    slider during the recording does not change the running ring."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("ring.wav", slider=1)
    # The sound first: the slider's keys can take seconds on a busy machine, and a recording
    # that hears nothing for 2 s says so in a box.
    h.feed("counter", speed=SPEED)
    app.set_slider(17)
    # 70 seconds of sound: more than the ring holds.
    h.wait_for(lambda: h.fed_frames() >= 70 * RATE, 70 / SPEED + 30, "the feed did not get 70 seconds into the pipe")
    in_ring = h.ring_newest()
    fed_at_click = h.fed_frames()
    wav = app.stop_recording("ring.wav", watcher)
    fed_after = h.fed_frames()
    h.stop_feed()
    values = wav.counters()
    # Where the feed stood at the stop: the first frame the server had not taken yet. A feed
    # faster than real time fills the pipe and waits, so that frame heads the pipe; a feed at
    # real time leaves it empty, and the server had taken every frame fed until the click.
    head = h.pipe_head()
    stood = head[0] if head else fed_at_click
    print("ring.wav: %d data bytes, frames %d to %d; the ring held frame %d at the click; the feed stood at %d (%s)"
          % (wav.data_bytes, values[0], values[-1], in_ring, stood, "the pipe's head" if head else "fed at the click"))
    expect(wav.data_bytes == ring_bytes(60) == 10584064,
           "a full 60-second ring gives %d data bytes, not %d" % (ring_bytes(60), wav.data_bytes))
    check_consecutive(values, "ring.wav", h.driver_skip)
    expect(values[0] > 0, "ring.wav starts at the first frame fed: the ring has not wrapped")
    expect(head or SPEED <= 1, "the feed had stopped before the stop: nothing was left in the pipe")
    # However late the program took the click, what had reached the ring is in the file, and
    # nothing that the feed had not given yet.
    expect(values[-1] >= in_ring, "ring.wav ends at frame %d; frame %d had reached the ring before the click"
           % (values[-1], in_ring))
    expect(values[-1] < (stood if head else fed_after), "ring.wav holds frame %d, which was never fed" % values[-1])
    discarded = stood - values[-1] - 1
    print("frames fed but not in the file at the stop: %d (%.1f ms of sound)" % (discarded, ms(discarded)))
    # At real time the frames fed between the click and the stop may be in the file too
    # (discarded < 0). Left out: what Stop hands back unfilled, and what came while the program
    # waited for a core (a sanity bound; the check above is the one load cannot move).
    expect(discarded <= stop_allowance(SPEED),
           "the file ends %d frames before the feed stood at the stop; Stop may leave out %d"
           % (discarded, stop_allowance(SPEED)))
    expect(h.files() == ["ring.wav"], "the working folder holds %s, not only ring.wav" % h.files())


def case_unwrapped_ring(h):
    """Ten seconds into the default five-minute ring: exactly what was fed since Record, written
    under the name the field holds at Stop."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("draft.wav")
    # Every whole capture buffer is in the ring; Stop adds the part-filled last one, and what the
    # sound server had not handed on yet may still be on its way.
    whole = h.feed_ring(10 * RATE, speed=SPEED, then_silence=True)
    fed = 10 * RATE * FRAME_BYTES
    app.set_name("short.wav")
    wav = app.stop_recording("short.wav", watcher)
    h.stop_feed()
    values = without_silence(wav.counters())
    counted = len(values) * FRAME_BYTES
    print("short.wav: %d data bytes, %d of them the counter's of the %d fed, frames %d to %d"
          % (wav.data_bytes, counted, fed, values[0], values[-1]))
    expect(whole <= counted <= fed, "short.wav holds %d bytes of the counter, not the %d in the ring up to the %d fed"
           % (counted, whole, fed))
    expect(values[0] == 0, "short.wav starts at frame %d, not at the first frame fed (0)" % values[0])
    check_consecutive(values, "short.wav", h.driver_skip)
    expect(h.files() == ["short.wav"], "the working folder holds %s, not only short.wav" % h.files())


def case_new_numbering(h):
    """Record, New, New, Stop: three numbered files, each one run of frames, each holding all
    that had reached the ring at its click, and no frame lost or repeated between one file and
    the next, however long New's write-out took."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.wav")
    h.feed("counter", speed=SPEED)
    names = ["take.wav", "take001.wav", "take002.wav"]
    writes, in_ring = [], []
    for name in names[:-1]:
        time.sleep(1.5)
        in_ring.append(h.ring_newest())
        clicked = app.click("new")
        _, hidden = watcher.wait_shown("Wait Status", clicked, unnamed=True)
        writes.append((clicked, hidden))
        expect(os.path.exists(h.path(name)), "New wrote no %s (files: %s)" % (name, h.files()))
        h.wait_recording()
        expect(h.ring_size() > 0, "New did not go on recording: no ring file holds sound")
    time.sleep(1.5)
    in_ring.append(h.ring_newest())
    app.stop_recording(names[-1], watcher)
    h.stop_feed()
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    runs = []
    for name, newest in zip(names, in_ring):
        values = Wave(h.path(name)).counters()
        check_consecutive(values, name, h.driver_skip)
        runs.append((values[0], values[-1]))
        print("%s: frames %d to %d (%.2f s); the ring held frame %d at the click"
              % (name, values[0], values[-1], (values[-1] - values[0] + 1) / RATE, newest))
        expect(values[-1] >= newest, "%s ends at frame %d; frame %d had reached the ring before the click"
               % (name, values[-1], newest))
    expect(runs[0][0] == 0, "take.wav starts at frame %d, not at the first frame fed" % runs[0][0])
    for (name, (_, last)), (next_name, (first, _)), (clicked, hidden) in zip(zip(names, runs),
                                                                             zip(names[1:], runs[1:]), writes):
        check_new_gap(name, last, next_name, first, clicked, hidden, SPEED, h.driver_skip)


def case_command_line(h):
    """The command line to the running copy (on Windows the same, through WM_COPYDATA):
    --status tells the recording, --new writes take.wav and goes on into take001.wav, --stop
    writes that; each exits 0 once accepted, and the files follow each other frame for frame.
    With the copy ended, --stop finds none and exits 1."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.wav")
    h.feed("counter", speed=SPEED)
    time.sleep(1.5)
    status = h.command("--status")
    expect(status.returncode == 0 and "take.wav" in status.stdout and "recording" in status.stdout,
           "--status: %r" % status)
    sent = h.command("--new")
    expect(sent.returncode == 0, "--new: %r" % sent)
    _, hidden = watcher.wait_shown("Wait Status", sent.began, unnamed=True)
    h.wait_recording()
    time.sleep(1.5)
    stopped = h.command("--stop")
    expect(stopped.returncode == 0, "--stop: %r" % stopped)
    app.wait_written("take001.wav")
    h.stop_feed()
    expect(h.files() == ["take.wav", "take001.wav"], "the working folder holds %s" % h.files())
    runs = []
    for name in ("take.wav", "take001.wav"):
        values = Wave(h.path(name)).counters()
        check_consecutive(values, name, h.driver_skip)
        runs.append((values[0], values[-1]))
    check_new_gap("take.wav", runs[0][1], "take001.wav", runs[1][0], sent.began, hidden, SPEED, h.driver_skip)
    app.key("Escape")
    app.end()
    refusal = h.command("--stop")
    expect(refusal.returncode == 1 and "no copy of Corvantis is running" in refusal.stderr, "--stop: %r" % refusal)


def case_clicks_during_write_out(h):
    """Stop clicked twice and New once while Wait Status shows: one write-out, then idle."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("once.wav")
    h.feed("counter", speed=SPEED)
    time.sleep(1)
    # The clicks are queued while the program is held: once let go, it takes the first (Stop)
    # and meets the others inside the write-out, whose loop dispatches everything pending.
    app.freeze()
    clicked = app.click("record")
    app.click("record")
    app.click("new")
    app.click("record")
    app.thaw()
    app.wait_written("once.wav")
    time.sleep(1.5)
    expect(h.files() == ["once.wav"], "the working folder holds %s, not only once.wav" % h.files())
    expect(h.recording_streams() == 0, "the clicks during the write-out started a new recording")
    expect(not app.message_boxes(), "a message box showed")
    expect(len(watcher.shown("Wait Status", clicked, unnamed=True)) == 1,
           "not exactly one write-out: %s" % watcher.describe(clicked))
    check_consecutive(Wave(h.path("once.wav")).counters(), "once.wav")


def case_unwritable_name(h):
    """Stop with a name in a folder that does not exist: a message, the recording kept; Stop
    again under a good name writes all of it."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("missing/take.wav")
    whole = h.feed_ring(2 * RATE, speed=SPEED, then_silence=True)
    app.click("record")
    box = h.wait_box()
    h.screenshot("unwritable", box)
    expect(h.files() == [RING_FILE], "after the failed Stop the working folder holds %s" % h.files())
    h.answer_box(box)
    app.set_name("kept.wav")
    wav = app.stop_recording("kept.wav", watcher)
    h.stop_feed()
    values = without_silence(wav.counters())
    fed = 2 * RATE * FRAME_BYTES
    counted = len(values) * FRAME_BYTES
    expect(whole <= counted <= fed and values[0] == 0,
           "kept.wav holds %d bytes of the counter from frame %d; the recording was %d to %d bytes from frame 0"
           % (counted, values[0], whole, fed))
    check_consecutive(values, "kept.wav")
    expect(h.files() == ["kept.wav"], "the working folder holds %s, not only kept.wav" % h.files())
    expect(h.recording_streams() == 0, "the program still records after Stop")


# The meter's twenty segments: ten green, seven yellow, three red.
ZONES = [0] * 10 + [1] * 7 + [2] * 3


def meter_shows(h, app, state, what, timeout=20):
    """Photographs the main dialog until its meter shows all twenty segments in this state. The
    meter follows the sound within a second; the timeout is for a busy machine, where each
    picture and the program's redraw wait for a core (and under Wine longer)."""
    seen = []

    def check():
        seen[:] = app.meter(h.screenshot(what, app.wid))
        return seen == [(state, zone) for zone in ZONES]

    try:
        h.wait_for(check, timeout, "", interval=0.3)
    except HarnessError:
        raise HarnessError("%s: the meter does not show twenty %s segments but %s"
                           % (what, state, ", ".join("%s %s" % s for s in seen) or "no segments"))


def case_meter(h):
    """Full-scale sound lights all twenty segments; silence lights none."""
    app = h.launch()
    watcher = h.watch_windows()
    meter_shows(h, app, "unlit", "idle")
    app.start_recording("meter.wav")
    h.feed("full", speed=SPEED)
    meter_shows(h, app, "lit", "full-scale")
    h.feed("silence", speed=SPEED)
    meter_shows(h, app, "unlit", "silence")
    app.stop_recording("meter.wav", watcher)


def case_meter_after_stop(h):
    """Stopped while the sound is loud: back to idle, the meter shows twenty unlit segments."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("loud.wav")
    h.feed("full", speed=SPEED)
    meter_shows(h, app, "lit", "full-scale")
    app.stop_recording("loud.wav", watcher)
    h.stop_feed()
    meter_shows(h, app, "unlit", "after Stop")


def case_empty_name(h):
    """Record with no file name, by the button and by Enter: the message box titled Corvantis,
    and nothing is recorded; New while idle does nothing."""
    app = h.launch()
    h.feed("counter", speed=SPEED)
    app.set_name("")
    for how in ("click", "Enter"):
        if how == "click":
            app.click("record")
        else:
            app.click("name")
            app.key("Return")
        box = h.wait_box()
        h.screenshot("empty-name-" + how, box)
        expect(len(app.message_boxes()) == 1, "%s: %d message boxes" % (how, len(app.message_boxes())))
        expect(h.recording_streams() == 0, "%s: the program records although no file is named" % how)
        h.answer_box(box)
        expect(h.files() == [], "%s: the working folder holds %s" % (how, h.files()))
    app.click("new")
    time.sleep(1)
    expect(not app.message_boxes() and not h.windows("Wait Status"), "New while idle showed a window")
    expect(h.recording_streams() == 0 and h.files() == [],
           "New while idle recorded (files: %s)" % h.files())
    expect(app.proc.poll() is None, "the program ended")


def case_exit_while_recording(h):
    """Ending the program during a recording, by "終了" and by Esc: it ends at once, writes no
    WAVE file and leaves the ring file with the recording in it."""
    for how in ("終了", "Esc"):
        app = h.launch()
        app.start_recording("lost.wav")
        whole = h.feed_ring(2 * RATE, speed=SPEED)
        ring = h.path(RING_FILE)
        if how == "Esc":
            app.focus()
            app.key("Escape")
        else:
            app.click("exit")
        status = app.end()
        expect(status == 0, "%s: the program ended with status %d" % (how, status))
        expect(h.files() == [RING_FILE], "%s: the working folder holds %s, not only the ring file" % (how, h.files()))
        with open(ring, "rb") as f:
            data = f.read()
        expect(len(data) == whole, "%s: the ring file holds %d bytes, not %d" % (how, len(data), whole))
        values = array.array("I")
        values.frombytes(data)
        check_consecutive(values, "the ring file left by " + how)
        expect(values[0] == 0, "%s: the ring file starts at frame %d" % (how, values[0]))
        os.unlink(ring)
        h.wait_no_window("Corvantis")


if __name__ == "__main__":
    # At real time the wrapped ring alone takes 70 s of sound, and under Wine on a busy machine
    # the program's start and each step take longer: the deadline stays under CTest's 240 s.
    sys.exit(run_cases(cases_in(globals()), description=__doc__, deadline=150 if SPEED >= 10 else 220))
