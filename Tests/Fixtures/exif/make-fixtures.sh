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
