/*
 * Gives the shared round trip its two halves for box files: the parsing constructor and the
 * serializer.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::ISOBMFFDocument;
    return roundTrip(
        data, size, [](const QByteArray& b) { return ISOBMFFDocument(b); },
        [](const ISOBMFFDocument& d) { return d.serialize(); });
}
