// The checks of a rebuilt PDF: opening, page counts, page drawings compared on the first 60
// pages, earlier versions, and the independent reader's document attributes.

#include "Moltra/Pipeline/VerificationReport.h"

#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;
using test_support::readFixture;
using Check = VerificationReport::Check;

class PDFVerification : public ::testing::Test {
    test_support::LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
};

QByteArray pages(const QStringList& texts, std::optional<QByteArray> info = std::nullopt) {
    PDFFileBuilder builder = PDFFileBuilder::withPages(texts);
    if (!info)
        return builder.build();
    builder.object(100, *info);
    return builder.build(1, 100);
}

QStringList numbered(int count, const QString& prefix = QStringLiteral("page")) {
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts.append(prefix + u' ' + QString::number(i));
    return texts;
}

const Check kOpensFailed{"Document opens", false, "The rebuilt file could not be opened as a PDF."};
const Check kHistoryPassed{"No earlier versions", true,
                           "The output holds a single version of the document, with nothing recoverable from "
                           "earlier saves."};
const Check kParserPassed{"System parser agrees", true,
                          "An independent PDF reader finds none of the removed document properties."};

TEST_F(PDFVerification, OutputOrOriginalThatDoesNotOpenGivesOnlyTheFailedOpenCheck) {
    const QByteArray good = pages({"one"});
    const struct {
        const char* name;
        QByteArray original, output;
    } cases[] = {
        {"locked output", readFixture("pdf/render-pages.pdf"), readFixture("pdf/render-locked.pdf")},
        {"output no PDF", good, "no PDF"},
        {"original no PDF", "no PDF", good},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerificationReport::pdfChecks(c.original, c.output, {}, {}), QList<Check>{kOpensFailed}) << c.name;
}

TEST_F(PDFVerification, IdenticalDocumentsPassEveryCheck) {
    const QByteArray three = pages({"alpha", "beta", "gamma"});
    EXPECT_EQ(VerificationReport::pdfChecks(three, three, {}, {}),
              (QList<Check>{{"Document opens", true, "The output opens as a valid PDF with all 3 pages."},
                            {"Pages identical", true, "Every page renders the same as the original (SHA-256)."},
                            kHistoryPassed,
                            kParserPassed}));

    // No pages on either side: nothing to compare, and the every-page sentence.
    const QByteArray empty = PDFFileBuilder()
                                 .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                                 .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                                 .build();
    const QList<Check> none = VerificationReport::pdfChecks(empty, empty, {}, {});
    ASSERT_EQ(none.size(), 4);
    EXPECT_EQ(none[0].detail, "The output opens as a valid PDF with all 0 pages.");
    EXPECT_EQ(none[1], (Check{"Pages identical", true, "Every page renders the same as the original (SHA-256)."}));
}

TEST_F(PDFVerification, APageCountMismatchSkipsThePageComparison) {
    EXPECT_EQ(VerificationReport::pdfChecks(pages(numbered(10)), pages(numbered(9)), {}, {}),
              (QList<Check>{{"Document opens", false, "The original had 10 pages but the output has 9."},
                            kHistoryPassed,
                            kParserPassed}));
}

TEST_F(PDFVerification, OnlyTheFirstSixtyPagesAreCompared) {
    // Page 61 differs, but it lies past the sample.
    QStringList changed = numbered(61);
    changed[60] = QStringLiteral("changed");
    const QList<Check> checks = VerificationReport::pdfChecks(pages(numbered(61)), pages(changed), {}, {});
    ASSERT_EQ(checks.size(), 4);
    EXPECT_EQ(checks[1],
              (Check{"Pages identical", true, "The first 60 of 61 pages render the same as the original (SHA-256)."}));
}

TEST_F(PDFVerification, DifferingPagesNameTheFirstFive) {
    QStringList changed = numbered(9);
    for (const int index : {1, 2, 4, 5, 6, 7, 8})
        changed[index] = QStringLiteral("other text");
    const QList<Check> checks = VerificationReport::pdfChecks(pages(numbered(9)), pages(changed), {}, {});
    ASSERT_EQ(checks.size(), 4);
    EXPECT_EQ(checks[0].passed, true);
    EXPECT_EQ(checks[1],
              (Check{"Pages identical", false, "Pages 2, 3, 5, 6, and 7 no longer render the same as the original."}));
}

TEST_F(PDFVerification, EarlierVersionsInTheAfterSnapshotFail) {
    MetadataSnapshot after;
    PDFRevision first;
    first.number = 1;
    PDFRevision second;
    second.number = 2;
    after.pdfRevisions = {first, second};
    const QByteArray one = pages({"one"});
    const QList<Check> checks = VerificationReport::pdfChecks(one, one, after, {});
    ASSERT_EQ(checks.size(), 4);
    EXPECT_EQ(checks[2], (Check{"No earlier versions", false, "The output still contains 2 earlier saved versions."}));
}

TEST_F(PDFVerification, TheIndependentReaderMustShowNoTargetedProperty) {
    const QByteArray original = pages({"one"}, "<< /Author (Alice) /Title (Plan) /Custom (x) >>");
    const QByteArray output = pages({"one"}, "<< /Author (Alice) /Title (Plan) /Custom (x) >>");
    const struct {
        QSet<QString> targets;
        Check expected;
    } cases[] = {
        {{}, kParserPassed},
        {{"pdf.info.Producer", "pdf.annotationAuthors", "xmp.dc.creator"}, kParserPassed},
        {{"pdf.info.Author"}, {"System parser agrees", false, "Cross-check failed: Author."}},
        {{"pdf.info.Custom", "pdf.info.Author"},
         {"System parser agrees", false, "Cross-check failed: Author and Custom."}},
    };
    for (const auto& c : cases) {
        const QList<Check> checks = VerificationReport::pdfChecks(original, output, {}, c.targets);
        ASSERT_EQ(checks.size(), 4);
        EXPECT_EQ(checks[3], c.expected) << c.expected.detail.toStdString();
    }
}

TEST_F(PDFVerification, VerifyRunsTheDocumentChecksBeforeMetadataRemoved) {
    const QByteArray one = pages({"one"});
    QStringList names;
    for (const Check& check : VerificationReport::verify(one, one, ContainerKind::pdf, {}, true, false).first.checks)
        names.append(check.name);
    EXPECT_EQ(names, (QStringList{"Document opens", "Pages identical", "No earlier versions", "System parser agrees",
                                  "Metadata removed"}));
}

} // namespace
} // namespace moltra
