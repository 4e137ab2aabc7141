#!/usr/bin/env python3
"""The Windows program at 96, 144 and 192 DPI under Wine (the LogPixels value of a prefix of the
story's own, whose dialog font scripts/wine-prefix maps again after an older mapping): the dialog, its fonts and the level meter grow with the DPI, as the system laid
them out (a probe of the tests' own, corv_dialog_layout.exe, reads the controls' places and
their texts' sizes): no two controls overlap, each stays inside its group box and the dialog,
each text fits its control, and the meter's twenty segments lie inside its frame.
   dpi.py --exe build-windows/Corvantis.exe
"""

import os
import re
import subprocess
import sys

from corv_e2e import DIALOG_UNITS, cases_in, expect, run_cases
from corv_e2e.errors import HarnessError
from corv_e2e.layout import METER_ZONES
from corv_e2e.wine import _WINE_ENV

DPIS = (96, 144, 192)
PREFIX_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-prefix")
BS_GROUPBOX, BS_TYPEMASK = 7, 0xF
METER, EXIT = 1006, 2
FONT_POINTS = 9  # the dialogs' font size


def probe_layout(h, env, probe):
    out = subprocess.run(["wine", probe], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=60)
    if out.returncode != 0:
        raise HarnessError("the layout probe found no main dialog (%d): %s" % (out.returncode, out.stderr[-500:]))
    layout = {"controls": []}
    for line in out.stdout.splitlines():
        parts = line.split()
        if parts[0] == "dpi":
            layout["dpi"] = int(parts[1])
        elif parts[0] == "client":
            layout["client"] = tuple(map(int, parts[1:5]))
        elif parts[0] == "control":
            cid, cls, style = int(parts[1]), parts[2], int(parts[3])
            rect, text = tuple(map(int, parts[4:8])), tuple(map(int, parts[8:10]))
            layout["controls"].append({"id": cid, "class": cls, "style": style, "rect": rect, "text": text})
    return layout


def intersect(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(a, b):
    return b[0] <= a[0] and b[1] <= a[1] and a[2] <= b[2] and a[3] <= b[3]


def check_layout(layout, dpi):
    """The controls as laid out at `dpi`: inside the dialog, no overlaps, texts that fit (all
    labels have the id -1: they are told apart by place)."""
    client = layout["client"]
    controls = layout["controls"]
    groups = [c for c in controls if c["class"].lower() == "button" and c["style"] & BS_TYPEMASK == BS_GROUPBOX]
    others = [c for c in controls if c not in groups]
    for c in controls:
        expect(inside(c["rect"], client), "%d DPI: control %d %s lies outside the dialog" % (dpi, c["id"], c["rect"]))
    for i, a in enumerate(others):
        for b in others[i + 1:]:
            expect(not intersect(a["rect"], b["rect"]), "%d DPI: controls %d %s and %d %s overlap"
                   % (dpi, a["id"], a["rect"], b["id"], b["rect"]))
        for g in groups:
            expect(not intersect(a["rect"], g["rect"]) or inside(a["rect"], g["rect"]),
                   "%d DPI: control %d %s sticks out of its group box %s" % (dpi, a["id"], a["rect"], g["rect"]))
    # A button's text fits inside it. A label's may run past its control's right edge (the
    # templates' sizes are for the Windows font, a few pixels narrower here) but into nothing.
    boxes = []
    for c in others:
        width, height = c["rect"][2] - c["rect"][0], c["rect"][3] - c["rect"][1]
        if not c["text"][0]:
            continue
        if c["class"].lower() == "button":
            expect(c["text"][0] <= width and c["text"][1] <= height, "%d DPI: the text of button %d needs %s, it "
                   "has %d x %d" % (dpi, c["id"], c["text"], width, height))
        elif c["class"].lower() == "static":
            left, top = c["rect"][:2]
            boxes.append((c, (left, top, left + c["text"][0], top + c["text"][1])))
    for c, box in boxes:
        for other in others:
            if other is not c:
                expect(not intersect(box, other["rect"]), "%d DPI: the text of control %d %s runs into control %d %s"
                       % (dpi, c["id"], box, other["id"], other["rect"]))
        for g in groups:
            expect(not intersect(box, g["rect"]) or inside(box, g["rect"]),
                   "%d DPI: the text of control %d %s sticks out of its group box" % (dpi, c["id"], box))
        for other, other_box in boxes:
            expect(other is c or not intersect(box, other_box), "%d DPI: the texts of controls at %s and %s overlap"
                   % (dpi, box, other_box))


def check_font(layout, dpi):
    """The dialog's width in dialog units is set by its font's average Latin letter: about half
    the font's height. A font without Latin letters measures them as full-width boxes (with such
    a font the dialog was 873 px wide at 96 DPI, not 509): the base unit then nears the height."""
    client = layout["client"]
    base = 4.0 * (client[2] - client[0]) / DIALOG_UNITS[0]
    em = FONT_POINTS * dpi / 72.0
    expect(base <= 0.75 * em, "%d DPI: the dialog font's average letter is %.1f px wide for a %.0f px font: it draws "
           "Latin letters as boxes (scripts/wine-prefix maps the dialog font)" % (dpi, base, em))


def check_on_screen(h, app, dpi):
    """The whole window lies on the screen, or the meter and the buttons cannot be seen or clicked."""
    x, y, width, height = h.geometry(app.wid)
    screen_width, screen_height = map(int, h.screen.split("x")[:2])
    expect(x >= 0 and y >= 0 and x + width <= screen_width and y + height <= screen_height,
           "%d DPI: the window at %d,%d, %d x %d, does not fit the %d x %d screen"
           % (dpi, x, y, width, height, screen_width, screen_height))


def check_meter(h, app, layout, dpi):
    """The meter's twenty segments (idle: all unlit), each inside the meter's frame."""
    image = h.screenshot("dpi-%d" % dpi, app.wid)
    gx, gy, _, _ = h.geometry(app.wid)
    meter = next(c["rect"] for c in layout["controls"] if c["id"] == METER)
    left, top, right, bottom = meter[0] - gx, meter[1] - gy, meter[2] - gx, meter[3] - gy
    x = (left + right) // 2
    colours = {unlit for _, unlit in METER_ZONES} | {lit for lit, _ in METER_ZONES}
    runs, start = [], None
    for y in range(image.height):
        coloured = image.pixel(x, y) in colours
        if coloured and start is None:
            start = y
        elif not coloured and start is not None:
            runs.append((start, y - 1))
            start = None
    print("%d DPI: meter frame %d..%d, segments %s" % (dpi, top, bottom, runs))
    expect(len(runs) == 20, "%d DPI: the meter shows %d segments, not 20" % (dpi, len(runs)))
    expect(all(top <= a and b < bottom for a, b in runs), "%d DPI: meter segments lie outside the frame %d..%d: %s"
           % (dpi, top, bottom, [r for r in runs if not (top <= r[0] and r[1] < bottom)]))
    # Taller segments at a higher DPI: each as tall as a 24th of the frame.
    heights = {b - a + 1 for a, b in runs}
    expect(len(heights) == 1, "%d DPI: meter segments of heights %s" % (dpi, sorted(heights)))


def make_prefix(env, prefix):
    out = subprocess.run(["bash", PREFIX_SCRIPT, prefix, "--headless"], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise HarnessError("scripts/wine-prefix failed (%d): %s" % (out.returncode, out.stderr[-1000:]))


def set_font_mapping(env, prefix, font):
    """Maps the dialogs' font names in the prefix to `font`, as scripts/wine-prefix does."""
    names = ["ＭＳ Ｐゴシック", "ＭＳ ゴシック", "MS PGothic", "MS Gothic", "MS UI Gothic"]
    lines = ["Windows Registry Editor Version 5.00", "", r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
    lines += ['"%s"="%s"' % (name, font) for name in names]
    reg = os.path.join(prefix, "stale-fonts.reg")
    with open(reg, "wb") as out:
        out.write(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
    subprocess.run(["wine", "regedit", "/S", "Z:" + reg.replace("/", "\\")], env=env, capture_output=True, timeout=60,
                   check=True)
    subprocess.run(["wineserver", "--wait"], env=env, timeout=60)
    expect(font_mapping(prefix) == font, "the stale font mapping did not reach the prefix's registry")


def font_mapping(prefix):
    """What the prefix's registry maps "MS UI Gothic" to, or None."""
    with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
        m = re.search(r'^"MS UI Gothic"="([^"]*)"', f.read(), re.M)
    return m.group(1) if m else None


def case_three_dpis(h):
    probe = os.environ.get("CORV_E2E_LAYOUT_PROBE") or os.path.join(os.path.dirname(h.exe), "tests", "windows",
                                                                     "corv_dialog_layout.exe")
    if not os.path.isfile(probe):
        raise HarnessError("no layout probe at %s (the Windows build's corv_dialog_layout)" % probe)
    prefix = os.path.join(h.dir, "wine-prefix")
    env = dict(h.env, WINEPREFIX=prefix, **_WINE_ENV)
    env.pop("LD_PRELOAD", None)
    make_prefix(env, prefix)
    # As an older scripts/wine-prefix left a prefix on a machine with Droid Sans Fallback: the
    # dialog font mapped to it, which has no Latin letters or digits, and marked done. Made again,
    # the prefix is mapped to the font the script chooses now.
    set_font_mapping(env, prefix, "Droid Sans Fallback")
    with open(os.path.join(prefix, ".corvantis-fonts"), "w"):
        pass
    make_prefix(env, prefix)
    with open(os.path.join(prefix, ".corvantis-fonts")) as f:
        chosen = f.read().strip()
    print("the dialog font is mapped to %r" % chosen)
    expect(chosen and chosen != "Droid Sans Fallback" and font_mapping(prefix) == chosen,
           "a prefix whose dialog font was mapped to Droid Sans Fallback was not mapped again (%r, marked %r)"
           % (font_mapping(prefix), chosen))
    os.environ["CORV_E2E_WINEPREFIX"] = prefix
    widths = []
    for dpi in DPIS:
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f"], env=env, capture_output=True, timeout=60, check=True)
        subprocess.run(["wineserver", "--wait"], env=env, timeout=60)  # read again by the next start
        app = h.launch()
        layout = probe_layout(h, env, probe)
        client = layout["client"]
        widths.append(client[2] - client[0])
        print("%d DPI: the dialog is %d x %d" % (dpi, client[2] - client[0], client[3] - client[1]))
        expect(layout["dpi"] == dpi, "the dialog is shown at %d DPI, not %d" % (layout["dpi"], dpi))
        check_font(layout, dpi)
        check_layout(layout, dpi)
        check_on_screen(h, app, dpi)
        check_meter(h, app, layout, dpi)
        gx, gy, _, _ = h.geometry(app.wid)
        ex = next(c["rect"] for c in layout["controls"] if c["id"] == EXIT)
        h.xdo("mousemove", "--window", str(app.wid), str((ex[0] + ex[2]) // 2 - gx), str((ex[1] + ex[3]) // 2 - gy))
        h.xdo("click", "1")
        expect(app.end() == 0, "%d DPI: 終了 did not end the program" % dpi)
        h.stop_wine()
    expect(widths[0] * 1.3 < widths[1] and widths[1] * 1.2 < widths[2],
           "the dialog does not grow with the DPI: %s pixels wide" % widths)


# A screen that holds the dialog at 192 DPI (about 1030 x 350 with its frame) wherever Wine places
# it, as centred on the desktop.
case_three_dpis.harness_options = {"screen": "2560x1600x24"}


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
