#include "Moltra/Containers/GIFDocument.h"
#include "RoundTrip.h"

// Besides the round trip: annotations and the stripped block list never fail. (The stripped list
// alone need not parse again: a file of nothing but a 13-byte prologue and comments strips to a
// buffer too short to be a GIF.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::GIFDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            GIFDocument document = GIFDocument::parse(b);
            (void)document.annotations();
            (void)GIFDocument{document.strippedBlocks()}.serialize();
            return document;
        },
        [](const GIFDocument& d) { return d.serialize(); });
}
