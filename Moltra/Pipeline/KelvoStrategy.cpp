/*
 * Supplies the sentence that tells the user how a cleaned file was produced. The one-argument form
 * reads a fixed table, while the longer form first looks for cases where that general text would
 * say something inexact and otherwise falls back to it.
 */
#include "Moltra/Pipeline/KelvoStrategy.h"

#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

struct StrategyText {
    const char* key;
    const char* english;
};

// As in the enum, surgery comes first and re-encoding last: rows are found by position alone, so a
// swapped pair would describe the wrong strategy.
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

QString explanation(KelvoStrategy strategy, ContainerKind kind, std::optional<qint64> pageCount) {
    // Both conditions matter: a movie handled by another strategy keeps that strategy's general
    // text.
    if (strategy == KelvoStrategy::containerSurgery && kind == ContainerKind::quickTime)
        return L10n::text(QStringLiteral("strategy.surgery.movie.explanation"),
                          QStringLiteral("Moltra rewrote the movie's container and left its media data byte for byte "
                                         "identical."));
    // The general text claims every page was checked, which holds up to and including the
    // comparison limit; one page more selects this wording. Without a page count the general text
    // is used.
    if (strategy == KelvoStrategy::documentRebuild && pageCount && *pageCount > VerificationReport::comparedPDFPages)
        return L10n::plural(
            QStringLiteral("strategy.rebuild.sampled.explanation"),
            QStringLiteral("Moltra rebuilt the PDF from its current version. Page content was copied, "
                           "not re-rendered, and the first %lld of its %lld page were checked to "
                           "look identical."),
            QStringLiteral("Moltra rebuilt the PDF from its current version. Page content was copied, "
                           "not re-rendered, and the first %lld of its %lld pages were checked to "
                           "look identical."),
            *pageCount, {Formatting::integer(VerificationReport::comparedPDFPages), Formatting::integer(*pageCount)});
    return explanation(strategy);
}

} // namespace moltra
