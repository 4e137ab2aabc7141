"""Window watching: when top-level windows were mapped and unmapped, from the X server's own
notifications, for windows that show too briefly to be found by searching."""

import socket
import struct
import threading
import time

from .errors import HarnessError


class WindowWatcher:
    """Times top-level windows being mapped and unmapped, from the X server's own notifications
    on the root window, read over a connection of its own: a window shown for a few milliseconds
    is still seen, and its title is read while it exists. Speaks the few X requests it needs
    itself, since a look-up through another program takes longer than such a window lives."""

    _MAP_NOTIFY, _UNMAP_NOTIFY = 19, 18
    _WM_NAME = 39  # a predefined atom

    def __init__(self, harness):
        self.h = harness
        self.on_map = None  # called with the window id as soon as a window is mapped
        self.events = []  # (monotonic time, "map" or "unmap", window id, title or None)
        self._names = {}
        self._seq = 0
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.connect("/tmp/.X11-unix/X%s" % harness.display.lstrip(":").split(".")[0])
        root = self._setup()
        # ChangeWindowAttributes(root, event-mask = SubstructureNotify)
        self._request(struct.pack("<BxHIII", 2, 4, root, 0x800, 1 << 19))
        self._net_wm_name = self._intern(b"_NET_WM_NAME")
        self._closed = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self._sock.recv(n - len(data))
            if not chunk:
                raise EOFError("the display closed the connection")
            data += chunk
        return data

    def _setup(self):
        self._sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._recv(8)
        extra = self._recv(struct.unpack_from("<H", head, 6)[0] * 4)
        if head[0] != 1:
            raise HarnessError("the display refused a connection: %r" % extra[:head[1]])
        vendor_len, = struct.unpack_from("<H", extra, 16)
        formats = extra[21]
        screen = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        return struct.unpack_from("<I", extra, screen)[0]

    def _request(self, data):
        self._sock.sendall(data)
        self._seq = (self._seq + 1) & 0xFFFF
        return self._seq

    def _packet(self):
        """One reply, error or event: (first byte, sequence, the 32 bytes and any extra)."""
        head = self._recv(32)
        extra = self._recv(struct.unpack_from("<I", head, 4)[0] * 4) if head[0] == 1 else b""
        return head[0] & 0x7F, struct.unpack_from("<H", head, 2)[0], head + extra

    def _reply(self, seq, at_events):
        """Waits for the reply to one request; events on the way are handled as they come."""
        while True:
            kind, got, data = self._packet()
            if kind in (0, 1) and got == seq:
                return data if kind == 1 else None
            if kind > 1:
                at_events(data)

    def _intern(self, name):
        seq = self._request(struct.pack("<BBHH2x", 16, 0, 2 + (len(name) + 3) // 4, len(name)) +
                            name + b"\0" * (-len(name) % 4))
        reply = self._reply(seq, lambda data: None)
        return struct.unpack_from("<I", reply, 8)[0] if reply else 0

    def _title(self, wid, at_events):
        for atom in (self._net_wm_name, self._WM_NAME):
            if not atom:
                continue
            seq = self._request(struct.pack("<BBHIIIII", 20, 0, 6, wid, atom, 0, 0, 256))
            reply = self._reply(seq, at_events)
            if reply is None:
                return None  # the window is gone
            length, = struct.unpack_from("<I", reply, 16)
            if length:
                return reply[32:32 + length].decode("utf-8", "replace")
        return None

    def _read(self):
        backlog = []

        def handle(data):
            at = time.monotonic()
            kind = data[0]  # with the top bit clear: from the server, not sent by a client
            if kind not in (self._MAP_NOTIFY, self._UNMAP_NOTIFY):
                return
            wid, = struct.unpack_from("<I", data, 8)
            if kind == self._MAP_NOTIFY:
                if self.on_map is not None:
                    self.on_map(wid)
                backlog.append((at, "map", wid))
            else:
                backlog.append((at, "unmap", wid))

        try:
            while not self._closed:
                kind, _, data = self._packet()
                if kind > 1:
                    handle(data)
                while backlog:
                    at, what, wid = backlog.pop(0)
                    if what == "map":
                        # Window ids are reused: read the title at every showing.
                        self._names[wid] = self._title(wid, handle)
                    self.events.append((at, what, wid, self._names.get(wid)))
        except (OSError, EOFError):
            pass

    def close(self):
        self._closed = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()

    def describe(self, since=0.0):
        return ", ".join("%+.3f s %s %#x %r" % (at - since, kind, wid, name)
                         for at, kind, wid, name in list(self.events) if at >= since) or "no windows shown"

    def shown(self, title, since=0.0, unnamed=False):
        """(mapped, unmapped or None) times of each showing after `since` of a window with this
        title, as read when it was mapped or unmapped. With unnamed, a window that came and went
        before its title could be read counts too: on a loaded machine a write-out's Wait Status
        can be gone within tens of milliseconds, before the title's reply."""
        accept = (title, None) if unnamed else (title,)
        spans, open_ = [], {}
        for at, kind, wid, name in list(self.events):
            if at < since:
                continue
            if kind == "map":
                open_[wid] = (at, name)
            elif wid in open_:
                mapped, first_name = open_.pop(wid)
                if first_name in accept and name in accept and (title in (first_name, name) or unnamed):
                    spans.append((mapped, at))
        spans.extend((at, None) for at, name in open_.values() if name == title)
        return sorted(spans)

    def wait_shown(self, title, since, timeout=30, unnamed=False):
        """Until a window with this title has been shown and hidden again after `since`."""
        done = lambda: [s for s in self.shown(title, since, unnamed) if s[1] is not None]  # noqa: E731
        return self.h.wait_for(done, timeout, "no window titled %r was shown and hidden within %s s (%s)"
                               % (title, timeout, self.describe(since)))[-1]
