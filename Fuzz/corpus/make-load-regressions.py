#!/usr/bin/env python3
"""Writes the crafted inputs that once leaked or made loading a file cost without bound into the
seed folders of the fuzz targets that reached them, where they stay as regression inputs.
Run from anywhere: python3 Fuzz/corpus/make-load-regressions.py"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(targets, name, data):
    for target in targets:
        os.makedirs(os.path.join(here, target), exist_ok=True)
        with open(os.path.join(here, target, name), "wb") as out:
            out.write(data)


def dng(entries, data):
    """A little-endian DNG of one directory (tag, type, values) whose strip, `data`, ends the file."""
    fmt = {1: "B", 2: "s", 3: "H", 4: "I", 5: "II", 10: "ii"}
    packed = []
    for tag, typ, values in sorted(entries):
        if typ == 2:
            raw = values.encode() + b"\0"
            count = len(raw)
        else:
            flat = [v for pair in values for v in pair] if typ in (5, 10) else values
            raw = struct.pack("<" + fmt[typ][0] * len(flat), *flat)
            count = len(values)
        packed.append((tag, typ, count, raw))
    ifd_size = 2 + 12 * len(packed) + 4
    extra = bytearray()
    out_of_line = 8 + ifd_size
    strip_at = out_of_line + sum(len(r) + len(r) % 2 for _, _, _, r in packed if len(r) > 4)
    body = struct.pack("<H", len(packed))
    for tag, typ, count, raw in packed:
        if tag == 273:
            raw = struct.pack("<I", strip_at)
        if len(raw) <= 4:
            value = raw.ljust(4, b"\0")
        else:
            value = struct.pack("<I", out_of_line + len(extra))
            extra += raw + b"\0" * (len(raw) % 2)
        body += struct.pack("<HHI", tag, typ, count) + value
    body += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8) + body + bytes(extra) + data


# A 32 x 32 linear DNG whose one strip is a lossy JPEG (compression 34892) cut short after its
# start-of-image marker: LibRaw's JPEG decompressor fails reading the header and, as LibRaw 0.20
# throws past it, was never released (about 2 KB a decode).
lossy_cut_short = dng(
    [
        (254, 4, [0]),
        (256, 4, [32]),
        (257, 4, [32]),
        (258, 3, [8, 8, 8]),
        (259, 3, [34892]),
        (262, 3, [34892]),
        (271, 2, "Moltra"),
        (272, 2, "Regression"),
        (273, 4, [0]),
        (277, 3, [3]),
        (278, 4, [32]),
        (279, 4, [4096]),
        (284, 3, [1]),
        (50706, 1, [1, 4, 0, 0]),
        (50708, 2, "Moltra Regression"),
        (50721, 10, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
        (50728, 5, [(1, 1), (1, 1), (1, 1)]),
        (50778, 3, [21]),
    ],
    b"\xff\xd8",
)
write(["Verification", "KelvoEngine"], "dng-lossy-jpeg-cut-short", lossy_cut_short)


# The test photo with its multi-picture index segment ("MPF" in APP2) repeated 20,000 times: each
# once added a warning of its own, and the inspector made a card for each on the GUI thread.
with open(os.path.join(here, "..", "..", "Tests", "Fixtures", "image", "photo.jpg"), "rb") as photo_file:
    photo = photo_file.read()
segment = b"\xff\xe2\x00\x0cMPF\0MM\0*"
write(["JPEGSnapshot"], "multi-picture-index-repeated", photo[:2] + segment * 20000 + photo[2:])


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


# A camera file laid out as Canon's CR3 whose metadata list ends in a box that gives its size in 64
# bits, as 0: LibRaw's reader never moved past it, and the load and the clean of the file never ended
# (../shared/repro/cr3-libraw-hang.cr3, kept beside it, is a real file mutated so).
canon = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")
cr3 = (
    box(b"ftyp", b"crx " + struct.pack(">I", 1) + b"crx isom")
    + box(b"moov", box(b"uuid", canon + box(b"CNCV", b"CanonCR3_001/00.09.00/00.00.00") + b"\0\0\0\1" + b"\0" * 12))
    + box(b"mdat", b"\0" * 64)
)
write(["ImageLayerParsers", "KelvoEngine"], "cr3-box-of-64-bit-size-zero", cr3)
