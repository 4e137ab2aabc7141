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

from corv_e2e import (BUFFER_FRAMES, CAPTURE_BUFFERS, FRAME_BYTES, RATE, RING_FILE, HarnessError, Wave, cases_in,
                      check_consecutive, expect, ring_bytes, run_cases)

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
    app.set_slider(17)
    h.feed("counter", speed=SPEED)
    # 70 seconds of sound: more than the ring holds.
    h.wait_for(lambda: h.fed_frames() >= 70 * RATE, 70 / SPEED + 30, "the feed did not get 70 seconds into the pipe")
    fed_at_click = h.fed_frames()
    wav = app.stop_recording("ring.wav", watcher)
    h.stop_feed()
    values = wav.counters()
    # Where the feed stood at the stop: the first frame the server had not taken yet. A feed
    # faster than real time fills the pipe and waits, so that frame heads the pipe; a feed at
    # real time leaves it empty, and the server had taken every frame fed until the click.
    head = h.pipe_head()
    stood = head[0] if head else fed_at_click
    print("ring.wav: %d data bytes, frames %d to %d; the feed stood at %d (%s)"
          % (wav.data_bytes, values[0], values[-1], stood, "the pipe's head" if head else "fed at the click"))
    expect(wav.data_bytes == ring_bytes(60) == 10584064,
           "a full 60-second ring gives %d data bytes, not %d" % (ring_bytes(60), wav.data_bytes))
    check_consecutive(values, "ring.wav")
    expect(values[0] > 0, "ring.wav starts at the first frame fed: the ring has not wrapped")
    expect(head or SPEED <= 1, "the feed had stopped before the stop: nothing was left in the pipe")
    discarded = stood - values[-1] - 1
    print("frames fed but not in the file at the stop: %d (%.1f ms of sound)" % (discarded, ms(discarded)))
    # At real time the frames fed between the click and the stop may be in the file too.
    late = 0 if head else int(0.5 * RATE)
    expect(-late <= discarded <= CAPTURE_BUFFERS * BUFFER_FRAMES,
           "the file ends %d frames before the feed stood at the stop; Stop may discard at most %d"
           % (discarded, CAPTURE_BUFFERS * BUFFER_FRAMES))
    expect(h.files() == ["ring.wav"], "the working folder holds %s, not only ring.wav" % h.files())


def case_unwrapped_ring(h):
    """Ten seconds into the default five-minute ring: exactly what was fed since Record, written
    under the name the field holds at Stop."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("draft.wav")
    # Every whole capture buffer is in the ring; Stop adds the part-filled last one, and what the
    # sound server had not handed on yet may still be on its way.
    whole = h.feed_ring(10 * RATE, speed=SPEED)
    fed = 10 * RATE * FRAME_BYTES
    app.set_name("short.wav")
    wav = app.stop_recording("short.wav", watcher)
    values = wav.counters()
    print("short.wav: %d data bytes of the %d fed, frames %d to %d" % (wav.data_bytes, fed, values[0], values[-1]))
    expect(whole <= wav.data_bytes <= fed, "short.wav holds %d data bytes, not the %d in the ring up to the %d fed"
           % (wav.data_bytes, whole, fed))
    expect(values[0] == 0, "short.wav starts at frame %d, not at the first frame fed (0)" % values[0])
    check_consecutive(values, "short.wav")
    expect(h.files() == ["short.wav"], "the working folder holds %s, not only short.wav" % h.files())


def case_new_numbering(h):
    """Record, New, New, Stop: three numbered files, each one run of frames, and the frames
    lost between one file and the next measured."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.wav")
    h.feed("counter", speed=SPEED)
    names = ["take.wav", "take001.wav", "take002.wav"]
    for name in names[:-1]:
        time.sleep(1.5)
        clicked = app.click("new")
        watcher.wait_shown("Wait Status", clicked, unnamed=True)
        expect(os.path.exists(h.path(name)), "New wrote no %s (files: %s)" % (name, h.files()))
        h.wait_recording()
        expect(os.path.exists(h.path(RING_FILE)), "New did not start the next recording: no ring file")
    time.sleep(1.5)
    app.stop_recording(names[-1], watcher)
    h.stop_feed()
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    runs = []
    for name in names:
        values = Wave(h.path(name)).counters()
        check_consecutive(values, name)
        runs.append((values[0], values[-1]))
        print("%s: frames %d to %d (%.2f s)" % (name, values[0], values[-1], (values[-1] - values[0] + 1) / RATE))
    expect(runs[0][0] == 0, "take.wav starts at frame %d, not at the first frame fed" % runs[0][0])
    for (name, (_, last)), (next_name, (first, _)) in zip(zip(names, runs), zip(names[1:], runs[1:])):
        missing = first - last - 1
        print("between %s and %s: %d frames missing (%.1f ms of sound)" % (name, next_name, missing, ms(missing)))
        expect(missing >= 0, "%s repeats %d frames of %s" % (next_name, -missing, name))
        expect(missing <= CAPTURE_BUFFERS * BUFFER_FRAMES,
               "%d frames are missing between %s and %s; a write-out may lose at most the %d of its"
               " capture buffers" % (missing, name, next_name, CAPTURE_BUFFERS * BUFFER_FRAMES))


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
    whole = h.feed_ring(2 * RATE, speed=SPEED)
    app.click("record")
    box = h.wait_box()
    h.screenshot("unwritable", box)
    expect(h.files() == [RING_FILE], "after the failed Stop the working folder holds %s" % h.files())
    h.answer_box(box)
    app.set_name("kept.wav")
    wav = app.stop_recording("kept.wav", watcher)
    values = wav.counters()
    fed = 2 * RATE * FRAME_BYTES
    expect(whole <= wav.data_bytes <= fed and values[0] == 0,
           "kept.wav holds %d bytes from frame %d; the recording was %d to %d bytes from frame 0"
           % (wav.data_bytes, values[0], whole, fed))
    check_consecutive(values, "kept.wav")
    expect(h.files() == ["kept.wav"], "the working folder holds %s, not only kept.wav" % h.files())
    expect(h.recording_streams() == 0, "the program still records after Stop")


# The meter's twenty segments: ten green, seven yellow, three red.
ZONES = [0] * 10 + [1] * 7 + [2] * 3


def meter_shows(h, app, state, what, timeout=5):
    """Photographs the main dialog until its meter shows all twenty segments in this state."""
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
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
