/*
 * Turns PNG bytes into a list of chunks and back. Reading checks the signature, then takes one
 * chunk at a time, testing its length before touching its data and its checksum before keeping it;
 * the first failure throws, and no list is returned. Writing goes the other way from the public
 * chunk list, which callers may have edited, so it tests each chunk again. Both directions compute
 * the CRC over type and data through the same function.
 */
#include "Moltra/Containers/PNGDocument.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

namespace {

constexpr quint8 pngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr qint64 emptyChunkSize = 12; // length, type, CRC

} // namespace

QString PNGDocument::ParseError::localizedDescription() const {
    // std::visit needs a handler for each case of the payload, so a case added to ParseError does
    // not compile until it has a message here.
    return std::visit(
        Overloaded{
            [](const Truncated& c) {
                return L10n::format(QStringLiteral("error.png.truncated"),
                                    QStringLiteral("The PNG file ends early, at byte %lld."), {c.at});
            },
            [](const BadChunkLength& c) {
                return L10n::format(
                    QStringLiteral("error.png.badChunkLength"),
                    QStringLiteral("A PNG chunk declares a length of %lld bytes that the file cannot hold."),
                    {c.length});
            },
            [](const ChecksumMismatch& c) {
                return L10n::format(QStringLiteral("error.png.checksumMismatch"),
                                    QStringLiteral("The checksum of the PNG chunk %@ does not match its contents."),
                                    {c.type});
            },
            [](const NotPNG&) {
                return L10n::text(QStringLiteral("error.png.notPNG"), QStringLiteral("This is not a PNG file."));
            },
        },
        payload());
}

QString PNGDocument::WriteError::localizedDescription() const {
    return L10n::format(QStringLiteral("error.png.unwritableChunk"),
                        QStringLiteral("The PNG chunk %@ cannot be written."), {type()});
}

PNGDocument PNGDocument::parse(const QByteArray& bytes) {
    const QByteArrayView signature(reinterpret_cast<const char*>(pngSignature), sizeof pngSignature);
    if (!hasPrefix(bytes, signature))
        throw ParseError::notPNG();

    ByteReader reader(bytes, qint64(sizeof pngSignature));
    PNGDocument document;
    // At least 12 bytes are left on entry, so the length and type reads below cannot run out, and
    // 4 bytes still remain for the CRC.
    while (reader.remaining() >= emptyChunkSize) {
        const quint32 length = reader.readUInt32();
        const qint64 typeStart = reader.offset();
        Chunk chunk;
        chunk.type = reader.readFourCC();
        // The 4 bytes set aside are the CRC. With 30 bytes left at the start of a chunk, 22 remain
        // here and the data may take up to 18. The cast to 64 bits keeps the comparison signed.
        if (length >= 0x80000000u || reader.remaining() - 4 < qint64(length))
            throw ParseError::badChunkLength(chunk.type, qint64(length));
        chunk.data = sharedSlice(bytes, reader.offset(), length);
        reader.skip(length);
        const quint32 stored = reader.readUInt32();
        if (crc32(reader.bytes().sliced(typeStart, 4 + qint64(length))) != stored)
            throw ParseError::checksumMismatch(chunk.type);
        // Read before the move below, which leaves the chunk's type unspecified.
        const bool isEnd = chunk.type == QLatin1String("IEND");
        document.chunks.append(std::move(chunk));
        if (isEnd)
            break;
    }

    const bool hasHeader = std::any_of(document.chunks.cbegin(), document.chunks.cend(),
                                       [](const Chunk& c) { return c.type == QLatin1String("IHDR"); });
    if (!hasHeader)
        throw ParseError::notPNG();
    return document;
}

QByteArray PNGDocument::serialize() const {
    // An estimate for reserve only, with 64 bytes to spare: a lone chunk of 13 data bytes gives 64
    // + 8 + 12 + 13 = 97.
    qint64 total = 64 + qint64(sizeof pngSignature);
    for (const Chunk& chunk : chunks)
        total += emptyChunkSize + chunk.data.size();

    QByteArray out;
    out.reserve(total);
    out.append(reinterpret_cast<const char*>(pngSignature), sizeof pngSignature);
    for (const Chunk& chunk : chunks) {
        if (chunk.data.size() > qint64(0xFFFFFFFFu))
            throw WriteError(chunk.type);
        appendUInt32BE(out, quint32(chunk.data.size()));
        const qint64 typeStart = out.size();
        if (!appendFourCC(out, chunk.type))
            throw WriteError(chunk.type);
        out.append(chunk.data);
        // Runs from the type to the current end of the output, so it must come before the CRC
        // itself is appended. The length field lies before typeStart and is left out.
        const quint32 crc = crc32(QByteArrayView(out).sliced(typeStart));
        appendUInt32BE(out, crc);
    }
    return out;
}

std::optional<QByteArray> PNGDocument::exifData() const {
    // An eXIf chunk without data gives an empty array, which differs from the nullopt for no such
    // chunk.
    for (const Chunk& chunk : chunks)
        if (chunk.type == QLatin1String("eXIf"))
            return chunk.data;
    return std::nullopt;
}

const std::array<quint32, 256>& PNGDocument::crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            // Eight shift steps, one per bit of n. For n = 128, seven halvings give 1, and the
            // eighth step yields 0xEDB88320.
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

quint32 PNGDocument::crc32(QByteArrayView bytes) {
    // The same CRC as crcTable gives, computed by zlib, which works on several bytes at a time.
    return Compression::crc32(bytes);
}

// Covers the same two members that operator== compares, so equal chunks hash alike under the same
// seed.
size_t qHash(const PNGDocument::Chunk& chunk, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, chunk.type);
    seed = combine(seed, chunk.data);
    return seed;
}

} // namespace moltra
