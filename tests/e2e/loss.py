#!/usr/bin/env python3
"""Stories of nothing recorded being lost, with the real program on a live input: the frame
counter played at real time into the sound server's null sink, whose monitor is the default
source, so that whatever the program does not capture is gone as with a microphone. Each story
measures from the counter what a recording lost and prints it (seconds lost, bytes kept).

What a message box says is read from the log that the preloaded box_log library writes
(CORV_E2E_BOX_LOG_LIB); over X only a box's title can be seen.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

from corv_e2e import (BUFFER_FRAMES, FRAME_BYTES, LOAD_SLACK, RATE, RING_FILE, RING_FILES, HarnessError, Wave,
                      cases_in, check_consecutive, check_new_gap, expect, live_gaps, ring_bytes, run_cases,
                      stop_allowance)

SPEED = 10  # the pipe feed that fills a ring quickly; measured to arrive intact
MAX_GAP_MS = 250  # a jump in the counter larger than this is sound the program lost
# Sound that may be missing at the ends of a recording: after the record stream was seen at the
# server, its start; before the Stop click, the capture buffers handed back unfilled. Both with
# the time the program may wait for a core on a busy machine (LOAD_SLACK); the click itself is
# no anchor for the start, since on a busy machine the program takes it late, by any amount.
START_ALLOWANCE = LOAD_SLACK
STOP_ALLOWANCE = stop_allowance() / RATE
KNOWN = b"these bytes were here before; nothing may change them\n" * 64


def record(h, app, name, slider=1):
    """Record under `name` with the ring at `slider`; returns the time the record stream was seen
    at the server (later than the program opened it, by the harness's polling)."""
    app.set_slider(slider)
    app.set_name(name)
    app.click("record")
    h.wait_recording()
    return time.monotonic()


def answer(h, box, key):
    """Answers a message box by the keyboard and waits for it to go."""
    h.press_in_box(box, key)


def check_whole(h, name, recorded, stopped):
    """The WAVE file `name` written from the live input holds everything from the record stream
    seen at `recorded` to the Stop click at `stopped`: no jump over MAX_GAP_MS, nothing repeated,
    and only the ends' usual latency missing. Prints the figures; returns the Wave."""
    wav = Wave(h.path(name))
    gaps = live_gaps(wav.counters())
    clock = h.live_clock()
    late = clock.at(gaps["first"]) - recorded
    early = stopped - clock.at(gaps["last"])
    span = stopped - recorded
    print("%s: %d bytes kept (%.2f s of the %.2f s from the record stream to Stop); lost: %.3f s in %d gaps"
          " (largest %.0f ms), %.3f s after the record stream, %.3f s before Stop; frames %d to %d; %d frames of"
          " silence from the input"
          % (name, wav.data_bytes, gaps["frames"] / RATE, span, gaps["lost_frames"] / RATE, gaps["gaps"],
             gaps["largest_gap_ms"], late, early, gaps["first"], gaps["last"], gaps["silent"]), flush=True)
    expect(gaps["backward"] == 0, "%s repeats or reorders frames %d times" % (name, gaps["backward"]))
    expect(gaps["largest_gap_ms"] <= MAX_GAP_MS, "%s lost %.0f ms at once (%d gaps, %.3f s in all)"
           % (name, gaps["largest_gap_ms"], gaps["gaps"], gaps["lost_frames"] / RATE))
    expect(late <= START_ALLOWANCE, "%s begins %.2f s after the record stream was seen: the start of the recording"
           " is lost" % (name, late))
    expect(early <= STOP_ALLOWANCE, "%s ends %.2f s before Stop: the end of the recording is lost" % (name, early))
    return wav


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stop(app, by_key):
    """Stop by a click, or by Enter in the name field (Stop is the default button)."""
    if not by_key:
        return app.click("record")
    app.click("name")
    at = time.monotonic()
    app.key("Return")
    return at


def case_failed_write_out_keeps_capturing(h):
    """New by a click, then in a second recording Stop by Enter, under a name in a folder that
    does not exist: a message; while it is read the capture goes on; corrected, Stop writes
    everything from Record on."""
    h.live_input()
    app = h.launch()
    watcher = h.watch_windows()
    written = []
    for button in ("new", "record"):
        name = "take-%s.wav" % button
        by_key = button == "record"
        recorded = record(h, app, name)
        time.sleep(3)
        mark = len(h.box_said())
        app.set_name("missing/dir/" + name)
        if by_key:
            stop(app, by_key)
        else:
            app.click(button)
        box, title, text = h.wait_box_saying("を書き出せませんでした", since=mark)
        h.screenshot("failed-" + button, box)
        expect(title == "Corvantis", "the box is titled %r" % title)
        expect(h.files() == [RING_FILE] + written,
               "%s: after the failed write-out the working folder holds %s" % (button, h.files()))
        time.sleep(6)  # the user reads the message
        answer(h, box, "Return")
        expect(len(h.box_said()) == mark + 1, "%s: more boxes came: %s" % (button, h.box_said()[mark:]))
        # Still recording: the stream is there and the same button now stops.
        expect(h.recording_streams() == 1, "%s: the capture stopped with the failed write-out" % button)
        app.set_name(name)
        stopped = stop(app, by_key)
        app.wait_written(name)
        watcher.wait_shown("Wait Status", stopped, unnamed=True)
        expect(h.recording_streams() == 0, "%s: the program still records after Stop" % button)
        check_whole(h, name, recorded, stopped)
        written.append(name)
    expect(h.files() == written, "the working folder holds %s" % h.files())


def record_stream_ids(h):
    """The sound server's record streams now, by their ids."""
    return sorted(line.split()[0] for line in h.pactl("list", "short", "source-outputs").splitlines() if line.strip())


def case_refused_long_name_loses_nothing(h):
    """Stop under a name of 300 characters, which no folder takes: a message, shortened in the
    middle; the capture never stops (its record stream stays the same); Stop under a corrected
    name writes everything from Record on."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "take.wav")
    time.sleep(3)
    long_name = "x" * 296 + ".wav"
    streams = record_stream_ids(h)
    mark = len(h.box_said())
    app.set_name(long_name)
    app.click("record")
    box, _, text = h.wait_box_saying("を書き出せませんでした", since=mark)
    h.screenshot("long-name", box)
    shortened = long_name not in text and "…" + "x" * 10 in text and ".wav\"" in text
    expect(h.recording_streams() == 1, "the capture stopped with the refused name")
    time.sleep(2)
    answer(h, box, "Return")
    # The same record stream throughout: capture was never stopped and reopened, which would
    # lose what the input played meanwhile (a gap too short for the bound below).
    expect(record_stream_ids(h) == streams, "the record stream was reopened: %s, then %s"
           % (streams, record_stream_ids(h)))
    app.set_name("take.wav")
    stopped = app.click("record")
    app.wait_written("take.wav")
    check_whole(h, "take.wav", recorded, stopped)
    expect(h.files() == ["take.wav"], "the working folder holds %s" % h.files())
    expect(shortened, "the name is not shortened in its middle: %r" % text)


def case_read_only_folder_named(h):
    """Stop into a folder on a read-only file system: the message says that the disk or folder
    is read-only; the capture goes on, and Stop under another name writes everything."""
    h.live_input()
    ro = h.path("ro")
    os.mkdir(ro)
    out = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", ro], capture_output=True, text=True)
    if out.returncode != 0:
        raise HarnessError("mount of a read-only tmpfs failed: %s" % out.stderr.strip())
    try:
        app = h.launch()
        recorded = record(h, app, "take.wav")
        time.sleep(2)
        mark = len(h.box_said())
        app.set_name("ro/take.wav")
        app.click("record")
        box, _, text = h.wait_box_saying("を書き出せませんでした", since=mark)
        print("the box says: %r" % text, flush=True)
        expect("読み取り専用" in text, "the box does not say the folder is read-only: %r" % text)
        answer(h, box, "Return")
        app.set_name("take.wav")
        stopped = app.click("record")
        app.wait_written("take.wav")
        check_whole(h, "take.wav", recorded, stopped)
    finally:
        for a in h.launched:
            a.may_end = True
            if a.proc.poll() is None:
                os.kill(a.proc.pid, signal.SIGKILL)
                a.proc.wait()
        subprocess.run(["umount", ro], check=False)


def case_deleted_ring_told_once(h):
    """The ring file deleted by someone else while recording: one message, which says that the
    recording goes on; Stop then writes everything from Record on."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "take.wav")
    time.sleep(2)
    mark = len(h.box_said())
    os.remove(h.path(RING_FILE))
    box, _, text = h.wait_box_saying("削除されました", since=mark)
    h.screenshot("ring-deleted", box)
    time.sleep(3)  # the user reads it; recording goes on
    answer(h, box, "Return")
    time.sleep(1)
    expect(len(h.box_said()) == mark + 1, "more boxes came: %s" % h.box_said()[mark:])
    stopped = app.click("record")
    h.wait_for(lambda: os.path.exists(h.path("take.wav")) and not h.windows("Wait Status"), 60,
               "take.wav was not written (files: %s)" % h.files())
    check_whole(h, "take.wav", recorded, stopped)
    expect(h.files() == ["take.wav"], "the working folder holds %s" % h.files())


def case_overwrite_question_keeps(h):
    """Stop under the name of a file that exists: a question before anything is written; its
    default answer (Enter) and Esc keep the file and the recording; Stop under another name then
    writes everything from Record on."""
    h.live_input()
    with open(h.path("take.wav"), "wb") as f:
        f.write(KNOWN)
    app = h.launch()
    watcher = h.watch_windows()
    recorded = record(h, app, "take.wav")
    for key in ("Return", "Escape"):
        time.sleep(2)
        mark = len(h.box_said())
        clicked = app.click("record")
        box, title, _ = h.wait_box_saying("既にあります", since=mark)
        h.screenshot("overwrite-" + key, box)
        expect(title == "Corvantis", "the question is titled %r" % title)
        expect(not watcher.shown("Wait Status", clicked), "%s: Wait Status showed before the question" % key)
        answer(h, box, key)
        expect(read(h.path("take.wav")) == KNOWN, "%s: take.wav changed" % key)
        expect(h.files() == [RING_FILE, "take.wav"], "%s: the working folder holds %s" % (key, h.files()))
        expect(h.recording_streams() == 1, "%s: the capture stopped with the question" % key)
    time.sleep(2)
    app.set_name("take2.wav")
    stopped = app.click("record")
    app.wait_written("take2.wav")
    check_whole(h, "take2.wav", recorded, stopped)
    expect(read(h.path("take.wav")) == KNOWN, "take.wav changed")
    expect(h.files() == ["take.wav", "take2.wav"], "the working folder holds %s" % h.files())


def case_overwrite_question_replaces(h):
    """Stop under the name of a file that exists, answered Yes: the file becomes the recording."""
    h.live_input()
    with open(h.path("take.wav"), "wb") as f:
        f.write(KNOWN)
    app = h.launch()
    recorded = record(h, app, "take.wav")
    time.sleep(3)
    stopped = app.click("record")
    box, _, _ = h.wait_box_saying("既にあります")
    # The other button than the default: the focus moves to it by Tab, and space presses it.
    answer(h, box, "Tab space")
    app.wait_written("take.wav")
    check_whole(h, "take.wav", recorded, stopped)
    expect(h.files() == ["take.wav"], "the working folder holds %s" % h.files())


def killed_recording(h, frames):
    """Records `frames` counter frames from the pipe at ten times real time into a 60-second
    ring and kills the program. Returns (last frame that reached the ring file, its bytes)."""
    app = h.launch()
    app.start_recording("lost.wav", slider=1)
    h.feed("counter", speed=SPEED, frames=frames)
    h.wait_feed()
    # Only whole capture buffers reach the ring file.
    last = frames // BUFFER_FRAMES * BUFFER_FRAMES - 1
    ring = h.path(RING_FILE)
    h.wait_for(lambda: struct.pack("<I", last) in read(ring), 30,
               "frame %d, the last of the whole buffers fed, did not reach the ring file" % last)
    kept = read(ring)
    app.may_end = True
    os.kill(app.proc.pid, signal.SIGKILL)
    app.proc.wait()
    h.wait_no_window("Corvantis")
    expect(h.files() == [RING_FILE], "after the kill the working folder holds %s" % h.files())
    return last, kept


def case_recovery_written(h):
    """A recording whose program was killed after its 60-second ring had wrapped: the next
    start offers it, and Yes writes the last 60 seconds that reached the ring, in order, into
    Corvantis-<the ring file's time>.wav (numbered on when that name is taken)."""
    last, kept = killed_recording(h, 70 * RATE)
    stamp = time.strftime("%Y%m%d-%H%M%S", time.localtime(os.stat(h.path(RING_FILE)).st_mtime))
    taken, expected = "Corvantis-%s.wav" % stamp, "Corvantis-%s-2.wav" % stamp
    with open(h.path(taken), "wb") as f:
        f.write(KNOWN)
    watcher = h.watch_windows()
    mark = len(h.box_said())
    started = time.monotonic()
    app = h.launch(main=False)
    box, title, _ = h.wait_box_saying(["前回の録音", "書き出しますか"], since=mark, timeout=20)
    h.screenshot("recovery-question", box)
    expect(title == "Corvantis", "the question is titled %r" % title)
    answer(h, box, "Return")
    box, _, text = h.wait_box_saying("に書き出しました", since=mark + 1, timeout=60)
    expect(expected in text, "the box names no %s: %r" % (expected, text))
    expect(watcher.shown("Wait Status", started, unnamed=True), "no Wait Status while the recording was written: %s"
           % watcher.describe(started))
    answer(h, box, "Return")
    app.find_main()
    expect(h.files() == sorted([taken, expected]), "the working folder holds %s" % h.files())
    expect(read(h.path(taken)) == KNOWN, "%s, which was there before, changed" % taken)
    wav = Wave(h.path(expected))
    values = wav.counters()
    print("%s: %d bytes kept, frames %d to %d; the ring file held %d bytes, its last frame %d"
          % (expected, wav.data_bytes, values[0], values[-1], len(kept), last))
    expect(wav.data_bytes == ring_bytes(60), "%s holds %d data bytes, not the ring's %d"
           % (expected, wav.data_bytes, ring_bytes(60)))
    check_consecutive(values, expected)
    expect(values[-1] == last, "%s ends at frame %d, not at %d, the last that reached the ring"
           % (expected, values[-1], last))
    expect(wav.data[-4 * BUFFER_FRAMES:] in kept and wav.data[:4 * BUFFER_FRAMES] in kept,
           "%s holds sound that was not in the ring file" % expected)


def killed_at_click(h, button, seconds, delay):
    """Records `seconds` into out/take.wav with a nine-minute ring, then clicks `button` and
    kills the program (SIGKILL) `delay` seconds after the click is sent; waits until it is gone."""
    app = h.launch()
    record(h, app, "out/take.wav", slider=17)
    time.sleep(seconds)
    app.may_end = True
    left, top, right, bottom = app.rect(button)
    h.xdo("mousemove", "--window", str(app.wid), str((left + right) // 2), str((top + bottom) // 2))
    killer = threading.Timer(delay, os.kill, (app.proc.pid, signal.SIGKILL))
    killer.start()
    h.xdo("click", "1", check=False)
    killer.join()
    app.proc.wait()
    h.wait_no_window("Corvantis")


def case_killed_write_out_leaves_nothing(h):
    """The program killed at several instants of a write-out on the live input: nothing hidden
    is left in the target's folder, and the next start writes the ring out in order, ending
    where its last buffer ended."""
    h.live_input()
    os.mkdir(h.path("out"))
    # The kill is timed from the moment the click is sent, which takes the program a few
    # milliseconds to receive: the instants fall before, in and after the write-out's start.
    for delay in (0.004, 0.008, 0.012, 0.016, 0.02, 0.03, 0.05):
        killed_at_click(h, "record", 4, delay)
        left = sorted(os.listdir(h.path("out")))
        expect(left in ([], ["take.wav"]), "killed %.0f ms after the click, out/ holds %s" % (delay * 1000, left))
        if left:
            os.remove(h.path("out/take.wav"))
        if not os.path.exists(h.path(RING_FILE)):
            print("killed %.0f ms after the click: the write-out had finished" % (delay * 1000))
            continue
        ring = read(h.path(RING_FILE))
        mark = len(h.box_said())
        app = h.launch(main=False)
        box, _, _ = h.wait_box_saying(["前回の録音", "書き出しますか"], since=mark, timeout=20)
        answer(h, box, "Return")
        box, _, text = h.wait_box_saying("に書き出しました", since=mark + 1, timeout=60)
        answer(h, box, "Return")
        app.find_main()
        written = [f for f in h.files() if f.startswith("Corvantis-")]
        expect(len(written) == 1, "after the recovery the working folder holds %s" % h.files())
        wav = Wave(h.path(written[0]))
        values = wav.counters()
        gaps = live_gaps(values)
        # The newest sound in the ring file: the largest counter value it holds.
        newest = max(struct.unpack_from("<I", ring, i)[0] for i in range(0, len(ring) - 3, FRAME_BYTES))
        print("killed %.0f ms after the click: recovered frames %d to %d, %d gaps (%d frames, largest %.0f ms),"
              " %d backward; the ring's newest frame %d"
              % (delay * 1000, gaps["first"], gaps["last"], gaps["gaps"], gaps["lost_frames"], gaps["largest_gap_ms"],
                 gaps["backward"], newest), flush=True)
        expect(gaps["backward"] == 0, "the recovered sound repeats or goes back %d times" % gaps["backward"])
        expect(values[-1] == newest, "the recovered sound ends at frame %d, %d frames before the ring's newest, %d"
               % (values[-1], newest - values[-1], newest))
        os.remove(h.path(written[0]))
        app.may_end = True
        os.kill(app.proc.pid, signal.SIGKILL)
        app.proc.wait()
        h.wait_no_window("Corvantis")


def case_killed_new_recovers_both(h):
    """The program killed at several instants of New on the live input, before, in and after its
    write-out: the next start offers what is left, the ring being written out first, then the
    one capture went on into. Written out, the files (with the file New wrote, if it got that
    far) hold one after the other every frame from the first to the last that reached a ring,
    once and in order; nothing hidden is left in the target's folder. On a slow disk (1 MB/s),
    so that the write-out of 6 s of sound takes about a second."""
    h.slow_work(rate=1_000_000)
    h.live_input()
    os.mkdir(h.path("out"))
    for delay in (0.004, 0.3, 0.7, 3.0):
        killed_at_click(h, "new", 6, delay)
        # A ring that no sound had reached yet is no recording: it is not offered.
        rings = [r for r in RING_FILES if os.path.exists(h.path(r)) and os.path.getsize(h.path(r))]
        newest = -1
        for r in rings:
            ring = read(h.path(r))
            newest = max([newest] + [struct.unpack_from("<I", ring, i)[0] for i in range(0, len(ring) - 3, FRAME_BYTES)])
        mark = len(h.box_said())
        app = h.launch(main=False)
        recovered = []
        for k in range(len(rings)):
            box, _, text = h.wait_box_saying(["前回の録音", "書き出しますか"], since=mark + 2 * k, timeout=20)
            answer(h, box, "Return")
            box, _, text = h.wait_box_saying("に書き出しました", since=mark + 2 * k + 1, timeout=60)
            recovered.append(re.search(r"(Corvantis-[0-9-]+\.wav)", text).group(1))
            answer(h, box, "Return")
        app.find_main()
        # A file whose write-out was cut off by the kill is gone by now (where the disk took no
        # unnamed file, it had a hidden name, which the start removed).
        out = sorted(os.listdir(h.path("out")))
        expect(out in ([], ["take.wav"]), "killed %.0f ms after the click, out/ holds %s" % (delay * 1000, out))
        files = (["out/take.wav"] if out else []) + recovered
        print("killed %.0f ms after the click: %s left, written in this order: %s"
              % (delay * 1000, rings, files), flush=True)
        expect(files, "nothing was left to recover and no file was written")
        runs = [live_gaps(Wave(h.path(f)).counters()) for f in files]
        for f, gaps in zip(files, runs):
            expect(gaps["backward"] == 0 and gaps["largest_gap_ms"] <= MAX_GAP_MS, "%s is not whole: %s" % (f, gaps))
        for (f, a), (g, b) in zip(zip(files, runs), zip(files[1:], runs[1:])):
            expect(b["first"] == a["last"] + 1, "%s ends at frame %d, %s begins at %d: not one after the other"
                   % (f, a["last"], g, b["first"]))
        if rings:
            expect(runs[-1]["last"] == newest, "the recovered sound ends at frame %d, not at the rings' newest, %d"
                   % (runs[-1]["last"], newest))
        for f in files:
            os.remove(h.path(f))
        expect(not [r for r in RING_FILES if os.path.exists(h.path(r)) and os.path.getsize(h.path(r))],
               "a ring file with sound is left: %s" % h.files())
        app.may_end = True
        os.kill(app.proc.pid, signal.SIGKILL)
        app.proc.wait()
        h.wait_no_window("Corvantis")


def case_recovery_declined(h):
    """A killed recording offered at the next start and declined (Esc): the ring file is
    deleted, no WAVE file made, and the program is ready."""
    killed_recording(h, 3 * RATE)
    mark = len(h.box_said())
    app = h.launch(main=False)
    box, _, _ = h.wait_box_saying(["前回の録音", "書き出しますか"], since=mark, timeout=20)
    answer(h, box, "Escape")
    app.find_main()
    expect(h.files() == [], "after No the working folder holds %s" % h.files())
    expect(len(h.box_said()) == mark + 1, "more boxes came: %s" % h.box_said()[mark:])


def case_stall_reported(h):
    """The sound server stops delivering (held by SIGSTOP): the user is told once; after it goes
    on, the recording goes on; a second stall is told again; Stop writes the file."""
    h.live_input()
    app = h.launch()
    record(h, app, "stall.wav")
    ring = h.path(RING_FILE)
    server = h.pulse_pid()
    for stall in (1, 2):
        time.sleep(2)
        mark = len(h.box_said())
        os.kill(server, signal.SIGSTOP)
        try:
            held = time.monotonic()
            box, _, _ = h.wait_box_saying("届いていません", since=mark, timeout=30)
            h.expect_beside(app.wid, box, "stall")
            print("stall %d: told %.2f s after the server was held" % (stall, time.monotonic() - held), flush=True)
            h.screenshot("stall-%d" % stall, box)
            time.sleep(3)  # still held: no second report of the same stall
            expect(len(h.box_said()) == mark + 1, "stall %d: boxes %s" % (stall, h.box_said()[mark:]))
            answer(h, box, "Return")
        finally:
            os.kill(server, signal.SIGCONT)
        size = os.path.getsize(ring)
        h.wait_for(lambda: os.path.getsize(ring) > size, 10, "stall %d: the ring file does not grow again" % stall)
        expect(h.recording_streams() == 1, "stall %d: no record stream after the server went on" % stall)
    stopped = app.click("record")
    app.wait_written("stall.wav")
    gaps = live_gaps(Wave(h.path("stall.wav")).counters())
    # While the server is held nothing is played or captured; once it goes on it makes up the
    # time with silence, as the live input ran dry meanwhile.
    print("stall.wav: %d bytes kept, %.3f s lost in %d gaps, %.3f s of silence; written %.3f s after Stop's click"
          % (4 * gaps["frames"], gaps["lost_frames"] / RATE, gaps["gaps"], gaps["silent"] / RATE,
             time.monotonic() - stopped))
    expect(gaps["backward"] == 0, "stall.wav repeats or reorders frames")


def silent_runs(values):
    """The runs of silence (counter value 0) in a recording of the live input, as frame counts."""
    runs, run = [], 0
    for value in values:
        if value == 0:
            run += 1
        elif run:
            runs.append(run)
            run = 0
    return runs + ([run] if run else [])


def case_short_freezes(h):
    """The program stands still (SIGSTOP, as a machine swapping hard would) for 3 s and then for
    10 s: the sound server holds what comes meanwhile, so nothing is lost, and no stall is told,
    as the input kept delivering; Stop writes everything from Record on."""
    h.live_input()
    app = h.launch()
    recorded = record(h, app, "short.wav")
    mark = len(h.box_said())
    for hold in (3, 10):
        time.sleep(2)
        app.freeze()
        try:
            time.sleep(hold)
        finally:
            app.thaw()
        time.sleep(3)  # a stall box would come within the 2-second check
        expect(h.box_said()[mark:] == [], "after a freeze of %d s: boxes %s" % (hold, h.box_said()[mark:]))
    stopped = app.click("record")
    app.wait_written("short.wav")
    check_whole(h, "short.wav", recorded, stopped)


# What the sound server holds for a stopped program differs by server and load; a freeze of
# 30 s outlasts it (about 24 s here), and the notice and the inserted silence must agree with
# the frames actually missing to within this (a tick of the device's check, the stream's latency).
LOSS_MARGIN = 0.5


def case_long_freeze(h):
    """The program stands still for 30 s, longer than the sound server can hold: what is lost is
    told once, in seconds, and filled with silence of the same length so that the file's times
    stay true; no stall is told; Stop by a click while the notice is open writes the file."""
    h.live_input()
    app = h.launch()
    record(h, app, "long.wav")
    time.sleep(2)
    mark = len(h.box_said())
    app.freeze()
    try:
        time.sleep(30)
    finally:
        app.thaw()
    try:
        box, _, text = h.wait_box_saying("失われました", since=mark, timeout=20)
    except HarnessError:
        box, text = None, ""  # told below, with the figures
    if box is not None:
        # Beside the dialog, so that the click on 停止 below reaches 停止.
        h.expect_beside(app.wid, box, "loss")
    time.sleep(3)  # no second notice of the same loss
    said = [t for _, t in h.box_said()[mark:]]
    stopped = app.click("record")
    app.wait_written("long.wav", timeout=30)
    values = Wave(h.path("long.wav")).counters()
    gaps = live_gaps(values)
    silence = max(silent_runs(values) or [0])
    told = re.search(r"([0-9]+(?:\.[0-9]+)?) 秒", text)
    print("long.wav: %.3f s lost in %d gaps (largest %.0f ms), longest silence %.3f s, told %s; boxes %s;"
          " written %.3f s after Stop's click"
          % (gaps["lost_frames"] / RATE, gaps["gaps"], gaps["largest_gap_ms"], silence / RATE,
             told.group(1) if told else None, said, time.monotonic() - stopped), flush=True)
    expect(gaps["backward"] == 0, "long.wav repeats or reorders frames")
    expect(len(said) == 1 and text, "boxes after the freeze: %s" % said)
    expect(told is not None, "the notice names no seconds: %r" % text)
    lost = gaps["lost_frames"] / RATE
    expect(abs(float(told.group(1)) - lost) <= LOSS_MARGIN, "told %s s lost, the counter lost %.3f s"
           % (told.group(1), lost))
    expect(abs(silence / RATE - lost) <= LOSS_MARGIN, "%.3f s of silence for %.3f s lost" % (silence / RATE, lost))


def case_record_cannot_start(h):
    """No sound server and no sound device: Record says so, and leaves the folder as it was,
    with a ring file that was there and without one that was not. (A ring file that holds sound
    is offered as a recording left over before Record goes on: the one planted is empty.)"""
    # ALSA without a configuration has no "default" device, on any machine.
    no_alsa = os.path.join(h.dir, "no-alsa.conf")
    open(no_alsa, "w").close()
    app = h.launch(env={"PULSE_SERVER": "unix:" + os.path.join(h.dir, "no-server", "native"),
                        "ALSA_CONFIG_PATH": no_alsa})
    ring = h.path(RING_FILE)
    for planted in (True, False):
        if planted:
            open(ring, "wb").close()
            inode = os.stat(ring).st_ino
        mark = len(h.box_said())
        app.set_name("take.wav")
        app.click("record")
        box, _, _ = h.wait_box_saying("録音を開始できませんでした", since=mark, timeout=20)
        h.screenshot("cannot-start-%s" % planted, box)
        answer(h, box, "Return")
        if planted:
            expect(os.path.exists(ring) and os.stat(ring).st_ino == inode and read(ring) == b"",
                   "the ring file that was there changed or went")
            expect(h.files() == [RING_FILE], "the working folder holds %s" % h.files())
            os.unlink(ring)
        else:
            expect(h.files() == [], "the working folder holds %s" % h.files())
        expect(app.proc.poll() is None, "the program ended")


def check_takes(h, names, clicks, skip=0):
    """The files of one recording cut by New: each whole (no jump over MAX_GAP_MS, nothing
    repeated), and each after the first beginning with the frame right after the last one of
    the file before (check_new_gap): concatenated, every frame from the first to the last once,
    in order. `clicks` holds, for each New, the click and the time its Wait Status went; `skip`
    is what the sound driver itself may drop (Wine's)."""
    runs = []
    for name in names:
        gaps = live_gaps(Wave(h.path(name)).counters())
        print("%s: frames %d to %d (%.2f s), %d gaps, largest %.0f ms, %d frames of silence from the input"
              % (name, gaps["first"], gaps["last"], gaps["frames"] / RATE, gaps["gaps"], gaps["largest_gap_ms"],
                 gaps["silent"]), flush=True)
        expect(gaps["backward"] == 0 and gaps["largest_gap_ms"] <= MAX_GAP_MS, "%s is not whole: %s" % (name, gaps))
        runs.append(gaps)
    for (name, before), (next_name, after), (clicked, hidden) in zip(zip(names, runs), zip(names[1:], runs[1:]),
                                                                     clicks):
        check_new_gap(name, before["last"], next_name, after["first"], clicked, hidden, skip=skip)
    return runs


def takes(h, names, at, slider=1):
    """Record under names[0], New at each of the times `at` (seconds after the record stream
    showed) but the last, Stop at the last; checks the files (check_takes)."""
    h.live_input()
    app = h.launch()
    watcher = h.watch_windows()
    recorded = record(h, app, names[0], slider)
    clicks = []
    for name, t in zip(names[:-1], at[:-1]):
        time.sleep(max(0.0, recorded + t - time.monotonic()))
        clicked = app.click("new")
        shown, hidden = watcher.wait_shown("Wait Status", clicked, unnamed=True)
        clicks.append((clicked, hidden))
        print("New at %.1f s wrote %s; Wait Status for %.3f s" % (clicked - recorded, name, hidden - shown), flush=True)
    time.sleep(max(0.0, recorded + at[-1] - time.monotonic()))
    app.click("record")
    app.wait_written(names[-1])
    expect(h.files() == sorted(names), "the working folder holds %s, not %s" % (h.files(), sorted(names)))
    expect(app.proc.poll() is None, "the program ended")
    return check_takes(h, names, clicks)


def case_new_takes(h):
    """New at 5 s, 12 s and 20 s, Stop at 25 s on the live input: four files that, one after
    the other, hold every frame from the first to the last once, in order."""
    takes(h, ["take.wav", "take001.wav", "take002.wav", "take003.wav"], (5, 12, 20, 25))


def case_new_takes_wrapped(h):
    """The same with a 60-second ring that has wrapped before the first New: the first file holds
    its last minute, and the rest follow it without a frame lost."""
    runs = takes(h, ["lap.wav", "lap001.wav", "lap002.wav", "lap003.wav"], (65, 72, 80, 85))
    expect(runs[0]["frames"] >= 59 * RATE, "lap.wav holds %.2f s, not the ring's minute" % (runs[0]["frames"] / RATE))


def case_failed_new_then_new(h):
    """New under a name in a missing folder: a message, answered after 6 s; the name corrected,
    New again, then Stop. Nothing lost across all of it: the first file holds everything from
    Record to the second New, the second follows it without a gap."""
    h.live_input()
    app = h.launch()
    watcher = h.watch_windows()
    recorded = record(h, app, "missing/take.wav")
    time.sleep(3)
    mark = len(h.box_said())
    app.click("new")
    box, _, _ = h.wait_box_saying("を書き出せませんでした", since=mark)
    expect(h.files() == [RING_FILE], "after the failed New the working folder holds %s" % h.files())
    time.sleep(6)
    answer(h, box, "Return")
    app.set_name("take.wav")
    clicked = app.click("new")
    _, hidden = watcher.wait_shown("Wait Status", clicked, unnamed=True)
    time.sleep(3)
    stopped = app.click("record")
    app.wait_written("take001.wav")
    expect(h.files() == ["take.wav", "take001.wav"], "the working folder holds %s" % h.files())
    check_whole(h, "take.wav", recorded, clicked)
    runs = check_takes(h, ["take.wav", "take001.wav"], [(clicked, hidden)])
    expect(stopped - h.live_clock().at(runs[1]["last"]) <= STOP_ALLOWANCE, "take001.wav ends before Stop")


def case_slow_disk_new(h):
    """A 60-second ring recorded for 3 minutes on a slow disk (2 MB/s, every flush held 3 s,
    as a USB stick): New twice, each write-out taking seconds, then Stop. Three files, each
    whole, each after the first beginning with the frame after the last one of the file before;
    and the meter drawn at least once a second throughout, the ring's flushes and the write-outs
    included."""
    h.slow_work(rate=2_000_000, fsync_delay_ms=3000)
    h.live_input()
    app = h.launch()
    paints = app.watch_paints("meter")
    watcher = h.watch_windows()
    names = ["slow.wav", "slow001.wav", "slow002.wav"]
    recorded = record(h, app, names[0], slider=1)
    clicks = []
    for name, wait in zip(names[:-1], (75, 50)):
        time.sleep(wait)
        clicked = app.click("new")
        shown, hidden = watcher.wait_shown("Wait Status", clicked, timeout=120, unnamed=True)
        clicks.append((clicked, hidden))
        print("New into %s: Wait Status for %.2f s" % (name, hidden - shown), flush=True)
        # What this story is for: a write-out held up for seconds (up to 10.6 MB at 2 MB/s).
        expect(hidden - shown >= 4.5, "the write-out took only %.2f s: the disk is not slow" % (hidden - shown))
    time.sleep(50)
    stopped = app.click("record")
    app.wait_written(names[-1], timeout=120)
    check_takes(h, names, clicks)
    drawn = [t for t in paints() if recorded <= t <= stopped]
    longest = max((b - a for a, b in zip(drawn, drawn[1:])), default=stopped - recorded)
    print("the meter was drawn %d times in %.0f s; the longest time without: %.2f s"
          % (len(drawn), stopped - recorded, longest), flush=True)
    # Drawn every half second; a busy machine may keep the program from a core for LOAD_SLACK.
    expect(longest <= 1.0 + LOAD_SLACK, "the meter stood still for %.2f s" % longest)


case_slow_disk_new.harness_options = {"deadline": 420}


def free_bytes(path):
    """Free space as the program reckons it, and as root may fill it."""
    vfs = os.statvfs(path)
    return vfs.f_bavail * vfs.f_frsize, vfs.f_bfree * vfs.f_frsize


def case_full_disk_refused(h):
    """Record on a disk too small for the ring (a 6 MiB tmpfs as the working folder, the
    60-second ring): a box says how much space the ring needs and how much there is; the folder
    stays empty and the program idle, so a second Record (by Enter) is refused the same way."""
    h.mount_work("-t", "tmpfs", "-o", "size=6m", "corv-full")
    try:
        app = h.launch()
        free, _ = free_bytes(h.work)
        need = "%.1f MB" % (ring_bytes(60) / 1e6)
        have = "%.1f MB" % (free / 1e6)
        app.set_slider(1)
        for by_key in (False, True):
            mark = len(h.box_said())
            app.set_name("take.wav")
            if by_key:
                app.key("Return")
            else:
                app.click("record")
            box, title, text = h.wait_box_saying(["録音を開始できませんでした", "空き", "MB"], since=mark, timeout=20)
            h.screenshot("full-disk-%s" % ("key" if by_key else "click"), box)
            print("refused on %d free bytes: %r" % (free, text), flush=True)
            expect(title == "Corvantis", "the box is titled %r" % title)
            expect(need in text and have in text and "1 分 0 秒" in text,
                   "the box does not say that 1 分 0 秒 needs %s and %s are free: %r" % (need, have, text))
            answer(h, box, "Return")
            expect(h.files() == [], "after the refused Record the working folder holds %s" % h.files())
            expect(h.recording_streams() == 0, "the program still records after the refused Record")
            expect(len(h.box_said()) == mark + 1, "more boxes came: %s" % h.box_said()[mark:])
            expect(app.proc.poll() is None, "the program ended")
            expect(free_bytes(h.work)[0] == free, "the refused Record left space taken on the disk")
    finally:
        h.unmount_work()


def case_full_disk_keeps_newest(h):
    """Recording on a disk that fills before the 60-second ring does, where no space can be
    reserved (ext2 in an 8 MiB image as the working folder): told once, with the seconds now
    kept; capture goes on, and Stop, under a name in another folder, writes the newest sound,
    unbroken, ending where the feed ended."""
    mkfs = shutil.which("mkfs.ext2") or shutil.which("mkfs.ext2", path="/usr/sbin:/sbin")
    if not mkfs:
        raise HarnessError("this story needs mkfs.ext2 (e2fsprogs)")
    image = os.path.join(h.dir, "disk.img")
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    out = subprocess.run([mkfs, "-q", "-F", image], capture_output=True, text=True, timeout=60)
    expect(out.returncode == 0, "mkfs.ext2 failed: %s" % out.stderr.strip())
    h.mount_work("-o", "loop", image)
    outside = os.path.join(h.dir, "out")
    os.mkdir(outside)
    target = os.path.join(outside, "newest.wav")
    try:
        free, root_free = free_bytes(h.work)
        app = h.launch()
        mark = len(h.box_said())
        app.start_recording("newest.wav", slider=1)
        # More than the disk holds, less than the ring: only a full disk makes the ring turn.
        first = 50 * RATE
        h.feed("counter", speed=SPEED, frames=first)
        box, _, text = h.wait_box_saying("最新の", since=mark, timeout=30)
        h.screenshot("disk-full", box)
        h.expect_beside(app.wid, box, "full disk")
        h.wait_feed()
        # The box is open: the capture goes on meanwhile.
        more = 6 * RATE
        h.feed("counter", speed=SPEED, start=first, frames=more)
        h.wait_feed()
        # The whole capture buffers reach the ring file while recording; Stop adds the part-filled
        # last one, up to the last frame fed.
        whole_last = (first + more) // BUFFER_FRAMES * BUFFER_FRAMES - 1
        last = first + more - 1
        ring = h.path(RING_FILE)
        h.wait_for(lambda: struct.pack("<I", whole_last) in read(ring), 10,
                   "frame %d, the last of the whole buffers fed, did not reach the ring file" % whole_last)
        ring_size = os.path.getsize(ring)
        expect(len(h.box_said()) == mark + 1, "more than one box came: %s" % h.box_said()[mark:])
        answer(h, box, "Return")
        told = re.search(r"最新の (\d+) 秒", text)
        expect(told, "the box names no seconds kept: %r" % text)
        seconds = int(told.group(1))
        app.set_name(target)
        app.click("record")
        app.wait_written(target)
        wav = Wave(target)
        values = wav.counters()
        print("disk of %d free bytes (%d for root): the box said %d s kept; the ring file held %d bytes; "
              "%s: %d bytes (%.2f s), frames %d to %d; the last frame fed was %d"
              % (free, root_free, seconds, ring_size, os.path.basename(target), wav.data_bytes,
                 wav.data_bytes / (RATE * FRAME_BYTES), values[0], values[-1], last), flush=True)
        check_consecutive(values, target)
        expect(values[-1] == last, "%s ends at frame %d, not at %d, the last fed: the newest sound is lost"
               % (target, values[-1], last))
        expect(ring_size <= wav.data_bytes < ring_size + BUFFER_FRAMES * FRAME_BYTES,
               "%s holds %d data bytes, the ring file %d before Stop" % (target, wav.data_bytes, ring_size))
        expect(seconds * RATE * FRAME_BYTES <= wav.data_bytes < (seconds + 1) * RATE * FRAME_BYTES,
               "%s holds %d data bytes, not the %d s the box said" % (target, wav.data_bytes, seconds))
        expect(wav.data_bytes < 60 * RATE * FRAME_BYTES, "%s holds %d data bytes: the ring did not turn short"
               % (target, wav.data_bytes))
        expect(h.files() == ["lost+found"], "after Stop the working folder holds %s" % h.files())
        expect(h.recording_streams() == 0, "the program still records after Stop")
    finally:
        h.unmount_work()


def find_box_log():
    """Run by hand with --exe in a build folder, the library built beside it is taken."""
    if "CORV_E2E_BOX_LOG_LIB" in os.environ or "--exe" not in sys.argv[:-1]:
        return
    exe = os.path.realpath(sys.argv[sys.argv.index("--exe") + 1])
    built = os.path.join(os.path.dirname(exe), "..", "tests", "e2e", "libcorv_e2e_box_log.so")
    if os.path.exists(built):
        os.environ["CORV_E2E_BOX_LOG_LIB"] = os.path.realpath(built)


if __name__ == "__main__":
    find_box_log()
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
