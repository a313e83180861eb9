#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"

#include <QtEndian>

#include <algorithm>

namespace moltra {

namespace {

constexpr qint64 kRIFFHeaderBytes = 8;

bool isImageChunk(const QString& code) {
    return code == QLatin1StringView("VP8 ") || code == QLatin1StringView("VP8L") || code == QLatin1StringView("ANMF")
           || code == QLatin1StringView("ALPH");
}

bool holdsImage(const RIFFDocument& document) {
    return std::any_of(document.chunks.cbegin(), document.chunks.cend(), [](const RIFFDocument::Chunk& chunk) {
        return isImageChunk(chunk.fourCC) && chunk.fourCC != QLatin1StringView("ALPH");
    });
}

// What a WebP that did not parse lacks: the rest of the chunk the file ends in (truncated names
// where its data begins, after its 8-byte header).
QString damageOf(const QByteArray& bytes, qint64 dataStart) {
    const qint64 size = bytes.size();
    const QString code = QString::fromLatin1(bytes.sliced(dataStart - 8, 4));
    if (isImageChunk(code))
        return file_damage::endsInside(size, file_damage::imageData());
    bool imageBefore = false;
    try {
        imageBefore = holdsImage(RIFFDocument::parse(bytes.first(dataStart - 8)));
    } catch (const RIFFDocument::ParseError&) {
        // The chunks before it are whole: a prefix of them always parses.
    }
    return imageBefore ? file_damage::endsInside(size, file_damage::chunk(code))
                       : file_damage::endsBefore(size, file_damage::imageData());
}

// What a WebP whose chunks parsed lacks: its image, or the bytes its header declares beyond the
// end of the file (but the pad byte of an odd last chunk, which decoders do without).
std::optional<QString> damageOf(const QByteArray& bytes, const RIFFDocument& document) {
    const qint64 size = bytes.size();
    const qint64 declaredEnd = kRIFFHeaderBytes + qFromLittleEndian<quint32>(bytes.constData() + 4);
    const bool padOnly =
        declaredEnd == size + 1 && !document.chunks.isEmpty() && (document.chunks.last().payload.size() & 1) != 0;
    const bool cut = declaredEnd > size && !padOnly;
    if (!holdsImage(document))
        return cut ? file_damage::endsBefore(size, file_damage::imageData())
                   : file_damage::missing(file_damage::imageData());
    if (cut)
        return file_damage::endsBeforeDeclaredEnd(size, declaredEnd);
    return std::nullopt;
}

} // namespace

MetadataSnapshot MetadataSnapshot::fromWebP(const QByteArray& bytes) {
    RIFFDocument document;
    try {
        document = RIFFDocument::parse(bytes);
    } catch (const RIFFDocument::ParseError& error) {
        if (const auto* cut = std::get_if<RIFFDocument::ParseError::Truncated>(&error.payload()))
            return damaged(ContainerKind::webp, bytes.size(), damageOf(bytes, cut->at));
        return fromImageIO(bytes, ContainerKind::webp, RemovalCapability::reencodeOnly, std::nullopt);
    }
    if (document.formType == QLatin1StringView("WEBP")) {
        if (const std::optional<QString> missing = damageOf(bytes, document))
            return damaged(ContainerKind::webp, bytes.size(), missing);
    }

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::webp;
    snapshot.byteCount = bytes.size();
    snapshot.capability = RemovalCapability::lossless;

    if (const std::optional<QByteArray> exif = document.exifPayload())
        snapshot.addEXIFPayload(readEXIFPayload(*exif));
    if (const std::optional<QString> xmp = document.xmpText())
        snapshot.fields.append(XMPPacket::parse(*xmp).fields());
    const auto profile = std::find_if(document.chunks.cbegin(), document.chunks.cend(),
                                      [](const RIFFDocument::Chunk& c) { return c.fourCC == QLatin1String("ICCP"); });
    if (profile != document.chunks.cend())
        snapshot.fields.append(iccField(profile->payload.size()));
    return snapshot;
}

} // namespace moltra
