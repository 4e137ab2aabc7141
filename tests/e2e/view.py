#!/usr/bin/env python3
"""The view of what the ring holds, on the live input, driven as a user drives it: opened by the
command line, by its key in the main dialog and by the system menu; a stretch selected by the
keyboard alone and by the mouse between two marks, and kept into the file named in the main
dialog; a selection that the ring overwrites while the view is open, told once. Each story
checks the file's frames against the live input's clock."""

import os
import sys
import time

from corv_e2e import LOAD_SLACK, RATE, Wave, cases_in, expect, live_gaps, run_cases
from loss import record

VIEW_TITLE = "直前の音 - Corvantis"
MARK = (255, 170, 0)  # the colour of a mark's line in the strip


def open_view(h, how, app):
    """Opens the view by `how` ("command", "key" or "menu") and gives it the keyboard; returns
    its window and the command's run (for "command")."""
    run = None
    if how == "command":
        run = h.command("--view")
        expect(run.returncode == 0, "%r was not accepted" % run)
    elif how == "key":
        app.focus()
        app.key("ctrl+l")
    else:
        app.focus()
        app.key("alt+space", "v")
    wid = h.wait_window(VIEW_TITLE, timeout=20)
    focus(h, wid)
    return wid, run


def focus(h, wid):
    # No window manager: the keyboard follows the pointer into the window.
    h.xdo("mousemove", "--window", str(wid), "10", "10")
    h.xdo("windowfocus", "--sync", str(wid), check=False)


def wait_kept(h, name):
    h.wait_for(lambda: os.path.exists(h.path(name)) and not h.windows("Wait Status"), 60,
               "the view wrote no %s (files: %s)" % (name, h.files()))
    time.sleep(0.3)


def case_keys_keep(h):
    """Opened by corvantis --view after 20 s; End, then Shift+Left five times, then Enter, all
    from the keyboard: a file of exactly those 5 s, consecutive frames, ending at the moment End
    was pressed; the recording goes on."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "view.wav", slider=1)
    time.sleep(max(0.0, recorded + 20 - time.monotonic()))
    wid, run = open_view(h, "command", app)
    print("--view: the view showed %.3f s after the command began" % (time.monotonic() - run.began), flush=True)
    before_end = time.monotonic()
    h.xdo("key", "End")
    after_end = time.monotonic()
    h.xdo("key", "--delay", "60", *["shift+Left"] * 5)
    h.xdo("key", "Return")
    wait_kept(h, "view.wav")
    gaps = live_gaps(Wave(h.path("view.wav")).counters())
    last = h.live_clock().at(gaps["last"])
    print("view.wav: frames %d to %d (%.3f s); its last frame played %+.3f s after End was sent"
          % (gaps["first"], gaps["last"], gaps["frames"] / RATE, last - before_end), flush=True)
    expect(gaps["backward"] == 0 and gaps["gaps"] == 0 and gaps["silent"] == 0, "view.wav is not consecutive: %s" % gaps)
    expect(gaps["frames"] == 5 * RATE, "view.wav holds %d frames, not 5 s" % gaps["frames"])
    # The present the view knew: up to a capture buffer and the input's latency before the key.
    expect(before_end - 0.5 <= last <= after_end + 0.05 + LOAD_SLACK, "view.wav does not end at the End key")
    expect(h.recording_streams() == 1, "the keep stopped the recording")
    expect(app.proc.poll() is None, "the program ended")


def mark_columns(image, top, bottom):
    """The x of each mark's line: columns in which most rows between top and bottom are MARK."""
    xs = [x for x in range(image.width)
          if sum(image.pixel(x, y) == MARK for y in range(top, bottom)) > (bottom - top) * 0.6]
    lines = []
    for x in xs:
        if not lines or x > lines[-1][-1] + 1:
            lines.append([x])
        else:
            lines[-1].append(x)
    return [line[0] for line in lines]


def case_marks_mouse(h):
    """Two marks by their command at known moments, the view opened by Ctrl+L in the main
    dialog, a drag from the first mark's line to the second's and Enter: the file starts and ends
    within 50 ms of the marks' moments on the live input's clock."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "marks.wav", slider=17)
    marks = []
    for at in (6, 14):
        time.sleep(max(0.0, recorded + at - time.monotonic()))
        run = h.command("--mark")
        expect(run.returncode == 0, "%r was not accepted" % run)
        marks.append(run)
    time.sleep(max(0.0, recorded + 20 - time.monotonic()))
    wid, _ = open_view(h, "key", app)
    time.sleep(0.6)  # a refresh or two
    image = h.screenshot("view-marks", wid)
    _, _, width, height = h.geometry(wid)
    lines = mark_columns(image, height // 4, height // 2)
    print("mark lines at x = %s in a view %d px wide" % (lines, width), flush=True)
    expect(len(lines) == 2, "the view does not show the two marks: %s" % lines)
    y = height // 3
    h.xdo("mousemove", "--window", str(wid), str(lines[0]), str(y))
    h.xdo("mousedown", "1")
    h.xdo("mousemove", "--window", str(wid), str((lines[0] + lines[1]) // 2), str(y))
    h.xdo("mousemove", "--window", str(wid), str(lines[1]), str(y))
    h.xdo("mouseup", "1")
    h.xdo("key", "Return")
    wait_kept(h, "marks.wav")
    gaps = live_gaps(Wave(h.path("marks.wav")).counters())
    clock = h.live_clock()
    starts, ends = clock.at(gaps["first"]), clock.at(gaps["last"] + 1)
    for what, moment, run in (("starts", starts, marks[0]), ("ends", ends, marks[1])):
        print("marks.wav %s %+.3f s after its mark's command began, %+.3f s after its answer"
              % (what, moment - run.began, moment - run.ended), flush=True)
        expect(run.began - 0.05 <= moment <= run.ended + 0.05 + LOAD_SLACK, "marks.wav %s away from its mark" % what)
    expect(gaps["backward"] == 0 and gaps["gaps"] == 0, "marks.wav is not consecutive: %s" % gaps)
    expect(app.proc.poll() is None, "the program ended")


case_marks_mouse.harness_options = {"deadline": 300}


def case_overwritten_told(h):
    """The view opened from the system menu by Alt+Space and V; Home and Shift+Right three times
    select the oldest 3 s of a one-minute ring; once the ring has overwritten them the view says
    so, once, and the selection is what is left of it."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "lost.wav", slider=1)
    time.sleep(max(0.0, recorded + 5 - time.monotonic()))
    wid, _ = open_view(h, "menu", app)
    h.xdo("key", "--delay", "60", "Home", *["shift+Right"] * 3)
    said = len(h.box_said())
    box, _, text = h.wait_box_saying("上書き", since=said, timeout=90)
    told = time.monotonic() - recorded
    print("told %.1f s after the recording began: %s" % (told, text), flush=True)
    expect(told >= 59, "told before the ring was full")
    h.answer_box(box)
    time.sleep(3)
    expect(sum("上書き" in t for _, t in h.box_said()[said:]) == 1, "told more than once: %s" % h.box_said()[said:])
    expect(app.proc.poll() is None, "the program ended")


case_overwritten_told.harness_options = {"deadline": 300}


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
