#!/usr/bin/env python3
"""The view of what the ring holds, on the live input, driven as a user drives it: opened by the
command line, by its key in the main dialog and by the system menu; a stretch selected by the
keyboard alone and by the mouse between two marks, and kept into the file named in the main
dialog; a selection that the ring overwrites while the view is open, told once. Each story
checks the file's frames against the live input's clock."""

import array
import os
import signal
import subprocess
import sys
import time

from corv_e2e import LOAD_SLACK, RATE, Wave, cases_in, expect, live_gaps, run_cases
from loss import check_whole, record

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


def case_play_and_keep(h):
    """End, Shift+Left three times and the space bar play the last 3 s on the default output (a
    sink of its own here, whose monitor the story records): the sink receives those 3 s, the
    very frames that Enter then keeps, in order; Space during playback stops it;
    the recording, stopped afterwards, has lost no frame meanwhile."""
    # Not into the live input's sink: the player's sound would be recorded again. Set first, as
    # the server moves the streams it has to a new default.
    h.pactl("load-module", "module-null-sink", "sink_name=corv_play", "format=s16le", "rate=44100", "channels=2")
    h.pactl("set-default-sink", "corv_play")
    h.live_input()
    heard_path = h.path("heard.raw")
    heard_file = open(heard_path, "wb")
    listener = subprocess.Popen(["parec", "--device=corv_play.monitor", "--format=s16le", "--rate=44100",
                                 "--channels=2", "--raw", "--latency-msec=20"], stdout=heard_file, env=h.env,
                                start_new_session=True)
    h._track("listener", listener)
    heard_file.close()
    app = h.launch()
    recorded = record(h, app, "played.wav", slider=1)
    time.sleep(max(0.0, recorded + 20 - time.monotonic()))
    wid, _ = open_view(h, "command", app)
    h.xdo("key", "End")
    h.xdo("key", "--delay", "60", *["shift+Left"] * 3)
    h.xdo("key", "space")
    time.sleep(1)
    h.screenshot("view-playing", wid)
    time.sleep(3.5)
    h.xdo("key", "Return")
    wait_kept(h, "played.wav")
    # A second playback of a longer stretch, stopped by the space bar after a second.
    h.xdo("key", "2", "space")
    time.sleep(1.2)
    stopped_at = time.monotonic()
    h.xdo("key", "space")
    time.sleep(1.5)
    h._stop_proc("listener", signal.SIGKILL)
    with open(heard_path, "rb") as f:
        data = f.read()
    values = array.array("I")
    values.frombytes(data[:len(data) - len(data) % 4])
    heard = [v for v in values if v]
    kept = list(Wave(h.path("played.wav")).counters())
    runs = []
    for v in heard:
        if runs and v == runs[-1][1] + 1:
            runs[-1][1] = v
        else:
            runs.append([v, v])
    print("the sink heard %d runs of frames: %s" % (len(runs), runs[:6]), flush=True)
    expect(len(runs) >= 2, "the sink did not hear both playbacks: %s" % runs[:6])
    first = heard[:runs[0][1] - runs[0][0] + 1]
    # Under Wine the output may end a few milliseconds early: its last buffer is handed back (and
    # the output closed) before it has been heard.
    start = kept.index(first[0]) if first and first[0] in kept else -1
    tail = len(kept) - start - len(first)
    print("the sink heard frames %d to %d; the kept file holds %d to %d (%.1f ms of its start and %.1f ms of its "
          "end not heard)" % (first[0], first[-1], kept[0], kept[-1], 1000.0 * start / RATE, 1000.0 * tail / RATE),
          flush=True)
    expect(start == 0 and first == kept[:len(first)],
           "the sink did not hear the kept frames: %d from %d, the file %d from %d"
           % (len(first), first[0], len(kept), kept[0] if kept else -1))
    expect(tail == 0 or (h.windows_exe and 0 < tail <= 0.05 * RATE), "the sink did not hear the kept file's end")
    expect(len(kept) == 3 * RATE, "played.wav holds %d frames, not 3 s" % len(kept))
    second = runs[1][1] - runs[1][0] + 1
    print("the second playback: %.2f s heard of 60 s selected, stopped by the space bar" % (second / RATE), flush=True)
    expect(0.5 * RATE <= second <= 3 * RATE, "the space bar did not stop the second playback")
    expect(all(r[1] > r[0] for r in runs[:2]) and len(runs) == 2, "the sink heard more than the two playbacks")
    # Stop writes everything since Record: capture lost nothing while playing.
    app.focus()
    stopped = app.click("record")
    app.wait_written("played001.wav")
    check_whole(h, "played001.wav", recorded, stopped)
    expect(app.proc.poll() is None, "the program ended")


case_overwritten_told.harness_options = {"deadline": 300}


def case_started_by_view(h):
    """With no copy running, corvantis --view starts one and opens its view, which says that
    nothing is recorded (its strip empty); Esc closes the view, the dialog stays."""
    app = h.launch(args=["--view"])
    wid = h.wait_window(VIEW_TITLE, timeout=30)
    focus(h, wid)
    time.sleep(0.5)
    image = h.screenshot("view-idle", wid)
    _, _, width, height = h.geometry(wid)
    row = [image.pixel(x, height // 3) for x in range(width)]
    expect(row.count((60, 60, 64)) > width // 2, "the idle view's strip is not empty")
    expect(h.files() == [], "the working folder holds %s" % h.files())
    h.xdo("key", "Escape")
    h.wait_no_window(VIEW_TITLE, timeout=20)
    expect(app.proc.poll() is None and h.windows("Corvantis"), "the dialog went with the view")


def case_screenshots(h):
    """Not a test: the pictures of the view for docs/ (CORV_VIEW_SHOTS names the folder; for the
    Windows program CORV_VIEW_DPI the DPI it is shown at, set in a prefix of the story's own).
    Sound and silence in turns with two marks, the last stretch selected by keys."""
    out = os.environ.get("CORV_VIEW_SHOTS") or h.dir
    dpi = int(os.environ.get("CORV_VIEW_DPI", "96"))
    name = "view.png"
    if h.windows_exe:
        from dpi import make_prefix
        from corv_e2e.wine import _WINE_ENV
        prefix = os.path.join(h.dir, "wine-prefix")
        env = dict(h.env, WINEPREFIX=prefix, **_WINE_ENV)
        env.pop("LD_PRELOAD", None)
        make_prefix(env, prefix)
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f"], env=env, capture_output=True, timeout=60, check=True)
        subprocess.run(["wineserver", "--wait"], env=env, timeout=60)
        os.environ["CORV_E2E_WINEPREFIX"] = prefix
        name = "windows-view-dpi-%d.png" % dpi
    app = h.launch()
    record(h, app, "shot.wav", slider=5)
    for i, (kind, seconds) in enumerate([("sine", 20), ("silence", 8), ("sine", 30), ("silence", 5), ("sine", 25)]):
        h.feed(kind, speed=10 if not h.windows_exe else 1, frames=int(seconds * RATE / (3 if h.windows_exe else 1)))
        h.wait_feed(timeout=60)
        if i in (1, 3):
            h.command("--mark", "拍手" if i == 1 else "")
    time.sleep(1)
    wid, _ = open_view(h, "command", app)
    h.xdo("key", "End", "shift+ctrl+Left", "shift+ctrl+Left")
    h.xdo("windowmove", str(wid), "0", "0", check=False)  # clear of the dialog, for the picture
    time.sleep(1)
    image = h.screenshot("view", wid)
    image.save_png(os.path.join(out, name))
    print("saved %s" % os.path.join(out, name), flush=True)


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
