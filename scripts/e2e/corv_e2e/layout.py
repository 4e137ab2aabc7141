"""What the harness must know of the program itself: its sound format, its capture buffers, its
ring file and where the main dialog's controls lie. These are copies of the program's own
values; tests/e2e/layout_check.py compares them with res/ and recorder/ so that they cannot
drift apart unnoticed."""

from collections import namedtuple

RATE = 44100
FRAME_BYTES = 4  # 16-bit stereo
BUFFER_BYTES = 16384  # one capture buffer, one ring write, one block of the write-out
BUFFER_FRAMES = BUFFER_BYTES // FRAME_BYTES
CAPTURE_BUFFERS = 8  # the most that Stop can discard
RING_FILE = "Corvantis.tmp"
# New records on into the other ring file while the first is written out; they alternate.
RING_FILES = (RING_FILE, "Corvantis-2.tmp")

# The main dialog's template: its size in dialog units, and its controls with their ids and
# rectangles (x, y, width, height in dialog units).
DIALOG_UNITS = (291, 106)
Control = namedtuple("Control", "id x y cx cy")
CONTROLS = {
    "record": Control(1, 234, 58, 50, 14),  # IDOK: "録音", "停止" while recording; the default button
    "exit": Control(2, 234, 82, 50, 14),  # IDCANCEL: "終了"
    "file": Control(1002, 234, 10, 50, 14),  # IDC_SELECT_FILE: "ファイル"
    "new": Control(1005, 234, 34, 50, 14),  # IDC_NEW: "新規"
    "name": Control(1001, 17, 16, 181, 12),  # IDC_FILENAME: the file name field
    "slider": Control(1000, 17, 63, 181, 27),  # IDC_DURATION: the ring length, 1 to 17
    "meter": Control(1006, 214, 10, 12, 88),  # IDC_METER: the level meter's frame
}

# Meter colours: (lit, unlit) for the green, yellow and red zones.
METER_ZONES = (
    ((0, 255, 0), (0, 96, 0)),
    ((255, 255, 0), (96, 96, 0)),
    ((255, 0, 0), (96, 0, 0)),
)


def ring_bytes(seconds):
    """The WAVE data size of a full ring of this many seconds: whole capture buffers."""
    capacity = seconds * RATE * FRAME_BYTES
    return -(-capacity // BUFFER_BYTES) * BUFFER_BYTES
