#!/bin/bash
# Makes the fixtures of who took a photo: serial numbers and owner names in every place a camera
# writes them. Needs ImageMagick convert, exiftool, ffmpeg and python3. Run from this folder.
#   camera-identity.jpg  a Canon-style photo: EXIF with make, model, exposure, capture date, a body
#                        serial, a lens serial and the owner's name, and a maker note (the plain
#                        directory Canon writes, which exiv2 decodes) holding the owner's name and
#                        the camera's serial number; a GPS position; an XMP packet with
#                        aux:SerialNumber, aux:OwnerName and aux:Lens
#   plain-maker-note.jpg a phone photo whose maker note exiv2 has no table for: Motorola's, a
#                        directory after an 8-byte header, its offsets counted from the note's
#                        start, holding the serial number in tag 0x5501
#   unknown-maker-note.jpg  a trail camera's photo whose maker note no library has a table for: a
#                        directory behind the header "TRAILCAM" holding the camera's serial number;
#                        and a GPS position
#   album-artist.mp4     one second of video whose item list names an album artist, an artist and
#                        a title beside a make and a creation date
#   nikon-movie.mov      one second of video whose user data holds Nikon's tags (the "NCDT" atom, its
#                        "NCTG" records) with the body and lens serial numbers
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 24x16 gradient:green-yellow -depth 8 -quality 85 "$work/plain.jpg"

# exiftool cannot create a maker note, so the EXIF block is written here: little-endian TIFF, IFD0,
# the Exif directory, then the maker note, every offset counted from the TIFF header as cameras do.
python3 - "$work/plain.jpg" <<'PY'
import struct, sys

ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 2, 3, 4, 5, 7
SIZES = {ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1}

def value_bytes(kind, value):
    if kind == ASCII:
        return value.encode() + b"\0"
    if kind == SHORT:
        return b"".join(struct.pack("<H", v) for v in value)
    if kind == LONG:
        return b"".join(struct.pack("<I", v) for v in value)
    if kind == RATIONAL:
        return b"".join(struct.pack("<II", n, d) for n, d in value)
    return value

def directory(entries, at):
    """One directory at offset `at`: entries (tag, type, value) sorted by tag, values that do not
    fit in four bytes laid out right after it. Answers its bytes and where each value stands."""
    entries = sorted(entries)
    body = struct.pack("<H", len(entries))
    data = b""
    data_at = at + 2 + 12 * len(entries) + 4
    offsets = {}
    for tag, kind, value in entries:
        raw = value_bytes(kind, value)
        count = len(raw) // SIZES[kind]
        if len(raw) <= 4:
            body += struct.pack("<HHI", tag, kind, count) + raw.ljust(4, b"\0")
        else:
            offsets[tag] = data_at + len(data)
            body += struct.pack("<HHII", tag, kind, count, offsets[tag])
            data += raw + (b"\0" if len(raw) % 2 else b"")
    return body + struct.pack("<I", 0) + data, offsets

def exif_block(make, model, exif_entries, maker_note_entries, note_header=b""):
    """A TIFF stream with IFD0 (make, model, the Exif pointer) and the Exif directory, whose maker
    note is a directory after `note_header`. Without a header the note's offsets count from the
    TIFF header, as Canon's do, so it is laid out once to learn where it stands, then again there;
    after one they count from the note's own start, as Motorola's do."""
    ifd0_at = 8
    ifd0 = lambda exif_at: directory([(0x010F, ASCII, make), (0x0110, ASCII, model), (0x8769, LONG, [exif_at])], ifd0_at)[0]
    exif_at = ifd0_at + len(ifd0(0))
    exif = lambda note: directory(exif_entries + [(0x927C, UNDEFINED, note)], exif_at)
    note_at = exif(note_header + directory(maker_note_entries, 0)[0])[1][0x927C]
    origin = 0 if note_header else note_at
    note = note_header + directory(maker_note_entries, origin + len(note_header))[0]
    return b"II*\0" + struct.pack("<I", ifd0_at) + ifd0(exif_at) + exif(note)[0]

def with_exif(jpeg, tiff):
    segment = b"Exif\0\0" + tiff
    return jpeg[:2] + b"\xFF\xE1" + struct.pack(">H", len(segment) + 2) + segment + jpeg[2:]

plain = open(sys.argv[1], "rb").read()
camera = [
    (0x829A, RATIONAL, [(1, 250)]),                      # ExposureTime
    (0x829D, RATIONAL, [(28, 10)]),                      # FNumber
    (0x8827, SHORT, [200]),                              # ISO
    (0x9003, ASCII, "2021:07:04 18:30:12"),              # DateTimeOriginal
    (0xA430, ASCII, "Jane Example"),                     # CameraOwnerName
    (0xA431, ASCII, "BODY-0451"),                        # BodySerialNumber
    (0xA434, ASCII, "EF 50mm f/1.8"),                    # LensModel
    (0xA435, ASCII, "LENS-7731"),                        # LensSerialNumber
]
canon_note = [
    (0x0006, ASCII, "IMG:EOS JPEG"),                     # ImageType
    (0x0009, ASCII, "Jane Example".ljust(31, "\0")),     # OwnerName, 32 bytes as Canon writes it
    (0x000C, LONG, [1234567890]),                        # SerialNumber
]
open("camera-identity.jpg", "wb").write(
    with_exif(plain, exif_block("Canon", "Canon EOS Example", camera, canon_note)))
motorola_note = [
    (0x5500, ASCII, "BUILD.42"),                         # BuildNumber
    (0x5501, ASCII, "ZX1234567"),                        # SerialNumber
]
open("plain-maker-note.jpg", "wb").write(
    with_exif(plain, exif_block("Motorola", "moto example", camera[:4], motorola_note, b"MOT\0\1\1\1\1")))
trail_camera_note = [
    (0x0001, ASCII, "FW 2.1"),                           # firmware
    (0x0002, ASCII, "TC-000123"),                        # the camera's serial number
]
open("unknown-maker-note.jpg", "wb").write(
    with_exif(plain, exif_block("TrailCam", "TC-900 Scout", camera[:4], trail_camera_note, b"TRAILCAM")))
PY

exiftool -q -overwrite_original -XMP-aux:SerialNumber=BODY-0451 -XMP-aux:OwnerName="Jane Example" \
    -XMP-aux:Lens="EF 50mm f/1.8" -XMP-xmp:CreatorTool="Camera Firmware 1.0" \
    -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E camera-identity.jpg
exiftool -q -m -overwrite_original -GPSLatitude=44.4280 -GPSLatitudeRef=N -GPSLongitude=110.5885 -GPSLongitudeRef=W \
    unknown-maker-note.jpg

ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=10:duration=1 \
    -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -bitexact \
    -metadata album_artist="Jane Roe" -metadata artist="Jane Roe" -metadata title="Beach Day" \
    -metadata creation_time="2024-05-01T10:20:30Z" -movflags +faststart album-artist.mp4
exiftool -q -overwrite_original -Keys:Make="Acme" -Keys:Model="Phone 9" album-artist.mp4

ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=10:duration=1 \
    -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -bitexact -f mov "$work/plain.mov"
python3 - "$work/plain.mov" <<'PY'
import struct, sys

data = open(sys.argv[1], "rb").read()

def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body

def record(tag, text):
    """One NCTG record: the tag, the EXIF type (2, text), the count and the text with its NUL."""
    value = text.encode() + b"\0"
    return struct.pack(">IHH", tag, 2, len(value)) + value

tags = (record(0x0110010F, "NIKON") + record(0x01100110, "NIKON Z EXAMPLE")
        + record(0x0110A431, "3001234") + record(0x0110A435, "LENS-7731"))
ncdt = box(b"NCDT", box(b"NCHD", b"\x02\x00\x00\x00") + box(b"NCTG", tags))
# The movie box comes last (no fast start), so growing it moves no sample.
at = 0
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"moov":
        assert at + size == len(data)
        data = data[:at] + box(b"moov", data[at + 8:at + size] + box(b"udta", ncdt))
        break
    at += size
open("nikon-movie.mov", "wb").write(data)
PY

ls -l camera-identity.jpg plain-maker-note.jpg unknown-maker-note.jpg album-artist.mp4 nikon-movie.mov
