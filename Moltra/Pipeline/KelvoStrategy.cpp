#include "Moltra/Pipeline/KelvoStrategy.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

struct StrategyText {
    const char* key;
    const char* english;
};

constexpr StrategyText kExplanations[] = {
    {"strategy.surgery.explanation",
     "Moltra rewrote the file's container and left the compressed image data byte-for-byte identical."},
    // The TIFF copy is made by a library Moltra ships, not by the operating system.
    {"strategy.imageIO.explanation", "A lossless metadata writer was used. The image data was not re-compressed."},
    {"strategy.rebuild.explanation",
     "Moltra rebuilt the PDF from its current version. Page content was copied, not re-rendered, and every page was "
     "checked to look identical."},
    {"strategy.reencode.explanation",
     "This file had to be decoded and re-compressed, which changes the image data."},
};
static_assert(std::size(kExplanations) == size_t(KelvoStrategy::reencode) + 1);

} // namespace

template <>
QList<KelvoStrategy> allCases<KelvoStrategy>() {
    return {KelvoStrategy::containerSurgery, KelvoStrategy::imageIOLosslessCopy, KelvoStrategy::documentRebuild,
            KelvoStrategy::reencode};
}

QString explanation(KelvoStrategy strategy) {
    const StrategyText& text = kExplanations[size_t(strategy)];
    return L10n::text(QString::fromLatin1(text.key), QString::fromUtf8(text.english));
}

} // namespace moltra
