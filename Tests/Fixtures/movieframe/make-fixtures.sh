#!/bin/sh
# Makes the movies of the movie-frame and loader tests (ffmpeg 5.1):
#   rotated.mov     one 640x320 frame, left half red and right half blue, its track marked with
#                   -metadata rotate=90; ffmpeg 5.1 writes that as a display matrix turning the
#                   frame a quarter turn counterclockwise, so upright it is 320x640, blue on top.
#   audio-only.mov  a tenth of a second of sound and no video track.
#   reordered.mov   eight 32x32 frames with B-frames in a pyramid: the decoder holds two frames
#                   back before it shows the first.
set -eu
cd "$(dirname "$0")"

ffmpeg -v error -y -f lavfi -i "color=c=red:s=640x320:d=0.1:r=10" \
    -vf "drawbox=x=320:y=0:w=320:h=320:color=blue:t=fill" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bitexact -f mov upright.tmp
# The rotation is kept only when the stream is copied, not when it is encoded.
ffmpeg -v error -y -i upright.tmp -c copy -metadata:s:v:0 rotate=90 -bitexact rotated.mov
rm upright.tmp

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.1" -c:a aac -b:a 32k -bitexact audio-only.mov

ffmpeg -v error -y -f lavfi -i "testsrc=size=32x32:rate=10:duration=0.8" \
    -c:v libx264 -preset ultrafast -bf 3 -x264-params "b-adapt=0:b-pyramid=normal:scenecut=0" -g 30 \
    -pix_fmt yuv420p -bitexact reordered.mov

ls -l rotated.mov audio-only.mov reordered.mov
