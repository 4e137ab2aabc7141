#!/usr/bin/env python3
"""The notices that come up while a recording runs (the input stalled, the ring file deleted, the
input moved to another source) leave the main dialog usable: each is placed beside the dialog,
never over it, within the screen and clear of the other notices; the keyboard stays where the
user had it; and with all of them open, 新規 and 停止 work by the mouse and by the keyboard alone.
Message box texts come from the preloaded box log (CORV_E2E_BOX_LOG_LIB). One story per run
(--case), or all.
"""

import os
import signal
import sys

from corv_e2e import Wave, cases_in, expect, run_cases
from inputs import SECOND, SECOND_DESCRIPTION, second_source
from keyboard import record_by_keys

SPEED = float(os.environ.get("CORV_E2E_SPEED", "10"))


def open_notice(h, app, kind, trigger, words, shown):
    """Makes the notice of `kind` come up by trigger() (which may return a function to call once
    it shows) and checks where it lies: beside the dialog, on the screen, clear of the notices
    in `shown` (kind -> window). Adds it to `shown`."""
    # What a box says is read only from the Linux program (the box log is a Qt library).
    said = h.box_log_lib and not h.windows_exe
    mark = len(h.box_said()) if said else 0
    before = set(h.message_boxes())
    undo = trigger()
    try:
        if said:
            h.wait_box_saying(words, since=mark)
        box = h.wait_for(lambda: [w for w in h.message_boxes() if w not in before], 30,
                         "the %s notice shows no new window" % kind)[0]
    finally:
        if undo:
            undo()
    h.expect_beside(app.wid, box, kind, others=shown.values())
    shown[kind] = box


def stall(h):
    server = h.pulse_pid()
    os.kill(server, signal.SIGSTOP)
    return lambda: os.kill(server, signal.SIGCONT)


def delete_ring(h):
    os.unlink(h.ring())


def move_input(h):
    output = h.pactl("list", "short", "source-outputs").split()[0]
    h.pactl("move-source-output", output, SECOND)


def wait_take(h, name):
    """Until `name` is written with sound in it and Wait Status is gone."""
    path = h.path(name)
    h.wait_for(lambda: os.path.exists(path) and not h.windows("Wait Status") and Wave(path).data_bytes > 0, 60,
               "%s was not written (files: %s)" % (name, h.files()))


def case_notices_leave_dialog_usable(h):
    """The notices open while recording, each checked as it comes; the name typed by keyboard
    with them open goes into the name field; 新規 by the space bar and by a click, 停止 by the
    space bar, and a new recording started and stopped by clicks, each write their file; the
    notices are still open at the end, none of the keys having gone to them."""
    windows = h.windows_exe
    if not windows:
        second_source(h)
    app, keys = record_by_keys(h, "take.wav")
    h.wait_for(lambda: h.ring_size() > 0, 20, "no sound reached the ring")
    shown = {}
    notices = [("ring deleted", lambda: delete_ring(h), "削除されました")]
    if not windows:
        # Wine's sound driver does not come back from a held server; it has no second source.
        notices += [("stall", lambda: stall(h), "届いていません"),
                    ("input moved", lambda: move_input(h), SECOND_DESCRIPTION)]
    for kind, trigger, words in notices:
        open_notice(h, app, kind, trigger, words, shown)
    # By keyboard: the focus is still in the name field, where Enter left it.
    keys.name("kb.wav")
    keys.go("new")
    app.key("space")
    wait_take(h, "kb.wav")
    # By mouse: 新規, then 停止 by keyboard.
    app.click("new")
    keys.at = "new"
    wait_take(h, "kb001.wav")
    keys.go("record")
    app.key("space")
    app.wait_written("kb002.wav")
    expect(h.recording_streams() == 0, "the program still records after Stop")
    # A recording started and stopped by clicks.
    app.start_recording("mouse.wav")
    h.wait_for(lambda: h.ring_size() > 0, 20, "no sound reached the ring")
    app.click("record")
    app.wait_written("mouse.wav")
    for name in ("kb.wav", "kb001.wav", "kb002.wav", "mouse.wav"):
        print("%s: %d bytes of sound" % (name, Wave(h.path(name)).data_bytes), flush=True)
    still = set(h.message_boxes())
    expect(all(wid in still for wid in shown.values()), "a notice went away: the keys reached it (%s open of %s)"
           % (sorted(still), shown))
    expect(app.proc.poll() is None, "the program ended")
    h.stop_feed()


def case_notices_under_a_window_manager(h):
    """The same under a window manager (openbox), which frames, places and focuses the windows
    itself: the notices' frames beside the dialog's frame."""
    case_notices_leave_dialog_usable(h)


case_notices_under_a_window_manager.harness_options = {"wm": True}


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
