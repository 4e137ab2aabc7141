#!/usr/bin/env python3
"""The Windows installer under Wine, in a fresh prefix of its own: installed silently (/S) for
the user without administrator rights, the program started from where its Start-menu shortcut
points and in the shortcut's working folder (the Music folder), the counter recorded and written
out exactly, with a mark made by the mark's own shortcut (there are shortcuts for New, keeping the
last minute and a mark, each the program with its command); uninstalled silently by the command Apps & features runs, after which nothing of the
program is left (files, shortcut, uninstall key) while the recording in the Music folder is.
   installer.py --exe build-windows/Corvantis-<version>-setup.exe
"""

import hashlib
import os
import re
import struct
import subprocess
import sys

from corv_e2e import FRAME_BYTES, RATE, Wave, cases_in, check_consecutive, expect, run_cases, without_silence
from corv_e2e.errors import HarnessError
from corv_e2e.wine import _WINE_ENV

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvantis"
PREFIX_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-prefix")
START_MENU = r"C:\users\%s\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Corvantis.lnk"
# The shortcuts of the commands to the running copy, beside it: name and arguments.
COMMAND_SHORTCUTS = (("Corvantis 新規.lnk", "--new"), ("Corvantis 直前の 1 分を書き出す.lnk", "--keep 60"),
                     ("Corvantis マークを付ける.lnk", "--mark"))


def read_shortcut(data):
    """The target, working folder and arguments of a shell link (.lnk) file."""
    if data[:4] != b"\x4c\0\0\0":
        raise HarnessError("the shortcut is not a shell link")
    flags, = struct.unpack_from("<I", data, 0x14)
    pos, found = 0x4C, {}
    if flags & 0x1:  # an item id list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # link info, with the local path
        size, head, info_flags, _, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 1:
            if head >= 0x24:
                at = pos + struct.unpack_from("<I", data, pos + 28)[0]
                end = at
                while data[end:end + 2] != b"\0\0":
                    end += 2
                found["target"] = data[at:end].decode("utf-16-le")
            else:
                found["target"] = data[pos + base:data.index(b"\0", pos + base)].decode("latin-1")
        pos += size
    wide = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            n = struct.unpack_from("<H", data, pos)[0] * (2 if wide else 1)
            found[name] = data[pos + 2:pos + 2 + n].decode("utf-16-le" if wide else "latin-1").rstrip("\0")
            pos += 2 + n
    return found


class Prefix:
    """Commands in the story's own Wine prefix."""

    def __init__(self, h, path):
        self.h = h
        self.path = path
        self.env = dict(h.env, WINEPREFIX=path, **_WINE_ENV)
        self.env.pop("LD_PRELOAD", None)

    def run(self, *args, check=True):
        out = subprocess.run(["wine", *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
        if check and out.returncode != 0:
            raise HarnessError("wine %s ended with %d: %s" % (" ".join(args), out.returncode, out.stderr[-1000:]))
        return out

    def settle(self):
        """Until every program of the prefix has ended (the uninstaller runs on from a copy)."""
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=120)

    def unix(self, windows_path):
        out = subprocess.run(["winepath", "-u", windows_path], env=self.env, capture_output=True, text=True, timeout=60)
        return out.stdout.strip()

    def key(self, name):
        """The values of a registry key as `reg query` prints them, or None without the key."""
        out = self.run("reg", "query", name, check=False)
        return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None


def case_install_record_uninstall(h):
    setup = h.exe
    prefix = Prefix(h, os.path.join(h.dir, "wine-prefix"))
    # Made with the harness's private home: Wine links the prefix's Music folder to the home
    # folder it is made in. The story's Music folder is a plain folder, as on Windows.
    subprocess.run(["bash", PREFIX_SCRIPT, prefix.path, "--headless"], env=prefix.env, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=300, check=True)
    # The prefix's user folder is named after the Unix user that made it.
    users = [u for u in os.listdir(os.path.join(prefix.path, "drive_c", "users")) if u != "Public"]
    expect(len(users) == 1, "the prefix has the user folders %s" % users)
    user = users[0]
    music_link = os.path.join(prefix.path, "drive_c", "users", user, "Music")
    if os.path.islink(music_link):
        os.unlink(music_link)
    os.makedirs(music_link, exist_ok=True)
    os.environ["CORV_E2E_WINEPREFIX"] = prefix.path  # the harness starts the program there

    prefix.run(setup, "/S")
    prefix.settle()
    key = prefix.key(UNINSTALL_KEY)
    print("Apps & features entry:\n%s" % key)
    expect(key is not None and "DisplayName" in key and "Corvantis" in key, "the installer made no uninstall entry")
    lnk = prefix.unix(START_MENU % user)
    expect(os.path.isfile(lnk), "no Start-menu shortcut at %s" % lnk)
    with open(lnk, "rb") as f:
        shortcut = read_shortcut(f.read())
    print("shortcut: %s" % shortcut)
    installed = prefix.unix(shortcut.get("target", ""))
    music = prefix.unix(shortcut.get("workdir", ""))
    expect(os.path.isfile(installed), "the shortcut points at %r, where no program is" % shortcut.get("target"))
    expect(shortcut["target"].lower().startswith((r"c:\users\%s\appdata\local\programs" % user).lower()),
           "the program went to %s, not into the user's programs folder" % shortcut["target"])
    expect(shortcut.get("workdir", "").lower().endswith(r"\music") and os.path.isdir(music),
           "the shortcut starts the program in %r, not the Music folder" % shortcut.get("workdir"))
    folder = os.path.dirname(installed)
    print("installed: %s" % sorted(os.listdir(folder)))
    commands = {}
    for name, arguments in COMMAND_SHORTCUTS:
        path = os.path.join(os.path.dirname(lnk), name)
        expect(os.path.isfile(path), "no Start-menu shortcut %s" % name)
        with open(path, "rb") as f:
            command = read_shortcut(f.read())
        print("%s: %s" % (name, command))
        expect(command.get("target") == shortcut["target"] and command.get("arguments") == arguments,
               "%s runs %r %r, not the program with %s" % (name, command.get("target"), command.get("arguments"),
                                                          arguments))
        commands[arguments] = (path, command)
    # The notice of the libraries linked into the program, with each one's licence beside it.
    licenses = os.path.join(folder, "licenses")
    with open(os.path.join(licenses, "NOTICE.txt"), encoding="utf-8-sig") as f:
        notice = f.read()
    for name, licence in (("libsndfile", "LGPL"), ("lame", "LGPL"), ("mpg123", "LGPL"), ("flac", "BSD"),
                          ("libogg", "BSD"), ("libvorbis", "BSD"), ("opus", "BSD")):
        expect(re.search(r"^  %s \S+: .*%s" % (name, licence), notice, re.M),
               "NOTICE.txt does not name %s under the %s: %s" % (name, licence, notice))
        expect(os.path.isfile(os.path.join(licenses, name, "copyright")), "no licence installed for %s" % name)
    expect("relink" in notice, "NOTICE.txt does not say how to relink")

    # The program from where the shortcut points, working where the shortcut says.
    h.exe, h.work = installed, music
    app = h.launch(cwd=music)
    app.start_recording("installed.wav")
    h.feed_ring(3 * RATE, speed=1, then_silence=True)
    # The mark's shortcut, run as the Start menu runs it: its target with its arguments.
    _, mark = commands["--mark"]
    marked = prefix.run(mark["target"], *mark["arguments"].split(), check=False)
    expect(marked.returncode == 0, "the mark's shortcut was refused: %r" % marked.stderr[-500:])
    wav = app.stop_recording("installed.wav")
    h.stop_feed()
    values = without_silence(wav.counters())
    expect(values and values[0] == 0 and len(values) * FRAME_BYTES >= 3 * RATE * FRAME_BYTES - 16384,
           "installed.wav holds %d counter frames from %s, not the 3 s fed from 0"
           % (len(values), values[0] if values else None))
    check_consecutive(values, "installed.wav", h.driver_skip)
    with open(h.path("installed.wav"), "rb") as f:
        expect(b"cue " in f.read(), "the mark made by its shortcut is not in installed.wav")
    app.click("exit")
    expect(app.end() == 0, "the installed program did not end well")
    with open(h.path("installed.wav"), "rb") as f:
        recorded = hashlib.sha256(f.read()).hexdigest()

    # Uninstalled silently, as Apps & features does it quietly.
    quiet = [line for line in key.splitlines() if "QuietUninstallString" in line]
    expect(quiet, "the uninstall entry has no quiet uninstall command")
    command = quiet[0].split("REG_SZ", 1)[1].strip()
    uninstaller, _, args = command[1:].partition('" ')
    prefix.run(uninstaller, *args.split())
    prefix.settle()
    left = [p for p in (folder, lnk, *(path for path, _ in commands.values())) if os.path.exists(p)]
    expect(not left, "the uninstaller left %s" % left)
    expect(prefix.key(UNINSTALL_KEY) is None, "the uninstall entry is still there")
    expect(os.listdir(music) == ["installed.wav"], "the Music folder holds %s, not only the recording"
           % os.listdir(music))
    with open(h.path("installed.wav"), "rb") as f:
        expect(hashlib.sha256(f.read()).hexdigest() == recorded, "the uninstaller changed the recording")
    print("uninstalled: nothing of the program left; the Music folder holds %s" % os.listdir(music))


if __name__ == "__main__":
    sys.exit(run_cases(cases_in(globals()), description=__doc__))
