#include "Moltra/Containers/PNGDocument.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PNGDocument;
    return roundTrip(data, size, [](const QByteArray& b) { return PNGDocument::parse(b); },
                     [](const PNGDocument& d) { return d.serialize(); });
}
