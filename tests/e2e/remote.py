#!/usr/bin/env python3
"""Stories of the running program reached from outside its window, on the live input: its own
command line (corvantis --record, --new, --stop, --status), and clients nobody here wrote on the
harness's private session bus (gapplication, dbus-send), with a real notification server (dunst)
whose history tells what the program notified. The dialog is not the active window throughout,
as for a user who works in another program; the files must hold every frame, cut where the
commands came."""

import os
import re
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from corv_e2e import RING_FILE, RING_FILES, Wave, cases_in, dbus_wire, expect, run_cases
from corv_e2e.bus import APP_ID, APP_PATH
from corv_e2e import LOAD_SLACK, RATE, Wave
from corv_e2e.wavefile import live_gaps
from loss import KNOWN, MAX_GAP_MS, STOP_ALLOWANCE, answer, check_takes, check_whole, record

NO_COPY = ("動いている Corvantis はありません", "no copy of Corvantis is running")


def look_elsewhere(h):
    """Takes the keyboard focus from the program's windows to the screen's root window, as when
    the user works in another program, and the pointer with it."""
    out = subprocess.run(["xwininfo", "-root"], env=h.env, capture_output=True, text=True, timeout=20).stdout
    root = [line.split()[3] for line in out.splitlines() if "Window id:" in line][0]
    h.xdo("mousemove", "0", "0")
    h.xdo("windowfocus", str(int(root, 16)), check=False)


def accepted(run):
    expect(run.returncode == 0 and not run.stderr.strip() and "Error" not in run.stdout, "%r was not accepted" % run)
    return run


def refused(run, *words):
    expect(run.returncode == 3, "%r: not refused with status 3" % run)
    for word in words:
        expect(word in run.stderr, "%r: the message does not say %r" % (run, word))
    return run


def cut_by(h, watcher, send, names, at, recorded):
    """Sends send(what) at each time of `at` (seconds after `recorded`): "new" for each but the
    last, "stop" for the last; checks that each was accepted and returns the (sent, write-out
    ended) pairs of the News for check_takes."""
    clicks = []
    for i, t in enumerate(at):
        time.sleep(max(0.0, recorded + t - time.monotonic()))
        what = "new" if i < len(at) - 1 else "stop"
        run = accepted(send(what))
        if what == "new":
            _, hidden = watcher.wait_shown("Wait Status", run.began, unnamed=True)
            clicks.append((run.began, hidden))
    h.app.wait_written(names[-1])
    expect(h.files() == sorted(names), "the working folder holds %s, not %s" % (h.files(), sorted(names)))
    return clicks


def case_record_new_new_stop(h):
    """With no copy running, corvantis --record starts one that records at once (into
    Corvantis.wav, as no name is given); with its dialog not the active window, --new twice and
    --stop from the command line: three files that hold, one after the other, every frame from
    the first to the last once. Each write-out is told in a notification naming its file and
    length, with the program's name and icon."""
    h.live_input()
    h.start_notifications()
    app = h.launch(args=["--record"])
    h.wait_recording()
    recorded = time.monotonic()
    look_elsewhere(h)
    watcher = h.watch_windows()
    names = ["Corvantis.wav", "Corvantis001.wav", "Corvantis002.wav"]
    clicks = cut_by(h, watcher, lambda what: h.command("--" + what), names, (5, 11, 17), recorded)
    runs = check_takes(h, names, clicks)
    expect(app.proc.poll() is None, "the program ended")
    said = h.notifications()
    print("notifications: %s" % said, flush=True)
    expect(len(said) == 3, "%d notifications, not one for each of the three write-outs" % len(said))
    for note, name, run in zip(said, names, runs):
        seconds = round(run["frames"] / 44100)
        expect(note["app"] == "Corvantis" and note["summary"] == "Corvantis", "a notification is not Corvantis's: %s" % note)
        expect(name in note["body"] and "書き出しました" in note["body"], "the notification %r does not tell %s" % (note, name))
        told = "%d 分 %d 秒" % (seconds // 60, seconds % 60)
        expect(told in note["body"] or "%d 分 %d 秒" % ((seconds - 1) // 60, (seconds - 1) % 60) in note["body"],
               "the notification %r does not give the length of %s (%s)" % (note, name, told))
        expect(note["icon"] and APP_ID in note["icon"], "the notification names the icon %r" % note["icon"])


def case_none_running(h):
    """With no copy running: --stop, --new and --status say so in Japanese and English and exit
    1, starting nothing; gapplication's action fails. The folder stays empty."""
    for what in ("--stop", "--new", "--status"):
        refusal = h.command(what)
        expect(refusal.returncode == 1, "%r: not status 1" % refusal)
        for words in NO_COPY:
            expect(words in refusal.stderr, "%r does not say %r" % (refusal, words))
        expect(not refusal.stdout, "%r printed on standard output" % refusal)
    expect(h.gapplication("action", APP_ID, "new").returncode != 0, "gapplication's action to nobody succeeded")
    expect(not h.windows("Corvantis"), "a window of the program shows")
    expect(h.files() == [], "the working folder holds %s" % h.files())


def case_refused_keeps_all(h):
    """On a slow disk, --new under the name of a file that exists: accepted, and the window asks
    (the question is also notified, as the dialog is not active). While it asks, --new and --stop
    are refused with status 3 and --status tells the recording; answered Yes after some seconds,
    the write-out runs, and --new during it is refused too. Then --stop. Nothing lost: take.wav
    ends where the answer came, take001.wav follows it frame for frame."""
    h.slow_work(rate=1_000_000, fsync_delay_ms=1500)
    with open(h.path("take.wav"), "wb") as f:
        f.write(KNOWN)
    h.live_input()
    h.start_notifications()
    app = h.launch()
    record(h, app, "take.wav")
    look_elsewhere(h)
    watcher = h.watch_windows()
    time.sleep(6)
    accepted(h.command("--new"))
    box, _, _ = h.wait_box_saying("既にあります")
    refused(h.command("--new"), "答え", "answer")
    refused(h.command("--stop"), "答え", "answer")
    status = accepted(h.command("--status"))
    expect("録音中 / recording" in status.stdout and "take.wav" in status.stdout and "ring length: 60 s" in status.stdout,
           "--status says %r" % status.stdout)
    time.sleep(3)
    answered = time.monotonic()
    answer(h, box, "Tab space")
    h.wait_for(lambda: h.windows("Wait Status"), 30, "no write-out after the answer")
    refused(h.command("--new"), "書き出し", "written out")
    _, hidden = watcher.wait_shown("Wait Status", answered, timeout=60, unnamed=True)
    time.sleep(3)
    stopped = accepted(h.command("--stop")).began
    app.wait_written("take001.wav")
    expect(h.files() == ["take.wav", "take001.wav"], "the working folder holds %s" % h.files())
    runs = check_takes(h, ["take.wav", "take001.wav"], [(answered, hidden)])
    expect(stopped - h.live_clock().at(runs[1]["last"]) <= STOP_ALLOWANCE, "take001.wav ends before --stop")
    said = h.notifications()
    print("notifications: %s" % said, flush=True)
    expect(any("既にあります" in n["body"] for n in said), "the question was not notified")


def case_two_copies(h):
    """Two copies, each in a folder of its own: a command reaches the copy working in the current
    folder, and from a third folder the one started first. With no name typed, --record is
    refused (3); once each dialog has a name, each copy records and writes its own file."""
    folders = {name: h.path(name) for name in ("a", "b")}
    for folder in folders.values():
        os.mkdir(folder)
    h.live_input()
    first = h.launch(cwd=folders["a"])
    second = h.launch(cwd=folders["b"])
    refused(h.command("--record", cwd=folders["a"]), "ファイル名", "file name")
    # Side by side: a click meant for one must not land on the other above it.
    for app, name, x in ((first, "first.wav", 0), (second, "second.wav", 640)):
        h.xdo("windowmove", "--sync", str(app.wid), str(x), "0", check=False)
        app.focus()
        app.set_name(name)
    for folder in ("a", "b"):
        accepted(h.command("--record", cwd=folders[folder]))
    h.wait_for(lambda: all(any(os.path.exists(os.path.join(f, r)) for r in RING_FILES) for f in folders.values()), 30,
               "the copies do not both record")
    status = accepted(h.command("--status"))
    expect("first.wav" in status.stdout, "--status from a third folder does not reach the first copy: %r" % status.stdout)
    status = accepted(h.command("--status", cwd=folders["b"]))
    expect("second.wav" in status.stdout, "--status from b does not reach its copy: %r" % status.stdout)
    time.sleep(3)
    accepted(h.command("--new", cwd=folders["b"]))
    # And b's next recording holds sound: a Stop with nothing recorded yet is refused.
    h.wait_for(lambda: os.path.exists(os.path.join(folders["b"], "second.wav")) and
               any(os.path.getsize(os.path.join(folders["b"], r)) > 0 for r in RING_FILES
                   if os.path.exists(os.path.join(folders["b"], r))), 30, "b's --new wrote nothing")
    accepted(h.command("--stop", cwd=folders["a"]))
    accepted(h.command("--toggle", cwd=folders["b"]))
    h.wait_for(lambda: os.path.exists(os.path.join(folders["a"], "first.wav")) and
               os.path.exists(os.path.join(folders["b"], "second001.wav")) and
               not any(os.path.exists(os.path.join(f, r)) for f in folders.values() for r in RING_FILES), 60,
               "the copies did not write their files")
    expect(sorted(os.listdir(folders["a"])) == ["first.wav"], "a holds %s" % os.listdir(folders["a"]))
    expect(sorted(os.listdir(folders["b"])) == ["second.wav", "second001.wav"], "b holds %s" % os.listdir(folders["b"]))


def case_gapplication_and_dbus_send(h):
    """New by gapplication's action, by dbus-send and by --new, then Stop by
    gapplication's toggle action, with the dialog not active: four files, cut where each came,
    none missing a frame between them."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "take.wav")
    look_elsewhere(h)
    watcher = h.watch_windows()
    senders = iter([lambda: h.gapplication("action", APP_ID, "new"), lambda: h.dbus_send("new"),
                    lambda: h.command("--new"), lambda: h.gapplication("action", APP_ID, "toggle")])
    names = ["take.wav", "take001.wav", "take002.wav", "take003.wav"]
    clicks = cut_by(h, watcher, lambda what: next(senders)(), names, (5, 10, 15, 20), recorded)
    check_takes(h, names, clicks)
    expect(app.proc.poll() is None, "the program ended")
    # The rest of org.freedesktop.Application, by GLib's own client: Activate answers; an action
    # that is none is refused.
    activate = h.run_client(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", APP_PATH,
                             "--method", "org.freedesktop.Application.Activate", "{}"])
    expect(activate.returncode == 0 and activate.stdout.strip() == "()", "Activate: %r" % activate)
    expect(h.gapplication("action", APP_ID, "status").returncode != 0, "gapplication's action status was taken")
    listed = h.run_client(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", APP_PATH,
                           "--method", "org.gtk.Actions.List"])
    expect(listed.stdout.strip() == "(['record', 'stop', 'new', 'toggle', 'keep', 'mark', 'view'],)",
           "org.gtk.Actions.List: %r" % listed)
    # The view's action opens the view of the ring, also while idle.
    accepted(h.gapplication("action", APP_ID, "view"))
    h.wait_window("直前の音 - Corvantis", timeout=20)


NOTHING_YET = ("まだ何も録音されていません", "nothing recorded yet")


def case_nothing_recorded_yet(h):
    """Recording from an input that has given nothing yet (the pipe source with nobody feeding
    it): --new, --stop and --toggle are refused with status 3, in Japanese and English, and
    change nothing: no file is written, the recording goes on. Once sound comes, --new writes
    take.wav (its number kept), and twenty --new sent within 0.3 s, with a buffer of sound coming
    every 93 ms, then write only files with sound in them, numbered on without a gap; the refused
    ones say why."""
    h.drain()
    app = h.launch()
    app.start_recording("take.wav")
    look_elsewhere(h)
    for what in ("--new", "--stop", "--toggle"):
        refused(h.command(what), *NOTHING_YET)
    expect(h.files() == [RING_FILE] and h.recording_streams() == 1,
           "after the refusals: files %s, %d record streams" % (h.files(), h.recording_streams()))
    # At real time, as from a microphone: a buffer of sound every 93 ms.
    h.feed("counter", speed=1)
    h.wait_for(lambda: h.ring_size() > 0, 20, "no sound reached the ring")
    accepted(h.command("--new"))
    h.wait_for(lambda: os.path.exists(h.path("take.wav")) and not h.windows("Wait Status"), 30, "--new wrote no take.wav")
    runs = [None] * 20

    def send(i):
        time.sleep(0.015 * i)  # twenty in 0.3 s
        runs[i] = h.command("--new")

    senders = [threading.Thread(target=send, args=(i,)) for i in range(len(runs))]
    for t in senders:
        t.start()
    for t in senders:
        t.join()
    time.sleep(1)
    accepted(h.command("--stop"))
    h.wait_for(lambda: not any(r in h.files() for r in RING_FILES) and not h.windows("Wait Status"), 60,
               "--stop wrote nothing (files: %s)" % h.files())
    done = [r for r in runs if r.returncode == 0]
    for r in runs:
        expect(r.returncode in (0, 3), "%r: neither carried out nor refused" % r)
        # Refused for a reason given in both languages: nothing yet, a write-out, a command before.
        expect(r.returncode == 0 or " / " in r.stderr, "%r: refused for no reason given" % r)
    names = ["take.wav"] + ["take%03d.wav" % n for n in range(1, len(done) + 2)]
    sizes = {name: Wave(h.path(name)).data_bytes for name in h.files()}
    print("%d of %d sent within 0.3 s carried out; files: %s" % (len(done), len(runs), sizes), flush=True)
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    empty = [name for name, size in sizes.items() if size == 0]
    expect(not empty, "files without sound: %s" % empty)
    expect(app.proc.poll() is None, "the program ended")
    h.stop_feed()


def case_action_parameters(h):
    """The desktop's actions take no parameter, keep's an optional int32 above 0 and mark's an
    optional string: new with an int32, with a string of a megabyte (sent on the wire: no
    command line carries it), keep with a string, 0, -3 or two numbers, mark with an int32 or
    two strings, by org.freedesktop.Application and by org.gtk.Actions, is refused with a D-Bus
    error as an unknown action is, and nothing is cut or stopped; then gapplication's own new
    and a stop with no parameter are carried out."""
    h.live_input()
    app = h.launch()
    record(h, app, "take.wav")
    watcher = h.watch_windows()
    began = time.monotonic()
    sent = [("org.freedesktop.Application", "ActivateAction", "new", [1]),
            ("org.freedesktop.Application", "ActivateAction", "new", ["x" * (1 << 20)]),
            ("org.freedesktop.Application", "ActivateAction", "stop", ["now"]),
            ("org.gtk.Actions", "Activate", "new", [1]),
            ("org.gtk.Actions", "Activate", "toggle", [1, 2]),
            ("org.gtk.Actions", "Activate", "status", []),
            ("org.freedesktop.Application", "ActivateAction", "keep", ["30"]),
            ("org.freedesktop.Application", "ActivateAction", "keep", [0]),
            ("org.freedesktop.Application", "ActivateAction", "keep", [-3]),
            ("org.freedesktop.Application", "ActivateAction", "keep", [30, 30]),
            ("org.gtk.Actions", "Activate", "mark", [1]),
            ("org.gtk.Actions", "Activate", "mark", ["a", "b"])]
    for interface, member, action, parameters in sent:
        error = dbus_wire.call(h.bus_address, APP_ID, APP_PATH, interface, member, action, parameters)
        print("  %s.%s(%r, %d parameter(s)) -> %s" % (interface, member, action, len(parameters), error), flush=True)
        expect(error == "org.freedesktop.DBus.Error.InvalidArgs", "%s.%s(%r, %s) was not refused: %s"
               % (interface, member, action, [type(p).__name__ for p in parameters], error))
    # Anything carried out would have shown Wait Status and written a file by now.
    time.sleep(2)
    expect(not watcher.shown("Wait Status", began, unnamed=True), "an action with a parameter started a write-out")
    expect(not [f for f in h.files() if f not in RING_FILES], "the working folder holds %s" % h.files())
    expect(h.recording_streams() == 1, "an action with a parameter stopped the recording")
    watcher.wait_shown("Wait Status", accepted(h.gapplication("action", APP_ID, "new")).began, unnamed=True)
    # A stop before the next recording holds sound would be refused as nothing recorded yet.
    h.wait_for(lambda: h.ring_size() > 0, 20, "no sound reached the next ring")
    expect(dbus_wire.call(h.bus_address, APP_ID, APP_PATH, "org.gtk.Actions", "Activate", "stop", []) is None,
           "stop without a parameter was refused")
    app.wait_written("take001.wav")
    expect(h.files() == ["take.wav", "take001.wav"], "the working folder holds %s" % h.files())


def cue_points(path):
    """The cue points of a WAVE file, read from its chunks: [(name, frame)]."""
    with open(path, "rb") as f:
        data = f.read()
    points, at = [], 12
    while at + 8 <= len(data):
        ident, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if ident == b"cue ":
            count = int.from_bytes(data[at + 8:at + 12], "little")
            for i in range(count):
                p = at + 12 + 24 * i
                points.append((int.from_bytes(data[p:p + 4], "little"), int.from_bytes(data[p + 20:p + 24], "little")))
        at += 8 + size + (size & 1)
    return points


def check_ends_at(h, name, run, what):
    """A kept file ends with the frame of its command: the frame the live input played between
    the command's start and its answer (50 ms either way; the program may wait for a core for
    LOAD_SLACK after the answer), and its frames are consecutive. Returns its gaps."""
    gaps = live_gaps(Wave(h.path(name)).counters())
    clock = h.live_clock()
    last = clock.at(gaps["last"])
    print("%s (%s): frames %d to %d (%.3f s), %d gaps; its last frame played %+.3f s after the command's start, "
          "%+.3f s after its answer" % (name, what, gaps["first"], gaps["last"], gaps["frames"] / RATE, gaps["gaps"],
                                         last - run.began, last - run.ended), flush=True)
    expect(gaps["backward"] == 0 and gaps["gaps"] == 0, "%s is not consecutive: %s" % (name, gaps))
    expect(last >= run.began - 0.05, "%s ends %.3f s before the command" % (name, run.began - last))
    expect(last <= run.ended + 0.05 + LOAD_SLACK, "%s ends %.3f s after the command's answer" % (name, last - run.ended))
    return gaps


def case_keep_and_mark_live(h):
    """On the live input, on a slow disk (2 MB/s, as issue 18's stories): 20 s recorded, then
    --keep 5: a file of 5 s of consecutive frames ending at the command; marks with and without a
    text at known moments; --keep (all) while recording goes on, whose write-out takes seconds:
    every kept frame exact; then --stop: the file holds every frame from the start, the kept
    stretches included, with both marks as cue points, each within 50 ms of its command's
    moment on the live input's clock (as it ran, with LOAD_SLACK for a busy machine)."""
    h.slow_work(rate=2_000_000, fsync_delay_ms=200)
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "keep.wav", slider=1)
    look_elsewhere(h)
    watcher = h.watch_windows()
    time.sleep(max(0.0, recorded + 20 - time.monotonic()))
    five = accepted(h.command("--keep", "5"))
    h.wait_for(lambda: os.path.exists(h.path("keep.wav")) and not h.windows("Wait Status"), 30, "no keep.wav")
    gaps = check_ends_at(h, "keep.wav", five, "--keep 5")
    expect(abs(gaps["frames"] - 5 * RATE) <= 1, "keep.wav holds %d frames, not 5 s" % gaps["frames"])

    marks = []
    for text in ("拍手", None):
        time.sleep(2)
        run = accepted(h.command("--mark", text) if text else h.command("--mark"))
        marks.append(run)
    time.sleep(4)
    everything = accepted(h.command("--keep"))
    shown, hidden = watcher.wait_shown("Wait Status", everything.began, timeout=120, unnamed=True)
    print("--keep: Wait Status for %.2f s" % (hidden - shown), flush=True)
    h.wait_for(lambda: os.path.exists(h.path("keep001.wav")) and not h.windows("Wait Status"), 60, "no keep001.wav")
    all_gaps = check_ends_at(h, "keep001.wav", everything, "--keep")
    expect(h.recording_streams() == 1, "the recording stopped")
    time.sleep(5)
    stopped = accepted(h.command("--stop")).began
    app.wait_written("keep002.wav", timeout=120)
    check_whole(h, "keep002.wav", recorded, stopped)
    whole = live_gaps(Wave(h.path("keep002.wav")).counters())
    expect(whole["first"] <= all_gaps["first"] and whole["last"] > all_gaps["last"],
           "the Stop's file (%d to %d) does not hold the kept stretch (%d to %d)"
           % (whole["first"], whole["last"], all_gaps["first"], all_gaps["last"]))

    # The marks: each at the frame its command's moment played, in both files that hold them.
    clock = h.live_clock()
    for name, first in (("keep001.wav", all_gaps["first"]), ("keep002.wav", whole["first"])):
        points = cue_points(h.path(name))
        expect([p[0] for p in points] == [1, 2], "%s has the cue points %s" % (name, points))
        for (number, frame), run in zip(points, marks):
            moment = clock.at(first + frame)
            print("%s: mark %d at frame %d, played %+.3f s after its command's start, %+.3f s after its answer"
                  % (name, number, frame, moment - run.began, moment - run.ended), flush=True)
            expect(run.began - 0.05 <= moment <= run.ended + 0.05 + LOAD_SLACK,
                   "%s: mark %d is not at its command's moment" % (name, number))
    with open(h.path("keep002.wav"), "rb") as f:
        expect("拍手".encode() in f.read(), "the mark's text is not in keep002.wav")
    expect(h.files() == ["keep.wav", "keep001.wav", "keep002.wav"], "the working folder holds %s" % h.files())


case_keep_and_mark_live.harness_options = {"deadline": 300}


def case_marks_recovered_after_a_kill(h):
    """On the live input: marks with and without a text at known moments, then the program is
    killed (SIGKILL) while recording; the next start offers the ring and Yes writes it out with
    both marks as cue points, each within 50 ms of its command's moment (with LOAD_SLACK on the
    late side, as the keep story allows)."""
    h.live_input()
    app = h.launch()
    record(h, app, "take.wav", slider=1)
    look_elsewhere(h)
    marks = []
    for text in ("拍手", None):
        time.sleep(3)
        marks.append(accepted(h.command("--mark", text) if text else h.command("--mark")))
    time.sleep(3)
    app.may_end = True
    os.kill(app.proc.pid, signal.SIGKILL)
    app.proc.wait()
    h.wait_no_window("Corvantis")
    expect(h.files() == [RING_FILE], "after the kill the working folder holds %s" % h.files())

    mark = len(h.box_said())
    h.launch(main=False)
    box, _, _ = h.wait_box_saying(["前回の録音", "書き出しますか"], since=mark, timeout=20)
    answer(h, box, "Return")
    box, _, text = h.wait_box_saying("に書き出しました", since=mark + 1, timeout=60)
    answer(h, box, "Return")
    written = re.search(r"(Corvantis-[0-9-]+\.wav)", text).group(1)
    gaps = live_gaps(Wave(h.path(written)).counters())
    expect(gaps["backward"] == 0, "the recovered sound repeats or goes back: %s" % gaps)
    clock = h.live_clock()
    points = cue_points(h.path(written))
    expect([p[0] for p in points] == [1, 2], "%s has the cue points %s" % (written, points))
    for (number, frame), run in zip(points, marks):
        moment = clock.at(gaps["first"] + frame)
        print("%s: mark %d at frame %d, played %+.3f s after its command's start, %+.3f s after its answer"
              % (written, number, frame, moment - run.began, moment - run.ended), flush=True)
        expect(run.began - 0.05 <= moment <= run.ended + 0.05 + LOAD_SLACK,
               "%s: mark %d is not at its command's moment" % (written, number))
    with open(h.path(written), "rb") as f:
        expect("拍手".encode() in f.read(), "the mark's text is not in %s" % written)


case_marks_recovered_after_a_kill.harness_options = {"deadline": 180}


def case_keep_and_mark_refused(h):
    """Bad input, on the live input: --keep 0, -3, 1e9 and abc exit 2 before any copy is asked
    (also with none running); keep and mark while idle are refused with 3; a mark text of
    100 000 bytes, control characters and invalid UTF-8 is put, bounded and made safe; nothing
    of the recording is lost."""
    for bad in ("0", "-3", "1e9", "abc", ""):
        run = h.command("--keep", bad)
        expect(run.returncode == 2 and "positive whole number" in run.stderr, "--keep %r: %r" % (bad, run))
    h.live_input()
    app = h.launch()
    app.set_name("bad.wav")
    refused(h.command("--keep", "5"), "録音していません", "not recording")
    refused(h.command("--mark"), "録音していません", "not recording")
    recorded = record(h, app, "bad.wav", slider=1)
    look_elsewhere(h)
    time.sleep(3)
    for bad in ("0", "-3", "1e9", "abc"):
        run = h.command("--keep", bad)
        expect(run.returncode == 2, "--keep %r while recording: %r" % (bad, run))
    huge = "x" * 100_000
    run = h.command("--mark", huge)
    expect(run.returncode == 0 and "200" in run.stderr, "a mark of 100 000 bytes: %r" % run)
    # An escape, a tab and a byte that is no UTF-8 (0xFF, passed as it is).
    run = h.command("--mark", "a\x1b[2J\tb\udcff")
    expect(run.returncode == 0, "a mark with control characters: %r" % run)
    time.sleep(2)
    stopped = accepted(h.command("--stop")).began
    app.wait_written("bad.wav")
    check_whole(h, "bad.wav", recorded, stopped)
    with open(h.path("bad.wav"), "rb") as f:
        data = f.read()
    expect(b"x" * 200 in data and b"x" * 201 not in data, "the long mark is not cut to 200 bytes")
    expect(b"\x1b" not in data.split(b"LIST")[-1], "a control character reached the file")
    expect("a [2J b\ufffd".encode() in data, "the mark with control characters is not there, made safe")


def case_many_clients_at_once(h):
    """Twenty corvantis --new and ten --status started at once, ten times over: each client ends
    with its own answer or refusal and nothing else on its error output (Qt's "Trying to
    construct an instance of an invalid type" came from one in twenty such clients when the
    bus's types were registered on first use, from two threads), and the copy keeps running."""
    h.live_input()
    app = h.launch()
    record(h, app, "take.wav")
    look_elsewhere(h)
    time.sleep(1)
    foreign = []
    clients = 0
    with ThreadPoolExecutor(30) as pool:
        for _ in range(10):
            args = ["--new"] * 20 + ["--status"] * 10
            runs = list(pool.map(lambda arg: h.run_client([h.exe, arg], quiet=True), args))
            for run in runs:
                clients += 1
                expect(run.returncode in (0, 3), "%r: neither done nor refused" % run)
                foreign += [line for line in run.stderr.splitlines() if not line.startswith("corvantis: ")]
            h.wait_for(lambda: not h.windows("Wait Status"), 60, "a write-out did not end")
            time.sleep(0.5)
    print("%d clients, %d foreign lines on their error output" % (clients, len(foreign)))
    expect(not foreign, "the clients printed %d lines of their own, e.g. %r" % (len(foreign), foreign[:3]))
    expect(app.proc.poll() is None, "the program ended")


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
