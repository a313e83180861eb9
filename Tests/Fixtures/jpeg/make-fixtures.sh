#!/bin/bash
# Makes the JPEG fixtures. Needs ImageMagick convert, exiftool and python3. Run from this folder.
#   tagged.jpg        EXIF with GPS and a thumbnail, XMP, IPTC, an ICC profile and a comment,
#                     all written by exiftool
#   multipicture.jpg  a primary image with a CIPA multi-picture index (APP2 "MPF") whose second
#                     entry points at a second JPEG appended after the primary image's EOI; both
#                     images carry a GPS position and a body serial number
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A minimal display profile: 128-byte header and one tag, the media white point.
python3 - "$work/profile.icc" <<'PY'
import struct, sys
size = 128 + 4 + 12 + 20
body = bytearray(size)
struct.pack_into(">I4sI4s4s4s", body, 0, size, b"none", 0x02100000, b"mntr", b"RGB ", b"XYZ ")
body[36:40] = b"acsp"
struct.pack_into(">iii", body, 68, 63190, 65536, 54061)  # D50 illuminant
struct.pack_into(">I4sII", body, 128, 1, b"wtpt", 144, 20)
struct.pack_into(">4sIiii", body, 144, b"XYZ ", 0, 63190, 65536, 54061)
open(sys.argv[1], "wb").write(body)
PY

convert -size 32x24 gradient:orange-navy -strip -quality 85 "$work/base.jpg"
convert -size 8x6 gradient:orange-navy -strip -quality 70 "$work/thumb.jpg"
cp "$work/thumb.jpg" "$work/second.jpg"
exiftool -q -overwrite_original -EXIF:Make="Example Camera" -ExifIFD:SerialNumber=SN-SECOND-42 \
  -GPSLatitude=51.5007 -GPSLatitudeRef=N -GPSLongitude=0.1246 -GPSLongitudeRef=W "$work/second.jpg"

cp "$work/base.jpg" tagged.jpg
exiftool -q -overwrite_original \
  -EXIF:Make="Example Camera" -EXIF:Model="Model 7" -EXIF:Artist="Jane Example" \
  -EXIF:DateTimeOriginal="2024:03:09 10:11:12" \
  -GPSLatitude=38.7223 -GPSLatitudeRef=N -GPSLongitude=9.1393 -GPSLongitudeRef=W \
  "-ThumbnailImage<=$work/thumb.jpg" \
  -XMP-dc:Creator="Jane Example" -XMP-dc:Title="Tram 28" -XMP-xmp:CreatorTool="Editor 2" \
  -IPTC:By-line="Jane Example" -IPTC:City="Lisboa" -IPTC:Keywords=tram \
  "-ICC_Profile<=$work/profile.icc" \
  -Comment="Shot from the kitchen window" \
  tagged.jpg

python3 - "$work/base.jpg" "$work/second.jpg" multipicture.jpg <<'PY'
import struct, sys
primary = open(sys.argv[1], "rb").read()
second = open(sys.argv[2], "rb").read()

def mpf_payload(primary_size, second_offset):
    # Big-endian index: version, number of images, and the MP Entry array after the IFD.
    entries = 3
    ifd = 8
    array = ifd + 2 + 12 * entries + 4
    body = b"MM" + struct.pack(">HI", 0x2A, ifd)
    body += struct.pack(">H", entries)
    body += struct.pack(">HHI4s", 0xB000, 7, 4, b"0100")
    body += struct.pack(">HHII", 0xB001, 4, 1, 2)
    body += struct.pack(">HHII", 0xB002, 7, 32, array)
    body += struct.pack(">I", 0)
    body += struct.pack(">IIIHH", 0x20030000, primary_size, 0, 0, 0)
    body += struct.pack(">IIIHH", 0x00000000, len(second), second_offset, 0, 0)
    return b"MPF\x00" + body

# The index goes right after SOI; its size does not depend on the values it holds.
segment_size = 4 + len(mpf_payload(0, 0))
primary_size = len(primary) + segment_size
body_start = 2 + 4 + 4  # SOI, the segment's marker and length, "MPF\0"
payload = mpf_payload(primary_size, primary_size - body_start)
segment = b"\xFF\xE2" + struct.pack(">H", len(payload) + 2) + payload
open(sys.argv[3], "wb").write(primary[:2] + segment + primary[2:] + second)
PY
exiftool -q -overwrite_original -EXIF:Make="Example Camera" -Comment="Multi-picture sample" \
  -ExifIFD:SerialNumber=SN-PRIMARY-7 -GPSLatitude=51.5007 -GPSLatitudeRef=N -GPSLongitude=0.1246 \
  -GPSLongitudeRef=W multipicture.jpg

# Files from the wild, derived from tagged.jpg:
#   short-xmp.jpg   the XMP segment's length two bytes short, as some writers leave it: the last
#                   two bytes of the packet stand between that segment and the next marker
#   utf16-xmp.jpg   the XMP packet written in UTF-16LE (its begin attribute holds FF FE)
python3 - tagged.jpg <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
signature = b"http://ns.adobe.com/xap/1.0/\x00"

def xmp_segment(data):
    at = 2
    while data[at] == 0xFF:
        length = int.from_bytes(data[at + 2:at + 4], "big")
        if data[at + 1] == 0xE1 and data[at + 4:].startswith(signature):
            return at, length
        at += 2 + length
    raise SystemExit("no XMP segment")

at, length = xmp_segment(data)
short = bytearray(data)
short[at + 2:at + 4] = (length - 2).to_bytes(2, "big")
open("short-xmp.jpg", "wb").write(short)

packet = data[at + 4 + len(signature):at + 2 + length].decode("utf-8").encode("utf-16-le")
payload = signature + packet
segment = b"\xFF\xE1" + (len(payload) + 2).to_bytes(2, "big") + payload
open("utf16-xmp.jpg", "wb").write(data[:at] + segment + data[at + 2 + length:])
PY
