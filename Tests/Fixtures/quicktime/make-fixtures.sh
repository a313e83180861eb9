#!/bin/sh
# Makes the small movies used by the QuickTime tests: one second of 32x32 video at 10 frames per
# second, each carrying a title, an artist, a creation date, a position (ISO 6709) and key/item-list
# metadata, laid out three ways: movie box first, movie box last, and fragmented.
set -eu
cd "$(dirname "$0")"

location='+37.3349-122.0090+010.000/'

encode() { # output, extra options...
    out=$1; shift
    ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=10:duration=1 \
        -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -bitexact \
        -metadata title="Beach Day" -metadata artist="Jane Roe" \
        -metadata date="2024-05-01T10:20:30Z" -metadata location="$location" \
        "$@" "$out"
}

# Movie box first; user-data text atoms from the muxer, then a key table in the movie box and an
# XMP packet in the user data, as phones and editors write them. exiftool always puts the movie
# box first, so it is used only here.
encode faststart.mov -movflags +faststart
exiftool -q -overwrite_original \
    -Keys:GPSCoordinates="37.3349 N, 122.0090 W, 10 m" -Keys:Make="Acme" -Keys:Model="Phone 9" \
    -Keys:CreationDate="2024:05:01 10:20:30Z" -Keys:Software="Cam 1.0" \
    -XMP-dc:Creator="Jane Roe" faststart.mov

# Movie box after the media data; the muxer writes the key table inside the user data.
encode moov-at-end.mov -metadata com.apple.quicktime.make=Acme -movflags use_metadata_tags

# Fragmented: an empty movie box, then fragments whose track fragment headers and random-access
# table hold absolute offsets.
encode fragmented.mp4 -metadata com.apple.quicktime.make=Acme \
    -metadata com.apple.quicktime.location.ISO6709="$location" \
    -movflags frag_keyframe+empty_moov+use_metadata_tags

# What phones and players write beside the QuickTime atoms, each with a recording time in the movie,
# track and media headers: an MP4 whose item list names its items with the 0xA9 codes and whose key
# table holds reverse-DNS keys, and a 3GPP file with the 3GPP full-box texts and a location atom.
recorded='2024-05-01T10:20:30Z'
encode phone.mp4 -metadata creation_time="$recorded" -metadata comment="Secret" -movflags +faststart
exiftool -q -overwrite_original \
    -Keys:Artist="Jane Roe" -Keys:Author="Jane Roe" -Keys:Album="Holiday" -Keys:Software="Cam 1.0" \
    -Keys:CreationDate="2024:05:01 10:20:30Z" -Keys:LocationName="Apple Park" \
    -Keys:GPSCoordinates="37.3349 N, 122.0090 W, 10 m" -Keys:Make="Acme" phone.mp4
encode 3gpp.3gp -metadata creation_time="$recorded" -metadata author="Jane Roe" \
    -metadata copyright="Acme" -metadata album="Holiday" -metadata genre="Home" -metadata comment="Secret" \
    -f 3gp -movflags +faststart

ls -l faststart.mov moov-at-end.mov fragmented.mp4 phone.mp4 3gpp.3gp
