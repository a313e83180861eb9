// The checks of a rebuilt PDF: opening, page counts, page drawings compared on the first 60
// pages, earlier versions, and the independent reader's document attributes.

#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Moltra/Platform/PDFDocumentTesting.h"
#include "Moltra/Platform/PDFResaver.h"

#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;
using test_support::readFixture;
using Check = VerificationReport::Check;

// The expected check texts below are written out in English, numbers and lists included, so the
// locale is pinned for each test. GoogleTest builds the fixture anew every time, which sets it
// before each body runs.
class PDFVerification : public ::testing::Test {
    test_support::LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
};

// Without info the file has no information dictionary at all, which differs from an empty one.
// Object 100 must stay clear of the numbers the builder gives to pages, contents and font, or the
// dictionary would replace one of them.
QByteArray pages(const QStringList& texts, std::optional<QByteArray> info = std::nullopt) {
    PDFFileBuilder builder = PDFFileBuilder::withPages(texts);
    if (!info)
        return builder.build();
    builder.object(100, *info);
    return builder.build(1, 100);
}

// Texts count from 1 while the list counts from 0, so index 60 holds "page 61". Tests that change
// single pages depend on this offset.
QStringList numbered(int count, const QString& prefix = QStringLiteral("page")) {
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts.append(prefix + u' ' + QString::number(i));
    return texts;
}

// These three results recur in several tests, so a change of wording in the report has to be made
// here as well. The middle value says whether the check passed.
const Check kOpensFailed{"Document opens", false, "The rebuilt file could not be opened as a PDF."};
const Check kHistoryPassed{"No earlier versions", true,
                           "The output holds a single version of the document, with nothing recoverable from "
                           "earlier saves."};
const Check kParserPassed{"System parser agrees", true,
                          "An independent PDF reader finds none of the removed document properties."};

TEST_F(PDFVerification, OutputOrOriginalThatDoesNotOpenGivesOnlyTheFailedOpenCheck) {
    const QByteArray good = pages({"one"});
    // An original that does not open leaves nothing to compare the output with, so it ends the
    // checks at the same point as a bad output, with a list of exactly one entry.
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
    // The size is asserted first because the lines after it index into the list.
    ASSERT_EQ(none.size(), 4);
    EXPECT_EQ(none[0].detail, "The output opens as a valid PDF with all 0 pages.");
    EXPECT_EQ(none[1], (Check{"Pages identical", true, "Every page renders the same as the original (SHA-256)."}));
}

// The result has three entries here instead of four: the page entry is left out altogether,
// neither passed nor failed, so the history check moves up to index 1. The last two checks do not
// depend on the page count and still run.
TEST_F(PDFVerification, APageCountMismatchSkipsThePageComparison) {
    EXPECT_EQ(VerificationReport::pdfChecks(pages(numbered(10)), pages(numbered(9)), {}, {}),
              (QList<Check>{{"Document opens", false, "The original had 10 pages but the output has 9."},
                            kHistoryPassed,
                            kParserPassed}));
}

TEST_F(PDFVerification, OnlyTheFirstSixtyPagesAreCompared) {
    // Page 61 differs, but it lies past the sample.
    QStringList changed = numbered(61);
    // Index 60 is page 61, the first one after the sample. A change at index 59 would fall inside
    // it and fail the check.
    changed[60] = QStringLiteral("changed");
    const QList<Check> checks = VerificationReport::pdfChecks(pages(numbered(61)), pages(changed), {}, {});
    ASSERT_EQ(checks.size(), 4);
    // The sentence names the sample, 60 of 61, and does not claim every page, so a reader can see
    // that the last one was not compared.
    EXPECT_EQ(checks[1],
              (Check{"Pages identical", true, "The first 60 of 61 pages render the same as the original (SHA-256)."}));
}

TEST_F(PDFVerification, OnlyPagesWhoseDrawingInputsDifferAreDrawnUpToTheFirstThatDiffers) {
    const QByteArray nine = pages(numbered(9));
    // The same pages written again by another writer: other object numbers, no information.
    const auto rewritten = PDFResaver::resave(nine, {});
    // The resave gives back either the bytes or something else. Without this assertion std::get
    // would throw on a failed resave and hide the reason.
    ASSERT_TRUE(std::holds_alternative<QByteArray>(rewritten));
    QStringList changed = numbered(9);
    // The indices count from 0, so these are pages 3, 5 and 6.
    for (const int index : {2, 4, 5})
        changed[index] = QStringLiteral("other text");
    // The drawings column counts single pages drawn over both files. Equal inputs cost 0, as both
    // files with unchanged content show. Page 3 costs 2 files times 2 rounds, 4 in all, and
    // comparing stops there, which is why the expected sentence names page 3 alone.
    const struct {
        const char* name;
        QByteArray output;
        Check expected;
        qint64 drawings;
    } cases[] = {
        {"the same file", nine, {"Pages identical", true, "Every page renders the same as the original (SHA-256)."}, 0},
        {"written again",
         std::get<QByteArray>(rewritten),
         {"Pages identical", true, "Every page renders the same as the original (SHA-256)."},
         0},
        // Page 3 is drawn for both files, and once more for both, before it fails; pages 5 and 6
        // are not drawn.
        {"pages 3, 5 and 6 changed",
         pages(changed),
         {"Pages identical", false, "Pages 3 no longer render the same as the original."},
         4},
    };
    for (const auto& c : cases) {
        // The counter is a running total that earlier cases and tests have already raised, so only
        // the difference around this one call means anything.
        const qint64 before = PDFDocumentTesting::drawingsMade();
        const QList<Check> checks = VerificationReport::pdfChecks(nine, c.output, {}, {});
        ASSERT_EQ(checks.size(), 4) << c.name;
        EXPECT_EQ(checks[1], c.expected) << c.name;
        EXPECT_EQ(PDFDocumentTesting::drawingsMade() - before, c.drawings) << c.name;
    }
}

TEST_F(PDFVerification, APageNoOneCanDrawIsTheSameWhenNothingThatDrawsItChanged) {
    // A crop box of zero height: the page never draws, so comparing drawings could never pass.
    const QByteArray original = PDFFileBuilder::withPages({"x"})
                                    .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] "
                                               "/CropBox [0 100 612 100] /Contents 4 0 R >>")
                                    .object(10, "<< /Author (Ann) >>")
                                    .build(1, 10);
    // The resave writes the file anew but leaves the page's drawing inputs as they were. The check
    // can then pass on equal inputs, without the drawing that a box from y 100 to y 100 makes
    // impossible.
    const auto output = PDFResaver::resave(original, {});
    ASSERT_TRUE(std::holds_alternative<QByteArray>(output));
    EXPECT_TRUE(VerificationReport::pdfChecks(original, std::get<QByteArray>(output), {}, {})[1].passed);
}

TEST_F(PDFVerification, DrawingsEndAtTheVerificationsDeadline) {
    // Sixty pages sharing one content stream that takes the reader tens of seconds to draw; in the
    // output it carries one more blank line, so every page's inputs differ and must be drawn.
    const QByteArray original = readFixture("pdf/slow-pages.pdf");
    PDFObjectFile file = PDFObjectFile::parse(original);
    PDFObjectFile::DecodeBudget budget;
    const PDFObjectFile::DecodeResult content = file.decodedContentStream(7, {7}, budget);
    // The data must have been decoded before it is written back, or the new stream would differ
    // from the old one in more than the added newline.
    ASSERT_EQ(content.kind, PDFObjectFile::DecodeResult::Kind::decoded);
    // White space at the end of a content stream draws nothing, so the pages look the same
    // although their inputs differ. As all the pages share object 7, this one edit affects every
    // one of them.
    file.replaceStreamData(7, content.data + "\n", QString());
    // The deadline is one second, far less than a single drawing of this content needs.
    const QList<Check> checks = VerificationReport::pdfChecks(original, file.serialize(), {}, {}, QDeadlineTimer(1000));
    ASSERT_EQ(checks.size(), 4);
    // Running out of time counts as a failure: pages that were not compared are never reported as
    // identical. The other three checks are still in the list.
    EXPECT_EQ(checks[1], (Check{"Pages identical", false, "The pages could not be verified in time."}));
}

TEST_F(PDFVerification, AFormTooCostlyToLayOutIsDrawnWithoutItsFieldsComparedByValue) {
    // Twenty fields of characters their font lacks, laid out by the reader itself at every drawing.
    const QByteArray original = readFixture("pdf/need-appearances.pdf");
    const std::optional<PDFDocument> document = PDFDocument::open(original);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->drawsWithoutFormFields());
    // Its text is read without the fields too.
    const std::optional<QString> text = document->page(0)->text(QDeadlineTimer(QDeadlineTimer::Forever));
    ASSERT_TRUE(text);
    // The heading comes from the page's own content. Characters from the twenty fields would show
    // up here if the reader had laid them out.
    EXPECT_EQ(text->trimmed(), "Application form");

    PDFObjectFile file = PDFObjectFile::parse(original);
    PDFObjectFile::DecodeBudget budget;
    const PDFObjectFile::DecodeResult content = file.decodedContentStream(11, {11}, budget);
    ASSERT_EQ(content.kind, PDFObjectFile::DecodeResult::Kind::decoded);
    file.replaceStreamData(11, content.data + "\n", QString());
    const QByteArray contentChanged = file.serialize();
    // /Q 2 right-aligns the field's text, a change that a drawing without fields cannot show. The
    // first output was serialized before this edit, while the second carries both the content
    // change and the field change.
    file.objects[20].body.replace("/T (field0)", "/T (field0) /Q 2");
    const QByteArray fieldChanged = file.serialize();
    // The added newline alters only the page's content, which can be settled by drawing without
    // the fields, so it passes. A field that differs by value cannot be settled that way, so the
    // second case fails with the sentence about time although no deadline is passed.
    const struct {
        const char* name;
        QByteArray output;
        Check expected;
    } cases[] = {
        {"page content",
         contentChanged,
         {"Pages identical", true, "Every page renders the same as the original (SHA-256)."}},
        {"a field", fieldChanged, {"Pages identical", false, "The pages could not be verified in time."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerificationReport::pdfChecks(original, c.output, {}, {})[1], c.expected) << c.name;
}

TEST_F(PDFVerification, EarlierVersionsInTheAfterSnapshotFail) {
    MetadataSnapshot after;
    PDFRevision first;
    first.number = 1;
    PDFRevision second;
    second.number = 2;
    // The check takes its count from this list and not from the output's bytes: the file below was
    // saved once, yet two listed revisions make it fail with the number 2.
    after.pdfRevisions = {first, second};
    const QByteArray one = pages({"one"});
    const QList<Check> checks = VerificationReport::pdfChecks(one, one, after, {});
    ASSERT_EQ(checks.size(), 4);
    EXPECT_EQ(checks[2], (Check{"No earlier versions", false, "The output still contains 2 earlier saved versions."}));
}

TEST_F(PDFVerification, TheIndependentReaderMustShowNoTargetedProperty) {
    const QByteArray original = pages({"one"}, "<< /Author (Alice) /Title (Plan) /Custom (x) >>");
    // The output keeps the same properties as the original, as if a rebuild had removed nothing,
    // so each targeted one that the reader can see must be reported.
    const QByteArray output = pages({"one"}, "<< /Author (Alice) /Title (Plan) /Custom (x) >>");
    // The second row passes because the file has no Producer and the other two targets are not
    // document properties. In the last row the names come out as Author, then Custom, although a
    // QSet has no order of its own, so the report has to sort them.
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
    // Only the names and their order matter here, not the outcomes. The four document checks come
    // first, in the order the other tests index them, and the general metadata check is added
    // after them.
    for (const Check& check : VerificationReport::verify(one, one, ContainerKind::pdf, {}, true, false).first.checks)
        names.append(check.name);
    EXPECT_EQ(names, (QStringList{"Document opens", "Pages identical", "No earlier versions", "System parser agrees",
                                  "Metadata removed"}));
}

} // namespace
} // namespace moltra
