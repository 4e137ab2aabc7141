#!/usr/bin/env python3
"""Stories of the desktop's global shortcuts: Debian's real xdg-desktop-portal on the harness's
private session bus, with a back end of the tests' own (scripts/e2e/shortcuts_backend.py) that
records what the program binds and presses its keys. A key pressed while the user works in
another program cuts the recording as the button does, losing no frame of the live input; and
where the desktop offers no shortcuts, or fails at them, the program records as before and says
nothing."""

import os
import sys
import time

from corv_e2e import RATE, Wave, cases_in, expect, run_cases
from loss import check_takes, check_whole, record
from remote import accepted, cut_by, look_elsewhere

IDS = ["record", "stop", "new", "keep", "mark", "view"]


def calls(h, method):
    return [entry for entry in h.shortcuts_log() if entry[0] == method]


def case_new_by_shortcut(h):
    """With the portal's back end on the test desktop: at start the program binds its five
    commands, each with a Japanese description and a Ctrl+Alt+Shift key. Pressed while another
    window has the focus, New twice and Stop: three files, every frame once. Keep writes the
    last minute, Mark marks, and Record while recording is refused: each told in a notification,
    as nobody else would see it. The system menu's
    "ショートカットキーの設定…", chosen by keys, shows the keys the desktop bound. A second start
    finds them kept by the desktop and does not bind again."""
    h.start_portal()
    h.live_input()
    h.start_notifications()
    app = h.launch()
    h.wait_for(lambda: calls(h, "BindShortcuts"), 30, "the program bound no shortcuts")
    bound = calls(h, "BindShortcuts")[0][1]
    print("bound: %s" % bound, flush=True)
    expect([b[0] for b in bound] == IDS, "bound %s, not %s" % ([b[0] for b in bound], IDS))
    for shortcut_id, description, trigger in bound:
        expect(description and all(ord(c) > 0x3000 or c in " 1（）" for c in description),
               "%s is described as %r, not in Japanese" % (shortcut_id, description))
        expect(trigger and trigger.startswith("CTRL+ALT+SHIFT+"), "%s asks for the key %r" % (shortcut_id, trigger))
    expect(len({b[2] for b in bound}) == len(bound), "two shortcuts ask for the same key")
    expect(calls(h, "ListShortcuts"), "the program bound without asking what the desktop kept")
    parent = calls(h, "BindShortcuts")[0][2]
    expect(parent == "x11:%x" % app.wid, "the desktop's question would stand over %r, not the dialog" % parent)

    recorded = record(h, app, "take.wav")
    look_elsewhere(h)
    watcher = h.watch_windows()
    names = ["take.wav", "take001.wav", "take002.wav"]
    clicks = cut_by(h, watcher, lambda what: accepted(h.trigger_shortcut(what)), names, (4, 9, 14), recorded)
    check_takes(h, names, clicks)

    # Keep and Mark with what their rows give; Record while recording is refused, and told.
    record(h, app, "kept.wav")
    look_elsewhere(h)
    time.sleep(3)
    told = len(h.notifications())
    accepted(h.trigger_shortcut("keep"))
    h.wait_for(lambda: os.path.exists(h.path("kept.wav")) and not h.windows("Wait Status"), 30, "keep wrote nothing")
    frames = Wave(h.path("kept.wav")).frames
    expect(2 * RATE <= frames <= 5 * RATE, "keep wrote %.1f s, not the 3 s recorded" % (frames / RATE))
    for shortcut_id, words in (("mark", "マーク 1 を付けました"), ("record", "既に録音しています")):
        accepted(h.trigger_shortcut(shortcut_id))
        h.wait_for(lambda: len(h.notifications()) > told + 1, 15, "%s was not told" % shortcut_id)
        said = h.notifications()[-1]["body"]
        expect(words in said, "%s: the notification says %r, not %r" % (shortcut_id, said, words))
        told += 1
    app.focus()
    app.click("record")
    app.wait_written("kept001.wav")

    app.focus()
    app.key("alt+space")
    app.key("Up", "Up", "Return")  # up from the first item wraps to About; the item is above it
    box, _, text = h.wait_box_saying(["書き出して次の録音を始める", "CTRL+ALT+SHIFT+N"])
    h.press_in_box(box, "Return")
    h.wait_for(lambda: not h.message_boxes(), 10, "the box stays")

    app.focus()
    app.key("Escape")
    app.end()
    h.launch()
    h.wait_for(lambda: len(calls(h, "ListShortcuts")) == 2, 30, "the second start did not ask what the desktop kept")
    time.sleep(2)
    expect(len(calls(h, "CreateSession")) == 2 and len(calls(h, "BindShortcuts")) == 1,
           "the second start bound again what the desktop kept: %s" % h.shortcuts_log())


# Desktops without shortcuts, or failing at them: (what, the portal's back end, whether the
# program reaches BindShortcuts).
UNAVAILABLE = [
    ("no portal on the bus", False, False),
    ("a portal without GlobalShortcuts", None, False),
    ("a back end that refuses the bind", "error", True),
    ("a back end that never answers the bind", "never", True),
]


def case_unavailable(h):
    """For each desktop of UNAVAILABLE: the program starts, records from the live input and
    writes the whole recording on Stop; no box, no notification but the write-out's, at most one
    line on stderr. Its system menu's "ショートカットキーの設定…" then tells how to bind the commands
    in the desktop's settings."""
    h.live_input()
    h.start_notifications()
    for n, (what, backend, binds) in enumerate(UNAVAILABLE):
        print("-- %s" % what, flush=True)
        if backend is not False:
            h.start_portal(backend)
        log = h.log_path("program.log")
        said_before = os.path.getsize(log) if os.path.exists(log) else 0
        boxes_before = len(h.box_said())
        app = h.launch()
        if binds:
            h.wait_for(lambda: calls(h, "BindShortcuts"), 30, "%s: the program did not bind" % what)
        name = "take%d.wav" % n
        recorded = record(h, app, name)
        time.sleep(3)
        stopped = time.monotonic()
        app.click("record")
        app.wait_written(name)
        check_whole(h, name, recorded, stopped)
        expect(not h.message_boxes() and not h.box_said()[boxes_before:],
               "%s: a box showed: %s" % (what, h.box_said()[boxes_before:]))
        app.focus()
        app.key("alt+space")
        app.key("Up", "Up", "Return")
        box, _, _ = h.wait_box_saying(["デスクトップの設定", "corvantis --new", "corvantis --keep 60"],
                                      since=boxes_before)
        h.press_in_box(box, "Return")
        h.wait_for(lambda: not h.message_boxes(), 10, "%s: the box stays" % what)
        app.focus()
        app.key("Escape")
        app.end()
        with open(log, "rb") as f:
            f.seek(said_before)
            lines = [line for line in f.read().decode("utf-8", "replace").splitlines() if line.startswith("corvantis:")]
        print("stderr: %s" % lines, flush=True)
        expect(len(lines) <= 1, "%s: the program said %s" % (what, lines))
        if backend is not False:
            h.stop_portal()
    # The dialog is not the active window without a window manager: each write-out is told.
    others = [n for n in h.notifications() if "書き出しました" not in n["body"]]
    expect(not others, "notified: %s" % others)


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__, deadline=240))
