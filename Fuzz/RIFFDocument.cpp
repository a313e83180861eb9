#include "Moltra/Containers/RIFFDocument.h"
#include "RoundTrip.h"

// Round trip of the document without its metadata chunks, as the cleaning writes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::RIFFDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            RIFFDocument document = RIFFDocument::parse(b);
            (void)document.xmpText();
            return document.removingChunks({"EXIF", "XMP ", "ICCP"});
        },
        [](const RIFFDocument& d) { return d.serialize(); });
}
