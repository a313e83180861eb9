// A PDF's document properties, its catalog XMP text and its comment fields, on files built in the
// test; the information entries of the shared corpus against qpdf's own listing.

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/Formatting.h"
#include "PDF/PDFTestSupport.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"
#include "Support/TimeZoneScope.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using PDFInspection::InfoEntry;
using PDFInspection::InfoValue;
using test_support::PDFFileBuilder;

// QDateTime compares moments, so an expected value in UTC also matches the same instant held with
// another offset.
QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// A one-page file whose /Info (object 20) holds `entries` as written.
QByteArray withInfo(const QByteArray& entries) {
    // The stream in object 21 is there so that an entry can refer to it as "21 0 R". The arguments
    // of build name the catalog and the information dictionary.
    PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
    builder.object(20, "<< " + entries + " >>");
    builder.stream(21, "data");
    return builder.build(1, 20);
}

QList<InfoEntry> entriesOf(const QByteArray& file) { return PDFInspection::infoEntries(PDFObjectReader(file)); }

TEST(PDFInfoEntries, ValuesByTypeAndDroppedKinds) {
    // Twelve entries go in and eight come out: the array, the dictionary, the stream and the null
    // are dropped. The author is UTF-16 with a byte order mark, written in hex, and 10:20:30 at
    // +02'00' becomes 08:20:30 UTC.
    const QList<InfoEntry> entries = entriesOf(withInfo(
        "/Title (Report) /Trapped /True /Flag false /Pages 3 /List [1 2] /Sub << /A 1 >> /Data 21 0 R /Gone null "
        "/Author <FEFF004A0061006E0065> /CreationDate (D:20240501102030+02'00') /ModDate (last tuesday) "
        "/Custom (D:20240501102030Z)"));
    const QList<InfoEntry> expected = {
        {"Title", QString("Report")},
        {"Author", QString("Jane")},
        {"CreationDate", utc(2024, 5, 1, 8, 20, 30)},
        {"ModDate", QString("last tuesday")}, // not a date: kept as its text
        {"Trapped", QString("True")},
        {"Custom", QString("D:20240501102030Z")}, // dates only under the date keys
        {"Flag", QString("false")},
        {"Pages", QString("3")},
    };
    // The lists are compared in order, so this also pins the fixed keys ahead of Custom, Flag and
    // Pages.
    EXPECT_EQ(entries, expected);
    // A file without an information dictionary and bytes that are no PDF at all both give an empty
    // list, not an error.
    EXPECT_TRUE(entriesOf(PDFFileBuilder::withPages({"x"}).build()).isEmpty());
    EXPECT_TRUE(entriesOf("not a PDF").isEmpty());
}

TEST(PDFInfoEntries, DisplayOrderIsFixedKeysThenScalarOrder) {
    QStringList keys;
    // The values are placeholders. "(c)" is no date, yet its entry still takes the place of
    // CreationDate, because position depends on the key alone.
    for (const InfoEntry& entry : entriesOf(withInfo("/Producer (p) /Foo (f) /Title (t) /CreationDate (c) /Bar (b)")))
        keys.append(entry.key);
    EXPECT_EQ(keys, QStringList({"Title", "Producer", "CreationDate", "Bar", "Foo"}));

    EXPECT_TRUE(PDFInspection::infoKeyOrder("Zeta", "alpha")); // upper case first
    EXPECT_FALSE(PDFInspection::infoKeyOrder("alpha", "Zeta"));
    // Trapped is one of the fixed keys, so it comes before a free key that would sort ahead of it
    // by letter.
    EXPECT_TRUE(PDFInspection::infoKeyOrder("Trapped", "Aardvark"));
    // A key is never less than itself, whether fixed or free. Standard sorting needs this of a
    // comparison, and returning true here would make its behaviour undefined.
    EXPECT_FALSE(PDFInspection::infoKeyOrder("Title", "Title"));
    EXPECT_FALSE(PDFInspection::infoKeyOrder("Custom", "Custom"));
    // By scalar, not by UTF-16 unit: U+FFFD comes before U+1F600 (a surrogate pair).
    EXPECT_TRUE(PDFInspection::infoKeyOrder(QString::fromUtf8("k\uFFFD"), QString::fromUtf8("k\U0001F600")));
    // In UTF-16 the pair begins with D83D, which is below FFFD, so comparing code units would
    // reverse both of these results.
    EXPECT_FALSE(PDFInspection::infoKeyOrder(QString::fromUtf8("k\U0001F600"), QString::fromUtf8("k\uFFFD")));
    // The third argument supplies the fixed keys and their order. By letter Creator would come
    // first, so the result can only come from the list.
    EXPECT_TRUE(PDFInspection::infoKeyOrder("Keywords", "Creator", {"Keywords", "Creator"}));
}

TEST(PDFInfoEntries, RealsAsShortestText) {
    // Whole reals keep their ".0", which tells 2.0 from the integer 2, and a bare leading point
    // gains a zero. Small values change to an exponent between 0.0001 and 0.00001; on the large
    // side a 15-digit number is still written out while 1 followed by 16 zeros is not.
    const struct {
        const char* written;
        const char* text;
    } cases[] = {
        {"0.1", "0.1"},
        {"2.0", "2.0"},
        {"-12345.678", "-12345.678"},
        {".5", "0.5"},
        {"-.002", "-0.002"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"0.0", "0.0"},
        {"123456789012345.0", "123456789012345.0"},
        {"10000000000000000.0", "1e+16"},
    };
    for (const auto& c : cases) {
        const QList<InfoEntry> entries = entriesOf(withInfo(QByteArray("/Value ") + c.written));
        // Must hold before entries[0] is read. The std::get below in turn throws if the value came
        // back as a date instead of text.
        ASSERT_EQ(entries.size(), 1) << c.written;
        EXPECT_EQ(std::get<QString>(entries[0].value), QString(c.text)) << c.written;
    }
}

TEST(PDFInfoEntries, WhenTheObjectReaderReadsNoneTheOtherReadersAreAsked) {
    // Both fallback cases write this moment as D:20240102030405Z, so each of them has to turn the
    // string into a date and not keep it as text.
    const QDateTime created(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The object reader refuses the dictionary whole: a value nested past its limit.
    const QByteArray deep = PDFFileBuilder::withPages({"x"})
                                .object(10, "<< /Author (Someone) /CreationDate (D:20240102030405Z) /Title "
                                                + QByteArray(501, '[') + QByteArray(501, ']') + " >>")
                                .build(1, 10);
    const std::optional<PDFDocument> document = PDFDocument::open(deep);
    ASSERT_TRUE(document);
    // With no object file given, the open document is the only other source. Title is missing from
    // the result because its value is an array, a kind that is not listed.
    EXPECT_EQ(PDFInspection::documentInfoEntries(PDFObjectReader(deep), &*document, nullptr),
              (QList<InfoEntry>{{"Author", QString("Someone")}, {"CreationDate", created}}));

    // Neither library: the object file's strings, names and numbers, dates read as dates.
    PDFObjectFile file = test_support::objectFile(
        {{5, "<< /Producer (Writer) /Trapped /False /Pages 3 /CreationDate (D:20240102030405Z) /Kids [1] >>"}});
    // The helper receives only the objects, so the link to the information dictionary is set by
    // hand. It has to name object 5 as defined above.
    file.infoReference = QStringLiteral("5 0 R");
    // The reader gets bytes that are no PDF and the document is null, which leaves the object file
    // alone to answer. The array under Kids is dropped here too.
    EXPECT_EQ(PDFInspection::documentInfoEntries(PDFObjectReader("no PDF"), nullptr, &file),
              (QList<InfoEntry>{{"Producer", QString("Writer")},
                                {"CreationDate", created},
                                {"Trapped", QString("False")},
                                {"Pages", QString("3")}}));

    // Entries the object reader reads are the only ones asked for.
    const QByteArray plain = PDFFileBuilder::withPages({"x"}).object(10, "<< /Author (Ann) >>").build(1, 10);
    // The document and the object file still hold Someone and Writer from the cases above, so any
    // merging of sources would show up as extra entries.
    EXPECT_EQ(PDFInspection::documentInfoEntries(PDFObjectReader(plain), &*document, &file),
              (QList<InfoEntry>{{"Author", QString("Ann")}}));
}

TEST(PDFInfoField, LabelsCategoriesNotesAndSizes) {
    // Locale and zone have to be set before createdText is built, because the formatted date
    // depends on both.
    const test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const test_support::TimeZoneScope zone("Europe/Berlin");
    const QString software = "Names the app and often the exact version and operating system that made this PDF.";
    const QString title = "Often the original file name, which can differ from what the file is called now.";
    const QDateTime created = utc(2024, 5, 1, 8, 20, 30);
    // The expected text comes from the application's own formatter, so the table does not pin the
    // date format. The check on the hour at the end of the test covers the zone.
    const QString createdText = Formatting::mediumDateMediumTime(created);
    // An empty value is shown as "(empty)". ModDate stays among the timestamps even when its value
    // is plain text, and SourceModified, which has no label of its own, gets one by splitting the
    // key at its capitals.
    const struct {
        QString key;
        InfoValue value;
        QString label;
        QString display;
        MetadataCategory category;
        std::optional<QString> note;
    } cases[] = {
        {"Title", QString(""), "Title", "(empty)", MetadataCategory::identity, title},
        {"Author", QString("Jane"), "Author", "Jane", MetadataCategory::identity, std::nullopt},
        {"Subject", QString("s"), "Subject", "s", MetadataCategory::identity, std::nullopt},
        {"Keywords", QString("k"), "Keywords", "k", MetadataCategory::identity, std::nullopt},
        {"Creator", QString("Writer"), "Created With", "Writer", MetadataCategory::software, software},
        {"Producer", QString("Engine 2"), "PDF Producer", "Engine 2", MetadataCategory::software, software},
        {"CreationDate", created, "Created", createdText, MetadataCategory::timestamps, std::nullopt},
        {"ModDate", QString("last tuesday"), "Last Modified", "last tuesday", MetadataCategory::timestamps,
         std::nullopt},
        {"Trapped", QString("True"), "Trapped", "True", MetadataCategory::other, std::nullopt},
        {"SourceModified", QString("D:2024"), "Source Modified", "D:2024", MetadataCategory::identity, std::nullopt},
    };
    for (const auto& c : cases) {
        const MetadataField field = PDFInspection::infoField(c.key, c.value);
        EXPECT_EQ(field.identifier, "pdf.info." + c.key);
        EXPECT_EQ(field.label, c.label) << c.key.toStdString();
        EXPECT_EQ(field.displayValue, c.display) << c.key.toStdString();
        EXPECT_EQ(field.category, c.category) << c.key.toStdString();
        EXPECT_EQ(field.block, MetadataBlockKind::pdfInfo);
        EXPECT_EQ(field.note, c.note) << c.key.toStdString();
        // The size is the UTF-8 length of the key plus that of the text shown, not of the bytes in
        // the file. Author with Jane gives 6 + 4 = 10.
        EXPECT_EQ(field.byteSize, c.key.toUtf8().size() + c.display.toUtf8().size()) << c.key.toStdString();
        EXPECT_FALSE(field.isProtected);
    }
    // Title has 5 bytes and the placeholder "(empty)" has 7, so the placeholder counts although
    // the value itself is empty.
    EXPECT_EQ(PDFInspection::infoField("Title", QString("")).byteSize, 12);
    // The date is shown in the user's zone: 08:20 UTC is 10:20 in Berlin in May.
    EXPECT_TRUE(createdText.contains("10:20:30")) << createdText.toStdString();
}

TEST(PDFXMPText, CatalogMetadataStream) {
    // The two bytes C3 A9 are one character in UTF-8, so reading the packet in a single-byte
    // encoding would give a different string.
    const QByteArray packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>caf\xC3\xA9</x:xmpmeta>";
    // The row with invalid UTF-8 splits its literal after \xFF because a following b is a hex
    // digit and would be taken into the escape. Its stray byte becomes U+FFFD and the letters
    // around it survive. An empty stream gives no value at all, not an empty string.
    const struct {
        const char* name;
        QByteArray catalogEntry;
        QByteArray streamData;
        QByteArray streamEntries;
        std::optional<QString> expected;
    } cases[] = {
        {"plain", "/Metadata 20 0 R", packet, "/Type /Metadata /Subtype /XML", QString::fromUtf8(packet)},
        {"compressed", "/Metadata 20 0 R", test_support::zlibCompress(packet), "/Filter /FlateDecode",
         QString::fromUtf8(packet)},
        {"invalid UTF-8 repaired", "/Metadata 20 0 R",
         "a\xFF"
         "b",
         "",
         QString::fromUtf8("a\uFFFD"
                           "b")},
        {"empty", "/Metadata 20 0 R", "", "", std::nullopt},
        {"in an image encoding", "/Metadata 20 0 R", packet, "/Filter /DCTDecode", std::nullopt},
        {"not a stream", "/Metadata << /A 1 >>", "", "", std::nullopt},
        {"missing", "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
        // Object 1 is the catalog, written again here so that it can carry the entry under test.
        builder.object(1, "<< /Type /Catalog /Pages 2 0 R " + c.catalogEntry + " >>");
        // The stream is added in every case, even when the catalog does not mention it, so
        // "missing" shows that it is found only through /Metadata.
        builder.stream(20, c.streamData, c.streamEntries);
        EXPECT_EQ(PDFInspection::xmpText(PDFObjectReader(builder.build())), c.expected) << c.name;
    }
    // 1.8 KB that inflate to 1 GiB: no text, and no gigabyte held.
    EXPECT_EQ(PDFInspection::xmpText(PDFObjectReader(test_support::readFixture("pdf/stream-bomb.pdf"))), std::nullopt);
}

// A page whose annotations are written as given (objects 10, 11, ...).
PDFDocument annotatedDocument(const QList<QByteArray>& annotations) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Commented page"});
    QByteArray references;
    for (int i = 0; i < annotations.size(); ++i) {
        // The numbering starts at 10 to stay clear of the catalog, page tree and page in objects 1
        // to 3.
        builder.object(10 + i, "<< /Type /Annot /Rect [10 10 60 60] " + annotations[i] + " >>");
        references += QByteArray::number(10 + i) + " 0 R ";
    }
    // Replaces the page made by the builder with one that lists the annotations collected above.
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Annots [" + references + "] >>");
    // The result is dereferenced at once, so the annotations passed in must leave a file that
    // opens.
    return *PDFDocument::open(builder.build());
}

TEST(PDFAnnotationFields, AuthorsAndDatesFromBothViews) {
    const test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The dates in the table are written in UTC, so with this zone the time shown is the one in
    // the string.
    const test_support::TimeZoneScope zone("UTC");
    const QString latest = Formatting::mediumDateShortTime(utc(2024, 3, 4, 5, 6, 7));
    const struct {
        const char* name;
        QList<QByteArray> annotations;
        // No value means the object file gave no view at all, while an empty list means it was
        // read and named nobody. The difference decides whether the count below is used.
        std::optional<QStringList> objectFileAuthors;
        // The larger count wins: three dates from the reader and five from the object file give "5
        // comments". With no author list, a count of 4 is ignored and no field appears.
        qint64 objectFileDatedCount;
        // Names from both views are trimmed, blanks are dropped and repeats are merged. " Ann ", a
        // tab and "Cy\n" next to the reader's Ann give "Ann and Cy".
        std::optional<QString> authors; // display value of "pdf.annotationAuthors"
        // The latest date comes from the reader, as the object file passes only a count. When the
        // reader saw no dates the text changes to "2 comments carry dates".
        std::optional<QString> dates;   // display value of "pdf.annotationDates"
    } cases[] = {
        {"trimmed duplicate, object-file author",
         {"/Subtype /Text /T ( Ann\n)", "/Subtype /Text /T (Ann)"},
         QStringList{"Bob"},
         0,
         "Ann and Bob",
         std::nullopt},
        {"object-file names trimmed too",
         {"/Subtype /Text /T (Ann)"},
         QStringList{" Ann ", "\t", "Cy\n"},
         0,
         "Ann and Cy",
         std::nullopt},
        {"names without dates",
         {"/Subtype /Text /T (Ann)", "/Subtype /Square /T (Dee)"},
         std::nullopt,
         0,
         "Ann and Dee",
         std::nullopt},
        {"dates without names",
         {"/Subtype /Text /M (D:20240304050607Z)", "/Subtype /Text /M (D:20230101000000Z)"},
         std::nullopt,
         0,
         std::nullopt,
         "2 comments, latest " + latest},
        {"object file counts more",
         {"/Subtype /Text /M (D:20240304050607Z)", "/Subtype /Text /M (D:20200101000000Z)",
          "/Subtype /Text /M (D:20210101000000Z)"},
         QStringList{},
         5,
         std::nullopt,
         "5 comments, latest " + latest},
        {"only the object file saw dates",
         {"/Subtype /Text"},
         QStringList{},
         2,
         std::nullopt,
         "2 comments carry dates"},
        {"object-file count ignored without its list", {"/Subtype /Text"}, std::nullopt, 4, std::nullopt, std::nullopt},
        {"widget and link: no author from the reader",
         {"/Subtype /Widget /FT /Tx /T (field)", "/Subtype /Link /T (L)"},
         std::nullopt,
         0,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const PDFDocument document = annotatedDocument(c.annotations);
        const QList<MetadataField> fields =
            PDFInspection::annotationFields(document, c.objectFileAuthors, c.objectFileDatedCount);
        // Walks the fields in their fixed order, authors before dates, and advances only for those
        // expected. The size check at the end then catches any extra field.
        qsizetype index = 0;
        if (c.authors) {
            // Guards the indexing below; without it a missing field would be read past the end of
            // the list.
            ASSERT_GT(fields.size(), index) << c.name;
            const MetadataField& field = fields[index++];
            EXPECT_EQ(field.identifier, "pdf.annotationAuthors") << c.name;
            EXPECT_EQ(field.displayValue, *c.authors) << c.name;
            EXPECT_EQ(field.label, "Comment Authors");
            EXPECT_EQ(field.category, MetadataCategory::identity);
            EXPECT_EQ(field.block, MetadataBlockKind::pdfAnnotations);
            EXPECT_EQ(field.note, "The names of everyone who left a comment, highlight or markup. The comments "
                                  "themselves are kept.");
        }
        if (c.dates) {
            ASSERT_GT(fields.size(), index) << c.name;
            const MetadataField& field = fields[index++];
            EXPECT_EQ(field.identifier, "pdf.annotationDates") << c.name;
            EXPECT_EQ(field.displayValue, *c.dates) << c.name;
            EXPECT_EQ(field.label, "Comment Dates");
            EXPECT_EQ(field.category, MetadataCategory::timestamps);
            EXPECT_EQ(field.note, std::nullopt);
        }
        EXPECT_EQ(fields.size(), index) << c.name;
    }
}

// Pages may share one /Annots array, so a small file can name thousands of annotations on each of
// thousands of pages (the reader keeps every page's annotations while the document is open):
// reading stops at the budget, after the page that reaches it.
TEST(PDFAnnotationFields, ReadingStopsAtTheAnnotationBudget) {
    // The locale matters for the comma count below: American English also puts a comma before the
    // "and" of a list.
    const test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const test_support::TimeZoneScope zone("UTC");
    const int pages = 40;
    const int shared = 10;
    PDFFileBuilder builder;
    QByteArray kids;
    QByteArray annotations;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(100 + i) + " 0 R ";
    for (int j = 0; j < shared; ++j) {
        builder.object(200 + j, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (A" + QByteArray::number(j)
                                    + ") /M (D:20240304050607Z) >>");
        annotations += QByteArray::number(200 + j) + " 0 R ";
    }
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    // One array object serves all the pages, so the file holds 10 annotations while the pages
    // together show 400.
    builder.object(3, "[" + annotations + "]");
    for (int i = 0; i < pages; ++i)
        builder.object(100 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Annots 3 0 R >>");
    const std::optional<PDFDocument> document = PDFDocument::open(builder.build());
    ASSERT_TRUE(document);
    // The expected totals are built on this number, so a page tree read only in part has to stop
    // the test here.
    ASSERT_EQ(document->pageCount(), pages);
    const QString latest = Formatting::mediumDateShortTime(utc(2024, 3, 4, 5, 6, 7));

    const QList<MetadataField> all = PDFInspection::annotationFields(*document, std::nullopt, 0);
    ASSERT_EQ(all.size(), 2);
    // An annotation counts once for each page that shows it: 40 pages times 10 is 400. Names are
    // merged instead, which leaves ten authors.
    EXPECT_EQ(all[1].displayValue, "400 comments, latest " + latest);

    // With a budget of 25 the running total is 10, 20 and then 30 after the third page, where
    // reading stops. A page is not cut short, hence 30 and not 25.
    const QList<MetadataField> bounded = PDFInspection::annotationFields(*document, std::nullopt, 0, 25);
    ASSERT_EQ(bounded.size(), 2);
    // Ten names in an American English list are separated by nine commas.
    EXPECT_EQ(bounded[0].displayValue.count(u','), shared - 1); // every author is on the first page
    EXPECT_EQ(bounded[1].displayValue, "30 comments, latest " + latest);
}

// The information entries of every corpus PDF are the /Info keys qpdf lists, less those whose value
// is null, an array, a dictionary or a stream.
TEST(PDFInfoEntries, CorpusMatchesQpdf) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir folder(test_support::corpusDirectory() + "/pdf");
    if (!test_support::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    int compared = 0;
    for (const QString& name : folder.entryList({"*.pdf"}, QDir::Files)) {
        const QString path = folder.filePath(name);
        const PDFObjectReader reader(test_support::readFile(path));
        QStringList ours;
        for (const InfoEntry& entry : PDFInspection::infoEntries(reader))
            ours.append(entry.key);
        const auto run = test_support::runTool("qpdf", {"--json", "--json-key=qpdf", path});
        // Exit code 3 means qpdf succeeded with warnings, so its listing is still used. For a file
        // it cannot read, the object reader is expected to find nothing either.
        if (!run || (run->exitCode != 0 && run->exitCode != 3)) {
            EXPECT_TRUE(ours.isEmpty()) << name.toStdString(); // the password file
            continue;
        }
        // The "qpdf" value is an array whose second element maps names such as "obj:5 0 R" and
        // "trailer" to the objects.
        const QJsonArray parts = QJsonDocument::fromJson(run->output).object().value("qpdf").toArray();
        const QJsonObject objects = parts.at(1).toObject();
        // Follows a reference such as "5 0 R" to the entry "obj:5 0 R" and takes its value,
        // repeating while that is again a reference. The limit of 8 hops ends the loop when
        // references form a circle.
        auto resolve = [&](QJsonValue value) {
            for (int hops = 0; hops < 8 && value.isString() && value.toString().endsWith(" R"); ++hops)
                value = objects.value("obj:" + value.toString()).toObject().value("value");
            return value;
        };
        // A file without /Info ends up as an empty object here, so no keys are expected of it.
        const QJsonObject info =
            resolve(objects.value("trailer").toObject().value("value").toObject().value("/Info")).toObject();
        QStringList expected;
        for (auto it = info.begin(); it != info.end(); ++it) {
            const QJsonValue value = resolve(it.value());
            if (value.isNull() || value.isArray() || value.isObject())
                continue; // a stream is an object too
            // qpdf writes names with their leading slash and the entries carry none, so "/Title"
            // becomes "Title".
            expected.append(it.key().mid(1));
        }
        // Only the set of keys is compared. Display order has its own test and differs from the
        // order of qpdf's listing.
        ours.sort();
        expected.sort();
        EXPECT_EQ(ours, expected) << name.toStdString();
        ++compared;
    }
    // Without a lower limit an empty folder would pass with nothing compared.
    EXPECT_GE(compared, 15);
}

} // namespace
} // namespace moltra
