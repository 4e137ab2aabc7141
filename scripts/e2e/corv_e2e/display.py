"""The virtual X display: Xvfb on a display number of its own, real input through xdotool,
shown windows found by title, and pictures of windows through ImageMagick's import."""

import os
import select
import struct
import subprocess
import time
import zlib

from .errors import HarnessError


class Image:
    """An RGB picture as import writes it in PPM form; saved as PNG for people."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def read_ppm(cls, path):
        with open(path, "rb") as f:
            data = f.read()
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("%s is not an 8-bit PPM picture" % path)
        w, h = int(fields[1]), int(fields[2])
        return cls(w, h, data[pos + 1:pos + 1 + 3 * w * h])

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[3 * self.width * y:3 * self.width * (y + 1)] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


class Display:
    """The harness's display (a part of Harness): started by start(), stopped with the rest."""

    def _start_xvfb(self):
        r, w = os.pipe()
        log = open(self.log_path("xvfb.log"), "wb")
        # -noreset: when the last client goes (a program killed), the server does not start
        # over, which refuses the next program's connection while it does.
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
                                 "-noreset"],
                                pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
        log.close()
        os.close(w)
        self._track("xvfb", proc)
        number = b""
        end = time.monotonic() + 15
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            ready, _, _ = select.select([r], [], [], max(0, left))
            if not ready:
                break
            chunk = os.read(r, 64)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip().isdigit():
            raise HarnessError("Xvfb gave no display number")
        self.display = ":" + number.strip().decode()

    def _start_wm(self):
        """A window manager on the display (openbox, with its defaults), for the stories that
        must hold with one as well as without: it frames, places and focuses the windows."""
        log = open(self.log_path("wm.log"), "wb")
        env = dict(os.environ, DISPLAY=self.display, HOME=os.path.join(self.dir, "home"))
        proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True)
        log.close()
        self._track("wm", proc)

        def managing():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                                 text=True, timeout=20).stdout
            return "window id" in out
        self.wait_for(managing, 15, "the window manager did not start")

    def frame(self, wid):
        """A top-level window's rectangle on the screen with the frame a window manager gave it:
        left, top, right, bottom. Its place comes from xwininfo: xdotool's counts the frame's
        offset twice for a window inside a window manager's frame."""
        out = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env, capture_output=True, text=True,
                             timeout=20).stdout
        info = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        w, h = int(info["Width"]), int(info["Height"])
        out = subprocess.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], env=self.env, capture_output=True,
                             text=True, timeout=20).stdout
        left = right = top = bottom = 0
        if "=" in out:
            left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
        return x - left, y - top, x + w + right, y + h + bottom

    def xdo(self, *args, check=True, timeout=20):
        out = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and out.returncode != 0:
            raise HarnessError("xdotool %s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def windows(self, title):
        """The shown windows with exactly this title."""
        out = self.xdo("search", "--onlyvisible", "--name", "^%s$" % title, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=30, exclude=()):
        found = self.wait_for(lambda: [w for w in self.windows(title) if w not in exclude], timeout,
                              "no window titled %r within %s s" % (title, timeout))
        return found[0]

    def wait_no_window(self, title, timeout=30, only=None):
        self.wait_for(lambda: not [w for w in self.windows(title) if only is None or w in only], timeout,
                      "a window titled %r still shows after %s s" % (title, timeout))

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", str(wid))
        fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def screenshot(self, name, wid=None):
        """A picture of one window (or the screen); kept as PNG, returned as an Image."""
        self._shots += 1
        base = os.path.join(self.dir, "shots", "%02d-%s" % (self._shots, name))
        target = str(wid) if wid is not None else "root"
        out = subprocess.run(["import", "-window", target, "-depth", "8", "ppm:" + base + ".ppm"], env=self.env,
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise HarnessError("import could not photograph %s: %s" % (target, out.stderr.strip()))
        image = Image.read_ppm(base + ".ppm")
        image.save_png(base + ".png")
        os.unlink(base + ".ppm")
        self.last_screenshot = base + ".png"
        return image
