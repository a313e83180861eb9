#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/TIFFStructure.h"

#include <cstddef>
#include <cstdint>

using moltra::TIFFStructure;

// Removal and the structural test never fail, and what removal leaves is written and read back
// to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    TIFFStructure structure;
    try {
        structure = TIFFStructure::parse(stream);
    } catch (const moltra::Error&) {
        return 0;
    }
    const QSet<QString> targets{QStringLiteral("exif.ifd0.010F"), QStringLiteral("exif.exif.9003"),
                                QStringLiteral("exif.gps.0002"),  QStringLiteral("exif.interoperability.0001"),
                                QStringLiteral("exif.ifd1.0103"), QStringLiteral("exif.ifd1.0201")};
    for (const QSet<QString>& set :
         {QSet<QString>(), targets, targets + QSet<QString>{TIFFStructure::thumbnailPayloadIdentifier()}}) {
        const TIFFStructure cleaned = TIFFStructure::removing(structure, set);
        (void)TIFFStructure::hasOnlyStructuralTags(cleaned);
        try {
            const QByteArray once = TIFFStructure::serialize(cleaned);
            if (TIFFStructure::serialize(TIFFStructure::parse(once)) != once)
                __builtin_trap();
        } catch (const TIFFStructure::SerializeError&) {
        } catch (const TIFFStructure::ParseError& error) {
            // Only a directory the writer filled past the reader's limit with its pointers.
            if (error.kind() != TIFFStructure::ParseError::Kind::tooManyEntries)
                __builtin_trap();
        }
    }
    return 0;
}
