#include "Moltra/Pipeline/VerificationReport.h"

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Moltra/Platform/PDFObjectReader.h"

#include <algorithm>

namespace moltra {
namespace {

using Check = VerificationReport::Check;

// Pages compared at most: two drawings each, so a long document costs 120 drawings at most.
constexpr int kComparedPages = VerificationReport::comparedPDFPages;
// Longer side of each page drawing compared.
constexpr int kComparedPixels = 600;

QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

QString format(const char* key, const char* english, std::initializer_list<L10n::Arg> args) {
    return L10n::format(QString::fromLatin1(key), QString::fromUtf8(english), args);
}

enum class PageComparison { same, differs, outOfTime };

// The earlier of the page deadline and the verification's.
QDeadlineTimer pageDeadline(QDeadlineTimer verification) {
    const QDeadlineTimer page(limits::maxPDFPageRenderMilliseconds);
    return verification.deadlineNSecs() < page.deadlineNSecs() ? verification : page;
}

// Draws one page of both documents on white and compares the drawings. The library does not
// always draw a page the same way twice (a font it must stand in for can come out two ways), so a
// pair that differs is drawn once more for both before the page counts as changed: any drawing of
// the output alike to any of the original's is the same page. A drawing the deadline stopped is
// out of time, not a difference. Drawings are released before the next page is drawn.
PageComparison drawnPage(const PDFDocument& original, const PDFDocument& output, int index,
                         QDeadlineTimer verification) {
    const std::optional<PDFDocument::Page> originalPage = original.page(index);
    const std::optional<PDFDocument::Page> outputPage = output.page(index);
    if (!originalPage || !outputPage)
        return PageComparison::differs;
    QList<QImage> before;
    QList<QImage> after;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const auto& [page, drawings] : {std::pair{&*originalPage, &before}, std::pair{&*outputPage, &after}}) {
            const QDeadlineTimer deadline = pageDeadline(verification);
            drawings->append(PDFInspection::renderPage(*page, kComparedPixels, true, deadline));
            if (drawings->last().isNull() && deadline.hasExpired())
                return PageComparison::outOfTime;
        }
        for (const QImage& drawn : std::as_const(before))
            for (const QImage& redrawn : std::as_const(after))
                if (KelvoEngine::samePixelHash(drawn, redrawn))
                    return PageComparison::same;
    }
    return PageComparison::differs;
}

Check pagesCheck(const QByteArray& originalBytes, const QByteArray& outputBytes, const PDFDocument& original,
                 const PDFDocument& output, int pageCount, QDeadlineTimer deadline) {
    const int compared = pageCount == 0 ? 0 : std::min(pageCount, kComparedPages);
    // Pages whose drawing inputs are equal in value draw the same by construction: only the others
    // are drawn, so a long document whose pages a clean left alone costs no drawing at all.
    // Read by the verification's deadline: inputs not read by then are drawn, which it stops too.
    const QList<std::optional<PDFObjectReader::PageDrawing>> originalInputs =
        PDFObjectReader(originalBytes, deadline).pageDrawings(compared);
    const QList<std::optional<PDFObjectReader::PageDrawing>> outputInputs =
        PDFObjectReader(outputBytes, deadline).pageDrawings(compared);
    // A form the reader would lay out past its limit is drawn without its fields, which are then
    // compared by value alone (with the rest of the page's annotations).
    const bool withoutFormFields = original.drawsWithoutFormFields() || output.drawsWithoutFormFields();

    std::optional<int> differing;
    bool outOfTime = false;
    for (int number = 1; number <= compared && !differing && !outOfTime; ++number) {
        const std::optional<PDFObjectReader::PageDrawing> before = originalInputs.value(number - 1);
        const std::optional<PDFObjectReader::PageDrawing> after = outputInputs.value(number - 1);
        if (before && after && before->page == after->page)
            continue;
        if (withoutFormFields && !(before && after && before->annotations == after->annotations)) {
            outOfTime = true;
            break;
        }
        switch (drawnPage(original, output, number - 1, deadline)) {
        case PageComparison::same:
            break;
        case PageComparison::differs:
            differing = number; // a failure needs no more drawing
            break;
        case PageComparison::outOfTime:
            outOfTime = true;
            break;
        }
    }

    const QString name = text("verify.pdfPages.name", "Pages identical");
    if (outOfTime)
        return {name, false, text("verify.pdfPages.timedOut", "The pages could not be verified in time.")};
    if (differing)
        return {name, false,
                format("verify.pdfPages.failed", "Pages %@ no longer render the same as the original.",
                       {Formatting::integer(*differing)})};
    if (pageCount > kComparedPages)
        return {name, true,
                L10n::plural(QStringLiteral("verify.pdfPages.passedSample"),
                             QStringLiteral("The first %lld of %lld page render the same as the original (SHA-256)."),
                             QStringLiteral("The first %lld of %lld pages render the same as the original (SHA-256)."),
                             pageCount, {qint64(kComparedPages), qint64(pageCount)})};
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
            L10n::plural(QStringLiteral("verify.pdfHistory.failed"),
                         QStringLiteral("The output still contains %lld earlier saved version."),
                         QStringLiteral("The output still contains %lld earlier saved versions."),
                         after.pdfRevisions.size())};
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
                                           const MetadataSnapshot& after, const QSet<QString>& targets,
                                           QDeadlineTimer deadline) {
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
        checks.append(
            {opensName, true,
             L10n::plural(QStringLiteral("verify.pdfOpens.passed"),
                          QStringLiteral("The output opens as a valid PDF with its %lld page."),
                          QStringLiteral("The output opens as a valid PDF with all %lld pages."), outputPages)});
        checks.append(pagesCheck(original, output, *originalDocument, *outputDocument, outputPages, deadline));
    } else {
        checks.append(
            {opensName, false,
             L10n::plural(QStringLiteral("verify.pdfOpens.pageCount"),
                          QStringLiteral("The original had %lld page but the output has %lld."),
                          QStringLiteral("The original had %lld pages but the output has %lld."), originalPages,
                          {Formatting::integer(originalPages), Formatting::integer(outputPages)})});
    }
    checks.append(historyCheck(after));
    // One library stands for both of the platform's PDF readers, so the output that opened above
    // is the one whose attributes are read.
    checks.append(attributesCheck(*outputDocument, targets));
    return checks;
}

} // namespace moltra
