#include "Moltra/Platform/ImageBackends.h"

// The image layer's own byte walkers (HEIF rotation boxes, PNG text chunks); the decoding
// libraries behind it are not fuzzed here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const int orientation = moltra::backends::heifOrientation(input);
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
    for (const auto& [keyword, text] : moltra::backends::pngTexts(input))
        if (keyword.isEmpty())
            __builtin_trap();
    return 0;
}
