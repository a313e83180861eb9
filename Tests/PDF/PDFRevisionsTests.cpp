// Earlier saves still inside a PDF: where each ends, what each held, what text later saves removed
// (without reading the pages a save shares with the current version, or a page read before);
// checked on files saved by hand in the test, on a fixture against pdfinfo and pdftotext, and on
// the shared corpus against its manifest and a reading of every page.

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFInspectionTesting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/PDFDocumentTesting.h"
#include "PDF/PDFTestSupport.h"
#include "Support/PDFFileBuilder.h"
#include "Support/ReviewedPDF.h"
#include "Support/Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;

// A one-page file saved once per text: the first save as built, each later one an incremental
// update that replaces the page's content stream (object 4).
QByteArray savedAs(const QStringList& texts, const QByteArray& firstInfo = {}) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({texts.value(0)});
    if (!firstInfo.isEmpty())
        builder.object(20, firstInfo);
    QByteArray file = builder.build(1, firstInfo.isEmpty() ? std::nullopt : std::optional<int>(20));
    for (qsizetype i = 1; i < texts.size(); ++i)
        file =
            PDFFileBuilder::appendUpdate(file, {{4, PDFFileBuilder::streamBody(PDFFileBuilder::textContent(texts[i]))}},
                                         1, firstInfo.isEmpty() ? std::nullopt : std::optional<int>(20));
    return file;
}

QList<PDFRevision> revisionsOf(const QByteArray& file) {
    const std::optional<PDFDocument> current = PDFDocument::open(file);
    return PDFInspection::earlierRevisions(file, current ? &*current : nullptr);
}

TEST(PDFRevisionEnds, MarkerEndsWithItsLineEnd) {
    const struct {
        QByteArray bytes;
        QList<qint64> ends;
    } cases[] = {
        {"abc%%EOF\r\nxyz", {10}}, {"abc%%EOF\n\rxyz", {9}},         {"abc%%EOF\r", {9}}, {"abc%%EOF", {8}},
        {"%%EOF%%EOF\n", {5, 11}}, {"a%%EOF\n b %%EOF \n", {7, 15}}, {"%%EO", {}},        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFInspection::eofOffsets(c.bytes, "%%EOF"), c.ends) << c.bytes.toStdString();
}

TEST(PDFRevisionEnds, LinearizedFirstPartIsNoSave) {
    const QByteArray head = "%PDF-1.7\n1 0 obj << /Linearized 1 >> endobj\n";
    const QByteArray part = "xref stuff\n%%EOF\n";
    EXPECT_TRUE(PDFInspection::isLinearized(head));
    EXPECT_EQ(PDFInspection::revisionEnds(head + part + part).size(), 1);
    EXPECT_EQ(PDFInspection::revisionEnds(head + part + part + part).size(), 2);
    EXPECT_EQ(PDFInspection::revisionEnds(head + part).size(), 1); // a single marker is kept
    const QByteArray late = "%PDF-1.7\n" + QByteArray(2048, ' ') + "/Linearized" + part + part;
    EXPECT_FALSE(PDFInspection::isLinearized(late));
    EXPECT_EQ(PDFInspection::revisionEnds(late).size(), 2);
}

// Readers open a save whose "%%EOF" is missing: it ends after its table's offset, so a save
// before it is still found.
TEST(PDFRevisionEnds, ASaveWithoutItsMarkerEndsAfterItsTableOffset) {
    const QByteArray marked = "a startxref\n12\n%%EOF\n";
    const struct {
        const char* name;
        QByteArray bytes;
        QList<qint64> ends;
    } cases[] = {
        {"the last save unmarked", marked + "b startxref\r\n40\r\n", {21, 38}},
        {"the last save unmarked, nothing after its offset", marked + "b startxref 40", {21, 35}},
        {"the first save unmarked", "a startxref\n12\nb startxref\n40\n%%EOF\n", {15, 36}},
        {"every save marked", marked + marked, {21, 42}},
        {"no offset after the keyword", "(startxref) Tj", {}},
        {"no line end after the offset", "(startxref 12) Tj", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFInspection::revisionEnds(c.bytes), c.ends) << c.name;

    const QByteArray file = savedAs({"First text", "Second text"});
    const QByteArray lastUnmarked = file.left(file.lastIndexOf("%%EOF"));
    const QByteArray first = savedAs({"First text"});
    const QByteArray firstUnmarked =
        PDFFileBuilder::appendUpdate(first.left(first.lastIndexOf("%%EOF")),
                                     {{4, PDFFileBuilder::streamBody(PDFFileBuilder::textContent("Second text"))}});
    for (const QByteArray& unmarked : {lastUnmarked, firstUnmarked}) {
        const QList<PDFRevision> revisions = revisionsOf(unmarked);
        ASSERT_EQ(revisions.size(), 1);
        EXPECT_EQ(revisions[0].removedText, QStringList({"First text"}));
    }
}

TEST(PDFRevisions, EachEarlierSaveOldestFirst) {
    EXPECT_TRUE(revisionsOf(savedAs({"Only save"})).isEmpty());

    const QByteArray file = savedAs({"First text", "Second text", "Third text"});
    const QList<qint64> ends = PDFInspection::revisionEnds(file);
    ASSERT_EQ(ends.size(), 3);
    const QList<PDFRevision> revisions = revisionsOf(file);
    ASSERT_EQ(revisions.size(), 2);
    EXPECT_EQ(revisions[0].number, 1);
    EXPECT_EQ(revisions[0].byteLength, ends[0]);
    EXPECT_EQ(revisions[0].removedText, QStringList({"First text"}));
    EXPECT_EQ(revisions[1].number, 2);
    EXPECT_EQ(revisions[1].byteLength, ends[1]);
    EXPECT_EQ(revisions[1].removedText, QStringList({"Second text"}));
    EXPECT_EQ(revisions[1].pageCount, 1);

    const MetadataField field = PDFInspection::historyField(revisions);
    EXPECT_EQ(field.identifier, "pdf.history");
    EXPECT_EQ(field.label, "Earlier Versions");
    EXPECT_EQ(field.displayValue, "2 earlier saved versions");
    EXPECT_EQ(field.category, MetadataCategory::software);
    EXPECT_EQ(field.block, MetadataBlockKind::pdfHistory);
    EXPECT_EQ(field.byteSize, ends[1]);
    EXPECT_FALSE(field.isProtected);
}

TEST(PDFRevisions, OnlyTheNewest25EarlierSaves) {
    QStringList texts;
    for (int i = 1; i <= 30; ++i)
        texts.append(QString("Save number %1").arg(i));
    const QByteArray file = savedAs(texts);
    const QList<qint64> ends = PDFInspection::revisionEnds(file);
    const QList<PDFRevision> revisions = revisionsOf(file);
    ASSERT_EQ(revisions.size(), 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(revisions[i].number, i + 1);
        EXPECT_EQ(revisions[i].byteLength, ends[i + 4]); // saves 5 to 29
        EXPECT_EQ(revisions[i].removedText, QStringList({QString("Save number %1").arg(i + 5)}));
    }
}

TEST(PDFRevisions, RemovedLines) {
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(QString("Removed line %1").arg(i));
    const QString longLine = QString(150, u'x');
    const struct {
        const char* name;
        QString earlier;
        QString current;
        qint64 count;
        QStringList shown;
    } cases[] = {
        {"five removed",
         "Kept\nOne one\nTwo two\nThree three\nFour four\nFive five",
         "Kept",
         5,
         {"One one", "Two two", "Three three", "Four four", "Five five"}},
        {"ten removed, six shown", ten.join('\n'), "Kept", 10, ten.first(6)},
        {"long line cut", longLine, "Kept", 1, {QString(140, u'x') + QChar(0x2026)}},
        {"spaces and tabs do not count", "  Same line\t\nX\nNew one", "Same line   ", 1, {"New one"}},
        {"nothing removed", "Same\nStill", "Still\nSame\nMore", 0, {}},
    };
    for (const auto& c : cases) {
        const QList<PDFRevision> revisions = revisionsOf(savedAs({c.earlier, c.current}));
        ASSERT_EQ(revisions.size(), 1) << c.name;
        EXPECT_EQ(revisions[0].removedLineCount, c.count) << c.name;
        EXPECT_EQ(revisions[0].removedText, c.shown) << c.name;
    }
}

TEST(PDFRevisions, WithoutTheCurrentDocumentEveryLineCountsAsRemoved) {
    const QByteArray file = savedAs({"Alpha line\nBeta line", "Alpha line\nBeta line"});
    EXPECT_EQ(revisionsOf(file)[0].removedLineCount, 0);
    const QList<PDFRevision> revisions = PDFInspection::earlierRevisions(file, nullptr);
    ASSERT_EQ(revisions.size(), 1);
    EXPECT_EQ(revisions[0].removedText, QStringList({"Alpha line", "Beta line"}));
}

TEST(PDFRevisions, HistoryNoteSaysWhenTextChanged) {
    const QString plain =
        "Earlier saves are still inside this file. Anyone with the right tool can open them as they were.";
    const QString changed =
        "Earlier saves are still inside this file, including text that is no longer visible. Anyone "
        "with the right tool can open them.";
    PDFRevision quiet;
    quiet.number = 1;
    quiet.byteLength = 100;
    PDFRevision edited = quiet;
    edited.number = 2;
    edited.byteLength = 200;
    edited.removedText = {"gone"};
    edited.removedLineCount = 1;
    EXPECT_EQ(PDFInspection::historyField({quiet}).note, plain);
    EXPECT_EQ(PDFInspection::historyField({quiet, edited}).note, changed);
    EXPECT_EQ(PDFInspection::historyField({quiet, edited}).byteSize, 200);
}

TEST(PDFRevisions, AttributesOfEachSave) {
    const QByteArray first = savedAs({"Text"}, "<< /Author (Ann) /Title (Draft) /Producer (Maker 1) "
                                               "/CreationDate (D:20240101000000Z) >>");
    const QByteArray second = PDFFileBuilder::appendUpdate(
        first, {{20, "<< /Author (Bob) /CreationDate (D:20240101000000Z) /ModDate (D:20240202000000Z) >>"}}, 1, 20);
    const QByteArray third = PDFFileBuilder::appendUpdate(second, {{20, "<< /Title (Final) >>"}}, 1, 20);
    const QList<PDFRevision> revisions = revisionsOf(third);
    ASSERT_EQ(revisions.size(), 2);
    EXPECT_EQ(revisions[0].author, "Ann");
    EXPECT_EQ(revisions[0].title, "Draft");
    EXPECT_EQ(revisions[0].producer, "Maker 1");
    EXPECT_EQ(revisions[0].savedDate, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)); // creation date
    EXPECT_EQ(revisions[1].author, "Bob");
    EXPECT_EQ(revisions[1].title, std::nullopt);
    EXPECT_EQ(revisions[1].producer, std::nullopt);
    EXPECT_EQ(revisions[1].savedDate, QDateTime(QDate(2024, 2, 2), QTime(0, 0), Qt::UTC)); // modification date wins
}

// An earlier save that is encrypted with a user password while the current one is not: the reader
// cannot count its pages without crashing, so it is left out rather than listed.
TEST(PDFRevisions, LockedEarlierSaveIsLeftOut) {
    const QByteArray locked = test_support::readFixture("pdf/render-locked.pdf");
    ASSERT_FALSE(locked.isEmpty());
    const int size = 40;
    const QByteArray file = PDFFileBuilder::appendUpdate(
        locked,
        {{size, "<< /Type /Catalog /Pages 41 0 R >>"},
         {size + 1, "<< /Type /Pages /Kids [42 0 R] /Count 1 >>"},
         {size + 2, "<< /Type /Page /Parent 41 0 R /MediaBox [0 0 200 200] /Contents 43 0 R "
                    "/Resources << /Font << /F1 44 0 R >> >> >>"},
         {size + 3, PDFFileBuilder::streamBody(PDFFileBuilder::textContent("Readable now"))},
         {size + 4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
        size);
    const std::optional<PDFDocument> current = PDFDocument::open(file);
    ASSERT_TRUE(current);
    ASSERT_FALSE(current->isLocked());
    EXPECT_EQ(current->pageCount(), 1);
    EXPECT_TRUE(PDFInspection::earlierRevisions(file, &*current).isEmpty());
}

// An earlier save whose form is too deep for the reader to build is one it cannot open: left out,
// while the current version, which dropped the form, is read.
TEST(PDFRevisions, EarlierSaveWithAFormPastTheLimitsIsLeftOut) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Old text"});
    builder.fieldChain(100, limits::maxPDFFormFieldDepth + 1);
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [100 0 R] >> >>");
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R "
                            "/Resources << /Font << /F1 5 0 R >> >>";
    builder.object(3, page + " /Annots [" + QByteArray::number(100 + limits::maxPDFFormFieldDepth) + " 0 R] >>");
    const QByteArray file = PDFFileBuilder::appendUpdate(
        builder.build(), {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {3, page + " >>"},
                          {4, PDFFileBuilder::streamBody(PDFFileBuilder::textContent("New text"))}});
    const std::optional<PDFDocument> current = PDFDocument::open(file);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->page(0)->text(QDeadlineTimer(QDeadlineTimer::Forever)), QStringLiteral("New text\n"));
    EXPECT_TRUE(PDFInspection::earlierRevisions(file, &*current).isEmpty());
}

// An earlier save whose page keeps the reader busy for minutes: the text deadline of the whole look
// stops it; the save is still listed, with nothing compared.
TEST(PDFRevisions, TextDeadlineBoundsAHostileSave) {
    const QByteArray slow = test_support::readFixture("pdf/slow-page.pdf");
    const QByteArray file = PDFFileBuilder::appendUpdate(slow, {{8, "<< /Producer (later) >>"}}, 1, 8);
    const std::optional<PDFDocument> current = PDFDocument::open(file);
    ASSERT_TRUE(current);
    QElapsedTimer timer;
    timer.start();
    const QList<PDFRevision> revisions = PDFInspection::earlierRevisions(file, &*current, QDeadlineTimer(300));
    EXPECT_LT(timer.elapsed(), 30000);
    ASSERT_EQ(revisions.size(), 1);
    EXPECT_EQ(revisions[0].pageCount, 1);
    EXPECT_EQ(revisions[0].removedLineCount, 0);
}

// Every page of the version of `bytes` ending at `end` read in full, as the comparison once did.
QSet<QString> everyLine(const QByteArray& bytes, qint64 end) {
    const std::optional<PDFDocument> document = PDFDocument::open(bytes.first(end));
    return document ? PDFInspection::textLines(*document, QDeadlineTimer(QDeadlineTimer::Forever)) : QSet<QString>();
}

// Each save's removed lines are those a reading of all its pages finds and a reading of all the
// current version's does not, while the pages it shares with the current version are not read,
// nor, when the file is read again, any page read before.
TEST(PDFRevisions, SharedPagesAreNotReadAndTheLinesAreThoseOfAFullReading) {
    QList<std::pair<QString, QByteArray>> files{{"reviewed", test_support::reviewedPDF(8)}};
    if (QDir(test_support::corpusDirectory()).exists())
        for (const char* name : {"jvoisin__dirty.pdf", "qpdf__form-filled-by-acrobat.pdf",
                                 "qpdf__form-filled-with-atril.pdf", "qpdf__incremental-1.pdf", "qpdf__source2.pdf"})
            files.append({name, test_support::readFile(test_support::corpusDirectory() + "/pdf/" + name)});
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(file.isEmpty());
        PDFInspectionTesting::forgetReadPages();
        const qint64 before = PDFDocumentTesting::textsRead();
        const QList<PDFRevision> revisions = revisionsOf(file);
        const qint64 read = PDFDocumentTesting::textsRead() - before;
        ASSERT_FALSE(revisions.isEmpty());

        const QSet<QString> current = everyLine(file, file.size());
        for (const PDFRevision& revision : revisions) {
            const QSet<QString> removed = everyLine(file, revision.byteLength) - current;
            EXPECT_EQ(revision.removedLineCount, removed.size()) << revision.number;
            EXPECT_EQ(revision.removedText.size(), std::min<qsizetype>(removed.size(), 6)) << revision.number;
            for (const QString& line : revision.removedText)
                EXPECT_TRUE(removed.contains(line) || line.endsWith(QChar(0x2026))) << line.toStdString();
        }

        if (name == "reviewed") {
            // Each earlier save holds the ten lines the last one took out of the third page, and
            // the two before the form was filled in two lines of the first page that the fields'
            // values now stand on.
            ASSERT_EQ(revisions.size(), 3);
            EXPECT_EQ(revisions[0].removedLineCount, 12);
            EXPECT_EQ(revisions[1].removedLineCount, 12);
            EXPECT_EQ(revisions[2].removedLineCount, 10);
            // The current version's 8 pages, and of the earlier saves only the pages drawn unlike
            // every current page, each once however many saves hold it: the first page before the
            // form, the third page before its edit, and the two pages the first save had without
            // their comments (reading every page of every version read 32).
            EXPECT_EQ(read, 8 + 4);
        }
        const qint64 again = PDFDocumentTesting::textsRead();
        EXPECT_EQ(revisionsOf(file), revisions);
        EXPECT_EQ(PDFDocumentTesting::textsRead(), again);
    }
}

QStringList lines(const QByteArray& text) {
    QStringList result;
    for (const QByteArray& line : text.split('\n')) {
        const QString trimmed = QString::fromUtf8(line).trimmed();
        if (trimmed.size() >= 2 && !result.contains(trimmed))
            result.append(trimmed);
    }
    return result;
}

std::optional<QString> pdfinfoValue(const QByteArray& report, const char* key) {
    for (const QByteArray& line : report.split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return QString::fromUtf8(line.mid(qsizetype(strlen(key)) + 1)).trimmed();
    return std::nullopt;
}

// Four saves: Qt's writer, exiftool's update, two by hand. Each earlier save is what pdfinfo and
// pdftotext read from its prefix written to a file of its own.
TEST(PDFRevisions, FixtureAgreesWithPdfinfoAndPdftotext) {
    if (!test_support::hasTool("pdfinfo") || !test_support::hasTool("pdftotext"))
        GTEST_SKIP() << "poppler-utils are not installed";
    const QByteArray file = test_support::readFixture("pdf/revisions.pdf");
    const QList<qint64> ends = PDFInspection::revisionEnds(file);
    ASSERT_EQ(ends.size(), 4);
    const QList<PDFRevision> revisions = revisionsOf(file);
    ASSERT_EQ(revisions.size(), 3);
    QTemporaryDir scratch;
    const QString whole = scratch.filePath("whole.pdf");
    ASSERT_TRUE(test_support::writeFile(whole, file));
    const QStringList current = lines(test_support::runTool("pdftotext", {whole, "-"})->output);
    for (int i = 0; i < 3; ++i) {
        const PDFRevision& revision = revisions[i];
        EXPECT_EQ(revision.number, i + 1);
        EXPECT_EQ(revision.byteLength, ends[i]);
        const QString prefix = scratch.filePath(QString("save%1.pdf").arg(i + 1));
        ASSERT_TRUE(test_support::writeFile(prefix, file.first(ends[i])));
        const QByteArray report = test_support::runTool("pdfinfo", {prefix})->output;
        EXPECT_EQ(QString::number(revision.pageCount), pdfinfoValue(report, "Pages")) << i;
        EXPECT_EQ(revision.author, pdfinfoValue(report, "Author")) << i;
        EXPECT_EQ(revision.title, pdfinfoValue(report, "Title")) << i;
        EXPECT_EQ(revision.producer, pdfinfoValue(report, "Producer")) << i;
        QStringList removed;
        for (const QString& line : lines(test_support::runTool("pdftotext", {prefix, "-"})->output))
            if (!current.contains(line))
                removed.append(line);
        EXPECT_EQ(revision.removedLineCount, removed.size()) << i;
        QStringList shown = revision.removedText;
        shown.sort();
        removed.sort();
        EXPECT_EQ(shown, removed) << i;
    }
    EXPECT_TRUE(revisions[0].removedText.contains("Secret line two: do not share"));
    EXPECT_EQ(revisions[1].author, "Jane Example");
    EXPECT_EQ(revisions[2].removedText, QStringList({"Budget line one: 1200"}));
}

// Every corpus PDF lists one revision fewer than the saves its manifest counts.
TEST(PDFRevisions, CorpusMatchesTheManifest) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QString root = test_support::corpusDirectory();
    const QByteArray manifest = test_support::readFile(root + "/MANIFEST.tsv");
    const QList<QByteArray> rows = manifest.split('\n');
    const QList<QByteArray> header = rows.value(0).split('\t');
    const qsizetype column = header.indexOf("pdf_revisions");
    ASSERT_GE(column, 0);
    int compared = 0;
    for (const QByteArray& row : rows.sliced(1)) {
        const QList<QByteArray> cells = row.split('\t');
        if (cells.size() <= column || !cells[0].startsWith("pdf/"))
            continue;
        const QByteArray file = test_support::readFile(root + "/" + QString::fromUtf8(cells[0]));
        ASSERT_FALSE(file.isEmpty()) << cells[0].toStdString();
        EXPECT_EQ(revisionsOf(file).size(), cells[column].toInt() - 1) << cells[0].toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 17);
}

} // namespace
} // namespace moltra
