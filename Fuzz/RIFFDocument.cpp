#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "RoundTrip.h"

// Round trip of the document without its metadata chunks, as the cleaning writes it; a readable
// file's snapshot never fails, and the cleaned one shows no field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::RIFFDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            const RIFFDocument document = RIFFDocument::parse(b);
            (void)moltra::MetadataSnapshot::fromWebP(b);
            RIFFDocument cleaned = document.removingChunks({"EXIF", "XMP ", "ICCP"});
            if (!moltra::MetadataSnapshot::fromWebP(cleaned.serialize()).fields.isEmpty())
                __builtin_trap();
            return cleaned;
        },
        [](const RIFFDocument& d) { return d.serialize(); });
}
