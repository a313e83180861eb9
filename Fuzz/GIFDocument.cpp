#include "Moltra/Containers/GIFDocument.h"
#include "RoundTrip.h"

// Round trip of the blocks a cleaned file keeps; annotations never fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::GIFDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            const GIFDocument document = GIFDocument::parse(b);
            (void)document.annotations();
            return GIFDocument{document.strippedBlocks()};
        },
        [](const GIFDocument& d) { return d.serialize(); });
}
