#include "Moltra/Platform/ImageBackends.h"

#include "Moltra/Platform/Limits.h"

#include <QMap>
#include <QtEndian>

// Image 0 of a classic TIFF as libtiff decodes it: the first directory's entries and the strips or
// tiles they point at. The copy that cleans a TIFF writes the whole file again, so the pieces of
// image data may sit elsewhere in the output: they are compared where each file's own entries put
// them, and the entries that only point at them are compared by their lengths. Entries libtiff
// does not draw from (texts, dates, resolution, the colour profile, pointers to the EXIF, GPS
// and further directories, embedded metadata blocks, geographic tags) may differ or go; every
// other entry must hold the same type, count and value bytes in both.
namespace moltra::backends {
namespace {

bool drawsNothing(quint16 tag) {
    // The descriptive tags as a table.
    // clang-format off
    switch (tag) {
    case 269: case 270: case 271: case 272: case 282: case 283: case 285: case 286: case 287:
    case 296: case 297: case 305: case 306: case 315: case 316: case 330: case 700:
    case 18246: case 18249: case 33432: case 33550: case 33723: case 33922: case 34264: case 34377:
    case 34665: case 34675: case 34735: case 34736: case 34737: case 34853: case 40091: case 40092:
    case 40093: case 40094: case 40095: case 42016: case 50341:
        return true;
    default:
        return false;
    }
    // clang-format on
}

// Entries whose values say where image data lies, each with the entry giving the lengths.
constexpr std::pair<quint16, quint16> kDataPointers[] = {{273, 279}, {324, 325}, {513, 514}};

bool pointsAtData(quint16 tag) {
    for (const auto& [offsets, lengths] : kDataPointers)
        if (tag == offsets || tag == lengths)
            return true;
    return false;
}

qint64 typeSize(quint16 type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

struct Entry {
    quint16 type = 0;
    quint32 count = 0;
    QByteArrayView value;
};

// The first directory of a classic TIFF, entries by tag; nothing when it cannot be read whole.
struct Directory {
    bool bigEndian = false;
    QMap<quint16, Entry> entries;

    // The entry of `tag` when it holds unsigned integers (SHORT or LONG).
    const Entry* integers(quint16 tag) const {
        const auto it = entries.constFind(tag);
        return it != entries.cend() && (it->type == 3 || it->type == 4) ? &*it : nullptr;
    }
    qint64 integer(const Entry& entry, quint32 index) const {
        const char* p = entry.value.data();
        if (entry.type == 3)
            return bigEndian ? qFromBigEndian<quint16>(p + 2 * index) : qFromLittleEndian<quint16>(p + 2 * index);
        return bigEndian ? qFromBigEndian<quint32>(p + 4 * index) : qFromLittleEndian<quint32>(p + 4 * index);
    }
};

std::optional<Directory> firstDirectory(QByteArrayView d) {
    Directory directory;
    if (d.startsWith(QByteArrayView("II*\0", 4)))
        directory.bigEndian = false;
    else if (d.startsWith(QByteArrayView("MM\0*", 4)))
        directory.bigEndian = true;
    else
        return std::nullopt;
    const bool be = directory.bigEndian;
    const auto u16 = [&](qsizetype at) {
        return be ? qFromBigEndian<quint16>(d.data() + at) : qFromLittleEndian<quint16>(d.data() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return be ? qFromBigEndian<quint32>(d.data() + at) : qFromLittleEndian<quint32>(d.data() + at);
    };
    if (d.size() < 8)
        return std::nullopt;
    const qint64 at = u32(4);
    if (at > d.size() - 2)
        return std::nullopt;
    const qint64 count = u16(at);
    if (count > limits::maxTIFFEntriesPerDirectory || count * 12 > d.size() - at - 2)
        return std::nullopt;
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype entry = at + 2 + 12 * i;
        const quint16 tag = u16(entry);
        if (drawsNothing(tag))
            continue;
        const quint16 type = u16(entry + 2);
        const quint32 n = u32(entry + 4);
        const qint64 bytes = qint64(n) * typeSize(type);
        if (typeSize(type) == 0 || directory.entries.contains(tag))
            return std::nullopt;
        const qint64 valueAt = bytes <= 4 ? entry + 8 : qint64(u32(entry + 8));
        if (valueAt > d.size() || bytes > d.size() - valueAt)
            return std::nullopt;
        directory.entries.insert(tag, Entry{type, n, d.sliced(valueAt, bytes)});
    }
    return directory;
}

// The first value of an integer entry, `fallback` when the entry is absent; nothing when it holds
// no unsigned integer.
std::optional<quint64> firstValue(const Directory& d, quint16 tag, quint64 fallback) {
    if (!d.entries.contains(tag))
        return fallback;
    const Entry* entry = d.integers(tag);
    if (!entry || entry->count == 0)
        return std::nullopt;
    return quint64(d.integer(*entry, 0));
}

// Whether libtiff reads the image data by the byte counts given. Counts it takes for bogus it
// replaces by its own estimate, from the rows or tiles or the file's length, and then reads bytes
// the counts do not cover: a lone strip's count of zero, or one too short for its rows when
// uncompressed, and unequal first counts of more than two uncompressed strips or tiles. Rows are
// reckoned here without subsampling, which can only take more counts for short.
bool byteCountsRead(const Directory& d) {
    const bool tiled = d.entries.contains(322) || d.entries.contains(323);
    const auto width = firstValue(d, 256, 0);
    const auto height = firstValue(d, 257, 0);
    const auto bits = firstValue(d, 258, 1);
    const auto samples = firstValue(d, 277, 1);
    const auto compression = firstValue(d, 259, 1);
    const auto planar = firstValue(d, 284, 1);
    const auto rowsPerStrip = firstValue(d, 278, 0xFFFFFFFF);
    const auto tileWidth = firstValue(d, 322, 0);
    const auto tileHeight = firstValue(d, 323, 0);
    // An image depth multiplies the tiles in a way not reckoned here.
    if (!width || !height || !bits || !samples || !compression || !planar || !rowsPerStrip || !tileWidth || !tileHeight
        || *height == 0 || *rowsPerStrip == 0 || (tiled && (*tileWidth == 0 || *tileHeight == 0))
        || d.entries.contains(32997))
        return false;
    const quint64 perPlane =
        tiled ? ((*width + *tileWidth - 1) / *tileWidth) * ((*height + *tileHeight - 1) / *tileHeight)
              : (*height + *rowsPerStrip - 1) / *rowsPerStrip;
    quint64 pieces = perPlane;
    if (*planar == 2 && __builtin_mul_overflow(perPlane, *samples, &pieces))
        return false;
    const bool uncompressed = *compression == 1;
    for (const quint16 tag : {quint16(279), quint16(325)}) {
        const Entry* lengths = d.integers(tag);
        if (!lengths)
            continue; // checked with its offsets
        if (lengths->count < pieces)
            return false;
        const quint64 first = quint64(d.integer(*lengths, 0));
        const quint64 second = lengths->count > 1 ? quint64(d.integer(*lengths, 1)) : 0;
        if (!tiled && pieces == 1) {
            if (first == 0)
                return false;
            // The bytes of its rows, counted as more than any count where they overflow.
            quint64 rowBits = 0;
            quint64 bytes = 0;
            const bool overflow = __builtin_mul_overflow(*width, *bits, &rowBits)
                                  || (*planar != 2 && __builtin_mul_overflow(rowBits, *samples, &rowBits))
                                  || __builtin_mul_overflow(rowBits / 8 + (rowBits % 8 != 0), *height, &bytes);
            if (uncompressed && (overflow || bytes > first))
                return false;
        }
        if (uncompressed && *planar == 1 && pieces > 2 && first != second && first != 0 && second != 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<QSize> sameCodedTIFF(QByteArrayView first, QByteArrayView second) {
    const std::optional<Directory> a = firstDirectory(first);
    const std::optional<Directory> b = firstDirectory(second);
    if (!a || !b || a->bigEndian != b->bigEndian || a->entries.keys() != b->entries.keys())
        return std::nullopt;
    for (auto it = a->entries.cbegin(); it != a->entries.cend(); ++it) {
        if (pointsAtData(it.key()))
            continue;
        const Entry& other = b->entries[it.key()];
        if (it->type != other.type || it->count != other.count || it->value != other.value)
            return std::nullopt;
    }
    // Each piece of image data, where each file's pointers put it. Together they may not span more
    // than the file, so pieces named many times cannot make the comparison costlier than a read.
    qint64 compared = 0;
    for (const auto& [offsetsTag, lengthsTag] : kDataPointers) {
        if (!a->entries.contains(offsetsTag) && !a->entries.contains(lengthsTag))
            continue;
        const Entry* offsetsA = a->integers(offsetsTag);
        const Entry* offsetsB = b->integers(offsetsTag);
        const Entry* lengthsA = a->integers(lengthsTag);
        const Entry* lengthsB = b->integers(lengthsTag);
        if (!offsetsA || !offsetsB || !lengthsA || !lengthsB || offsetsA->count != lengthsA->count
            || offsetsB->count != lengthsA->count || lengthsB->count != lengthsA->count)
            return std::nullopt;
        for (quint32 i = 0; i < lengthsA->count; ++i) {
            const qint64 length = a->integer(*lengthsA, i);
            const qint64 at = a->integer(*offsetsA, i);
            const qint64 bt = b->integer(*offsetsB, i);
            compared += length;
            if (length != b->integer(*lengthsB, i) || compared > first.size() || at > first.size() - length
                || bt > second.size() - length || first.sliced(at, length) != second.sliced(bt, length))
                return std::nullopt;
        }
    }
    // Both files' counts are the same by now.
    if (!byteCountsRead(*a))
        return std::nullopt;
    const Entry* width = a->integers(256);
    const Entry* height = a->integers(257);
    if (!width || !height || width->count != 1 || height->count != 1)
        return std::nullopt;
    const qint64 w = a->integer(*width, 0);
    const qint64 h = a->integer(*height, 0);
    if (w > INT_MAX || h > INT_MAX)
        return std::nullopt;
    return QSize(int(w), int(h));
}

} // namespace moltra::backends
