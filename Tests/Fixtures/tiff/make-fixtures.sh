#!/bin/sh
# Makes camera-le.exif and camera-be.exif: the EXIF block (a TIFF stream) of a small JPEG
# on which exiftool wrote what a camera writes: make and model, exposure, dates, lens and
# serial numbers, GPS, an Interoperability directory and a JPEG thumbnail in IFD1.
# Needs ImageMagick's convert and exiftool.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 64x48 gradient:red-blue "$work/photo.jpg"
convert -size 16x12 gradient:red-blue -quality 60 "$work/thumb.jpg"

for order in le be; do
  if [ "$order" = le ]; then byteorder=Little-endian; else byteorder=Big-endian; fi
  cp "$work/photo.jpg" "$work/$order.jpg"
  exiftool -q -overwrite_original -ExifByteOrder=$byteorder \
    -Make="Moltra Optics" -Model="MX-1 Test Body" -Orientation#=6 \
    -XResolution=300 -YResolution=300 -ResolutionUnit=inches -YCbCrPositioning=co-sited \
    -Software="Firmware 1.02" -ModifyDate="2024:05:06 07:08:09" -Artist="Ada Example" \
    -Copyright="(c) Ada Example" -ImageDescription="A gradient" \
    -ExposureTime=1/250 -FNumber=5.6 -ExposureProgram#=2 -ISO=200 -ExifVersion=0232 \
    -DateTimeOriginal="2024:05:06 07:08:09" -CreateDate="2024:05:06 07:08:09" \
    -OffsetTime="+02:00" -OffsetTimeOriginal="+02:00" -SubSecTimeOriginal=42 \
    -ShutterSpeedValue=1/250 -ApertureValue=5.6 -ExposureCompensation=-0.3 \
    -MeteringMode#=5 -Flash#=16 -FocalLength=35 -FocalLengthIn35mmFormat=52 \
    -UserComment="Holiday" -ColorSpace#=1 -ExifImageWidth=64 -ExifImageHeight=48 \
    -FocalPlaneXResolution=4000 -FocalPlaneYResolution=4000 -FocalPlaneResolutionUnit=inches \
    -WhiteBalance#=0 -SceneCaptureType#=0 -ImageUniqueID=0123456789abcdef0123456789abcdef \
    -OwnerName="Ada Example" -SerialNumber=SN123456 -LensMake="Moltra" -LensModel="35mm F1.4" \
    -LensSerialNumber=LS98765 -LensInfo="35 35 1.4 1.4" \
    -GPSVersionID=2.3.0.0 -GPSLatitude=48.8582 -GPSLatitudeRef=N -GPSLongitude=2.2945 \
    -GPSLongitudeRef=E -GPSAltitude=35.5 -GPSAltitudeRef=0 -GPSTimeStamp=05:08:09 \
    -GPSDateStamp=2024:05:06 -GPSMapDatum=WGS-84 -GPSImgDirection=123.4 -GPSImgDirectionRef=T \
    -InteropIndex=R98 -InteropVersion=0100 \
    "-ThumbnailImage<=$work/thumb.jpg" \
    "$work/$order.jpg"
  exiftool -q -b -EXIF "$work/$order.jpg" > "camera-$order.exif"
done

# blocks.tif: ../image/photo.tif with the blocks editors add to TIFF files beside EXIF: an XMP
# packet (tag 700), IPTC datasets (tag 33723) and Photoshop image resources (tag 34377).
cp ../image/photo.tif blocks.tif
exiftool -q -overwrite_original -XMP-dc:Creator="Ann Example" -XMP-photoshop:City="Lisboa" \
  -IPTC:By-line="Ann Example" -IPTC:City="Lisboa" -IPTC:Keywords=harbour \
  -Photoshop:CopyrightFlag=True -Photoshop:URL="https://example.com/ann" blocks.tif

# image-tags.tif: ../image/photo.tif (which has FillOrder, PageNumber, Predictor, WhitePoint and
# PrimaryChromaticities) with more first-directory tags that describe how the image is stored or
# printed beside descriptive ones: what the lossless copy keeps must never be offered for removal.
cp ../image/photo.tif image-tags.tif
exiftool -q -overwrite_original -PageNumber='1 2' -TargetPrinter=Printer -HalftoneHints='0 255' \
  -Artist="Ann Example" -ImageDescription="Harbour" image-tags.tif
