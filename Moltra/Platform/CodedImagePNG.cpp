#include "Moltra/Platform/ImageBackends.h"

#include <QtEndian>

namespace moltra::backends {
namespace {

constexpr QByteArrayView kSignature("\x89PNG\r\n\x1A\n", 8);

// Chunks whose loss or change leaves the picture libpng gives the image reader as it was: texts,
// the time, EXIF, the colour profile (read into the image's colour space, never applied to its
// pixels) and the signature. Every other chunk, whatever its kind, must be the same in both.
bool drawsNothing(QByteArrayView type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME" || type == "eXIf" || type == "iCCP"
           || type == "dSIG";
}

// Where one file's walk is. libpng inflates the image data as one stream across its chunks and
// stops at the first chunk of another kind between them, so a chunk that draws nothing may lie
// anywhere but there.
struct Walk {
    qsizetype at = 0;
    bool inImageData = false; // the last chunk compared was image data
};

// The next chunk of the walk that must be the same in both files; nothing where the walk cannot
// go on, or where image data follows a chunk that interrupts it.
std::optional<PNGChunk> nextDrawingChunk(QByteArrayView bytes, Walk& walk) {
    bool interrupted = false;
    for (;;) {
        std::optional<PNGChunk> chunk = pngChunkAt(bytes, walk.at);
        if (!chunk || !chunk->complete)
            return std::nullopt;
        walk.at += chunk->whole.size();
        if (drawsNothing(chunk->type)) {
            interrupted = interrupted || walk.inImageData;
            continue;
        }
        if (chunk->type == "IDAT" && interrupted)
            return std::nullopt;
        walk.inImageData = chunk->type == "IDAT";
        return chunk;
    }
}

} // namespace

std::optional<PNGChunk> pngChunkAt(QByteArrayView bytes, qsizetype at) {
    if (at < 0 || bytes.size() - at < 8)
        return std::nullopt;
    const qint64 length = qFromBigEndian<quint32>(bytes.data() + at);
    PNGChunk chunk;
    chunk.type = bytes.sliced(at + 4, 4);
    chunk.complete = length <= 0x7FFFFFFF && length <= bytes.size() - at - 12;
    if (chunk.complete) {
        chunk.data = bytes.sliced(at + 8, length);
        chunk.whole = bytes.sliced(at, 12 + length);
    }
    return chunk;
}

std::optional<QSize> sameCodedPNG(QByteArrayView first, QByteArrayView second) {
    if (!first.startsWith(kSignature) || !second.startsWith(kSignature))
        return std::nullopt;
    Walk a{kSignature.size()};
    Walk b{kSignature.size()};
    std::optional<QSize> size;
    for (;;) {
        const std::optional<PNGChunk> ca = nextDrawingChunk(first, a);
        const std::optional<PNGChunk> cb = nextDrawingChunk(second, b);
        // Each chunk whole, its checksum included: libpng refuses a critical chunk whose
        // checksum is wrong, and drops an ancillary one.
        if (!ca || !cb || ca->whole != cb->whole)
            return std::nullopt;
        if (!size) {
            if (ca->type != "IHDR" || ca->data.size() < 8)
                return std::nullopt;
            const quint32 width = qFromBigEndian<quint32>(ca->data.data());
            const quint32 height = qFromBigEndian<quint32>(ca->data.data() + 4);
            if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
                return std::nullopt;
            size = QSize(int(width), int(height));
        }
        if (ca->type == "IEND")
            return size;
    }
}

} // namespace moltra::backends
