"""Writes HEIF files box by box, as phones and cameras lay them out, from pictures heif-enc coded.

    python3 heif_layout.py INPUTS OUT

INPUTS holds what make-fixtures.sh made: tile1.heic ... tile4.heic (64x64 pictures), gain.heic (a
32x32 grey picture: monochrome HEVC, as gain maps and depth maps are coded), thumb.heic (32x24),
deep.heic (10-bit 4:2:2), exif.tiff (a TIFF block with GPS), photo.xmp and gain.xmp. OUT receives
the shapes below and, in OUT/layouts/, the phone's photo in every table layout the format allows
that libheif 1.15 reads as it reads the plain one (checked by decoding each with heif-convert).
"""
import os
import struct
import sys


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def large_box(kind, payload):
    """A box with a 64-bit size, as some cameras write their media data."""
    return struct.pack(">I4sQ", 1, kind, 16 + len(payload)) + payload


def full(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def boxes(data):
    out, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append((kind, data[at + 8:at + size]))
        at += size
    return out


def child(children, kind):
    return next(payload for k, payload in children if k == kind)


def coded(path):
    """The hvcC property and the coded data of the one image heif-enc wrote into `path`."""
    data = open(path, "rb").read()
    meta = boxes(child(boxes(data), b"meta")[4:])
    hvcc = child(boxes(child(boxes(child(meta, b"iprp")), b"ipco")), b"hvcC")
    iloc = child(meta, b"iloc")
    version = iloc[0]
    assert version in (0, 1) and iloc[4:6] in (b"\x44\x40", b"\x44\x00"), "heif-enc's item locations changed"
    base_size = 4 if iloc[5] == 0x40 else 0
    at = 8 + 2 + (2 if version else 0) + 2
    base = struct.unpack(">I", iloc[at:at + 4])[0] if base_size else 0
    at += base_size
    assert struct.unpack(">H", iloc[at:at + 2])[0] == 1
    offset, length = struct.unpack(">II", iloc[at + 2:at + 10])
    return hvcc, data[base + offset:base + offset + length]


def sized(value, size):
    return value.to_bytes(size, "big") if size else b""


class Item:
    def __init__(self, id, type, data=b"", hidden=False, method=0, content_type=None):
        self.id, self.type, self.data, self.hidden = id, type, data, hidden
        self.method, self.content_type = method, content_type


class HEIF:
    """A HEIF file whose every table can be written in each version and field size the format
    allows. Items with `method` 1 go to "idat", the others to the media data in item order."""

    def __init__(self):
        self.brands = [b"heic", b"mif1", b"heic"]
        self.items = []
        self.properties = []  # whole boxes; associations name them from 1
        self.associations = {}  # item -> [(property index, essential)]
        self.references = []  # (type, from, [to])
        self.primary = 1
        self.iloc_version, self.offset_size, self.length_size, self.base_size, self.index_size = 1, 4, 4, 0, 0
        self.base_per_item = False  # a base offset at each item's first byte, extent offsets 0
        self.extents = 1  # each item's data cut into this many extents
        self.data_reference = 0  # 1: the first "dref" entry, which says "this file"
        self.ipma_version, self.ipma_flags = 0, 0
        self.iref_version, self.infe_version, self.iinf_version, self.pitm_version = 0, 2, 0, 0
        self.order = [b"hdlr", b"dinf", b"pitm", b"iinf", b"iref", b"iprp", b"idat", b"iloc"]
        self.dinf = True
        self.meta_extra = b""  # boxes after the others in "meta"
        self.iprp_extra = b""  # boxes after "ipma"
        self.mdat_first = False  # media data before the meta box
        self.mdat_large = False
        self.groups = b""  # entity groups ("grpl" children)

    def infe(self, item):
        head = struct.pack(">IH" if self.infe_version == 3 else ">HH", item.id, 0)
        tail = item.type + b"\0" + (item.content_type + b"\0" if item.type == b"mime" else b"")
        return full(b"infe", self.infe_version, 1 if item.hidden else 0, head + tail)

    def iinf(self):
        count = struct.pack(">H" if self.iinf_version == 0 else ">I", len(self.items))
        return full(b"iinf", self.iinf_version, 0, count + b"".join(self.infe(i) for i in self.items))

    def ipma(self):
        body = struct.pack(">I", len(self.associations))
        for item in sorted(self.associations):
            entries = self.associations[item]
            body += struct.pack(">H" if self.ipma_version == 0 else ">I", item) + bytes([len(entries)])
            for index, essential in entries:
                if self.ipma_flags & 1:
                    body += struct.pack(">H", index | (0x8000 if essential else 0))
                else:
                    body += bytes([index | (0x80 if essential else 0)])
        return full(b"ipma", self.ipma_version, self.ipma_flags, body)

    def iref(self):
        id = ">I" if self.iref_version else ">H"
        return full(b"iref", self.iref_version, 0, b"".join(
            box(kind, struct.pack(id, source) + struct.pack(">H", len(targets))
                + b"".join(struct.pack(id, t) for t in targets))
            for kind, source, targets in self.references))

    def cuts(self, item):
        n = min(self.extents, max(1, len(item.data)))
        step = len(item.data) // n
        ends = [step * k for k in range(n)] + [len(item.data)]
        return [(ends[k], ends[k + 1] - ends[k]) for k in range(n)]

    def iloc(self, places):
        v = self.iloc_version
        body = bytes([(self.offset_size << 4) | self.length_size,
                      (self.base_size << 4) | (self.index_size if v else 0)])
        body += struct.pack(">H" if v < 2 else ">I", len(self.items))
        for item in self.items:
            body += struct.pack(">H" if v < 2 else ">I", item.id)
            if v:
                body += struct.pack(">H", item.method)
            start = places.get(item.id, 0)
            if self.base_per_item:
                base, relative = start, 0
            elif self.base_size and item.method == 0:
                base, relative = self.media_start, start - self.media_start
            else:
                base, relative = 0, start
            cuts = self.cuts(item)
            body += struct.pack(">H", self.data_reference) + sized(base, self.base_size) + struct.pack(">H", len(cuts))
            for offset, length in cuts:
                body += (sized(0, self.index_size) if v else b"") + sized(relative + offset, self.offset_size)
                body += sized(length, self.length_size)
        return full(b"iloc", v, 0, body)

    def meta(self, places):
        idat = b"".join(i.data for i in self.items if i.method == 1)
        parts = {
            b"hdlr": full(b"hdlr", 0, 0, b"\0" * 4 + b"pict" + b"\0" * 13),
            b"dinf": box(b"dinf", full(b"dref", 0, 0, struct.pack(">I", 1) + full(b"url ", 0, 1, b"")))
            if self.dinf else b"",
            b"pitm": full(b"pitm", self.pitm_version, 0,
                          struct.pack(">H" if self.pitm_version == 0 else ">I", self.primary)),
            b"iinf": self.iinf(),
            b"iref": self.iref() if self.references else b"",
            b"iprp": box(b"iprp", box(b"ipco", b"".join(self.properties)) + self.ipma() + self.iprp_extra),
            b"idat": box(b"idat", idat) if idat else b"",
            b"iloc": self.iloc(places),
            b"grpl": box(b"grpl", self.groups) if self.groups else b"",
        }
        return full(b"meta", 0, 0, b"".join(parts[k] for k in self.order) + self.meta_extra)

    def write(self):
        ftyp = box(b"ftyp", self.brands[0] + b"\0\0\0\0" + b"".join(self.brands[1:]))
        media = b"".join(i.data for i in self.items if i.method == 0)
        header = 16 if self.mdat_large else 8
        # The field sizes are fixed, so the meta box's size does not depend on where items lie.
        self.media_start = 0
        meta_size = len(self.meta({}))
        self.media_start = len(ftyp) + header + (0 if self.mdat_first else meta_size)
        places, at, inside = {}, self.media_start, 0
        for item in self.items:
            if item.method == 0:
                places[item.id], at = at, at + len(item.data)
            else:
                places[item.id], inside = inside, inside + len(item.data)
        meta = self.meta(places)
        assert len(meta) == meta_size
        mdat = (large_box if self.mdat_large else box)(b"mdat", media)
        return ftyp + mdat + meta if self.mdat_first else ftyp + meta + mdat


def ispe(width, height):
    return full(b"ispe", 0, 0, struct.pack(">II", width, height))


def pixi(*depths):
    return full(b"pixi", 0, 0, bytes([len(depths)]) + bytes(depths))


def auxc(urn, subtype=b""):
    return full(b"auxC", 0, 0, urn + b"\0" + subtype)


def grid(rows, columns, width, height):
    return struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)


def nclx(primaries, transfer, matrix, full_range):
    return box(b"colr", b"nclx" + struct.pack(">HHHB", primaries, transfer, matrix, 0x80 if full_range else 0))


def profile():
    """A made-up ICC display profile of a header only (what a decoder keeps beside the pixels)."""
    header = bytearray(128)
    struct.pack_into(">I", header, 0, 132)
    header[8:12] = bytes([2, 0x10, 0, 0])
    header[12:24], header[36:40] = b"mntrRGB XYZ ", b"acsp"
    struct.pack_into(">iii", header, 68, 0xF6D6, 0x10000, 0xD32D)  # D50
    return box(b"colr", b"prof" + bytes(header) + b"\0\0\0\0")


class Inputs:
    def __init__(self, folder):
        path = lambda name: os.path.join(folder, name)
        self.tiles = [coded(path("tile%d.heic" % n)) for n in range(1, 5)]
        self.gain = coded(path("gain.heic"))
        self.thumb = coded(path("thumb.heic"))
        self.deep = coded(path("deep.heic"))
        self.exif = b"\0\0\0\0" + open(path("exif.tiff"), "rb").read()
        self.photo_xmp = open(path("photo.xmp"), "rb").read()
        self.gain_xmp = open(path("gain.xmp"), "rb").read()


GAIN_MAP = b"urn:com:apple:photo:2020:aux:hdrgainmap"
MATTE = b"urn:com:apple:photo:2018:aux:portraiteffectsmatte"


def phone(inputs):
    """A phone's HDR photo as iOS 14 to 17 writes it: the primary image a grid of hidden HEVC tiles
    (its descriptor in "idat"), turned by "irot", with a display profile; a thumbnail ("thmb"); an
    Exif item and an XMP item describing the photo ("cdsc"); an HDR gain map, a hidden monochrome
    image that is an auxiliary image of the photo ("auxl", "auxC" naming its kind) with an XMP item
    of its own holding its settings; a portrait matte with subtype bytes after its kind."""
    f = HEIF()
    f.brands = [b"heic", b"mif1", b"MiHB", b"MiHE", b"MiPr", b"miaf", b"heic"]
    f.primary = 5
    f.items = [Item(n + 1, b"hvc1", inputs.tiles[n][1], hidden=True) for n in range(4)] + [
        Item(5, b"grid", grid(2, 2, 128, 128), method=1),
        Item(6, b"hvc1", inputs.thumb[1], hidden=True),
        Item(7, b"Exif", inputs.exif, hidden=True),
        Item(8, b"mime", inputs.photo_xmp, hidden=True, content_type=b"application/rdf+xml"),
        Item(9, b"hvc1", inputs.gain[1], hidden=True),
        Item(10, b"mime", inputs.gain_xmp, hidden=True, content_type=b"application/rdf+xml"),
        Item(11, b"hvc1", inputs.gain[1], hidden=True),
    ]
    f.properties = [
        box(b"hvcC", inputs.tiles[0][0]), ispe(64, 64),  # 1, 2: the tiles
        profile(), pixi(8, 8, 8), ispe(128, 128), box(b"irot", b"\x03"),  # 3-6: a portrait photo, turned
        box(b"hvcC", inputs.thumb[0]), ispe(32, 24),  # 7, 8
        box(b"hvcC", inputs.gain[0]), ispe(32, 32), auxc(GAIN_MAP), pixi(8),  # 9-12
        auxc(MATTE, b"\x00\x01\x02\x03"),  # 13
    ]
    f.associations = {n: [(1, True), (2, False)] for n in range(1, 5)}
    f.associations[5] = [(3, False), (4, False), (5, False), (6, True)]
    f.associations[6] = [(7, True), (8, False), (3, False), (6, True)]
    f.associations[9] = [(9, True), (10, False), (11, True), (12, False)]
    f.associations[11] = [(9, True), (10, False), (13, True), (12, False)]
    f.references = [(b"dimg", 5, [1, 2, 3, 4]), (b"thmb", 6, [5]), (b"cdsc", 7, [5]), (b"cdsc", 8, [5]),
                    (b"auxl", 9, [5]), (b"cdsc", 10, [9]), (b"auxl", 11, [5])]
    return f


def phone_ios18(inputs):
    """What iOS 18 adds: an ISO gain map, a hidden image combined with the photo by a "tmap"
    derived item (its parameters in "idat"), the two offered as alternatives in an "altr" group
    of a "grpl" box; libheif 1.15 knows neither and reads the photo as before."""
    f = phone(inputs)
    f.brands.append(b"tmap")
    f.items += [Item(12, b"tmap", b"\x00\x00\x01" + bytes(range(40)), method=1),
                Item(13, b"hvc1", inputs.gain[1], hidden=True)]
    f.properties += [nclx(12, 16, 0, True), ispe(128, 128), pixi(10, 10, 10)]  # 14-16
    f.associations[12] = [(14, False), (15, False), (16, False)]
    f.associations[13] = [(9, True), (10, False), (12, False)]
    f.references.append((b"dimg", 12, [5, 13]))
    f.groups = full(b"altr", 0, 0, struct.pack(">III", 100, 2, 12) + struct.pack(">I", 5))
    f.order = f.order[:-1] + [b"grpl", b"iloc"]
    return f


def android(inputs):
    """An Android camera's photo as the platform's HEIF writer lays it out: tables in another
    order, every association essential, a grid turned by "irot", a thumbnail and an Exif item."""
    f = HEIF()
    f.dinf = False
    f.order = [b"hdlr", b"pitm", b"iloc", b"iinf", b"iref", b"iprp", b"idat"]
    f.primary = 5
    f.items = [Item(n + 1, b"hvc1", inputs.tiles[n][1], hidden=True) for n in range(4)] + [
        Item(5, b"grid", grid(2, 2, 120, 120), method=1),
        Item(6, b"hvc1", inputs.thumb[1], hidden=True),
        Item(7, b"Exif", inputs.exif, hidden=True),
    ]
    f.properties = [box(b"hvcC", inputs.tiles[0][0]), ispe(64, 64), ispe(120, 120), box(b"irot", b"\x01"),
                    box(b"hvcC", inputs.thumb[0]), ispe(32, 24)]
    f.associations = {n: [(1, True), (2, True)] for n in range(1, 5)}
    f.associations[5] = [(3, True), (4, True)]
    f.associations[6] = [(5, True), (6, True)]
    f.references = [(b"dimg", 5, [1, 2, 3, 4]), (b"thmb", 6, [5]), (b"cdsc", 7, [5])]
    return f


def camera(inputs):
    """A camera's HEIF: one large 10-bit 4:2:2 picture, a preview and a thumbnail (both "thmb"),
    Exif and XMP; locations of version 0 with a base offset per item, the media data in a box with
    a 64-bit size."""
    f = HEIF()
    f.brands = [b"heix", b"mif1", b"heix"]
    f.iloc_version, f.base_size, f.base_per_item = 0, 4, True
    f.mdat_large = True
    f.order = [b"hdlr", b"dinf", b"pitm", b"iloc", b"iinf", b"iref", b"iprp"]
    f.items = [Item(1, b"hvc1", inputs.deep[1]), Item(2, b"hvc1", inputs.tiles[0][1], hidden=True),
               Item(3, b"hvc1", inputs.thumb[1], hidden=True), Item(4, b"Exif", inputs.exif, hidden=True),
               Item(5, b"mime", inputs.photo_xmp, hidden=True, content_type=b"application/rdf+xml")]
    f.properties = [box(b"hvcC", inputs.deep[0]), ispe(96, 64), nclx(1, 1, 1, False), pixi(10, 10, 10),
                    box(b"hvcC", inputs.tiles[0][0]), ispe(64, 64), box(b"hvcC", inputs.thumb[0]), ispe(32, 24)]
    f.associations = {1: [(1, True), (2, False), (3, False), (4, False)], 2: [(5, True), (6, False)],
                      3: [(7, True), (8, False)]}
    f.references = [(b"thmb", 2, [1]), (b"thmb", 3, [1]), (b"cdsc", 4, [1]), (b"cdsc", 5, [1])]
    return f


def layouts(inputs):
    """The phone's photo in each layout of the tables the walker reads, by file name."""
    def variant(**settings):
        f = phone(inputs)
        for name, value in settings.items():
            setattr(f, name, value)
        return f

    out = {
        # Version 0 has no "idat": the grid's descriptor goes to the media data.
        "iloc-v0": variant(iloc_version=0),
        "iloc-v0-8-byte-fields": variant(iloc_version=0, offset_size=8, length_size=8, base_size=8),
        "iloc-v1-base-offsets-only": variant(offset_size=0, base_size=4, base_per_item=True),
        "iloc-v1-several-extents": variant(base_size=4, extents=3),
        "iloc-v2-index": variant(iloc_version=2, index_size=4),
        "iloc-v2-8-byte-fields": variant(iloc_version=2, offset_size=8, length_size=8, base_size=8, index_size=8),
        # 32-bit item identifiers everywhere and 2-byte property indices.
        "wide-identifiers": variant(iloc_version=2, iinf_version=1, infe_version=3, pitm_version=1, iref_version=1,
                                    ipma_version=1, ipma_flags=1),
        "ipma-2-byte-indices": variant(ipma_flags=1),
        "data-reference-this-file": variant(data_reference=1),
        "unknown-boxes": variant(meta_extra=box(b"free", b"\0" * 8) + box(b"uuid", b"\x11" * 16 + b"vendor"),
                                 iprp_extra=box(b"free", b"")),
        "media-data-first": variant(mdat_first=True),
        "media-data-64-bit-size": variant(mdat_large=True),
    }
    for f in out.values():
        if f.iloc_version == 0:
            for item in f.items:
                item.method = 0
    # The grid's association list holds index 0 (no property), and properties of every kind.
    f = phone(inputs)
    f.associations[5] = [(0, False)] + f.associations[5]
    out["ipma-index-0"] = f
    f = phone(inputs)
    f.properties += [box(b"imir", b"\x01"), box(b"clap", struct.pack(">8I", 120, 1, 120, 1, 0, 1, 0, 1)),
                     nclx(1, 13, 6, True), box(b"abcd", b"a property nobody names")]
    f.associations[5] += [(14, True), (15, True), (16, False)]
    out["transformations-and-two-colours"] = f
    return out


def main():
    inputs, out = Inputs(sys.argv[1]), sys.argv[2]
    os.makedirs(os.path.join(out, "layouts"), exist_ok=True)
    for name, shape in [("phone-hdr", phone), ("phone-hdr-ios18", phone_ios18), ("android-grid", android),
                        ("camera-10bit-422", camera)]:
        open(os.path.join(out, name + ".heic"), "wb").write(shape(inputs).write())
    for name, f in layouts(inputs).items():
        open(os.path.join(out, "layouts", name + ".heic"), "wb").write(f.write())


if __name__ == "__main__":
    main()
