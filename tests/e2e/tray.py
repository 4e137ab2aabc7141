#!/usr/bin/env python3
"""The program's status icon on a real panel nobody here wrote (lxqt-panel's StatusNotifierItem
host), on the harness's private session bus: the item is registered with the panel's watcher, its
tooltip and picture follow the state, and its menu, driven as the host drives it (dbusmenu's
GetLayout, then Event "clicked" on an item), cuts the live input with New and ends it with Stop,
losing no frame; activating the item brings the dialog to the front. Without a host the program
records as before and says nothing; a panel started later still gets the icon. The Windows
program under Wine: its icon in Wine's notification area (without a virtual desktop, the "Wine
System Tray" window), the same menu by a right click and keys, and its balloons, which Wine's
tray draws as a tooltip window of its own and names in its trace. One story per run (--case), or
all.
"""

import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from corv_e2e import cases_in, expect, run_cases
from loss import check_takes, record
from remote import look_elsewhere

ITEM = "org.kde.StatusNotifierItem"


def registered_items(h):
    """The items the panel's watcher holds, as "bus name/path"."""
    return re.findall(r"'([^']+)'", h.watcher_property("RegisteredStatusNotifierItems").split("[", 1)[-1])


def the_item(h):
    """The program's item once the watcher holds exactly one: (bus name, object path)."""
    items = h.wait_for(lambda: registered_items(h), 20, "the panel's watcher holds no status item")
    expect(len(items) == 1, "the watcher holds %s, not the one item of the program" % items)
    name, _, path = items[0].partition("/")
    return name, "/" + (path or "StatusNotifierItem")


def item_property(h, item, name):
    return h.gdbus_call(item[0], item[1], "org.freedesktop.DBus.Properties.Get", ITEM, name)


def tooltip(h, item):
    """The title of the item's ToolTip property (icon name, pixmaps, title, text)."""
    found = re.search(r"\], '([^']*)', '([^']*)'\)", item_property(h, item, "ToolTip"))
    expect(found, "the item has no tooltip: %r" % item_property(h, item, "ToolTip"))
    return found.group(1)


def wait_tooltip(h, item, pattern, timeout=10):
    return h.wait_for(lambda: re.search(pattern, tooltip(h, item)) and tooltip(h, item), timeout,
                      "the tooltip %r did not come to match %r" % (tooltip(h, item), pattern))


def menu_items(h, item):
    """The item's menu as its host reads it: {label without its key mark: (id, enabled)}."""
    menu = re.search(r"objectpath '([^']+)'", item_property(h, item, "Menu"))
    expect(menu, "the item names no menu")
    layout = h.gdbus_call(item[0], menu.group(1), "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []")
    found = {}
    for ident, props in re.findall(r"<\((\d+), \{([^}]*)\}", layout):
        label = re.search(r"'label': <'([^']*)'>", props)
        if label:
            found[re.sub(r"\(_.\)$", "", label.group(1))] = (int(ident), "'enabled': <false>" not in props)
    return menu.group(1), found


def choose(h, item, label):
    """Chooses the menu item as a host does when it is clicked: Event(id, "clicked", 0, time)."""
    path, items = menu_items(h, item)
    expect(label in items, "the menu holds no %r: %s" % (label, sorted(items)))
    ident, enabled = items[label]
    expect(enabled, "%r is disabled in the menu" % label)
    chosen = time.monotonic()
    reply = h.gdbus_call(item[0], path, "com.canonical.dbusmenu.Event", str(ident), "clicked", "<int32 0>", "0")
    expect(reply.strip() == "()", "the menu did not take the event: %r" % reply)
    return chosen


def icon_colours(h, item, text=None):
    """What the item's IconPixmap (or the pixmaps in `text`, a reply that holds it) shows, over
    all its sizes: "grey" when every pixel that shows is grey, else "red" or "amber" for the
    colour of its coloured pixels (ARGB, network order)."""
    text = text or item_property(h, item, "IconPixmap")
    images = re.findall(r"\(\d+, \d+, (?:\[|@ay \[)([^\]]*)\]", text)
    expect(images, "the item has no IconPixmap: %r" % text[:200])
    kinds = set()
    for image in images:
        data = [int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", image)]
        for a, r, g, b in zip(data[0::4], data[1::4], data[2::4], data[3::4]):
            if a < 128 or abs(r - g) < 8 and abs(g - b) < 8:
                continue
            kinds.add("red" if r > 2 * g and r > 2 * b else "amber" if r > g > 2 * b else "other")
    return "grey" if not kinds else "+".join(sorted(kinds))


def case_panel_menu_new_stop(h):
    """With lxqt-panel running: the item is registered; idle, its tooltip says 待機中 and its menu
    holds 録音, 新規, the keeps, the mark, the view and 終了, and its picture is grey. Recording (a 1-minute
    ring) turns the tooltip to 録音中 1分 with the ring's fill and the picture to its red dot. New chosen from the icon's menu while
    the user works elsewhere writes the file and the next one begins with the frame after its
    last; Stop from the menu ends it. Activating the item brings the minimised dialog back to
    the front. Under a window manager (openbox), as on a desktop with a panel."""
    h.start_status_host()
    h.live_input()
    app = h.launch()
    item = the_item(h)
    print("status item %s%s" % item, flush=True)
    expect(tooltip(h, item) == "Corvantis: 待機中", "idle, the tooltip says %r" % tooltip(h, item))
    _, items = menu_items(h, item)
    print("menu: %s" % sorted(items), flush=True)
    for label in ("録音", "新規", "直前の 30 秒を書き出す", "直前の 1 分を書き出す", "直前の 5 分を書き出す",
                  "録音中の音をすべて書き出す", "マークを付ける", "録音中の音を見る・聴く", "終了"):
        expect(label in items, "the menu holds no %r: %s" % (label, sorted(items)))
    expect(icon_colours(h, item) == "grey", "idle, the icon shows %s, not grey" % icon_colours(h, item))

    names = ["tray.wav", "tray001.wav"]
    recorded = record(h, app, names[0], slider=1)
    said = wait_tooltip(h, item, r"^Corvantis: 録音中 1分 \(\d+%\)$")
    print("recording, the tooltip says %r and the icon shows %s" % (said, icon_colours(h, item)), flush=True)
    expect("red" in icon_colours(h, item), "recording, the icon shows %s, not its red dot" % icon_colours(h, item))
    expect("停止" in menu_items(h, item)[1], "recording, the menu does not offer 停止")
    time.sleep(max(0.0, recorded + 6 - time.monotonic()))
    filled = int(re.search(r"\((\d+)%\)", tooltip(h, item)).group(1))
    expect(8 <= filled <= 12, "after 6 s of a 60 s ring the tooltip says %d%%" % filled)

    look_elsewhere(h)
    watcher = h.watch_windows()
    chosen = choose(h, item, "新規")
    _, hidden = watcher.wait_shown("Wait Status", chosen, unnamed=True)
    expect(h.files() == sorted([names[0], "Corvantis-2.tmp"]), "after New the folder holds %s" % h.files())
    print("New from the icon's menu wrote %s in %.3f s" % (names[0], hidden - chosen), flush=True)
    wait_tooltip(h, item, r"^Corvantis: 録音中 1分 \(\d+%\)$")
    time.sleep(4)
    choose(h, item, "停止")
    app.wait_written(names[1])
    wait_tooltip(h, item, r"^Corvantis: 待機中$")
    expect(icon_colours(h, item) == "grey", "idle again, the icon shows %s, not grey" % icon_colours(h, item))
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    check_takes(h, names, [(chosen, hidden)])

    # The view, chosen from the menu, opens as the system menu's item opens it.
    choose(h, item, "録音中の音を見る・聴く")
    h.wait_window("直前の音 - Corvantis", timeout=20)

    # Minimised under the window manager, then the icon activated as a host does on a click.
    h.xdo("windowminimize", str(app.wid))
    h.wait_for(lambda: app.wid not in h.windows("Corvantis"), 10, "the dialog was not minimised")
    h.gdbus_call(item[0], item[1], ITEM + ".Activate", "0", "0")
    h.wait_for(lambda: app.wid in h.windows("Corvantis") and
               h.xdo("getactivewindow", check=False).strip() == str(app.wid), 10,
               "activating the icon did not bring the dialog back to the front")
    expect(app.proc.poll() is None, "the program ended")


case_panel_menu_new_stop.harness_options = {"wm": True}


def case_writing_out_on_a_slow_disk(h):
    """On a slow disk New's write-out takes seconds: meanwhile the tooltip says 書き出し中, the
    dot is amber, and every item of the menu but 終了 is disabled; a click the host sends anyway
    on 停止 reaches nothing. Afterwards the recording goes on in the next file, which Stop from
    the menu ends: the two files hold every frame once."""
    h.slow_work(rate=500_000, fsync_delay_ms=500)
    h.start_status_host()
    h.live_input()
    app = h.launch()
    item = the_item(h)
    names = ["slow.wav", "slow001.wav"]
    recorded = record(h, app, names[0], slider=1)
    time.sleep(max(0.0, recorded + 15 - time.monotonic()))
    watcher = h.watch_windows()
    chosen = choose(h, item, "新規")
    # The program answers the bus between the write-out's blocks, which on this disk take long:
    # the item's properties, its menu and a click on 停止 are asked at once, so that they are
    # answered together, while the write-out runs.
    h.wait_for(lambda: h.windows("Wait Status"), 30, "New showed no Wait Status")
    path, ids = menu_items(h, item)
    asked = {
        "item": lambda: h.gdbus_call(item[0], item[1], "org.freedesktop.DBus.Properties.GetAll", ITEM),
        "menu": lambda: menu_items(h, item)[1],
        "click": lambda: h.gdbus_call(item[0], path, "com.canonical.dbusmenu.Event", str(ids["停止"][0]), "clicked",
                                      "<int32 0>", "0"),
    }
    with ThreadPoolExecutor(len(asked)) as pool:
        answers = {key: pool.submit(ask) for key, ask in asked.items()}
        answers = {key: answer.result() for key, answer in answers.items()}
    read = time.monotonic()
    said = re.search(r"'ToolTip': <\('[^']*', @a\(iiay\) \[\], '([^']*)'", answers["item"])
    said = said.group(1) if said else answers["item"][:300]
    colours = icon_colours(h, item, answers["item"].split("'IconPixmap'", 1)[-1].split("'OverlayIcon", 1)[0])
    items = answers["menu"]
    shown, hidden = watcher.wait_shown("Wait Status", chosen, timeout=60, unnamed=True)
    print("New's write-out: Wait Status for %.2f s; read %.2f s before its end: tooltip %r, icon %s, menu %s"
          % (hidden - shown, hidden - read, said, colours, items), flush=True)
    expect(read < hidden, "the write-out ended before the icon was read: the disk is not slow enough")
    expect(said == "Corvantis: 書き出し中", "writing out, the tooltip says %r" % said)
    expect("amber" in colours and "red" not in colours, "writing out, the icon shows %s, not an amber dot" % colours)
    enabled = sorted(label for label, (_, on) in items.items() if on)
    expect(enabled == ["終了"], "writing out, the menu offers %s, not only 終了" % enabled)
    wait_tooltip(h, item, r"^Corvantis: 録音中 1分 \(\d+%\)$")
    time.sleep(3)
    expect("停止" in menu_items(h, item)[1], "after the write-out the menu does not offer 停止: the click reached the "
                                         "recorder")
    choose(h, item, "停止")
    app.wait_written(names[1], timeout=60)
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    check_takes(h, names, [(chosen, hidden)])


case_writing_out_on_a_slow_disk.harness_options = {"deadline": 240}


def case_no_host_then_panel(h):
    """With no watcher on the bus the program starts, records and stops as before, and its log
    and its message boxes say nothing; a panel started afterwards gets the icon."""
    h.live_input()
    app = h.launch()
    record(h, app, "alone.wav", slider=1)
    time.sleep(3)
    app.click("record")
    app.wait_written("alone.wav")
    expect(h.files() == ["alone.wav"], "the working folder holds %s" % h.files())
    said = open(h.log_path("program.log"), errors="replace").read().strip()
    expect(not said, "without a host the program said: %r" % said)
    if h.box_log_lib:
        expect(not h.box_said(), "without a host the program showed %s" % h.box_said())
    h.start_status_host()
    item = the_item(h)
    expect(tooltip(h, item) == "Corvantis: 待機中", "the late icon's tooltip says %r" % tooltip(h, item))
    expect(app.proc.poll() is None, "the program ended")


# -- Windows, under Wine ---------------------------------------------------------------------

# The icon's place in Wine's tray window: the first icon, a square of the small icon and a
# border of 2 px each side, below the caption Wine draws itself.
TRAY_TITLE = "Wine System Tray"
ICON_BOX = 20


def tray_icon_colours(h, tray):
    """What the first icon of Wine's tray shows: "grey", "red", "amber" as icon_colours(), from its
    bright pixels: Wine blends the edges of a new picture over the old one, which leaves a dark
    fringe of the dot's former colour."""
    left, top = h.window_frame()[:2]
    shot = h.screenshot("tray", tray)
    kinds = set()
    for y in range(top, top + ICON_BOX):
        for x in range(left, left + ICON_BOX):
            r, g, b = shot.pixel(x, y)
            if max(r, g, b) - min(r, g, b) < 40 or r < 0xB0:
                continue
            kinds.add("red" if r > 2 * g and r > 2 * b else "amber" if r > g > 2 * b else "other")
    return "grey" if not kinds else "+".join(sorted(kinds))


def click_tray_icon(h, tray, button):
    left, top = h.window_frame()[:2]
    h.xdo("mousemove", "--window", str(tray), str(left + ICON_BOX // 2), str(top + ICON_BOX // 2))
    h.xdo("click", str(button))


def other_program(h, app):
    """Notepad of the same Wine prefix in front, clicked into, as a user at work elsewhere: the
    program's windows are then not the active ones, as Windows sees it. Its X window."""
    _, env = h.wine_launch(h.env)
    proc = subprocess.Popen(["wine", "notepad.exe"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    h._track("notepad", proc)
    wid = h.wait_window("Untitled - Notepad", timeout=60)
    # Below the tray at the screen's top left corner and the dialog, which no window manager
    # keeps on top of it.
    h.xdo("windowmove", str(wid), "0", "680")
    time.sleep(0.5)
    work_in(h, wid, app)
    return wid


def work_in(h, wid, app):
    """A click on the other program's caption: the dialog is no longer the active window."""
    h.xdo("mousemove", "--window", str(wid), "200", str(h.window_frame()[1] // 2 + 1))
    h.xdo("click", "1")
    h.wait_for(lambda: not caption_active(h, app.wid), 10, "after a click into notepad the dialog is still active")


def caption_active(h, wid):
    """Whether Wine draws the window's caption as the active window's (blue, not grey). Without a
    window manager the keyboard follows the pointer, so X's focus tells nothing."""
    shot = h.screenshot("caption", wid)
    r, g, b = shot.pixel(shot.width // 2, h.window_frame()[1] // 2 + 1)
    return b > r + 40


def x_windows(h):
    """The top-level X windows now: {id: (class, width)}."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=h.env, capture_output=True, text=True, timeout=20).stdout
    found = {}
    for wid, cls, width in re.findall(r'^\s+(0x[0-9a-f]+) .*?\("([^"]*)" "[^"]*"\)\s+(\d+)x\d+', out, re.M):
        found[int(wid, 16)] = (cls, int(width))
    return found


def windows_only(case):
    """Marks a story of the Windows program: it needs Wine's tray."""
    def run(h):
        expect(h.windows_exe, "this story is the Windows program's (--exe ...Corvantis.exe)")
        case(h)
    run.__doc__ = case.__doc__
    return run


@windows_only
def case_windows_menu_new_stop(h):
    """The icon in Wine's notification area: grey while idle, its red dot while recording. With
    the user at work in another program, a right click opens the icon's menu and its key N makes
    a New that writes the file while the next begins with the frame after its last; then S in
    the menu stops. A left click brings the dialog to the front."""
    h.live_input()
    app = h.launch()
    tray = h.wait_window(TRAY_TITLE, timeout=30)
    expect(tray_icon_colours(h, tray) == "grey", "idle, the icon shows %s" % tray_icon_colours(h, tray))
    names = ["tray.wav", "tray001.wav"]
    record(h, app, names[0], slider=1)
    h.wait_for(lambda: "red" in tray_icon_colours(h, tray), 10, "recording, the icon shows no red dot")
    notepad = other_program(h, app)
    time.sleep(4)
    watcher = h.watch_windows()
    chosen = time.monotonic()
    click_tray_icon(h, tray, 3)
    h.wait_for(lambda: any(c == "corvantis.exe" and w not in (app.wid,) and w != tray
                           for w, (c, _) in x_windows(h).items()), 10, "the right click opened no menu")
    time.sleep(0.3)
    h.xdo("key", "n")
    _, hidden = watcher.wait_shown("Wait Status", chosen, unnamed=True)
    h.wait_for(lambda: os.path.exists(h.path(names[0])), 30, "New from the menu wrote no %s" % names[0])
    time.sleep(3)
    work_in(h, notepad, app)
    click_tray_icon(h, tray, 3)
    time.sleep(0.8)
    h.xdo("key", "s")
    app.wait_written(names[1])
    h.wait_for(lambda: tray_icon_colours(h, tray) == "grey", 10, "idle again, the icon is not grey")
    expect(h.files() == names, "the working folder holds %s, not %s" % (h.files(), names))
    check_takes(h, names, [(chosen, hidden)], skip=h.driver_skip)

    work_in(h, notepad, app)
    click_tray_icon(h, tray, 1)
    h.wait_for(lambda: caption_active(h, app.wid), 10,
               "a click on the icon did not bring the dialog to the front")
    expect(app.proc.poll() is None, "the program ended")


def balloon_texts(h):
    """The texts of the balloons Wine's tray made, from its trace of the tooltip controls: each
    balloon is a tool added with its text (the icon's own tooltip is the first tool)."""
    with open(h.log_path("program.log"), errors="replace") as f:
        log = f.read()
    texts = []
    for raw in re.findall(r'TOOLTIPS_AddToolT add text L"((?:[^"\\]|\\.)*)"', log):
        texts.append(re.sub(r"\\([0-9a-f]{4}|.)", lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4
                            else m.group(1), raw))
    return texts[1:]


@windows_only
def case_windows_balloon(h):
    """A write-out while the user works in another program is told in a balloon of the icon:
    Wine's tray shows a window for it, with the file's name and length, and the keyboard stays in
    the other program. With the dialog active, a write-out shows none."""
    h.live_input()
    app = h.launch(env={"WINEDEBUG": "+tooltips"})
    h.wait_window(TRAY_TITLE, timeout=30)
    record(h, app, "told.wav", slider=1)
    notepad = other_program(h, app)
    time.sleep(3)
    before = x_windows(h)
    accepted = h.command("--new")
    expect(accepted.returncode == 0, "%r was not accepted" % accepted)
    texts = h.wait_for(lambda: balloon_texts(h), 15, "no balloon was made for the write-out")
    print("balloons: %s" % texts, flush=True)
    expect(len(texts) == 1 and "told.wav" in texts[0] and "書き出しました" in texts[0],
           "the balloon says %s, not that told.wav was written" % texts)
    shown = h.wait_for(lambda: [w for w, (c, width) in x_windows(h).items()
                                if w not in before and c == "explorer.exe" and width > 150], 10,
                       "Wine's tray showed no balloon window")
    print("balloon window: %s" % shown, flush=True)
    expect(not caption_active(h, app.wid), "the write-out made the dialog the active window")

    h.xdo("mousemove", "--window", str(app.wid), "200", str(h.window_frame()[1] // 2 + 1))
    h.xdo("click", "1")
    h.wait_for(lambda: caption_active(h, app.wid), 10, "a click on its caption did not make the dialog active")
    app.click("new")
    h.wait_for(lambda: os.path.exists(h.path("told001.wav")), 30, "New wrote no told001.wav")
    time.sleep(4)
    expect(len(balloon_texts(h)) == 1, "with the dialog active a balloon still came: %s" % balloon_texts(h))


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
