// A TIFF/EXIF stream read as a person sees it: fields, capture date and position. Nothing may
// fail but the parse itself.
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/Error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::TIFFStructure;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    TIFFStructure structure;
    try {
        structure = TIFFStructure::parse(input);
    } catch (const moltra::Error&) {
        return 0;
    }
    qsizetype total = 0;
    for (const moltra::MetadataField& field : structure.fields())
        total += field.displayValue.size();
    (void)structure.captureDate();
    if (structure.gps)
        (void)TIFFStructure::gpsCoordinate(*structure.gps, structure.isBigEndian);
    return total < 0 ? 1 : 0;
}
