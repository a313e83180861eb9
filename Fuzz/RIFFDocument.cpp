#include "Moltra/Containers/RIFFDocument.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::RIFFDocument;
    return roundTrip(data, size, [](const QByteArray& b) { return RIFFDocument::parse(b); },
                     [](const RIFFDocument& d) { return d.serialize(); });
}
