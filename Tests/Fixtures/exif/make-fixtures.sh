#!/bin/bash
# Makes camera.jpg: a small JPEG whose EXIF block carries what a phone or camera writes
# (make, model, dates, exposure, GPS with altitude below sea level, orientation, a user
# comment, and a thumbnail in IFD1). Needs ImageMagick convert and exiftool. Run from this folder.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 24x16 gradient:green-yellow -depth 8 -quality 85 "$work/camera.jpg"
convert -size 8x6 gradient:green-yellow -depth 8 -quality 60 "$work/thumb.jpg"
exiftool -q -overwrite_original \
  -Make="Example Optics" -Model="EX-100 Mark II" -Software="Firmware 1.2.3" -Artist="Jane Example" \
  -Orientation#=6 \
  -DateTimeOriginal="2021:07:04 18:30:12" -CreateDate="2021:07:04 18:30:13" -ModifyDate="2022:01:02 03:04:05" \
  -OffsetTimeOriginal="+02:00" -SubSecTimeOriginal=042 \
  -ExposureTime=1/250 -FNumber=2.8 -ISO=200 -FocalLength=4.25 -ExposureCompensation=-0.7 \
  -UserComment="Hello from the beach" -ExifIFD:SerialNumber=SN123456 -LensModel="4.25mm f/2.8" \
  -GPSVersionID=2.2.0.0 -GPSLatitude=37.775033 -GPSLatitudeRef=S \
  -GPSLongitude=122.418333 -GPSLongitudeRef=W \
  -GPSAltitude=12.5 -GPSAltitudeRef="Below Sea Level" -GPSImgDirection=270.5 -GPSImgDirectionRef=T \
  -InteropIndex=R98 \
  "-ThumbnailImage<=$work/thumb.jpg" \
  "$work/camera.jpg"
cp "$work/camera.jpg" camera.jpg

# camera-damaged.jpg: camera.jpg with what real files get wrong in their EXIF block, everything
# else readable around it: IFD0's Software entry has field type 0, the Exif directory's
# Interoperability pointer points back at the Exif directory itself (already read), IFD0's Make
# and Model entries stand out of tag order, and Model's value starts one byte past an even offset.
python3 - camera.jpg <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = 2
while not (data[at + 1] == 0xE1 and data[at + 4:at + 10] == b"Exif\0\0"):
    at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
base = at + 10
assert data[base:base + 2] == b"MM"

def u16(o): return struct.unpack(">H", data[base + o:base + o + 2])[0]
def u32(o): return struct.unpack(">I", data[base + o:base + o + 4])[0]
def put16(o, v): data[base + o:base + o + 2] = struct.pack(">H", v)
def put32(o, v): data[base + o:base + o + 4] = struct.pack(">I", v)
def entries(ifd): return [ifd + 2 + 12 * i for i in range(u16(ifd))]
def entry(ifd, tag): return next(e for e in entries(ifd) if u16(e) == tag)

ifd0 = u32(4)
exif = u32(entry(ifd0, 0x8769) + 8)
put16(entry(ifd0, 0x0131) + 2, 0)                 # Software: field type 0
put32(entry(exif, 0xA005) + 8, exif)              # Interoperability pointer: the Exif directory
model = entry(ifd0, 0x0110)
count, offset = u32(model + 4), u32(model + 8)
assert count % 2 == 1 and offset % 2 == 0         # an odd value followed by its pad byte
data[base + offset + 1:base + offset + 1 + count] = data[base + offset:base + offset + count]
put32(model + 8, offset + 1)
make = entry(ifd0, 0x010F)
assert model == make + 12
data[base + make:base + make + 24] = data[base + model:base + model + 12] + data[base + make:base + make + 12]
open("camera-damaged.jpg", "wb").write(data)
PY
