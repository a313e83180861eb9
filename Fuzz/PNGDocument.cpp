#include "Moltra/Containers/PNGDocument.h"
#include "RoundTrip.h"

// Besides the round trip: text decoding never fails and stays within the per-file budget.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PNGDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            PNGDocument document = PNGDocument::parse(b);
            (void)document.textEntries();
            (void)document.exifData();
            return document;
        },
        [](const PNGDocument& d) { return d.serialize(); });
}
