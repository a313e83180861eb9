#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "RoundTrip.h"

// Besides the round trip: a readable file's snapshot never fails, and without its metadata
// chunks it shows no field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PNGDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            PNGDocument document = PNGDocument::parse(b);
            (void)moltra::MetadataSnapshot::fromPNG(b);
            PNGDocument cleaned = document;
            static const QStringList metadata = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "tIME", "dSIG"};
            cleaned.chunks.removeIf([](const PNGDocument::Chunk& c) { return metadata.contains(c.type); });
            if (!moltra::MetadataSnapshot::fromPNG(cleaned.serialize()).fields.isEmpty())
                __builtin_trap();
            return document;
        },
        [](const PNGDocument& d) { return d.serialize(); });
}
