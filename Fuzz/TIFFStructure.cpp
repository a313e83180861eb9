#include "Moltra/Model/TIFFStructure.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::TIFFStructure;
    return roundTrip(data, size, [](const QByteArray& b) { return TIFFStructure::parse(b); },
                     [](const TIFFStructure& s) { return TIFFStructure::serialize(s); });
}
