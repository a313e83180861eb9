// The qpdf re-save: refused inputs, the information dictionary replaced whole, comment authors and
// dates cleared (form field names kept), one classic revision with a new identifier, the bounds on
// object streams and on stream data, only the objects the output holds read, and its deadline.

#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Moltra/Platform/PDFObjectReader.h"
#include "Moltra/Platform/PDFResaver.h"
#include "PDF/PDFTestSupport.h"
#include "Support/LengthlessStreamPDFs.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;
using test_support::readFixture;
using Failure = PDFResaver::Failure;

QByteArray resaved(const QByteArray& bytes, const PDFResaver::Request& request = {}) {
    const auto result = PDFResaver::resave(bytes, request);
    if (const Failure* failure = std::get_if<Failure>(&result)) {
        ADD_FAILURE() << "re-save failed: " << int(*failure);
        return {};
    }
    return std::get<QByteArray>(result);
}

QMap<QString, QString> informationTexts(const QByteArray& pdf) {
    QMap<QString, QString> texts;
    if (const auto info = PDFObjectReader(pdf).info())
        for (const auto& [key, value] : info->entries())
            texts.insert(key, value.text().value_or(QStringLiteral("<not text>")));
    return texts;
}

qsizetype occurrences(const QByteArray& bytes, const QByteArray& needle) { return bytes.count(needle); }

// One page with a text note and a form widget, both signed and dated.
QByteArray annotatedFile() {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"annotated"});
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [10 0 R 11 0 R] "
                      "/Resources << /Font << /F1 5 0 R >> >> >>");
    builder.object(10, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (Alice Example) "
                       "/M (D:20240102030405Z) /CreationDate (D:20240101000000Z) /Contents (a note) >>");
    builder.object(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [40 40 120 60] /T (customerName) "
                       "/M (D:20240102030405Z) >>");
    builder.object(12, "<< /AcroForm true >>");
    return builder.build();
}

TEST(PDFResaver, RefusesWhatItCannotOpenOrWouldHaveToDecrypt) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"locked", readFixture("pdf/render-locked.pdf")},
        {"encrypted, empty user password", readFixture("pdf/render-open-encrypted.pdf")},
        {"no PDF", "plain text"},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        const auto result = PDFResaver::resave(c.bytes, {});
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << c.name;
        EXPECT_EQ(std::get<Failure>(result), Failure::unreadable) << c.name;
    }
}

TEST(PDFResaver, InformationIsExactlyTheRequestedMap) {
    const QByteArray original =
        PDFFileBuilder::withPages({"x"})
            .object(10,
                    "<< /Author (Alice) /Title (Draft) /Producer (Writer 1.0) /Custom [1 2] /ModDate (D:20200101) >>")
            .build(1, 10);

    PDFResaver::Request request;
    request.information = {{QStringLiteral("Title"), QStringLiteral("Final")},
                           {QStringLiteral("Subject"), QStringLiteral("Über Ω")},
                           {QStringLiteral("CreationDate"), QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30), Qt::UTC)},
                           {QStringLiteral("Title"), QStringLiteral("Final report")}};
    const QByteArray output = resaved(original, request);
    const QMap<QString, QString> expected{
        {"Title", "Final report"}, {"Subject", QStringLiteral("Über Ω")}, {"CreationDate", "D:20240501082030Z"}};
    EXPECT_EQ(informationTexts(output), expected);
    EXPECT_EQ(PDFDocument::parseDate("D:20240501082030Z"), QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30), Qt::UTC));
    for (const QByteArray gone : {"Alice", "Draft", "Writer 1.0", "/Producer", "/ModDate"})
        EXPECT_FALSE(output.contains(gone)) << gone.constData();

    // An empty map leaves no information dictionary at all, and the writer adds none of its own.
    const QByteArray bare = resaved(original);
    EXPECT_FALSE(PDFObjectReader(bare).info());
    EXPECT_FALSE(bare.contains("/Info"));
    EXPECT_FALSE(bare.contains("/Producer"));
}

TEST(PDFResaver, ClearsCommentAuthorsAndDatesButKeepsFormFieldNames) {
    const struct {
        bool authors, dates;
        bool noteAuthor, noteDate, widgetName, widgetDate;
    } cases[] = {
        {false, false, true, true, true, true},
        {true, false, false, true, true, true},
        {false, true, true, false, true, false},
        {true, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        PDFResaver::Request request;
        request.clearAnnotationAuthors = c.authors;
        request.clearAnnotationDates = c.dates;
        const PDFObjectReader reader(resaved(annotatedFile(), request));
        const QList<PDFObjectReader::Object> pages = reader.pages();
        ASSERT_EQ(pages.size(), 1);
        const auto annotations = pages[0].array("Annots");
        ASSERT_TRUE(annotations);
        ASSERT_EQ(annotations->count(), 2);
        const auto note = annotations->at(0);
        const auto widget = annotations->at(1);
        SCOPED_TRACE(testing::Message() << "authors " << c.authors << ", dates " << c.dates);
        EXPECT_EQ(bool(note->value("T")), c.noteAuthor);
        EXPECT_EQ(bool(note->value("M")), c.noteDate);
        EXPECT_EQ(bool(widget->value("T")), c.widgetName);
        EXPECT_EQ(bool(widget->value("M")), c.widgetDate);
        // The creation date and the contents are left to the object pass and the document.
        EXPECT_TRUE(note->value("CreationDate"));
        EXPECT_EQ(note->value("Contents")->text(), QStringLiteral("a note"));
    }
}

TEST(PDFResaver, WritesOneClassicRevisionWithANewIdentifier) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"first"});
    builder.object(10, "<< /Author (First Author) >>");
    const QByteArray id = "/ID [<00112233445566778899AABBCCDDEEFF> <FFEEDDCCBBAA99887766554433221100>]";
    QByteArray saved = builder.build(1, 10, id);
    // Three incremental saves, each changing the author and the page text.
    for (int save = 2; save <= 4; ++save)
        saved = PDFFileBuilder::appendUpdate(
            saved,
            {{10, "<< /Author (Author " + QByteArray::number(save) + ") >>"},
             {4, PDFFileBuilder::streamBody(PDFFileBuilder::textContent("save " + QString::number(save)))}},
            1, 10, id);

    PDFResaver::Request request;
    request.information = {{QStringLiteral("Author"), QStringLiteral("Author 4")}};
    const QByteArray output = resaved(saved, request);
    EXPECT_EQ(occurrences(output, "\nxref"), 1);
    EXPECT_EQ(occurrences(output, "%%EOF"), 1);
    EXPECT_FALSE(output.contains("/Prev"));
    EXPECT_FALSE(output.contains("/ObjStm"));
    for (const QByteArray old : {"First Author", "Author 2", "Author 3", "save 2", "save 3"})
        EXPECT_FALSE(output.contains(old)) << old.constData();

    const PDFObjectFile file = PDFObjectFile::parse(output); // one revision, classic table
    ASSERT_TRUE(file.identifier);
    const QString identifier = file.identifier->toUpper();
    EXPECT_FALSE(identifier.contains("00112233445566778899AABBCCDDEEFF")) << identifier.toStdString();
    EXPECT_FALSE(identifier.contains("FFEEDDCCBBAA99887766554433221100")) << identifier.toStdString();
    // Derived from the output alone: the same input gives the same file.
    EXPECT_EQ(resaved(saved, request), output);

    // Object streams and a cross-reference stream come out as plain objects and a classic table.
    const QByteArray unpacked = resaved(readFixture("pdf/objectfile-objstm.pdf"));
    EXPECT_NO_THROW(PDFObjectFile::parse(unpacked));
    EXPECT_FALSE(unpacked.contains("/ObjStm"));
    EXPECT_FALSE(unpacked.contains("/XRef"));
}

// An object stream whose data inflates to 1 GiB, listed by a cross-reference stream.
QByteArray objectStreamBomb() {
    const QByteArray bomb = test_support::flateBomb();
    QByteArray out = "%PDF-1.5\n";
    QList<qint64> offsets;
    const auto add = [&](int number, const QByteArray& body) {
        offsets.append(out.size());
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>");
    add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    add(3, "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " + QByteArray::number(bomb.size())
               + " >>\nstream\n" + bomb + "\nendstream");
    const qint64 xrefOffset = out.size();
    const auto entry = [](int type, qint64 field2, int field3) {
        QByteArray e;
        e += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            e += char((field2 >> shift) & 0xFF);
        e += char((field3 >> 8) & 0xFF);
        e += char(field3 & 0xFF);
        return e;
    };
    QByteArray table = entry(0, 0, 0xFFFF) + entry(1, offsets[0], 0) + entry(1, offsets[1], 0) + entry(1, offsets[2], 0)
                       + entry(2, 3, 0) + entry(1, xrefOffset, 0);
    out += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(table.size())
           + " >>\nstream\n" + table + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefOffset)
           + "\n%%EOF\n";
    return out;
}

TEST(PDFResaver, RefusesWhatItWouldHaveToDecodePastTheBound) {
    // An object stream, and an XMP stream (which the library always writes decoded), each 1 GiB.
    for (const QByteArray& bomb : {objectStreamBomb(), readFixture("pdf/stream-bomb.pdf")}) {
        const auto result = PDFResaver::resave(bomb, {});
        ASSERT_TRUE(std::holds_alternative<Failure>(result));
        EXPECT_EQ(std::get<Failure>(result), Failure::unreadable);
    }
}

TEST(PDFResaver, StreamsWhoseDataTogetherPassTheFileAreRefused) {
    using test_support::LengthlessStreams;
    // Two hundred streams running to one "endstream": written as found, each would carry all the
    // others, an output of the square of the file's size.
    const auto shared =
        PDFResaver::resave(test_support::lengthlessStreams(LengthlessStreams::reachedSharingOneEnd, 200), {});
    ASSERT_TRUE(std::holds_alternative<Failure>(shared));
    EXPECT_EQ(std::get<Failure>(shared), Failure::unreadable);
    // Streams without a length that each end where they should are damage the re-save mends: the
    // 194 the catalog names are written, each with its length (and the pages, without the
    // information dictionary, which the request leaves out).
    const QByteArray ended = resaved(test_support::lengthlessStreams(LengthlessStreams::reachedEachEnded, 200));
    EXPECT_EQ(occurrences(ended, "endstream"), 194);
    EXPECT_EQ(PDFObjectFile::parse(ended).objects.size(), 197);
}

TEST(PDFResaver, OnlyObjectsTheTrailerReachesAreRead) {
    // 100,000 streams nobody names, each running to the end of the file: read one after another,
    // as the library does before it writes, they cost an hour; the output holds none of them.
    const QByteArray file = test_support::lengthlessStreams(test_support::LengthlessStreams::unreached, 100000);
    PDFResaver::Request request;
    request.information = {{QStringLiteral("Producer"), QStringLiteral("Example")}};
    const QByteArray output = resaved(file, request);
    EXPECT_EQ(occurrences(output, "stream"), 0);
    EXPECT_EQ(informationTexts(output), (QMap<QString, QString>{{"Producer", "Example"}}));
}

TEST(PDFResaver, StopsReadingAtItsDeadline) {
    const QByteArray plain = annotatedFile();
    const auto late = PDFResaver::resave(plain, {}, QDeadlineTimer(0));
    ASSERT_TRUE(std::holds_alternative<Failure>(late));
    EXPECT_EQ(std::get<Failure>(late), Failure::timedOut);

    // 16,000 streams named by the catalog, each of which the library reads its whole table again to
    // place: seconds, and a tenth of a second to do it in.
    const QByteArray streams16000 =
        test_support::lengthlessStreams(test_support::LengthlessStreams::reachedEachEnded, 16000);
    const auto slow = PDFResaver::resave(streams16000, {}, QDeadlineTimer(100));
    ASSERT_TRUE(std::holds_alternative<Failure>(slow));
    EXPECT_EQ(std::get<Failure>(slow), Failure::timedOut);
}

} // namespace
} // namespace moltra
