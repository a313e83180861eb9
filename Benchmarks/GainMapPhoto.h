/*
 * Builds a complete HEIF photo as bytes in memory, with libheif used only to code the pictures and
 * the boxes around them written by hand. Three pictures are coded first, each giving a decoder
 * configuration and coded data; an ordered list of items is then made from them and from the
 * metadata. The item information, the locations and the media data are all derived from that one
 * list, so they agree only while it keeps its order. An empty result means that a picture could
 * not be coded.
 */
#pragma once

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/ImageBackends.h"

#include <QByteArray>
#include <QList>
#include <libheif/heif.h>
#include <memory>
#include <optional>

// A 12-megapixel phone HDR photo laid out as an iPhone writes one (Tests/Fixtures/heif/
// heif_layout.py, "phone"): a grid of 8 x 6 hidden 512 x 512 HEVC tiles (the descriptor in "idat"),
// a thumbnail, Exif and XMP describing the photo, and a 2016 x 1512 monochrome gain map, an
// auxiliary image with an XMP item of its own. The tiles are coded once by libheif's encoder and
// stored 48 times, so making it costs one tile's coding.
namespace moltra::bench {

namespace gainmap {

// Keeps only the low 16 bits, so ids, counts and pixel sizes passed here must stay below 65536.
inline QByteArray u16(quint32 v) {
    QByteArray out;
    appendUInt16BE(out, quint16(v));
    return out;
}

inline QByteArray u32(quint32 v) {
    QByteArray out;
    appendUInt32BE(out, v);
    return out;
}

// The size field counts its own four bytes and the four of the type, hence the 8. The type is
// appended as a C string, so it must be exactly four characters without a zero byte.
inline QByteArray box(const char* type, const QByteArray& body) { return u32(quint32(8 + body.size())) + type + body; }

// Version and flags share one 32-bit word, the version in the top byte: version 2 with flags 1
// gives 02 00 00 01. Flags must fit in 24 bits.
inline QByteArray fullBox(const char* type, quint8 version, quint32 flags, const QByteArray& body) {
    return box(type, u32((quint32(version) << 24) | flags) + body);
}

// The decoder configuration and coded data of one picture libheif codes, `fill(x, y)` giving
// each pixel's grey level (monochrome) or red (colour, with green and blue from the position).
template <typename Fill>
std::optional<std::pair<QByteArray, QByteArray>> codedPicture(int width, int height, bool monochrome, Fill fill) {
    // Declared before the encoder and the image, so it is destroyed after both.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 85);
    heif_image* rawImage = nullptr;
    const heif_colorspace space = monochrome ? heif_colorspace_monochrome : heif_colorspace_RGB;
    const heif_chroma chroma = monochrome ? heif_chroma_monochrome : heif_chroma_interleaved_RGB;
    if (heif_image_create(width, height, space, chroma, &rawImage).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    const heif_channel channel = monochrome ? heif_channel_Y : heif_channel_interleaved;
    if (heif_image_add_plane(image.get(), channel, width, height, 8).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), channel, &stride);
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride libheif reports, which may be larger than the bytes a row's
        // pixels take.
        uint8_t* line = plane + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            if (monochrome) {
                line[x] = uint8_t(fill(x, y));
            } else {
                line[3 * x] = uint8_t(fill(x, y));
                line[3 * x + 1] = uint8_t((y * 255) / height);
                line[3 * x + 2] = uint8_t((x * 255) / width);
            }
        }
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &handle).code != heif_error_Ok)
        return std::nullopt;
    // Only the handle is given up here; the coded picture stays in the context, from which the
    // bytes are taken next.
    heif_image_handle_release(handle);
    const QByteArray file = moltra::backends::heifFileBytes(context.get());
    if (file.isEmpty())
        return std::nullopt;
    // The search finds the box type, and the box starts four bytes earlier at its size. When
    // nothing is found, -1 - 4 = -5 is caught by the check below.
    const qsizetype configuration = file.indexOf("hvcC") - 4;
    if (configuration < 0)
        return std::nullopt;
    // This size includes the 8-byte header. Only the body is returned, since box() writes a new
    // header around it later.
    const qsizetype size = loadUInt32BE(file.constData() + configuration);
    const ISOBMFFDocument document(file);
    for (const ISOBMFFDocument::HEIFItem& item : document.heifItems())
        if (item.type == u"hvc1")
            if (const std::optional<QByteArray> data = document.heifItemData(item, file))
                return std::pair(file.mid(configuration + 8, size - 8), *data);
    return std::nullopt;
}

} // namespace gainmap

// `withThumbnail` false leaves the thumbnail item out, as many phones do; a `grain` makes the tiles
// a smooth gradient with that much noise, coded to about as many bytes as a photo's tiles (else a
// pattern that codes to ten times more); `tiff` (a TIFF stream of EXIF fields) fills the Exif item,
// else empty.
inline QByteArray makeGainMapPhoto(bool withThumbnail = true, int grain = 0, const QByteArray& tiff = {}) {
    using namespace gainmap;
    const auto tile = codedPicture(512, 512, false, [grain](int x, int y) {
        if (grain == 0)
            return ((x * 7) ^ (y * 13)) & 0xFF;
        // The unsigned products wrap, so the noise is the same on every run. With a grain of 8,
        // pixel (1, 0) has gradient 0 and noise 324027 % 8 = 3, giving 3.
        const quint32 noise = (quint32(x) * 2654435761u) ^ (quint32(y) * 40503u);
        return ((x + y) / 4 + int((noise >> 13) % quint32(grain))) & 0xFF;
    });
    const auto gain = codedPicture(2016, 1512, true, [](int x, int y) { return (x / 8 + y / 8) & 0xFF; });
    const auto thumb = codedPicture(320, 240, false, [](int x, int y) { return (x + y) & 0xFF; });
    if (!tile || !gain || !thumb)
        return {};
    // An Exif item starts with the 32-bit distance to its TIFF header, here 0. The 14-byte default
    // is a big-endian TIFF whose directory at offset 8 has no entries; its length is given because
    // it contains zero bytes.
    const QByteArray exif = u32(0) + (tiff.isEmpty() ? QByteArray("MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 14) : tiff);
    const QByteArray xmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                         "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'><photoshop:City>Paris</"
                         "photoshop:City></rdf:Description></rdf:RDF></x:xmpmeta>");
    const QByteArray gainXMP("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                             "xmlns:HDRGainMap='http://ns.apple.com/HDRGainMap/1.0/'><HDRGainMap:HDRGainMapVersion>"
                             "131072</HDRGainMap:HDRGainMapVersion></rdf:Description></rdf:RDF></x:xmpmeta>");
    constexpr int tiles = 48;
    // Tiles take ids 1 to 48 and the rest 49 to 54. Leaving out the thumbnail leaves a gap at 50
    // and moves no other id.
    constexpr quint32 grid = tiles + 1, thumbnail = tiles + 2, exifItem = tiles + 3, xmpItem = tiles + 4,
                      gainMap = tiles + 5, gainXMPItem = tiles + 6;
    struct Item {
        quint32 id;
        const char* type;
        QByteArray data;
        bool hidden;
        // True puts the data in "idat" with an offset counted from there; false puts it in "mdat"
        // with an offset counted from the start of the file.
        bool inItemData = false;
    };
    QList<Item> items;
    for (quint32 id = 1; id <= tiles; ++id)
        items.append({id, "hvc1", tile->second, true});
    // Rows and columns are stored less one, so 5 and 7 mean 6 rows of 8 tiles. These cover 4096 x
    // 3072 pixels, of which the output size keeps 4032 x 3024.
    items.append({grid, "grid", QByteArray("\0\0\x05\x07", 4) + u16(4032) + u16(3024), false, true});
    if (withThumbnail)
        items.append({thumbnail, "hvc1", thumb->second, true});
    items.append({exifItem, "Exif", exif, true});
    items.append({xmpItem, "mime", xmp, true});
    items.append({gainMap, "hvc1", gain->second, true});
    items.append({gainXMPItem, "mime", gainXMP, true});

    QByteArray entries;
    for (const Item& item : std::as_const(items)) {
        // The single zero byte ends an empty item name. A "mime" item also needs its content type,
        // 19 characters and a closing zero.
        QByteArray tail = QByteArray(item.type, 4) + QByteArray(1, '\0');
        if (QByteArrayView(item.type) == "mime")
            tail += QByteArray("application/rdf+xml", 20);
        entries += fullBox("infe", 2, item.hidden ? 1 : 0, u16(item.id) + u16(0) + tail);
    }
    // The order of the ids is the order in which the grid places its tiles, row by row.
    QByteArray toTiles = u16(grid) + u16(tiles);
    for (quint32 id = 1; id <= tiles; ++id)
        toTiles += u16(id);
    // Each reference runs from the first id to those after the count. The last "cdsc" points to
    // the gain map, so that XMP describes it and not the main photo.
    const QByteArray references =
        box("dimg", toTiles) + (withThumbnail ? box("thmb", u16(thumbnail) + u16(1) + u16(grid)) : QByteArray())
        + box("cdsc", u16(exifItem) + u16(1) + u16(grid)) + box("cdsc", u16(xmpItem) + u16(1) + u16(grid))
        + box("auxl", u16(gainMap) + u16(1) + u16(grid)) + box("cdsc", u16(gainXMPItem) + u16(1) + u16(gainMap));
    const auto ispe = [](quint32 w, quint32 h) { return fullBox("ispe", 0, 0, u32(w) + u32(h)); };
    // Associations refer to these by position, counted from 1: inserting or reordering one means
    // renumbering the bytes below.
    const QByteArray properties = box("hvcC", tile->first) + ispe(512, 512) + ispe(4032, 3024)
                                  + box("hvcC", thumb->first) + ispe(320, 240) + box("hvcC", gain->first)
                                  + ispe(2016, 1512)
                                  + fullBox("auxC", 0, 0, QByteArray("urn:com:apple:photo:2020:aux:hdrgainmap", 40));
    // A thumbnail left out leaves its properties unused.
    QByteArray associations = u32(tiles + (withThumbnail ? 3 : 2));
    // Each entry is an id, a count and one byte per property, whose top bit marks it essential:
    // 0x81 is property 1, essential, and 0x02 is property 2, the 512 x 512 size. Entries stay in
    // ascending id order.
    for (quint32 id = 1; id <= tiles; ++id)
        associations += u16(id) + QByteArray("\x02\x81\x02", 3);
    associations += u16(grid) + QByteArray("\x01\x03", 2);
    if (withThumbnail)
        associations += u16(thumbnail) + QByteArray("\x02\x84\x05", 3);
    associations += u16(gainMap) + QByteArray("\x03\x86\x07\x88", 4);

    // Item locations: version 1, 4-byte offsets and lengths, the media data right after the meta box.
    const auto metaBox = [&](qint64 mediaStart) {
        // 0x44 declares the 4-byte offsets and lengths; the zero byte declares no base offset and
        // no extent index.
        QByteArray locations = QByteArray("\x44\x00", 2) + u16(quint32(items.size()));
        qint64 at = mediaStart;
        qint64 inside = 0;
        for (const Item& item : std::as_const(items)) {
            // Two running positions are kept, one per storage place, and the offset is read before
            // its position moves past the item.
            const qint64 offset = item.inItemData ? inside : at;
            (item.inItemData ? inside : at) += item.data.size();
            locations += u16(item.id) + u16(item.inItemData ? 1 : 0) + u16(0) + u16(1) + u32(quint32(offset))
                         + u32(quint32(item.data.size()));
        }
        QByteArray itemData;
        for (const Item& item : std::as_const(items))
            if (item.inItemData)
                itemData += item.data;
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, u32(0) + "pict" + QByteArray(13, '\0')) + fullBox("pitm", 0, 0, u16(grid))
                           + fullBox("iinf", 0, 0, u16(quint32(items.size())) + entries)
                           + fullBox("iref", 0, 0, references)
                           + box("iprp", box("ipco", properties) + fullBox("ipma", 0, 0, associations))
                           + box("idat", itemData) + fullBox("iloc", 1, 0, locations));
    };
    const QByteArray fileType = box("ftyp", QByteArray("heic") + u32(0) + "mif1MiHBMiHEMiPrmiafheic");
    // The first call only measures: offsets have a fixed width, so the box is equally long
    // whatever start it is given. The 8 is the "mdat" header.
    const qint64 mediaStart = fileType.size() + metaBox(0).size() + 8;
    // Must follow the same order and skip the same items as the location loop, or the offsets
    // would point to other items' data.
    QByteArray media;
    for (const Item& item : std::as_const(items))
        if (!item.inItemData)
            media += item.data;
    return fileType + metaBox(mediaStart) + box("mdat", media);
}

} // namespace moltra::bench
