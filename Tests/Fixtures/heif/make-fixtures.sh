#!/bin/sh
# Makes the HEIF fixtures: small images encoded by heif-enc, which also writes a thumbnail item
# and wraps each image in a grid item. EXIF (with GPS) and XMP come from the JPEG source.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 64x48 gradient:red-blue "$tmp/src.jpg"
exiftool -q -overwrite_original -Make=Moltra -Model=TestCam -DateTimeOriginal="2024:05:06 07:08:09" \
  -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E \
  -XMP-dc:Creator="Test Person" -XMP-photoshop:City=Paris "$tmp/src.jpg"
heif-enc -q 50 -t 32 -o exif-gps-xmp-thumb.heic "$tmp/src.jpg"

convert -size 64x48 gradient:green-yellow "$tmp/plain.png"
heif-enc -q 50 -o plain.heic "$tmp/plain.png"
