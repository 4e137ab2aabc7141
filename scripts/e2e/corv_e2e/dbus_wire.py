"""A D-Bus method call made on the wire, for messages that no command-line client can send: a
command line cannot carry an argument of a megabyte (Linux takes 128 KiB at most), and gdbus and
dbus-send take their arguments from it. Marshals the few types the stories send (s, i, av of s
and i, an empty a{sv}), little-endian, and reads back the reply's kind and error name."""

import os
import socket
import struct

_METHOD_CALL, _METHOD_RETURN, _ERROR = 1, 2, 3


class _Writer:
    def __init__(self):
        self.data = bytearray()

    def align(self, n):
        self.data += b"\0" * (-len(self.data) % n)

    def byte(self, v):
        self.data += bytes([v])

    def uint32(self, v):
        self.align(4)
        self.data += struct.pack("<I", v)

    def string(self, s):
        b = s.encode("utf-8")
        self.uint32(len(b))
        self.data += b + b"\0"

    def signature(self, s):
        b = s.encode("ascii")
        self.byte(len(b))
        self.data += b + b"\0"

    def variant(self, value):
        if isinstance(value, int):
            self.signature("i")
            self.align(4)
            self.data += struct.pack("<i", value)
        else:
            self.signature("s")
            self.string(value)

    def array(self, items, element_align, put):
        self.uint32(0)
        at = len(self.data)
        self.align(element_align)
        start = len(self.data)
        for item in items:
            put(item)
        self.data[at - 4:at] = struct.pack("<I", len(self.data) - start)


def _message(serial, destination, path, interface, member, signature, body):
    head = _Writer()
    head.data += b"l" + bytes([_METHOD_CALL, 0, 1]) + struct.pack("<II", len(body), serial)
    fields = [(1, "o", path), (3, "s", member), (6, "s", destination)]
    if interface:
        fields.append((2, "s", interface))
    if signature:
        fields.append((8, "g", signature))

    def field(f):
        code, sig, value = f
        head.align(8)
        head.byte(code)
        head.signature(sig)
        head.signature(value) if sig == "g" else head.string(value)

    head.array(fields, 8, field)
    head.align(8)
    return bytes(head.data) + body


def _read_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise OSError("the bus closed the connection")
        out += chunk
    return out


def _read_message(sock):
    """(kind, reply serial, error name) of the next message."""
    fixed = _read_exact(sock, 16)
    kind = fixed[1]
    body_len, _serial, fields_len = struct.unpack("<III", fixed[4:16])
    fields = _read_exact(sock, fields_len + (-(16 + fields_len) % 8))[:fields_len]
    _read_exact(sock, body_len)
    reply_serial, error, i = None, None, 0
    while i < len(fields):
        i += -(16 + i) % 8
        code, siglen = fields[i], fields[i + 1]
        sig = fields[i + 2:i + 2 + siglen].decode()
        i += 3 + siglen
        if sig in ("s", "o"):
            i += -(16 + i) % 4
            (n,) = struct.unpack("<I", fields[i:i + 4])
            value = fields[i + 4:i + 4 + n].decode("utf-8", "replace")
            i += 5 + n
        elif sig == "g":
            n = fields[i]
            value = fields[i + 1:i + 1 + n].decode()
            i += 2 + n
        else:  # u
            i += -(16 + i) % 4
            (value,) = struct.unpack("<I", fields[i:i + 4])
            i += 4
        if code == 5:
            reply_serial = value
        elif code == 4:
            error = value
    return kind, reply_serial, error


def call(address, destination, path, interface, member, name, parameters, timeout=30):
    """Calls member(name, parameters, {}) (signature sava{sv}; parameters a list of ints and
    strings, each sent as a variant) on the bus at address ("unix:path=..."). Returns None when
    the call returned, else the error's name."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    try:
        sock.connect(address[len("unix:path="):])
        sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        if not _read_exact(sock, 3) == b"OK ":
            raise OSError("the bus refused the authentication")
        while not sock.recv(1) == b"\n":
            pass
        sock.sendall(b"BEGIN\r\n")
        sock.sendall(_message(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", "",
                              b""))
        body = _Writer()
        body.string(name)
        body.array(parameters, 1, body.variant)
        body.array([], 8, None)
        sock.sendall(_message(2, destination, path, interface, member, "sava{sv}", bytes(body.data)))
        while True:
            kind, reply_serial, error = _read_message(sock)
            if reply_serial == 2 and kind in (_METHOD_RETURN, _ERROR):
                return error if kind == _ERROR else None
    finally:
        sock.close()
