#include "Moltra/Platform/ImageBackends.h"

#include <QtEndian>

// A WebP file as libwebp reads it: the RIFF header, whose size bounds what is read (a file that
// declares more than it holds is refused), then chunks of a four-byte code, a little-endian size,
// the data and a pad byte to an even length. EXIF, XMP and ICCP chunks are never drawn (the
// profile becomes the image's colour space only) and their flags in VP8X say only that they are
// there; every other chunk, VP8X's canvas, alpha and animation flags included, must be the same.
namespace moltra::backends {
namespace {

constexpr quint8 kMetadataFlags = 0x20 | 0x08 | 0x04; // ICC profile, EXIF, XMP

struct Chunk {
    QByteArrayView code;
    QByteArrayView data;
};

// Past the RIFF header, and the end RIFF's size gives; nothing when it is not a WebP file or
// declares more than it holds.
std::optional<std::pair<qsizetype, qsizetype>> chunkRange(QByteArrayView d) {
    if (d.size() < 12 || !d.startsWith("RIFF") || d.sliced(8, 4) != "WEBP")
        return std::nullopt;
    const qint64 riffSize = qFromLittleEndian<quint32>(d.data() + 4);
    if (riffSize < 12 || riffSize > d.size() - 8)
        return std::nullopt;
    return std::pair{qsizetype(12), qsizetype(8 + riffSize)};
}

// Where one file's walk is, and where its chunks end. libwebp's demuxer, which the image reader
// decodes through, refuses a chunk whose pad byte lies past that end, and ends a still picture's
// frame at the first chunk after its alpha that is not its bitstream: there a metadata chunk would
// leave the picture undecodable.
struct Walk {
    qsizetype at = 0;
    qsizetype end = 0;
    bool afterAlpha = false; // the last chunk compared was "ALPH"
};

// The next chunk that must be the same in both files; nothing at the end, and an empty code when a
// chunk does not fit or a metadata chunk cannot be passed over.
std::optional<Chunk> nextDrawingChunk(QByteArrayView d, Walk& walk) {
    while (walk.at < walk.end) {
        if (walk.end - walk.at < 8)
            return Chunk{};
        const QByteArrayView code = d.sliced(walk.at, 4);
        const qint64 size = qFromLittleEndian<quint32>(d.data() + walk.at + 4);
        if (size + (size & 1) > walk.end - walk.at - 8)
            return Chunk{};
        const Chunk chunk{code, d.sliced(walk.at + 8, size)};
        walk.at += 8 + size + (size & 1);
        const bool drawsNothing = code == "EXIF" || code == "XMP " || code == "ICCP";
        if (drawsNothing && walk.afterAlpha)
            return Chunk{};
        if (!drawsNothing) {
            walk.afterAlpha = code == "ALPH";
            return chunk;
        }
    }
    return std::nullopt;
}

// VP8X with the flags of the metadata chunks cleared.
QByteArray withoutMetadataFlags(QByteArrayView data) {
    QByteArray out = data.toByteArray();
    if (!out.isEmpty())
        out[0] = char(quint8(out[0]) & ~kMetadataFlags);
    return out;
}

// The picture's size from the first chunk that gives it: VP8X's canvas, or the header of a lone
// lossy (VP8) or lossless (VP8L) bitstream.
std::optional<QSize> declaredSize(const Chunk& chunk) {
    const auto* p = reinterpret_cast<const uchar*>(chunk.data.data());
    const qsizetype n = chunk.data.size();
    if (chunk.code == "VP8X" && n >= 10) {
        const auto threeBytes = [&](int at) { return int(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16)) + 1; };
        return QSize(threeBytes(4), threeBytes(7));
    }
    if (chunk.code == "VP8 " && n >= 10 && p[3] == 0x9D && p[4] == 0x01 && p[5] == 0x2A)
        return QSize(qFromLittleEndian<quint16>(p + 6) & 0x3FFF, qFromLittleEndian<quint16>(p + 8) & 0x3FFF);
    if (chunk.code == "VP8L" && n >= 5 && p[0] == 0x2F) {
        const quint32 bits = qFromLittleEndian<quint32>(p + 1);
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<QSize> sameCodedWebP(QByteArrayView first, QByteArrayView second) {
    const auto ra = chunkRange(first);
    const auto rb = chunkRange(second);
    if (!ra || !rb)
        return std::nullopt;
    Walk a{ra->first, ra->second};
    Walk b{rb->first, rb->second};
    std::optional<QSize> size;
    bool picture = false;
    for (;;) {
        const std::optional<Chunk> ca = nextDrawingChunk(first, a);
        const std::optional<Chunk> cb = nextDrawingChunk(second, b);
        if (!ca || !cb)
            return ca || cb || !picture ? std::nullopt : size;
        if (ca->code.isEmpty() || cb->code.isEmpty() || ca->code != cb->code)
            return std::nullopt;
        if (ca->code == "VP8X" ? withoutMetadataFlags(ca->data) != withoutMetadataFlags(cb->data)
                               : ca->data != cb->data)
            return std::nullopt;
        if (!size && !(size = declaredSize(*ca)))
            return std::nullopt;
        picture = picture || ca->code == "VP8 " || ca->code == "VP8L" || ca->code == "ANMF";
    }
}

} // namespace moltra::backends
