#!/usr/bin/env python3
"""What Windows reads from Corvantis.exe itself, read from Linux with icoutils (wrestool, icotool):
the first icon group holds every size of dist/icons with the same pixels, the version block
names the product with the project's version (the Debian package's), a description and a
copyright, and the manifest carries the same version and asks for per-monitor DPI awareness (v2).
   resources_check.py EXE SOURCE_DIR VERSION
"""

import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

failures = []


def expect(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message)


def resources(exe):
    """(type, name, language) of each resource, in the file's order."""
    out = subprocess.run(["wrestool", "-l", exe], capture_output=True, text=True, check=True).stdout
    return [(m.group(1), m.group(2), m.group(3))
            for m in re.finditer(r"--type=(\S+) --name=(\S+) --language=(\d+)", out)]


def extract(exe, kind, name, raw=False):
    args = ["wrestool", "-x", "--type=" + kind, "--name=" + name] + (["--raw"] if raw else []) + [exe]
    return subprocess.run(args, capture_output=True, check=True).stdout


def png_pixels(data):
    """(width, height, RGBA rows) of an 8-bit RGBA or RGB PNG, not interlaced."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = head
    assert depth == 8 and colour in (2, 6) and not interlace, "PNG kind %s" % (head,)
    bpp = 4 if colour == 6 else 3
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            pred = {0: 0, 1: a, 2: b, 3: (a + b) // 2,
                    4: min((a, b, c), key=lambda p: (abs(a + b - c - p), (a, b, c).index(p)))}[f]
            line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line) if bpp == 4 else
                    b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        prev = line
    return width, height, rows


def same_pixels(a, b):
    """Equal, counting every fully clear pixel as the same whatever its colour."""
    for ra, rb in zip(a, b):
        for i in range(0, len(ra), 4):
            if ra[i + 3] == rb[i + 3] == 0:
                continue
            if ra[i:i + 4] != rb[i:i + 4]:
                return False
    return True


def version_strings(block):
    """The fixed part's file and product versions and the string table of a VS_VERSIONINFO."""
    def node(pos):
        length, value_len, kind = struct.unpack_from("<HHH", block, pos)
        end = block.index(b"\0\0", pos + 6)
        while (end - pos - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[pos + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) & ~3
        value_bytes = value_len * 2 if kind == 1 else value_len
        children_at = (value_at + value_bytes + 3) & ~3
        return key, kind, block[value_at:value_at + value_bytes], children_at, pos + length

    key, _, fixed, child, end = node(0)
    assert key == "VS_VERSION_INFO", key
    sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", fixed)
    assert sig == 0xFEEF04BD
    versions = ((fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF), (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF))
    strings = {}

    def walk(pos, stop, depth):
        while pos < stop:
            k, kind, value, kids, nxt = node(pos)
            if depth == 2:
                strings[k] = value.decode("utf-16-le").rstrip("\0")
            elif nxt > kids:
                walk(kids, nxt, depth + 1)
            pos = (nxt + 3) & ~3

    walk(child, end, 0)
    return versions, strings


def main():
    exe, source, version = sys.argv[1:4]
    found = resources(exe)
    groups = [name for kind, name, _ in found if kind == "14"]
    expect(groups[:1] == ["128"], "the first icon group is %s, not 128 (groups: %s)" % (groups[:1], groups))

    with tempfile.TemporaryDirectory() as tmp:
        ico = os.path.join(tmp, "icon.ico")
        with open(ico, "wb") as f:
            f.write(extract(exe, "14", "128"))
        subprocess.run(["icotool", "-x", "-o", tmp, ico], check=True, capture_output=True)
        packed = {}
        for path in glob.glob(os.path.join(tmp, "*.png")):
            with open(path, "rb") as f:
                w, h, rows = png_pixels(f.read())
            packed[w] = (h, rows)
        for path in sorted(glob.glob(os.path.join(source, "dist", "icons", "corvantis-*.png"))):
            with open(path, "rb") as f:
                w, h, rows = png_pixels(f.read())
            if w not in packed:
                expect(False, "the icon has no %d-pixel image (it has %s)" % (w, sorted(packed)))
                continue
            expect(packed[w][0] == h and same_pixels(packed[w][1], rows),
                   "the %d-pixel image differs from %s" % (w, os.path.basename(path)))
        print("icon 128: %s pixels" % ", ".join(str(s) for s in sorted(packed)))

    (file_version, product_version), strings = version_strings(extract(exe, "16", "1", raw=True))
    print("version block: file %s, product %s, %s" % (file_version, product_version, strings))
    wanted = tuple(int(p) for p in (version.split(".") + ["0"] * 4)[:4])
    expect(file_version == wanted and product_version == wanted,
           "the version block's numbers are %s and %s, not %s" % (file_version, product_version, wanted))
    for key, value in (("ProductName", "Corvantis"), ("ProductVersion", version), ("FileVersion", version),
                       ("OriginalFilename", "Corvantis.exe")):
        expect(strings.get(key) == value, "%s is %r, not %r" % (key, strings.get(key), value))
    expect(len(strings.get("FileDescription", "")) > len("Corvantis"), "no description: %r" % strings.get("FileDescription"))
    expect("Corvantis" in strings.get("LegalCopyright", "") and "©" in strings.get("LegalCopyright", ""),
           "no copyright: %r" % strings.get("LegalCopyright"))

    manifest = extract(exe, "24", "1", raw=True).decode("utf-8")
    expect(re.search(r"<dpiAwareness[^>]*>\s*PerMonitorV2", manifest) is not None,
           "the manifest asks for no per-monitor DPI awareness (v2)")
    expect('version="%s"' % ".".join(map(str, wanted)) in manifest, "the manifest names another version")

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
