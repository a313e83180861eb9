#include "Moltra/Pipeline/KelvoStrategy.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

struct StrategyText {
    const char* key;
    const char* english;
};

constexpr EnumTable<KelvoStrategy::reencode, StrategyText> kExplanations{{
    {"strategy.surgery.explanation",
     "Moltra rewrote the file's container and left the compressed image data byte-for-byte identical."},
    // The TIFF copy is made by a library Moltra ships, not by the operating system.
    {"strategy.imageIO.explanation", "A lossless metadata writer was used. The image data was not re-compressed."},
    {"strategy.rebuild.explanation",
     "Moltra rebuilt the PDF from its current version. Page content was copied, not re-rendered, and every page was "
     "checked to look identical."},
    {"strategy.reencode.explanation", "This file had to be decoded and re-compressed, which changes the image data."},
}};

} // namespace

template <>
QList<KelvoStrategy> allCases<KelvoStrategy>() {
    return kExplanations.all();
}

QString explanation(KelvoStrategy strategy) {
    const StrategyText& text = kExplanations[strategy];
    return L10n::text(QString::fromLatin1(text.key), QString::fromUtf8(text.english));
}

} // namespace moltra
