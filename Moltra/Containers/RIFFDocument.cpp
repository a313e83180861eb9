/*
 * Reads a RIFF file into a form type and a flat list of chunks, edits that list and writes it
 * back. Parsing checks each payload against the file and drops sizes and padding; serializing
 * computes both again, so chunks can be removed or changed in between without any bookkeeping.
 * Removal works on a copy and also updates the flags in the extended header, and the EXIF and XMP
 * readers take the first chunk with their code.
 */
#include "Moltra/Containers/RIFFDocument.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

namespace {

// Going through quint8 stops a byte of 0x80 or more from being sign-extended into the higher
// bytes. The bytes 1A 00 00 00 give 26.
quint32 readUInt32LE(ByteReader& reader) {
    const QByteArrayView p = reader.readView(4);
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16)
           | (quint32(quint8(p[3])) << 24);
}

void appendUInt32LE(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

constexpr qint64 maxSize = 0xFFFFFFFFll;

} // namespace

QString RIFFDocument::ParseError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const Truncated& c) {
                return L10n::format(QStringLiteral("error.riff.truncated"),
                                    QStringLiteral("A RIFF chunk starting at byte %lld runs past the end of the file."),
                                    {c.at});
            },
            [](const NotRIFF&) {
                return L10n::text(QStringLiteral("error.riff.notRIFF"), QStringLiteral("This is not a RIFF file."));
            },
        },
        payload());
}

QString RIFFDocument::WriteError::localizedDescription() const {
    return L10n::format(QStringLiteral("error.riff.unwritableChunk"),
                        QStringLiteral("The RIFF chunk %@ cannot be written."), {fourCC()});
}

RIFFDocument RIFFDocument::parse(const QByteArray& bytes) {
    if (bytes.size() < 12 || !hasPrefix(bytes, QByteArrayView("RIFF")))
        throw ParseError::notRIFF();

    ByteReader reader(bytes, 4);
    const quint32 riffSize = readUInt32LE(reader);
    RIFFDocument document;
    document.formType = reader.readFourCC();

    const qint64 fileSize = bytes.size();
    // The size field leaves out the tag and itself, hence the 8. The sum is made in 64 bits
    // because a size near 2^32 would wrap in 32, and a declared size past the end of the file is
    // cut to the file.
    const qint64 end = std::min(qint64(riffSize) + 8, fileSize);
    // Fewer than 8 bytes left cannot hold a chunk header and are ignored.
    while (reader.offset() + 8 <= end) {
        Chunk chunk;
        chunk.fourCC = reader.readFourCC();
        const quint32 size = readUInt32LE(reader);
        const qint64 payloadStart = reader.offset();
        // Subtracting from the file size keeps the test free of overflow. It must come before the
        // slice, which does no bounds check of its own.
        if (qint64(size) > fileSize - payloadStart)
            throw ParseError::truncated(payloadStart);
        chunk.payload = sharedSlice(bytes, payloadStart, size);
        reader.skip(size);
        document.chunks.append(std::move(chunk));
        // Chunks start at even offsets, so a 5-byte payload takes up 6 bytes. A file that ends
        // without the last pad byte is accepted.
        if ((size & 1) != 0 && reader.remaining() > 0)
            reader.skip(1);
    }
    return document;
}

QByteArray RIFFDocument::serialize() const {
    // Starts at 4 for the form type. One chunk with a 5-byte payload adds 8 + 5 + 1, which makes
    // 18.
    qint64 bodySize = 4;
    for (const Chunk& chunk : chunks) {
        if (chunk.payload.size() > maxSize)
            throw WriteError(chunk.fourCC);
        bodySize += 8 + chunk.payload.size() + (chunk.payload.size() & 1);
    }
    // The chunks are too large together, so the error carries the form type instead of a chunk's
    // code.
    if (bodySize > maxSize)
        throw WriteError(formType);

    QByteArray out;
    out.reserve(8 + bodySize);
    out.append("RIFF", 4);
    appendUInt32LE(out, quint32(bodySize));
    if (!appendFourCC(out, formType))
        throw WriteError(formType);
    for (const Chunk& chunk : chunks) {
        if (!appendFourCC(out, chunk.fourCC))
            throw WriteError(chunk.fourCC);
        // The size field holds the payload length without the pad byte. The check in the first
        // loop ensures that the cast loses nothing.
        appendUInt32LE(out, quint32(chunk.payload.size()));
        out.append(chunk.payload);
        if (chunk.payload.size() & 1)
            out.append('\0');
    }
    return out;
}

RIFFDocument RIFFDocument::removingChunks(const QSet<QString>& codes) const {
    if (codes.isEmpty())
        return *this;
    RIFFDocument result;
    result.formType = formType;
    for (const Chunk& chunk : chunks)
        if (!codes.contains(chunk.fourCC))
            result.chunks.append(chunk);

    auto header = std::find_if(result.chunks.begin(), result.chunks.end(),
                               [](const Chunk& c) { return c.fourCC == QLatin1String("VP8X"); });
    // The emptiness test guards the access to the first byte, where the flags are.
    if (header == result.chunks.end() || header->payload.isEmpty())
        return result;
    // With flags 0x2C, removing "EXIF" leaves 0x24 and removing "ICCP" as well leaves 0x04.
    quint8 flags = quint8(header->payload[0]);
    if (codes.contains(QStringLiteral("EXIF")))
        flags &= ~quint8(0x08);
    if (codes.contains(QStringLiteral("XMP ")))
        flags &= ~quint8(0x04);
    if (codes.contains(QStringLiteral("ICCP")))
        flags &= ~quint8(0x20);
    // This write detaches the payload from the buffer it shares with the source document, which
    // keeps its old flags.
    header->payload[0] = char(flags);
    return result;
}

std::optional<QByteArray> RIFFDocument::exifPayload() const {
    // Several libraries begin the chunk with JPEG's "Exif\0\0" header; the TIFF stream follows it.
    static constexpr QByteArrayView jpegHeader("Exif\0\0", 6);
    // The first EXIF chunk decides, even when it is empty; later ones are not looked at.
    for (const Chunk& chunk : chunks) {
        if (chunk.fourCC != QLatin1String("EXIF"))
            continue;
        if (hasPrefix(chunk.payload, jpegHeader))
            return chunk.payload.sliced(jpegHeader.size());
        return chunk.payload;
    }
    return std::nullopt;
}

std::optional<QString> RIFFDocument::xmpText() const {
    for (const Chunk& chunk : chunks)
        if (chunk.fourCC == QLatin1String("XMP "))
            return XMPPacket::decode(chunk.payload);
    return std::nullopt;
}

// Covers the same two members that equality compares, so equal chunks hash alike under the same
// seed.
size_t qHash(const RIFFDocument::Chunk& chunk, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, chunk.fourCC);
    seed = combine(seed, chunk.payload);
    return seed;
}

} // namespace moltra
