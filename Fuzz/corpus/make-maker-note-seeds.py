#!/usr/bin/env python3
"""Writes EXIF streams whose maker notes exiv2 decodes into the seed folder of the maker-note
target: a Canon note whose entries all name the same bytes (exiv2 copies each value it reads, so
a long one costs hundreds of times its stream), a Canon note with a table of numbers (exiv2 makes
one entry of each number), a Nikon note with its own TIFF header holding a serial number, and a
Sony note holding a serial number and the enciphered 0x9050 block exiv2 leaves as bytes; and one
it cannot decode: a trail camera's directory behind a header of its own.
The EXIF streams of the identity fixtures are seeds beside them.
Run from anywhere: python3 Fuzz/corpus/make-maker-note-seeds.py"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    os.makedirs(os.path.join(here, "MakerNoteIdentity"), exist_ok=True)
    with open(os.path.join(here, "MakerNoteIdentity", name), "wb") as out:
        out.write(data)


def entry(tag, kind, count, value):
    return struct.pack("<HHI", tag, kind, count) + value


def stream(make, note_at_end):
    """Little-endian TIFF: IFD0 with the make and the Exif pointer, the Exif directory with the
    maker note, then the note built by note_at_end(offset of the note in the stream)."""
    make = make + b"\0"
    make_at = 8 + 2 + 2 * 12 + 4
    exif_at = make_at + len(make)
    note_at = exif_at + 2 + 12 + 4
    note = note_at_end(note_at)
    ifd0 = struct.pack("<H", 2) + entry(0x010F, 2, len(make), struct.pack("<I", make_at)) \
        + entry(0x8769, 4, 1, struct.pack("<I", exif_at)) + struct.pack("<I", 0)
    exif = struct.pack("<H", 1) + entry(0x927C, 7, len(note), struct.pack("<I", note_at)) + struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8) + ifd0 + make + exif + note


def same_bytes_note(note_at, entries=256, length=4096):
    data_at = note_at + 2 + 12 * entries + 4
    body = b"".join(entry(0x0009, 7, length, struct.pack("<I", data_at)) for _ in range(entries))
    return struct.pack("<H", entries) + body + struct.pack("<I", 0) + bytes(i & 0xFF for i in range(length))


def number_table_note(note_at, count=2048):
    data_at = note_at + 2 + 12 + 4
    return struct.pack("<H", 1) + entry(0x0001, 3, count, struct.pack("<I", data_at)) + struct.pack("<I", 0) \
        + b"".join(struct.pack("<H", i) for i in range(count))


def nikon_note(note_at):
    serial = b"3001234\0"
    directory = struct.pack("<H", 1) + entry(0x001D, 2, len(serial), struct.pack("<I", 8 + 2 + 12 + 4)) \
        + struct.pack("<I", 0) + serial
    return b"Nikon\0\x02\x10\0\0" + b"II*\0" + struct.pack("<I", 8) + directory


def sony_note(note_at):
    """No header: the directory at once, its offsets counted from the TIFF header, as Sony's are."""
    serial = b"4012345\0"
    block = bytes((7 * i + 3) & 0xFF for i in range(64))  # enciphered bytes, as the camera writes them
    data_at = note_at + 2 + 2 * 12 + 4
    return struct.pack("<H", 2) + entry(0x2031, 2, len(serial), struct.pack("<I", data_at)) \
        + entry(0x9050, 7, len(block), struct.pack("<I", data_at + len(serial))) + struct.pack("<I", 0) \
        + serial + block


def trail_camera_note(note_at):
    """A directory behind an 8-byte header no library knows, its offsets counted from the note."""
    serial = b"TC-000123\0"
    return b"TRAILCAM" + struct.pack("<H", 1) + entry(0x0002, 2, len(serial), struct.pack("<I", 8 + 2 + 12 + 4)) \
        + struct.pack("<I", 0) + serial


write("canon-same-bytes.tif", stream(b"Canon", same_bytes_note))
write("canon-number-table.tif", stream(b"Canon", number_table_note))
write("nikon-serial.tif", stream(b"NIKON CORPORATION", nikon_note))
write("sony-enciphered-block.tif", stream(b"SONY", sony_note))
write("unknown-maker.tif", stream(b"TrailCam", trail_camera_note))
