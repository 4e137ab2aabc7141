#!/usr/bin/env python3
"""Checks what the end-to-end harness knows of the program (corv_e2e.layout) against the
program's own sources: the main dialog's size and its controls' ids and rectangles in
res/Resources.cpp and res/resource.h, the capture buffers in recorder/WaveRecorder.h, the ring
file's name and the meter's colours in app/RecorderDlg.cpp. A control moved in the template
without the harness knowing would send every story's clicks to the wrong place. And the
characters that scripts/wine-prefix asks of the Windows dialogs' font against the texts of the
dialog templates and the main dialog's buttons: a font chosen for fewer would draw boxes.

usage: layout_check.py SOURCE_DIR"""

import os
import re
import sys

from corv_e2e import layout


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def constant(text, name, where):
    m = re.search(r"\b%s\s*=\s*(0x[0-9A-Fa-f]+|\d+)\s*;" % re.escape(name), text)
    if not m:
        raise LookupError("%s: no constant %s" % (where, name))
    return int(m.group(1), 0)


def check(root):
    """The differences found, as lines; empty when the harness agrees with the sources."""
    problems = []
    resources = read(root, "res/Resources.cpp")
    ids = {name: constant(read(root, "res/resource.h"), name, "res/resource.h")
           for name in re.findall(r"\b(IDC_\w+)\b", resources)}
    ids["IDOK"] = constant(read(root, "platform/ui/WinUser.h"), "IDOK", "platform/ui/WinUser.h")
    ids["IDCANCEL"] = constant(read(root, "platform/ui/WinUser.h"), "IDCANCEL", "platform/ui/WinUser.h")

    dialog = re.search(r"\{IDD_RECORDER_DIALOG,\s*\"[^\"]*\",\s*0,\s*0,\s*(\d+),\s*(\d+),", resources)
    if not dialog:
        problems.append("res/Resources.cpp: no template IDD_RECORDER_DIALOG")
    elif tuple(map(int, dialog.groups())) != layout.DIALOG_UNITS:
        problems.append("the main dialog is %s dialog units, the harness says %s"
                        % (tuple(map(int, dialog.groups())), layout.DIALOG_UNITS))

    items = re.search(r"kMainItems\[\]\s*=\s*\{(.*?)\n\};", resources, re.S)
    rects = {}
    for m in re.finditer(r"\{\w+,\s*(\w+),\s*\"[^\"]*\",\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),",
                         items.group(1) if items else ""):
        if m.group(1) in ids:
            rects[ids[m.group(1)]] = tuple(int(v) for v in m.groups()[1:])
    for name, control in layout.CONTROLS.items():
        got = rects.get(control.id)
        if got is None:
            problems.append("%s: the main dialog has no control with id %d" % (name, control.id))
        elif got != (control.x, control.y, control.cx, control.cy):
            problems.append("%s (id %d): the template says %s, the harness %s"
                            % (name, control.id, got, (control.x, control.y, control.cx, control.cy)))

    # The buffer's size is the ring's; the recorder names it after it.
    for name, value, where in (("kBufferSize", layout.BUFFER_BYTES, "recorder/RingFile.h"),
                               ("kBufferCount", layout.CAPTURE_BUFFERS, "recorder/WaveRecorder.h")):
        actual = constant(read(root, where), name, where)
        if actual != value:
            problems.append("%s: %s is %d, the harness says %d" % (where, name, actual, value))

    dlg = read(root, "app/RecorderDlg.cpp")
    rings = re.search(r"kRingFileNames\[2\]\s*=\s*\{\s*\"([^\"]+)\",\s*\"([^\"]+)\"\s*\}", dlg)
    if not rings or rings.groups() != layout.RING_FILES:
        problems.append("app/RecorderDlg.cpp: the ring files are %s, the harness says %r"
                        % (rings and repr(rings.groups()), layout.RING_FILES))
    colours = [tuple(int(v) for v in m) for m in re.findall(r"RGB\((\d+),\s*(\d+),\s*(\d+)\)", dlg)]
    for lit, unlit in layout.METER_ZONES:
        # The program lists each zone's unlit colour, then its lit one.
        if not any(colours[i:i + 2] == [unlit, lit] for i in range(len(colours) - 1)):
            problems.append("app/RecorderDlg.cpp: no meter zone %s unlit, %s lit" % (unlit, lit))
    problems += check_dialog_charset(root, resources, dlg)
    return problems


def check_dialog_charset(root, resources, dlg):
    """Every character of the dialog templates' texts and of the record button's two captions is
    in the charset that scripts/wine-prefix requires of the font it maps the dialogs to."""
    charset = re.search(r'^DIALOG_CHARSET="([^"]*)"', read(root, "scripts/wine-prefix"), re.M)
    if not charset:
        return ["scripts/wine-prefix: no DIALOG_CHARSET"]
    ranges = [tuple(int(v, 16) for v in (r.split("-") * 2)[:2]) for r in charset.group(1).split()]
    templates = re.search(r"constexpr DlgItemTemplate kAboutItems\[\].*?constexpr StringResource", resources, re.S)
    texts = re.findall(r'"([^"]*)"', templates.group(0) if templates else "")
    texts += [m for m in re.findall(r'kCaption\w+\s*=\s*"([^"]*)"', dlg)]
    missing = sorted({c for text in texts for c in text if not any(a <= ord(c) <= b for a, b in ranges)})
    return ["scripts/wine-prefix: DIALOG_CHARSET lacks %r (U+%04X), which the dialogs show" % (c, ord(c))
            for c in missing]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for line in problems:
        print(line, file=sys.stderr)
    print("%d differences" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
