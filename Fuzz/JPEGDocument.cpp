#include "Moltra/Containers/JPEGDocument.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::JPEGDocument;
    return roundTrip(data, size, [](const QByteArray& b) { return JPEGDocument::parse(b); },
                     [](const JPEGDocument& d) { return JPEGDocument::serialize(d); });
}
