#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "RoundTrip.h"

// Besides the round trip: the snapshot of any bytes never fails and describes them all (bytes
// the document refuses go to the image reader), and a readable file without its metadata chunks
// shows no field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PNGDocument;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (moltra::MetadataSnapshot::fromPNG(input).byteCount != qint64(size))
        __builtin_trap();
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            PNGDocument document = PNGDocument::parse(b);
            PNGDocument cleaned = document;
            static const QStringList metadata = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "tIME", "dSIG"};
            cleaned.chunks.removeIf([](const PNGDocument::Chunk& c) { return metadata.contains(c.type); });
            if (!moltra::MetadataSnapshot::fromPNG(cleaned.serialize()).fields.isEmpty())
                __builtin_trap();
            return document;
        },
        [](const PNGDocument& d) { return d.serialize(); });
}
