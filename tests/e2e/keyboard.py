#!/usr/bin/env python3
"""The main dialog driven from the keyboard alone (Tab, the space bar, Enter, Alt+Space): no
click anywhere; the pointer only rests in the dialog, since without a window manager the
keyboard follows it. Also what the windows tell the desktop: the main dialog a normal window of
its own, the other dialogs belonging to it. One story per run (--case), or all.
"""

import os
import signal
import subprocess
import sys

from corv_e2e import (BUFFER_BYTES, RING_FILE, RING_FILES, Wave, cases_in, check_consecutive, expect, run_cases)

# Ten times faster than real time; CORV_E2E_SPEED sets another pace (Wine's sound driver, under the
# Windows program, drops input that comes faster than real time).
SPEED = float(os.environ.get("CORV_E2E_SPEED", "10"))
ABOUT_TITLE = "Corvantisのﾊﾞｰｼﾞｮﾝ情報"

# Tab order of the main dialog, the order of its template: the first stop has the focus at start.
TAB_ORDER = ["record", "exit", "slider", "name", "file", "new"]


class Keyboard:
    """Moves the focus of the main dialog by Tab, knowing where it stands."""

    def __init__(self, app, at="record"):
        self.app = app
        self.at = at

    def go(self, control):
        steps = (TAB_ORDER.index(control) - TAB_ORDER.index(self.at)) % len(TAB_ORDER)
        if steps:
            self.app.key(*["Tab"] * steps)
        self.at = control

    def name(self, text):
        """Into the name field, its text replaced by typing."""
        self.go("name")
        self.app.key("ctrl+a", "BackSpace")
        self.app.type(text)


def ring_kept(h, ring=RING_FILE):
    """What the working folder holds while a recording runs: its ring file, and on Windows the
    small file beside it that keeps the ring's position (there are no extended attributes)."""
    return [ring] + ([ring + ".tag-corvantis.ring"] if h.windows_exe else [])


def wait_next_recording(h, name, bytes_before):
    """After New: until `name` is written, Wait Status gone, the ring written out gone and the
    next ring file holding sound."""
    h.wait_for(lambda: os.path.exists(h.path(name)) and not h.windows("Wait Status")
               and sum(r in h.files() for r in RING_FILES) == 1 and h.ring_size() >= bytes_before, 60,
               "New wrote no %s or started no next recording (files: %s)" % (name, h.files()))


def record_by_keys(h, name):
    """Starts the program fed with the counter, types `name` into the field and presses Enter
    there: recording runs. Returns the program and its keyboard."""
    app = h.launch()
    keys = Keyboard(app)
    h.feed("counter", speed=SPEED)
    record_again(h, app, keys, name)
    return app, keys


def record_again(h, app, keys, name):
    """Types `name` into the field and presses Enter there, until the program records."""
    keys.name(name)
    h.drain()
    app.key("Return")
    h.wait_recording()


def case_new_new_stop(h):
    """Record with Enter in the name field, then New, New and Stop with the space bar, for names
    from the counting table: three files each time, one run of counter frames in each, and the
    program still running. The focus stays on New across its write-outs; before, it moved on to
    終了, and the second press of the space bar ended the program."""
    table = [("take.wav", "take001.wav", "take002.wav"),
             ("take9.wav", "take010.wav", "take011.wav"),
             ("rec999.wav", "rec1000.wav", "rec1001.wav"),
             ("take", "take001", "take002")]
    app = h.launch()
    keys = Keyboard(app)
    h.feed("counter", speed=SPEED)
    for names in table:
        for old in h.files():
            os.unlink(h.path(old))
        record_again(h, app, keys, names[0])
        enough = 4 * BUFFER_BYTES  # some sound in every file
        h.wait_for(lambda: h.ring_size() >= enough, 20, "no sound reached the ring")
        keys.go("new")
        for name in names[:-1]:
            app.key("space")
            wait_next_recording(h, name, enough)
        keys.go("record")  # "停止" now
        app.key("space")
        app.wait_written(names[-1])
        expect(app.proc.poll() is None, "%s: the program ended" % names[0])
        expect(h.files() == sorted(names), "%s: the working folder holds %s, not %s"
               % (names[0], h.files(), sorted(names)))
        expect(h.recording_streams() == 0, "%s: the program still records after Stop" % names[0])
        for name in names:
            check_consecutive(Wave(h.path(name)).counters(), name)
        print("%s: %s written by keyboard" % (names[0], ", ".join(names)))
    h.stop_feed()


def case_failed_stop(h):
    """Stop with the space bar under a name in a missing folder: the message box, answered by
    Enter, and the focus back on 停止, so that the space bar tries the same Stop again (before, it
    had moved on to 終了 and the program ended). Under a good name, typed in, Stop writes it all."""
    app, keys = record_by_keys(h, "missing/take.wav")
    keys.go("record")
    for attempt in (1, 2):
        app.key("space")
        box = h.wait_box_taking_keys()
        app.key("Return")
        h.wait_no_window("Corvantis", only=(box,))
        expect(app.proc.poll() is None, "attempt %d: the program ended" % attempt)
        expect(h.files() == ring_kept(h), "attempt %d: the recording was not kept (files: %s)" % (attempt, h.files()))
    keys.name("kept.wav")
    keys.go("record")
    app.key("space")
    app.wait_written("kept.wav")
    check_consecutive(Wave(h.path("kept.wav")).counters(), "kept.wav")
    expect(h.files() == ["kept.wav"], "the working folder holds %s, not only kept.wav" % h.files())
    expect(app.proc.poll() is None, "the program ended")
    h.stop_feed()


def case_ring_names_refused(h):
    """Stop by Enter under either ring file's name, the one recorded into and the one New
    records into next (not there yet), and on Windows in another case too: a message each time,
    answered by Enter, no file of that name written and the recording kept. After a New the
    rings have changed places; then a good name writes every frame from the New on."""
    app, keys = record_by_keys(h, "take.wav")
    folds = ["corvantis-2.TMP", "CORVANTIS.TMP"] if h.windows_exe else []

    def refused(names, kept):
        for name in names:
            h.wait_for(lambda: h.ring_size() > 0, 20, "no sound reached the ring")
            keys.name(name)
            app.key("Return")
            box = h.wait_box_taking_keys()
            app.key("Return")
            h.wait_no_window("Corvantis", only=(box,))
            expect(app.proc.poll() is None, "%s: the program ended" % name)
            expect(h.files() == sorted(kept) and h.recording_streams() == 1,
                   "%s: the recording was not kept (files: %s)" % (name, h.files()))

    refused(["Corvantis-2.tmp", "Corvantis.tmp"] + folds, ring_kept(h))
    keys.name("take.wav")
    keys.go("new")
    app.key("space")
    wait_next_recording(h, "take.wav", 0)
    refused(["Corvantis.tmp", "Corvantis-2.tmp"] + folds, ring_kept(h, "Corvantis-2.tmp") + ["take.wav"])
    keys.name("kept.wav")
    app.key("Return")
    app.wait_written("kept.wav")
    expect(h.files() == ["kept.wav", "take.wav"], "the working folder holds %s" % h.files())
    check_consecutive(Wave(h.path("take.wav")).counters() + Wave(h.path("kept.wav")).counters(), "take.wav + kept.wav",
                      h.driver_skip)
    h.stop_feed()


def case_notice_keeps_focus(h):
    """A notice that comes up while the user works the dialog by keyboard (here the input stalls
    for 3 s: the sound server is held) leaves the keyboard where it was: the space bar on 新規
    writes the file and starts the next recording, and the notice is still there."""
    app, keys = record_by_keys(h, "take.wav")
    keys.go("new")
    server = h.pulse_pid()
    os.kill(server, signal.SIGSTOP)
    try:
        notice = h.wait_box()
    finally:
        os.kill(server, signal.SIGCONT)
    app.key("space")
    h.wait_for(lambda: os.path.exists(h.path("take.wav")) and h.ring_size() > 0,
                                   60, "the space bar on 新規 wrote no take.wav (files: %s)" % h.files())
    expect(notice in h.windows("Corvantis"), "the space bar went to the notice, not to 新規")
    expect(app.proc.poll() is None, "the program ended")
    check_consecutive(Wave(h.path("take.wav")).counters(), "take.wav")
    h.stop_feed()


def case_alt_space(h):
    """Alt+Space in the name field, on 停止 and on 終了 opens the system menu (its last item, the
    About box, chosen by keyboard) and does nothing else: no space typed into the name, no
    Stop, no end. Stop with the space bar then writes the file under the name as typed."""
    app, keys = record_by_keys(h, "as.wav")
    for control in ("name", "record", "exit"):
        keys.go(control)
        app.key("alt+space")
        app.key("Up", "Return")  # up from the first item wraps to the last: the About item
        about = h.wait_window(ABOUT_TITLE)
        app.key("Return")
        h.wait_no_window(ABOUT_TITLE, only=(about,))
        expect(app.proc.poll() is None, "Alt+Space on %s: the program ended" % control)
        expect(h.recording_streams() == 1 and not h.windows("Wait Status") and h.files() == ring_kept(h),
               "Alt+Space on %s: the recording stopped (files: %s)" % (control, h.files()))
    keys.go("record")
    app.key("space")
    app.wait_written("as.wav")
    expect(h.files() == ["as.wav"], "the working folder holds %r, not only 'as.wav'" % h.files())
    expect(app.proc.poll() is None, "the program ended")
    h.stop_feed()


def cue_frames(path):
    """The frames of a WAVE file's cue points, read from its chunks."""
    with open(path, "rb") as f:
        data = f.read()
    frames, at = [], 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"cue ":
            for i in range(int.from_bytes(data[at + 8:at + 12], "little")):
                p = at + 12 + 24 * i
                frames.append(int.from_bytes(data[p + 20:p + 24], "little"))
        at += 8 + size + (size & 1)
    return frames


def case_keep_and_mark(h):
    """With no mouse: Ctrl+M in the name field marks the moment; Alt+Space and 3 writes the last
    30 seconds, Alt+Space and E everything the ring holds, while recording goes on, the name
    counted up each time; Stop with the space bar. Three files of consecutive counter frames,
    the kept ones ending where the next keep or the Stop's file goes on, and the mark in each."""
    app, keys = record_by_keys(h, "kb.wav")
    # More sound in the ring than the 30 s kept.
    h.wait_for(lambda: h.ring_size() >= 32 * 176400, 90, "no sound reached the ring")
    keys.go("name")
    app.key("ctrl+m")
    app.key("alt+space", "3")
    h.wait_for(lambda: os.path.exists(h.path("kb.wav")) and not h.windows("Wait Status"), 60,
               "Alt+Space, 3 wrote no kb.wav (files: %s)" % h.files())
    app.key("alt+space", "e")
    h.wait_for(lambda: os.path.exists(h.path("kb001.wav")) and not h.windows("Wait Status"), 60,
               "Alt+Space, E wrote no kb001.wav (files: %s)" % h.files())
    expect(h.recording_streams() == 1, "a keep stopped the recording")
    keys.go("record")
    app.key("space")
    app.wait_written("kb002.wav")
    expect(h.files() == ["kb.wav", "kb001.wav", "kb002.wav"], "the working folder holds %s" % h.files())
    runs = {}
    for name in ("kb.wav", "kb001.wav", "kb002.wav"):
        values = Wave(h.path(name)).counters()
        check_consecutive(values, name)
        runs[name] = (values[0], values[-1], cue_frames(h.path(name)))
        print("%s: frames %d to %d, cue points at %s" % ((name,) + runs[name]), flush=True)
    expect(runs["kb.wav"][1] - runs["kb.wav"][0] + 1 == 30 * 44100, "kb.wav is not 30 s: %s" % (runs["kb.wav"],))
    expect(runs["kb.wav"][1] <= runs["kb001.wav"][1] <= runs["kb002.wav"][1], "the files do not follow the commands")
    marked = [first + frames[0] for first, _, frames in runs.values() if len(frames) == 1]
    expect(len(marked) == 3 and len(set(marked)) == 1, "the mark is not in each file at one moment: %s" % runs)
    expect(app.proc.poll() is None, "the program ended")
    h.stop_feed()


def case_overwrite_by_keys(h):
    """Stop with the space bar under the name of a file that exists: the question, answered by
    Enter (its default, No) and by Esc, keeps the file and the recording; answered by Tab and the
    space bar (Yes), the file becomes the recording, one run of counter frames."""
    known = b"RIFF-not-a-recording" * 8
    with open(h.path("take.wav"), "wb") as f:
        f.write(known)
    app, keys = record_by_keys(h, "take.wav")
    keys.go("record")
    for answer in (["Return"], ["Escape"], ["Tab", "space"]):
        h.wait_for(lambda: h.ring_size() > 0, 20, "no sound reached the ring")
        app.key("space")
        box = h.wait_box_taking_keys()
        app.key(*answer)
        h.wait_no_window("Corvantis", only=(box,))
        if answer != ["Tab", "space"]:
            with open(h.path("take.wav"), "rb") as f:
                expect(f.read() == known, "%s: take.wav changed" % "+".join(answer))
            expect(h.files() == sorted(ring_kept(h) + ["take.wav"]) and h.recording_streams() == 1,
                   "%s: the recording was not kept (files: %s)" % ("+".join(answer), h.files()))
    app.wait_written("take.wav")
    check_consecutive(Wave(h.path("take.wav")).counters(), "take.wav", h.driver_skip)
    expect(h.files() == ["take.wav"], "the working folder holds %s, not only take.wav" % h.files())
    expect(app.proc.poll() is None, "the program ended")
    h.stop_feed()


def xprop(h, wid, *names):
    """The named properties of a window as xprop prints them: name -> value text (or None)."""
    out = subprocess.run(["xprop", "-id", str(wid), *names], env=h.env, capture_output=True, text=True,
                         timeout=20).stdout
    found = dict.fromkeys(names)
    for line in out.splitlines():
        name = line.split("(", 1)[0].split(":", 1)[0].strip()
        if name in found and "not found" not in line and "no such atom" not in line:
            found[name] = line.split("=", 1)[1].strip() if "=" in line else line.split(":", 1)[1].strip()
    return found


def case_windows(h):
    """The main dialog is a normal top-level window (an entry of its own in a task bar): not a
    dialog, transient for no window; the About box is a dialog of it. The file chooser, opened
    from ファイル by the space bar, is titled in Japanese and wide enough for its columns."""
    app = h.launch()
    keys = Keyboard(app)
    main = xprop(h, app.wid, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR")
    print("main dialog: %s" % main)
    expect((main["_NET_WM_WINDOW_TYPE"] or "").split(",")[0] == "_NET_WM_WINDOW_TYPE_NORMAL",
           "the main dialog's window type is %s" % main["_NET_WM_WINDOW_TYPE"])
    expect(main["WM_TRANSIENT_FOR"] is None, "the main dialog is transient for %s" % main["WM_TRANSIENT_FOR"])

    app.key("alt+space")
    app.key("Up", "Return")
    about = h.wait_window(ABOUT_TITLE)
    props = xprop(h, about, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR")
    print("About box: %s" % props)
    # The first type is the one meant; later ones are fallbacks for older window managers.
    expect((props["_NET_WM_WINDOW_TYPE"] or "").split(",")[0] == "_NET_WM_WINDOW_TYPE_DIALOG",
           "the About box's window type is %s" % props["_NET_WM_WINDOW_TYPE"])
    owner = props["WM_TRANSIENT_FOR"] or ""
    expect(owner.endswith("0x%x" % app.wid), "the About box is transient for %r, not the main dialog %#x"
           % (owner, app.wid))
    app.key("Return")
    h.wait_no_window(ABOUT_TITLE, only=(about,))

    keys.go("file")
    app.key("space")
    chooser = h.wait_window("ファイルを開く")
    _, _, width, height = h.geometry(chooser)
    h.screenshot("file-chooser", chooser)
    print("file chooser: %d x %d" % (width, height))
    if h.windows_exe:
        # The system's own chooser, sized by the system (Wine's is 658 x 359), owned by the dialog.
        chooser_owner = xprop(h, chooser, "WM_TRANSIENT_FOR")["WM_TRANSIENT_FOR"] or ""
        expect(chooser_owner.endswith("0x%x" % app.wid), "the file chooser is owned by %r, not the main dialog"
               % chooser_owner)
        expect(width >= 600 and height >= 300, "the file chooser is %d x %d pixels" % (width, height))
    else:
        expect(width >= 800, "the file chooser is %d pixels wide" % width)
    app.key("Escape")
    h.wait_no_window("ファイルを開く", only=(chooser,))
    expect(app.proc.poll() is None, "the program ended")


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
