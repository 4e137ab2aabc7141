#!/usr/bin/env python3
"""The input of the user's choice, with the real program: a second pipe source beside the
default one, the running record stream moved to it as the desktop's sound settings would, and
the input chosen in the system menu. Message box texts come from the preloaded box log
(CORV_E2E_BOX_LOG_LIB)."""

import os
import subprocess
import sys
import time

from corv_e2e import RATE, Wave, breaks, cases_in, check_consecutive, expect, run_cases
from corv_e2e.feeds import FEEDER_PY

SECOND = "corv_pipe2"
SECOND_DESCRIPTION = "Second-Pipe"
SECOND_START = 50_000_000  # the second source's counter starts far from the first's


def second_source(h):
    """Loads a second pipe source and feeds it its own counter in the background."""
    fifo = os.path.join(h.dir, "pulse", "fifo2")
    h.pactl("load-module", "module-pipe-source", "source_name=" + SECOND, "file=" + fifo, "format=s16le",
            "rate=44100", "channels=2", "source_properties=device.description=" + SECOND_DESCRIPTION)
    log = open(h.log_path("feeder2.log"), "ab")
    proc = subprocess.Popen([sys.executable, FEEDER_PY, "counter", "--out", fifo, "--speed", "10", "--start",
                             str(SECOND_START)], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True)
    log.close()
    h._track("feeder2", proc)


def stream_source(h):
    """The name of the source the program's record stream reads from."""
    outputs = h.pactl("list", "short", "source-outputs").split()
    expect(outputs, "no record stream")
    index = outputs[1]
    for line in h.pactl("list", "short", "sources").splitlines():
        fields = line.split()
        if fields and fields[0] == index:
            return fields[1]
    raise AssertionError("the record stream's source %s is not listed" % index)


def parts(values):
    """The counter split where it jumps: each part must run on without a break."""
    cuts = [at for at, _, _ in breaks(values, limit=100)]
    bounds = [0] + cuts + [len(values)]
    return [values[a:b] for a, b in zip(bounds, bounds[1:])]


def case_moved_by_the_sound_settings(h):
    """The running stream moved to the second source (pactl move-source-output): the program
    says once which input records now, and the WAVE file holds the first source's counter, then
    the second's, each without a break."""
    second_source(h)
    app = h.launch()
    h.feed("counter", speed=10)
    app.start_recording("moved.wav")
    time.sleep(2)
    output = h.pactl("list", "short", "source-outputs").split()[0]
    mark = len(h.box_said())
    h.pactl("move-source-output", output, SECOND)
    box, title, text = h.wait_box_saying(SECOND_DESCRIPTION, since=mark)
    h.expect_beside(app.wid, box, "input moved")
    expect(title == "Corvantis", "the box is titled %r" % title)
    expect(stream_source(h) == SECOND, "the stream reads from %s" % stream_source(h))
    h.answer_box(box)
    time.sleep(2)
    expect(len([t for _, t in h.box_said()[mark:] if SECOND_DESCRIPTION in t]) == 1, "the move was told more than once")
    wav = app.stop_recording("moved.wav")
    values = wav.counters()
    pieces = parts(values)
    print("moved.wav: %d frames; %d part(s): %s" % (len(values), len(pieces),
                                                    ", ".join("%d..%d" % (p[0], p[-1]) for p in pieces)), flush=True)
    expect(len(pieces) == 2, "expected the first source's counter, then the second's: %d parts" % len(pieces))
    first, second = pieces
    expect(first[-1] < SECOND_START <= second[0], "the parts are not the two sources' counters")
    check_consecutive(first, "the first source's part")
    check_consecutive(second, "the second source's part")
    expect(len(second) > RATE, "less than a second from the second source")


def case_chosen_in_the_system_menu(h):
    """The second source chosen in the system menu's list of inputs, by the keyboard: the next
    Record reads from it, and the file holds its counter unbroken."""
    second_source(h)
    app = h.launch()
    h.feed("counter", speed=10)
    inputs = [line.split()[1] for line in h.pactl("list", "short", "sources").splitlines()
              if line.split() and not line.split()[1].endswith(".monitor")]
    expect(SECOND in inputs, "the second source is not listed: %s" % inputs)
    app.focus()
    app.key("alt+space")
    time.sleep(0.5)
    # The first Down marks 閉じる, the second the inputs' submenu, Right opens it with 既定の入力
    # marked; the inputs follow in the server's order.
    app.key("Down", "Down", "Right")
    time.sleep(0.3)
    app.key(*(["Down"] * (1 + inputs.index(SECOND))), "Return")
    time.sleep(0.3)
    app.set_name("chosen.wav")
    app.click("record")
    h.wait_recording()
    expect(stream_source(h) == SECOND, "Record reads from %s, not the input chosen" % stream_source(h))
    time.sleep(2)
    wav = app.stop_recording("chosen.wav")
    values = wav.counters()
    expect(values and values[0] >= SECOND_START, "the file does not hold the second source's counter")
    check_consecutive(values, "chosen.wav")
    print("chosen.wav: %d frames from %d, all from %s" % (len(values), values[0], SECOND), flush=True)


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
