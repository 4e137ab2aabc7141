#!/usr/bin/env python3
"""The main stories on other sound stacks than PulseAudio: a private PipeWire server (the
program talks to pipewire-pulse), and ALSA with no sound server at all (the program's fallback
opens ALSA's default device, the tests' own counter device at real time). Each file is read back
as the frame counter, and the frames checked and the gaps found are printed.

On PipeWire the pipe source plays silence while its pipe is empty, so a file may begin and end
with silence: the checks skip it, and the counter starts at 1 so that silence is no counter
value. PipeWire reads the pipe at real time. The ALSA device's counter runs from the moment the
harness set it up; its log says at which value each capture started and stopped.
"""

import array
import os
import re
import sys
import time

from corv_e2e import (BUFFER_BYTES, RATE, RING_FILE, Wave, cases_in, check_consecutive, check_new_gap, expect,
                      live_gaps, ring_bytes, run_cases, stop_allowance)
from loss import LOSS_MARGIN, find_box_log, silent_runs
from stories import SPEED, ms

CAPTURE_STOPPED = "録音デバイスからの入力が止まりました"


def on(stack):
    """Runs a case on the given sound stack."""
    def mark(fn):
        fn.harness_options = {"stack": stack}
        return fn
    return mark


def counter_run(wav, what):
    """The counter in a file without the silence at either end; raises unless it is one run of
    consecutive frames. Returns (values, silent frames before, silent frames after)."""
    values = wav.counters()
    lead = next((i for i, v in enumerate(values) if v), None)
    expect(lead is not None, "%s holds only silence" % what)
    trail = next(i for i, v in enumerate(reversed(values)) if v)
    body = values[lead:len(values) - trail]
    check_consecutive(body, what)
    print("%s: %d data bytes; frames %d to %d (%d frames checked, %.2f s), %d silent frames before, %d after"
          % (what, wav.data_bytes, body[0], body[-1], len(body), len(body) / RATE, lead, trail), flush=True)
    return body, lead, trail


def ring_last_value(path):
    """The last counter value in a ring file that has not wrapped."""
    values = array.array("I")
    with open(path, "rb") as f:
        data = f.read()
    values.frombytes(data[:len(data) - len(data) % 4])
    for v in reversed(values):
        if v:
            return v
    return 0


def gap_between(names, runs, writes):
    """Between consecutive files of New on an input at real time: none lost, none repeated
    (check_new_gap)."""
    for (name, (_, last)), (next_name, (first, _)), (clicked, hidden) in zip(zip(names, runs),
                                                                             zip(names[1:], runs[1:]), writes):
        check_new_gap(name, last, next_name, first, clicked, hidden)


def new_new_stop(h, app, watcher, names):
    """Record, New, New, Stop, 1.5 s apart; returns the write-outs of New as (click, Wait Status hidden)."""
    writes = []
    for name in names[:-1]:
        time.sleep(1.5)
        clicked = app.click("new")
        writes.append((clicked, watcher.wait_shown("Wait Status", clicked, unnamed=True)[1]))
        expect(os.path.exists(h.path(name)), "New wrote no %s (files: %s)" % (name, h.files()))
        h.wait_recording()
    time.sleep(1.5)
    app.stop_recording(names[-1], watcher)
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    return writes


def told_once(h, mark):
    """The message that the input stopped, shown once: answered, and no second one comes."""
    box, _, _ = h.wait_box_saying(CAPTURE_STOPPED, since=mark)
    h.screenshot("capture-stopped", box)
    h.answer_box(box)
    time.sleep(2)
    said = h.box_said()[mark:]
    expect(len(said) == 1, "not one message for one failure: %s" % said)
    expect(h.app.proc.poll() is None, "the program ended after the input failed")


# -- PipeWire --

@on("pipewire")
def case_pipewire_unwrapped_ring(h):
    """Ten seconds into the default ring: exactly the frames fed, from the first to the last."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("draft.wav")
    fed = 10 * RATE
    h.feed("counter", speed=SPEED, start=1, frames=fed)
    h.wait_feed(timeout=60)
    # PipeWire takes whole quanta from the pipe: silence behind the counter pushes its end out.
    h.feed("silence", speed=SPEED)
    ring = h.path(RING_FILE)
    h.wait_for(lambda: ring_last_value(ring) == fed, 20, "the ring file did not take in the last frame fed")
    app.set_name("short.wav")
    wav = app.stop_recording("short.wav", watcher)
    h.stop_feed()
    values, _, _ = counter_run(wav, "short.wav")
    expect((values[0], values[-1]) == (1, fed), "short.wav holds frames %d to %d, not 1 to %d"
           % (values[0], values[-1], fed))
    expect(h.files() == ["short.wav"], "the working folder holds %s, not only short.wav" % h.files())


@on("pipewire")
def case_pipewire_wrapped_ring(h):
    """A 60-second ring fed for 66 seconds: the whole ring, one run of frames, no silence."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("ring.wav", slider=1)
    h.feed("counter", speed=SPEED, start=1)
    h.wait_for(lambda: h.fed_frames() >= 66 * RATE, 100, "the feed did not get 66 seconds into the pipe")
    wav = app.stop_recording("ring.wav", watcher)
    h.stop_feed()
    values, lead, trail = counter_run(wav, "ring.wav")
    expect(wav.data_bytes == ring_bytes(60), "a full 60-second ring gives %d data bytes, not %d"
           % (ring_bytes(60), wav.data_bytes))
    expect(lead == 0 and trail == 0, "ring.wav holds silence: %d frames before, %d after" % (lead, trail))
    expect(values[0] > 1, "ring.wav starts at the first frame fed: the ring has not wrapped")
    expect(h.files() == ["ring.wav"], "the working folder holds %s, not only ring.wav" % h.files())


@on("pipewire")
def case_pipewire_new_numbering(h):
    """Record, New, New, Stop: three numbered files, each one run of frames, the first from
    frame 1, each after the first beginning with the frame after the last one of the file
    before."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.wav")
    h.feed("counter", speed=SPEED, start=1)
    names = ["take.wav", "take001.wav", "take002.wav"]
    writes = new_new_stop(h, app, watcher, names)
    h.stop_feed()
    runs = []
    for name in names:
        values, lead, trail = counter_run(Wave(h.path(name)), name)
        expect(name == names[0] or lead == 0, "%s begins with %d frames of silence" % (name, lead))
        runs.append((values[0], values[-1]))
    expect(runs[0][0] == 1, "take.wav starts at frame %d, not at the first frame fed" % runs[0][0])
    gap_between(names, runs, writes)


@on("pipewire")
def case_pipewire_new_live(h):
    """Record, New, New, Stop on a live input through PipeWire (the counter played at real time
    into a null sink whose monitor is the default source, which waits for nobody): three files,
    each whole, each after the first beginning with the frame after the last one of the file
    before."""
    h.live_input()
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.wav")
    names = ["take.wav", "take001.wav", "take002.wav"]
    writes = new_new_stop(h, app, watcher, names)
    runs = []
    for name in names:
        gaps = live_gaps(Wave(h.path(name)).counters())
        print("%s: frames %d to %d (%.2f s), %d gaps, largest %.0f ms" % (name, gaps["first"], gaps["last"],
              gaps["frames"] / RATE, gaps["gaps"], gaps["largest_gap_ms"]), flush=True)
        expect(gaps["backward"] == 0 and gaps["gaps"] == 0, "%s is not whole: %s" % (name, gaps))
        runs.append((gaps["first"], gaps["last"]))
    gap_between(names, runs, writes)


@on("pipewire")
def case_pipewire_input_fails(h):
    """pipewire-pulse is killed while recording: the program says so once; Stop writes every
    frame captured, from the first."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("gone.wav")
    h.feed("counter", speed=SPEED, start=1)
    ring = h.path(RING_FILE)
    h.wait_for(lambda: os.path.getsize(ring) >= 4 * RATE * 4, 20, "the ring file did not reach 4 s")
    mark = len(h.box_said())
    h.fail_input()
    told_once(h, mark)
    h.stop_feed()
    captured = os.path.getsize(ring)
    wav = app.stop_recording("gone.wav", watcher)
    values, _, _ = counter_run(wav, "gone.wav")
    expect(values[0] == 1, "gone.wav starts at frame %d, not at the first frame fed" % values[0])
    expect(captured <= wav.data_bytes <= captured + BUFFER_BYTES,
           "gone.wav holds %d data bytes; the ring held %d when the input failed" % (wav.data_bytes, captured))


# -- ALSA without a sound server --

def alsa_events(h, event):
    return [value for _, e, value in h.counter_events() if e == event]


def alsa_checks(h, values, what, from_start=True):
    """A file from the counter device: one run of frames, and no overrun; with from_start, the
    run begins where the capture started."""
    check_consecutive(values, what)
    print("%s: frames %d to %d (%d frames checked, %.2f s), no gap" % (what, values[0], values[-1], len(values),
                                                                     len(values) / RATE), flush=True)
    if from_start:
        expect(values[0] in alsa_events(h, "start"), "%s begins at frame %d, where no capture started (starts: %s)"
               % (what, values[0], alsa_events(h, "start")))
    expect(not alsa_events(h, "overrun"), "the device overran: the program fell a buffer behind")


def alsa_end_checked(h, values, what):
    """The file ends where the device stood at Stop, but for what Stop may leave out."""
    stop = alsa_events(h, "stop")[-1]
    discarded = stop - values[-1] - 1
    print("%s: the device stood at frame %d at Stop: %d frames not in the file (%.1f ms)"
          % (what, stop, discarded, ms(discarded)), flush=True)
    expect(0 <= discarded <= stop_allowance(), "%s ends %d frames before the device stood at Stop; Stop may leave"
           " out %d" % (what, discarded, stop_allowance()))


@on("alsa")
def case_alsa_unwrapped_ring(h):
    """Ten seconds into the default ring through ALSA: every frame from the start of the capture
    to the Stop."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("draft.wav")
    ring = h.path(RING_FILE)
    h.wait_for(lambda: os.path.getsize(ring) >= 10 * RATE * 4, 30, "the ring file did not reach 10 s")
    app.set_name("short.wav")
    wav = app.stop_recording("short.wav", watcher)
    values = wav.counters()
    alsa_checks(h, values, "short.wav")
    alsa_end_checked(h, values, "short.wav")
    expect(len(alsa_events(h, "start")) == 1, "the device was started %d times" % len(alsa_events(h, "start")))
    expect(h.files() == ["short.wav"], "the working folder holds %s, not only short.wav" % h.files())


@on("alsa")
def case_alsa_wrapped_ring(h):
    """A 60-second ring recorded for 66 seconds through ALSA: the whole ring, one run of frames
    ending where the device stood at Stop."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("ring.wav", slider=1)
    h.wait_for(lambda: alsa_events(h, "start"), 10, "the device did not start")
    began = alsa_events(h, "start")[0]
    h.wait_for(lambda: h.value_at(time.monotonic()) - began >= 66 * RATE, 100, "66 seconds did not pass")
    wav = app.stop_recording("ring.wav", watcher)
    values = wav.counters()
    expect(wav.data_bytes == ring_bytes(60), "a full 60-second ring gives %d data bytes, not %d"
           % (ring_bytes(60), wav.data_bytes))
    check_consecutive(values, "ring.wav")
    expect(values[0] > began, "ring.wav starts where the capture started: the ring has not wrapped")
    expect(not alsa_events(h, "overrun"), "the device overran: the program fell a buffer behind")
    print("ring.wav: frames %d to %d (%d frames checked), no gap" % (values[0], values[-1], len(values)))
    alsa_end_checked(h, values, "ring.wav")
    expect(h.files() == ["ring.wav"], "the working folder holds %s, not only ring.wav" % h.files())


@on("alsa")
def case_alsa_new_numbering(h):
    """Record, New, New, Stop through ALSA: three numbered files, one capture from the start of
    the first to the end of the last, each file one run of frames beginning with the frame after
    the last one of the file before."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("take.wav")
    names = ["take.wav", "take001.wav", "take002.wav"]
    writes = new_new_stop(h, app, watcher, names)
    runs = []
    for name in names:
        values = Wave(h.path(name)).counters()
        alsa_checks(h, values, name, from_start=name == names[0])
        runs.append((values[0], values[-1]))
    expect(len(alsa_events(h, "start")) == 1, "the device was started %d times: New stopped capture"
           % len(alsa_events(h, "start")))
    gap_between(names, runs, writes)
    alsa_end_checked(h, Wave(h.path(names[-1])).counters(), names[-1])


@on("alsa")
def case_alsa_input_fails(h):
    """The ALSA device goes away while recording: the program says so once; Stop writes every
    frame captured, from the start of the capture to where the device failed."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("gone.wav")
    ring = h.path(RING_FILE)
    h.wait_for(lambda: os.path.getsize(ring) >= 4 * RATE * 4, 20, "the ring file did not reach 4 s")
    mark = len(h.box_said())
    h.fail_input()
    told_once(h, mark)
    captured = os.path.getsize(ring)
    wav = app.stop_recording("gone.wav", watcher)
    values = wav.counters()
    alsa_checks(h, values, "gone.wav")
    failed = alsa_events(h, "failing")
    expect(failed and values[-1] < failed[0], "gone.wav goes past where the device failed (%s)" % failed)
    print("gone.wav: %d frames before the failure at frame %d are not in the file"
          % (failed[0] - values[-1] - 1, failed[0]))
    expect(captured <= wav.data_bytes <= captured + BUFFER_BYTES,
           "gone.wav holds %d data bytes; the ring held %d when the input failed" % (wav.data_bytes, captured))


@on("alsa")
def case_alsa_long_freeze(h):
    """The program stands still for 10 s through ALSA, longer than the device can hold (the tests'
    counter device keeps at most 4 s): the device overruns, and what was lost is told once, in
    seconds, and filled with silence of that length, so that the file's times stay true; Stop
    by a click while the notice is open writes the file, its frames in order."""
    app = h.launch()
    watcher = h.watch_windows()
    app.start_recording("frozen.wav")
    h.wait_for(lambda: alsa_events(h, "start"), 10, "the device did not start")
    time.sleep(2)
    mark = len(h.box_said())
    app.freeze()
    try:
        time.sleep(10)
    finally:
        app.thaw()
    _, _, text = h.wait_box_saying("失われました", since=mark, timeout=30)
    time.sleep(3)  # no second notice of the same loss
    said = [t for _, t in h.box_said()[mark:]]
    wav = app.stop_recording("frozen.wav", watcher)
    values = wav.counters()
    # The counter device never gives 0: the zeros are the silence put in for the lost sound,
    # and without them every jump of the counter is sound lost.
    body = [v for v in values if v]
    jumps = [(a, b) for a, b in zip(body, body[1:]) if b != a + 1]
    lost = sum(b - a - 1 for a, b in jumps) / RATE
    silence = max(silent_runs(values) or [0]) / RATE
    told = re.search(r"([0-9]+(?:\.[0-9]+)?) 秒", text)
    print("frozen.wav: frames %d to %d; %.3f s lost in %d jumps, longest silence %.3f s, told %s; overruns %d;"
          " boxes %s" % (body[0], body[-1], lost, len(jumps), silence, told.group(1) if told else None,
                         len(alsa_events(h, "overrun")), said), flush=True)
    expect(all(b > a for a, b in jumps), "frozen.wav repeats or reorders frames: %s" % jumps[:5])
    expect(alsa_events(h, "overrun"), "the device did not overrun: the freeze was not long enough to lose sound")
    expect(len(said) == 1, "boxes after the freeze: %s" % said)
    expect(told is not None, "the notice names no seconds: %r" % text)
    expect(lost > 1, "only %.3f s lost in a 10-second freeze over a 4-second device buffer" % lost)
    expect(abs(float(told.group(1)) - lost) <= LOSS_MARGIN, "told %s s lost, the counter lost %.3f s"
           % (told.group(1), lost))
    expect(abs(silence - lost) <= LOSS_MARGIN, "%.3f s of silence for %.3f s lost" % (silence, lost))


if __name__ == "__main__":
    find_box_log()
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
