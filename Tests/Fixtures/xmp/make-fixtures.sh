#!/bin/bash
# Makes the XMP packets the tests compare with exiftool's own reading: the same properties
# written once as elements (exiftool's default) and once as attributes (shorthand).
set -euo pipefail
cd "$(dirname "$0")"
rm -f packet.xmp shorthand.xmp
tags=(
  -XMP-dc:Creator="Ann Example"
  -XMP-dc:Title="Harbour at dawn"
  -XMP-dc:Subject="harbour"
  -XMP-dc:Subject="boats & nets"
  -XMP-photoshop:City="Lisboa"
  -XMP-exif:GPSLatitude="38.7071"
  -XMP-exif:GPSLongitude="-9.1355"
  -XMP-xmp:CreatorTool="Moltra fixtures"
  -XMP-xmp:Rating=4
)
exiftool -q -o packet.xmp "${tags[@]}"
exiftool -q -api Compact=Shorthand -o shorthand.xmp "${tags[@]}"
