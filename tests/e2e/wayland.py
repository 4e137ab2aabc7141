#!/usr/bin/env python3
"""The program on a Wayland session: a headless Weston and no X server, the private sound server
fed with the frame counter. Weston's headless back end has no input devices, so the clicks and
keys are handed to the program's windows from inside it (corv_e2e.wayland)."""

import os
import sys
import time

from corv_e2e import FRAME_BYTES, RATE, Wave, check_consecutive, cases_in, expect, run_cases
from corv_e2e.wayland import WaylandHarness


def case_record_stop(h):
    """On Wayland alone: the program uses Qt's Wayland plugin, records from the sound server,
    and Stop writes the frames fed since Record, from the first on, in order, at least every
    whole capture buffer of them; Esc then ends it."""
    app = h.launch()
    platform = app.platform()
    expect(platform == "wayland", "the program runs on Qt's %r platform, not on wayland" % platform)
    env = app.environment()
    expect("DISPLAY" not in env, "the program could reach an X server: DISPLAY=%s" % env.get("DISPLAY"))
    expect(env.get("WAYLAND_DISPLAY") == h.wayland_socket,
           "the program's WAYLAND_DISPLAY is %r, not Weston's %r" % (env.get("WAYLAND_DISPLAY"), h.wayland_socket))
    app.start_recording("take.wav")
    fed = 5 * RATE
    whole = h.feed_ring(fed)
    wav = app.stop_recording("take.wav")
    values = wav.counters()
    print("take.wav: %d data bytes, frames %d to %d" % (wav.data_bytes, values[0], values[-1]))
    expect(whole <= wav.data_bytes <= fed * FRAME_BYTES,
           "take.wav holds %d data bytes; the ring had %d, and %d were fed" % (wav.data_bytes, whole, fed * FRAME_BYTES))
    expect(values[0] == 0, "take.wav starts at frame %d, not at the first frame fed (0)" % values[0])
    check_consecutive(values, "take.wav")
    expect(h.files() == ["take.wav"], "the working folder holds %s, not only take.wav" % h.files())
    app.key("Escape")
    status = app.end()
    expect(status == 0, "Esc ended the program with status %s" % status)


def case_command_line(h):
    """On Wayland alone, the running program takes --new and --stop from its command line over
    the session bus: take.wav and take001.wav, the second beginning with the frame after the
    last of the first."""
    app = h.launch()
    app.start_recording("take.wav")
    h.feed("counter", speed=10)
    time.sleep(1.5)
    sent = h.command("--new")
    expect(sent.returncode == 0, "--new: %r" % sent)
    h.wait_for(lambda: os.path.exists(h.path("take.wav")), 30, "--new wrote no take.wav")
    time.sleep(1.5)
    stopped = h.command("--stop")
    expect(stopped.returncode == 0, "--stop: %r" % stopped)
    app.wait_written("take001.wav")
    h.stop_feed()
    values = [Wave(h.path(name)).counters() for name in ("take.wav", "take001.wav")]
    for name, v in zip(("take.wav", "take001.wav"), values):
        check_consecutive(v, name)
        print("%s: frames %d to %d" % (name, v[0], v[-1]))
    expect(values[1][0] == values[0][-1] + 1, "take001.wav begins at frame %d; take.wav ends at %d"
           % (values[1][0], values[0][-1]))
    app.key("Escape")
    app.end()


RUN = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts", "run")


def case_run_script(h):
    """`make run`'s script on a Wayland display with no platform chosen: the program comes up on
    Wayland, also where DISPLAY names an X display (not reachable here) and the session type is
    not known."""
    build = os.path.dirname(os.path.dirname(h.exe))
    for name, env in (("no DISPLAY", {}), ("DISPLAY set, no session type", {"DISPLAY": ":97"})):
        env = dict({"QT_QPA_PLATFORM": None, "XDG_SESSION_TYPE": None}, **env)
        # The script execs the program, so the process is the program's; it ignores the path appended.
        app = h.launch(prefix=["bash", RUN, build], env=env)
        platform = app.platform()
        expect(platform == "wayland", "%s: scripts/run started the program on %r, not on wayland" % (name, platform))
        app.key("Escape")
        status = app.end()
        expect(status == 0, "%s: Esc ended the program with status %s" % (name, status))


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__, harness=WaylandHarness))
