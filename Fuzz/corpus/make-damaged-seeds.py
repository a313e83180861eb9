#!/usr/bin/env python3
"""Writes files cut short into the seed folders of the targets that read them, where they stay as
regression inputs: each fixture cut where a reader has to say what the file lacks (before its image
data, inside it, inside its header or directory, inside a movie's header, before a movie's header),
as Tests/Pipeline/DamagedFileTests.cpp cuts them. Every cut file also seeds the engine's target.
Run from anywhere: python3 Fuzz/corpus/make-damaged-seeds.py"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "..", "Tests", "Fixtures")


def fixture(name):
    with open(os.path.join(fixtures, name), "rb") as f:
        return f.read()


def write(target, name, data):
    for folder in (target, "KelvoEngine"):
        os.makedirs(os.path.join(here, folder), exist_ok=True)
        with open(os.path.join(here, folder, name), "wb") as out:
            out.write(data)


def movie_box_start(movie):
    """Where the top-level movie box begins, walking the top-level boxes by their sizes."""
    at = 0
    while at + 8 <= len(movie):
        size, kind = struct.unpack(">I4s", movie[at:at + 8])
        if kind == b"moov":
            return at
        at += size
    return len(movie)


png = fixture("image/photo.png")
write("PNGDocument", "png-cut-before-image-data", png[:57])
write("PNGDocument", "png-cut-in-image-data", png[:861])
write("PNGDocument", "png-without-end-chunk", png[:-12])
write("GIFDocument", "gif-cut-in-image", fixture("image/photo.gif")[:181])
write("RIFFDocument", "webp-cut-in-image", fixture("image/photo.webp")[:199])
write("HEIFSnapshot", "heic-cut-in-media", fixture("image/photo.heic")[:594])
write("HEIFSnapshot", "heic-cut-in-index", fixture("image/photo.heic")[:118])
write("JPEGSnapshot", "jpeg-cut-before-scan", fixture("image/photo.jpg")[:322])
write("TIFFSnapshot", "tiff-cut-in-directory", fixture("image/photo.tif")[:95])
write("TIFFSnapshot", "tiff-cut-in-strip", fixture("image/photo.tif")[:856])
write("QuickTime", "movie-cut-in-header", fixture("quicktime/faststart.mov")[:646])
movie = fixture("quicktime/moov-at-end.mov")
write("QuickTime", "movie-without-header", movie[:movie_box_start(movie)])
