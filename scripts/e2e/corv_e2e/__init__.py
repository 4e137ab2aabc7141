"""Drives the real Corvantis program end to end: a virtual X display (Xvfb), a private
PulseAudio server whose default source is a pipe fed with known signals (pulse.sh, feeder.py),
the program in a temporary working folder, real X input through xdotool, screenshots through
ImageMagick's import, and WAVE files checked by two independent readers (soxi, Python's wave).
live_input() plays the counter at real time into the server's null sink and makes its monitor
the default source instead: an input that waits for nobody, so what is not recorded is lost.
With CORV_E2E_BOX_LOG_LIB naming the built box_log library, box_said() tells what message boxes said.
Harness(exe, stack="pipewire") records through a private PipeWire server instead (the same pipe
source, which plays silence while its pipe is empty), and stack="alsa" with no sound server at all,
from the tests' own ALSA device that plays the counter at real time (CORV_E2E_ALSA_COUNTER names
it); fail_input() makes the input fail under a recording on any stack.

    with Harness(exe) as h:
        app = h.launch()
        app.start_recording("take.wav")
        h.feed("counter", frames=10 * RATE)
        ...
        wav = app.stop_recording("take.wav")

Everything it starts is stopped by process id when the block ends, also when it fails; a
watchdog process of its own stops the same processes if the harness itself is killed, and sends
the harness SIGTERM when its deadline passes. On failure it prints its logs and keeps its folder,
$TMPDIR/corv-e2e-PID-XXXXXXXX (PID: the harness's process). A script of cases (case_* functions)
gets its command line from run_cases(). Standard library only.

One module per concern: harness (the owner of it all), display, sound (the server; pipewire
and alsa for the other stacks), feeds (signals and the live input), boxes (message boxes),
windows (window watching), program (the program and its dialog), wavefile (WAVE files and the
counter), layout (what the harness knows of the program), cases (scripts of cases). Scripts
import it with scripts/e2e on PYTHONPATH.
"""

from .cases import cases_in, run_cases
from .display import Image
from .errors import HarnessError, expect
from .feeds import LIVE_SINK, LIVE_SOURCE, LiveClock
from .harness import Harness
from .layout import (BUFFER_BYTES, BUFFER_FRAMES, CAPTURE_BUFFERS, CONTROLS, DIALOG_UNITS, FRAME_BYTES, RATE,
                     RING_FILE, RING_FILES, ring_bytes)
from .program import App
from .wavefile import (LOAD_SLACK, Wave, breaks, check_consecutive, check_new_gap, live_gaps, stop_allowance,
                       without_silence)
from .windows import WindowWatcher

__all__ = [
    "App", "BUFFER_BYTES", "BUFFER_FRAMES", "CAPTURE_BUFFERS", "CONTROLS", "DIALOG_UNITS", "FRAME_BYTES", "Harness",
    "HarnessError", "Image", "LIVE_SINK", "LIVE_SOURCE", "LOAD_SLACK", "LiveClock", "RATE", "RING_FILE", "RING_FILES", "Wave",
    "WindowWatcher", "breaks", "cases_in", "check_consecutive", "check_new_gap", "expect", "live_gaps", "ring_bytes",
    "run_cases", "stop_allowance", "without_silence",
]
