#include "Moltra/Platform/ImageBackends.h"

// The image layer's own byte walkers (HEIF rotation boxes, PNG text chunks, the walk of a camera
// file's boxes before LibRaw is given it, and the coded-image walkers of every format); the decoding
// libraries behind them are not fuzzed here, but for libheif's reading of a HEIF file whose primary
// image the walker could read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const int orientation = moltra::backends::heifOrientation(input);
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
    for (const auto& [keyword, text] : moltra::backends::pngTexts(input))
        if (keyword.isEmpty())
            __builtin_trap();
    (void)moltra::backends::rawBoxesReadable(input);

    // Each walker compares the input with itself and with the input one byte changed; the answer
    // may not depend on which file comes first.
    QByteArray changed = input;
    if (!changed.isEmpty())
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
    using Walker = std::optional<QSize> (*)(const QByteArray&, const QByteArray&);
    const Walker walkers[] = {
        [](const QByteArray& a, const QByteArray& b) { return moltra::backends::sameCodedJPEG(a, b); },
        [](const QByteArray& a, const QByteArray& b) { return moltra::backends::sameCodedPNG(a, b); },
        [](const QByteArray& a, const QByteArray& b) { return moltra::backends::sameCodedGIF(a, b); },
        [](const QByteArray& a, const QByteArray& b) { return moltra::backends::sameCodedWebP(a, b); },
        [](const QByteArray& a, const QByteArray& b) { return moltra::backends::sameCodedTIFF(a, b); },
        [](const QByteArray& a, const QByteArray& b) { return moltra::backends::sameCodedHEIF(a, b); },
    };
    for (const Walker walker : walkers) {
        walker(input, input);
        if (walker(input, changed) != walker(changed, input))
            __builtin_trap();
    }
    return 0;
}
