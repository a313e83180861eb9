#include "Moltra/Containers/GIFDocument.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::GIFDocument;
    return roundTrip(data, size, [](const QByteArray& b) { return GIFDocument::parse(b); },
                     [](const GIFDocument& d) { return d.serialize(); });
}
