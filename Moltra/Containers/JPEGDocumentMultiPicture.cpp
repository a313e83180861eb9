/*
 * Reads the MP Entry array out of a multi-picture APP2 payload. After the four-byte signature
 * comes a TIFF-like block: a byte-order mark, a directory offset, then 12-byte directory records,
 * one of which locates the array. Offsets count from the byte-order mark and are checked before
 * use; a failed check gives nothing, not a partial list.
 */
#include "Moltra/Containers/JPEGDocument.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Limits.h"

namespace moltra {
namespace {

constexpr quint16 kMPEntryTag = 0xB002;
constexpr quint16 kUndefinedType = 7;
constexpr qint64 kMPEntrySize = 16;

} // namespace

std::optional<QList<JPEGDocument::MultiPictureEntry>> JPEGDocument::multiPictureEntries(QByteArrayView payload) {
    if (!hasPrefix(payload, mpfSignature()) || payload.size() < 4 + 8)
        return std::nullopt;
    const QByteArrayView body = payload.sliced(4);
    bool bigEndian = false;
    if (hasPrefix(body, QByteArrayView("MM")))
        bigEndian = true;
    else if (!hasPrefix(body, QByteArrayView("II")))
        return std::nullopt;
    // Callers check the bounds; all positions here are inside `body`.
    const auto number = [&](qint64 at, int width) {
        quint32 value = 0;
        // Little-endian input is taken last byte first, so 08 00 00 00 reads as 8.
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(body[at + (bigEndian ? i : width - 1 - i)]);
        return value;
    };

    const qint64 directory = number(4, 4);
    // The directory cannot start inside the 8-byte header, and its 2-byte record count must fit.
    if (directory < 8 || body.size() - directory < 2)
        return std::nullopt;
    const qint64 count = number(directory, 2);
    if (count == 0 || count > limits::maxMPFEntries || body.size() - directory - 2 < 12 * count)
        return std::nullopt;
    std::optional<std::pair<qint64, qint64>> array;  // offset, byte count
    for (qint64 k = 0; k < count; ++k) {
        const qint64 at = directory + 2 + 12 * k;
        if (number(at, 2) != kMPEntryTag)
            continue;
        const qint64 length = number(at + 4, 4);
        const qint64 offset = number(at + 8, 4);
        if (number(at + 2, 2) != kUndefinedType || length < kMPEntrySize || offset > body.size() ||
            length > body.size() - offset)
            return std::nullopt;
        // A later record with the same tag replaces this one.
        array = {offset, length};
    }
    if (!array)
        return std::nullopt;

    QList<MultiPictureEntry> entries;
    entries.reserve(array->second / kMPEntrySize);
    // Division drops a tail shorter than one entry: 40 bytes give two entries.
    for (qint64 k = 0; k < array->second / kMPEntrySize; ++k) {
        const qint64 at = array->first + kMPEntrySize * k;
        entries.append({number(at, 4), number(at + 4, 4), number(at + 8, 4)});
    }
    return entries;
}

} // namespace moltra
