#include "Moltra/Model/TIFFStructure.h"

#include <cstdlib>

// Parse, write, parse, write: the two written streams are the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::TIFFStructure;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray first;
    try {
        first = TIFFStructure::serialize(TIFFStructure::parse(input));
    } catch (const moltra::Error&) {
        return 0;
    }
    try {
        if (TIFFStructure::serialize(TIFFStructure::parse(first)) != first)
            std::abort();
    } catch (const TIFFStructure::ParseError& error) {
        // The writer may add the Exif and GPS pointers to a directory the reader's limit already
        // filled; such a stream is refused on reading, and nothing else may be.
        if (error.kind() != TIFFStructure::ParseError::Kind::tooManyEntries)
            std::abort();
    }
    return 0;
}
