#include "Moltra/Pipeline/VerificationReport.h"

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/PDFDocument.h"

#include <algorithm>

namespace moltra {
namespace {

using Check = VerificationReport::Check;

// Pages compared at most: two drawings each, so a long document costs 120 drawings at most.
constexpr int kComparedPages = 60;
// Longer side of each page drawing compared.
constexpr int kComparedPixels = 600;
// Differing pages named in the sentence; further ones are not listed.
constexpr qsizetype kNamedPages = 5;

QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

QString format(const char* key, const char* english, std::initializer_list<L10n::Arg> args) {
    return L10n::format(QString::fromLatin1(key), QString::fromUtf8(english), args);
}

// Whether a page exists in both documents, draws in both on white, and both drawings hash alike.
// The two drawings of one page are released before the next page is drawn.
bool samePage(const PDFDocument& original, const PDFDocument& output, int index) {
    const std::optional<PDFDocument::Page> originalPage = original.page(index);
    const std::optional<PDFDocument::Page> outputPage = output.page(index);
    if (!originalPage || !outputPage)
        return false;
    const QImage before = PDFInspection::renderPage(*originalPage, kComparedPixels, true);
    const QImage after = PDFInspection::renderPage(*outputPage, kComparedPixels, true);
    return KelvoEngine::samePixelHash(before, after);
}

Check pagesCheck(const PDFDocument& original, const PDFDocument& output, int pageCount) {
    const int compared = pageCount == 0 ? 0 : std::min(pageCount, kComparedPages);
    QList<int> differing;
    for (int number = 1; number <= compared; ++number)
        if (!samePage(original, output, number - 1))
            differing.append(number);

    const QString name = text("verify.pdfPages.name", "Pages identical");
    if (!differing.isEmpty()) {
        QStringList numbers;
        for (const int number : differing.first(std::min(differing.size(), kNamedPages)))
            numbers.append(Formatting::integer(number));
        return {name, false,
                format("verify.pdfPages.failed", "Pages %@ no longer render the same as the original.",
                       {Formatting::list(numbers)})};
    }
    if (pageCount > kComparedPages)
        return {name, true,
                format("verify.pdfPages.passedSample",
                       "The first %lld of %lld pages render the same as the original (SHA-256).",
                       {qint64(kComparedPages), qint64(pageCount)})};
    return {name, true, text("verify.pdfPages.passed", "Every page renders the same as the original (SHA-256).")};
}

Check historyCheck(const MetadataSnapshot& after) {
    const QString name = text("verify.pdfHistory.name", "No earlier versions");
    if (after.pdfRevisions.isEmpty())
        return {
            name, true,
            text("verify.pdfHistory.passed",
                 "The output holds a single version of the document, with nothing recoverable from earlier saves.")};
    return {name, false,
            format("verify.pdfHistory.failed", "The output still contains %lld earlier saved versions.",
                   {qint64(after.pdfRevisions.size())})};
}

// The platform reader's document attributes: none of the targeted information keys may show.
Check attributesCheck(const PDFDocument& output, const QSet<QString>& targets) {
    QStringList found;
    for (const QString& key : output.attributes().keys)
        if (targets.contains(QStringLiteral("pdf.info.") + key) && !found.contains(key))
            found.append(key);

    const QString name = text("verify.systemParser.name", "System parser agrees");
    if (found.isEmpty())
        return {name, true,
                text("verify.systemParser.pdfPassed",
                     "An independent PDF reader finds none of the removed document properties.")};
    return {name, false, format("verify.systemParser.failed", "Cross-check failed: %@.", {Formatting::list(found)})};
}

} // namespace

QList<Check> VerificationReport::pdfChecks(const QByteArray& original, const QByteArray& output,
                                           const MetadataSnapshot& after, const QSet<QString>& targets) {
    const QString opensName = text("verify.pdfOpens.name", "Document opens");
    const std::optional<PDFDocument> outputDocument = PDFDocument::open(output);
    std::optional<PDFDocument> originalDocument;
    if (outputDocument && !outputDocument->isLocked())
        originalDocument = PDFDocument::open(original);
    if (!originalDocument)
        return {{opensName, false, text("verify.pdfOpens.failed", "The rebuilt file could not be opened as a PDF.")}};

    QList<Check> checks;
    const int originalPages = originalDocument->pageCount();
    const int outputPages = outputDocument->pageCount();
    if (originalPages == outputPages) {
        checks.append({opensName, true,
                       format("verify.pdfOpens.passed", "The output opens as a valid PDF with all %lld pages.",
                              {qint64(outputPages)})});
        checks.append(pagesCheck(*originalDocument, *outputDocument, outputPages));
    } else {
        checks.append({opensName, false,
                       format("verify.pdfOpens.pageCount", "The original had %lld pages but the output has %lld.",
                              {qint64(originalPages), qint64(outputPages)})});
    }
    checks.append(historyCheck(after));
    // One library stands for both of the platform's PDF readers, so the output that opened above
    // is the one whose attributes are read.
    checks.append(attributesCheck(*outputDocument, targets));
    return checks;
}

} // namespace moltra
