// The low-level PDF object reader: open states, typed objects, references, stream data decoded
// under a cap, its deadline, and what draws a page; checked against files built in the test, the
// fixtures and qpdf's own command line.

#include "Moltra/Platform/PDFObjectReader.h"
#include "PDF/PDFTestSupport.h"
#include "Support/LengthlessStreamPDFs.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <QDir>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;
using test_support::readFixture;
using Type = PDFObjectReader::Object::Type;
using Format = PDFObjectReader::StreamFormat;

// A locked file reports `needsPassword` yet `isEncrypted()` false, while the encrypted file that
// opens without a password reports true. Code that wants to know whether a password is missing
// must therefore look at `state()`, not at `isEncrypted()`.
TEST(PDFObjectReader, OpenStates) {
    const struct {
        QByteArray bytes;
        PDFObjectReader::State state;
        bool encrypted;
    } cases[] = {
        {readFixture("pdf/render-pages.pdf"), PDFObjectReader::State::readable, false},
        {readFixture("pdf/render-open-encrypted.pdf"), PDFObjectReader::State::readable, true},
        {readFixture("pdf/render-locked.pdf"), PDFObjectReader::State::needsPassword, false},
        {"plain text, no PDF here", PDFObjectReader::State::unreadable, false},
        {QByteArray(), PDFObjectReader::State::unreadable, false},
    };
    for (const auto& c : cases) {
        const PDFObjectReader reader(c.bytes);
        // The cases have no names, so the first 20 bytes of the input label a failure.
        EXPECT_EQ(reader.state(), c.state) << c.bytes.left(20).toStdString();
        EXPECT_EQ(reader.isEncrypted(), c.encrypted);
        // In any state but `readable` the accessors must still be callable: they give an empty
        // optional and an empty list rather than throwing.
        if (c.state != PDFObjectReader::State::readable) {
            EXPECT_FALSE(reader.catalog());
            EXPECT_TRUE(reader.pages().isEmpty());
        }
    }
}

TEST(PDFObjectReader, InformationEntriesKeepTheirTypes) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
    // Several entries are near twins that must not be confused: `/True` is a name but `true` a
    // boolean, `2.0` is a real but `12` an integer. In names, `#20` stands for a space and `#42`
    // for B, so the last entry has the key "Name Escaped" and the value "AB".
    builder.object(10, "<< /Title (Report \\(draft\\)) /Trapped /True /Flag true /Pages 12 /Ratio 0.1 /Whole 2.0 "
                       "/Negative -12345.678 /List [1 2] /Author <FEFF004A00FC0072006700650020D83DDE00> "
                       "/CreationDate (D:20240501102030+02'00') /Sub << /A 1 >> /Stream 11 0 R /Nothing null "
                       "/Ref 12 0 R /Name#20Escaped /A#42 >>");
    builder.stream(11, "abc");
    builder.object(12, "(indirect)");
    // The second number makes object 10 the information dictionary; the first is the catalog.
    const PDFObjectReader reader(builder.build(1, 10));
    const auto info = reader.info();
    ASSERT_TRUE(info);
    std::map<QString, PDFObjectReader::Object> entries;
    QStringList keys;
    for (const auto& [key, value] : info->entries()) {
        // The order is recorded apart from the map, which sorts by itself and would hide entries
        // handed out in the wrong order.
        keys.append(key);
        entries.emplace(key, value);
    }
    // Sorted by key; the null entry is absent.
    EXPECT_EQ(keys, QStringList({"Author", "CreationDate", "Flag", "List", "Name Escaped", "Negative", "Pages", "Ratio",
                                 "Ref", "Stream", "Sub", "Title", "Trapped", "Whole"}));
    EXPECT_EQ(entries.at("Title").type(), Type::string);
    EXPECT_EQ(entries.at("Title").text(), QStringLiteral("Report (draft)"));
    EXPECT_EQ(entries.at("Author").text(), QString::fromUtf8("Jürge \U0001F600"));
    // `stringBytes()` keeps the string as stored, byte order mark included, whereas `text()` above
    // decodes the UTF-16 and drops the mark. The surrogate pair D83D DE00 becomes the single
    // character U+1F600.
    EXPECT_EQ(entries.at("Author").stringBytes()->left(2), QByteArray("\xFE\xFF"));
    EXPECT_EQ(entries.at("CreationDate").stringBytes(), QByteArray("D:20240501102030+02'00'"));
    EXPECT_EQ(entries.at("Trapped").type(), Type::name);
    EXPECT_EQ(entries.at("Trapped").name(), QStringLiteral("True"));
    EXPECT_EQ(entries.at("Name Escaped").name(), QStringLiteral("AB"));
    EXPECT_EQ(entries.at("Flag").boolean(), true);
    EXPECT_EQ(entries.at("Pages").integer(), 12);
    // Compared without a tolerance, so the parsed number has to be the very value of the C++
    // literal.
    EXPECT_EQ(entries.at("Ratio").real(), 0.1);
    EXPECT_EQ(entries.at("Whole").real(), 2.0);
    EXPECT_EQ(entries.at("Negative").real(), -12345.678);
    EXPECT_EQ(entries.at("List").type(), Type::array);
    EXPECT_EQ(entries.at("Sub").type(), Type::dictionary);
    // This entry and `Ref` are stored as references (`11 0 R`, `12 0 R`), but arrive already
    // resolved to the stream and the string they point to.
    EXPECT_EQ(entries.at("Stream").type(), Type::stream);
    EXPECT_EQ(entries.at("Ref").text(), QStringLiteral("indirect"));
    // A value asked for as another type is nothing.
    EXPECT_FALSE(entries.at("Pages").text());
    EXPECT_FALSE(entries.at("Title").integer());
    // A real is not cut down to an integer: 0.1 gives nothing, not 0.
    EXPECT_FALSE(entries.at("Ratio").integer());
}

TEST(PDFObjectReader, TypedLookUpsResolveReferences) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"one", "two"});
    // Both pages share one resource dictionary, reached through a reference.
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources 20 0 R >>");
    // The second page's box is itself a reference, where the first page writes it in place; the
    // typed look-up has to give an array for either form.
    builder.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox 21 0 R /Contents 6 0 R /Resources 20 0 R >>");
    // `/Not 5` is an integer among the image resources, there to be asked for as a stream further
    // down.
    builder.object(20, "<< /XObject << /Im1 22 0 R /Not 5 >> >>");
    builder.object(21, "[0 0 100 100]");
    // Four bytes are enough, as nothing in this test decodes the stream.
    builder.stream(22, "\xFF\xD8\xFF\xD9", "/Type /XObject /Subtype /Image /Filter /DCTDecode");
    const PDFObjectReader reader(builder.build());
    const QList<PDFObjectReader::Object> pages = reader.pages();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(reader.catalog()->name("Type"), QStringLiteral("Catalog"));
    EXPECT_EQ(pages[1].array("MediaBox")->count(), 4);
    EXPECT_EQ(pages[1].array("MediaBox")->at(2)->integer(), 100);
    // The box has the indexes 0 to 3, so index 4 is the first past the end and gives nothing.
    EXPECT_FALSE(pages[1].array("MediaBox")->at(4));
    EXPECT_EQ(pages[0].stream("Contents")->type(), Type::stream);
    // The two look-ups are strict both ways: a stream is not handed out as a dictionary, nor a
    // dictionary as a stream, although a stream's own entries can be read directly.
    EXPECT_FALSE(pages[0].dictionary("Contents"));
    EXPECT_FALSE(pages[0].stream("Resources"));
    EXPECT_FALSE(pages[0].name("Missing"));

    const auto image0 = pages[0].dictionary("Resources")->dictionary("XObject")->stream("Im1");
    const auto image1 = pages[1].dictionary("Resources")->dictionary("XObject")->stream("Im1");
    ASSERT_TRUE(image0 && image1);
    EXPECT_EQ(image0->identity(), (PDFObjectReader::Identity{22, 0}));
    // Equal identities are what shows that an image reached from two pages is one object.
    EXPECT_EQ(image0->identity(), image1->identity());
    // A stream's entries are its dictionary's.
    EXPECT_EQ(image0->name("Subtype"), QStringLiteral("Image"));
    EXPECT_FALSE(pages[0].dictionary("Resources")->dictionary("XObject")->stream("Not"));
    // This dictionary is written inside object 20 and has no object number of its own, so it has
    // no identity.
    EXPECT_FALSE(pages[0].dictionary("Resources")->dictionary("XObject")->identity());
}

// Flate and hex layers are undone down to plain bytes, but a closing DCT or JPX filter is left in
// place and named by the format. In front of an image filter only plain Flate is accepted: a hex
// layer or a predictor there gives nothing, though hex alone decodes.
TEST(PDFObjectReader, StreamDataDecodesFiltersOrKeepsTheImageEncoding) {
    const QByteArray jpeg = readFixture("jpeg/tagged.jpg");
    // With an empty fixture the DCT cases would compare nothing with nothing and prove little.
    ASSERT_FALSE(jpeg.isEmpty());
    const QByteArray text = "BT /F1 12 Tf (hello) Tj ET";
    const QByteArray flate = test_support::zlibCompress(text);
    const struct {
        const char* name;
        QByteArray data;
        QByteArray entries;
        // `nullopt` means that no data may come back at all, not even the bytes as stored.
        std::optional<QByteArray> expected;
        // Looked at only where data is expected; in the refused cases the value is a filler.
        Format format;
    } cases[] = {
        {"no filter", text, "", text, Format::plain},
        {"Flate", flate, "/Filter /FlateDecode", text, Format::plain},
        {"two Flate layers", test_support::zlibCompress(flate), "/Filter [/FlateDecode /Fl]", text, Format::plain},
        {"ASCII hex", text.toHex() + ">", "/Filter /ASCIIHexDecode", text, Format::plain},
        {"DCT", jpeg, "/Filter /DCTDecode", jpeg, Format::jpeg},
        {"Flate then DCT", test_support::zlibCompress(jpeg), "/Filter [/FlateDecode /DCTDecode]", jpeg, Format::jpeg},
        {"JPX", "jp2 bytes", "/Filter /JPXDecode", QByteArray("jp2 bytes"), Format::jpeg2000},
        {"hex before DCT", jpeg.toHex() + ">", "/Filter [/ASCIIHexDecode /DCTDecode]", std::nullopt, Format::plain},
        {"predictor before DCT", test_support::zlibCompress(jpeg),
         "/Filter [/FlateDecode /DCTDecode] /DecodeParms [<< /Predictor 12 /Columns 4 >> null]", std::nullopt,
         Format::plain},
        {"corrupt Flate before DCT", "not zlib", "/Filter [/FlateDecode /DCTDecode]", std::nullopt, Format::plain},
        {"corrupt Flate", "not zlib", "/Filter /FlateDecode", std::nullopt, Format::plain},
        {"unsupported filter", "fax", "/Filter /CCITTFaxDecode", std::nullopt, Format::plain},
        {"unknown filter", "???", "/Filter /Rot13Decode", std::nullopt, Format::plain},
        {"filter not a name", text, "/Filter 7", std::nullopt, Format::plain},
    };
    for (const auto& c : cases) {
        PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
        // Replaces the builder's catalog with one that names the stream under `/Data`, so the
        // reader can reach it without going through a page.
        builder.object(1, "<< /Type /Catalog /Pages 2 0 R /Data 10 0 R >>");
        builder.stream(10, c.data, c.entries);
        const PDFObjectReader reader(builder.build());
        const auto stream = reader.catalog()->stream("Data");
        ASSERT_TRUE(stream) << c.name;
        const auto data = stream->streamData();
        EXPECT_EQ(data.has_value(), c.expected.has_value()) << c.name;
        // The presence check above does not end the test, so both sides are tested again before
        // either is dereferenced.
        if (data && c.expected) {
            EXPECT_EQ(data->bytes, *c.expected) << c.name;
            EXPECT_EQ(data->format, c.format) << c.name;
        }
    }
}

TEST(PDFObjectReader, StreamDataStopsAtTheCap) {
    const QByteArray plain(1000, 'a');
    for (const QByteArray& entries : {QByteArray(), QByteArray("/Filter /FlateDecode")}) {
        PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
        builder.object(1, "<< /Type /Catalog /Pages 2 0 R /Data 10 0 R >>");
        builder.stream(10, entries.isEmpty() ? plain : test_support::zlibCompress(plain), entries);
        const PDFObjectReader reader(builder.build());
        const auto stream = reader.catalog()->stream("Data");
        EXPECT_EQ(stream->streamData(1000)->bytes, plain) << entries.toStdString();
        // The cap is inclusive and counts decoded bytes: 1000 letters pass at 1000 and give
        // nothing at 999, not a shortened prefix. The Flate variant is refused as well, though its
        // stored data is far smaller than the cap.
        EXPECT_FALSE(stream->streamData(999)) << entries.toStdString();
    }
    // An image layer inflated by hand has the same cap.
    const QByteArray jpeg = readFixture("jpeg/tagged.jpg");
    PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R /Data 10 0 R >>");
    builder.stream(10, test_support::zlibCompress(jpeg), "/Filter [/FlateDecode /DCTDecode]");
    const PDFObjectReader reader(builder.build());
    EXPECT_TRUE(reader.catalog()->stream("Data")->streamData(jpeg.size()));
    // Here the cap is measured on the JPEG that comes out of the Flate layer, and again a single
    // byte too few gives nothing.
    EXPECT_FALSE(reader.catalog()->stream("Data")->streamData(jpeg.size() - 1));
}

// 1.8 KB that would inflate to 1 GiB: decoding stops at the 64 MiB cap and gives nothing.
TEST(PDFObjectReader, InflationBombGivesNoData) {
    const PDFObjectReader reader(readFixture("pdf/stream-bomb.pdf"));
    const auto metadata = reader.catalog()->stream("Metadata");
    ASSERT_TRUE(metadata);
    // No cap is passed, so the default one has to stop this. The stream itself was found; only its
    // decoding is refused.
    EXPECT_FALSE(metadata->streamData());
}

// Every shared-corpus PDF: nothing throws or crashes, and the catalog's XMP decodes to exactly what
// qpdf's own command line prints for that object.
TEST(PDFObjectReader, CorpusCatalogXMPMatchesQpdf) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir folder(test_support::corpusDirectory() + "/pdf");
    // Without the tool the loop still runs, so that opening each file and decoding its page
    // contents is exercised; the skip is reported only afterwards.
    const bool qpdf = test_support::hasTool("qpdf");
    int compared = 0;
    for (const QString& name : folder.entryList({"*.pdf"}, QDir::Files)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const PDFObjectReader reader(file.readAll());
        if (!reader.isReadable())
            continue;
        // The results are dropped on purpose: what counts is that decoding arbitrary page contents
        // returns at all. A page whose `/Contents` is an array is passed over, since `stream()`
        // gives nothing for it.
        for (const PDFObjectReader::Object& page : reader.pages())
            if (const auto contents = page.stream("Contents"))
                (void)contents->streamData();
        const auto catalog = reader.catalog();
        const auto metadata = catalog ? catalog->stream("Metadata") : std::nullopt;
        if (!metadata || !qpdf)
            continue;
        // qpdf is asked for the object by number and generation, for example `--show-object=12,0`,
        // so the stream needs an identity.
        const auto id = metadata->identity();
        ASSERT_TRUE(id) << name.toStdString();
        const auto shown =
            test_support::runTool("qpdf", {QString("--show-object=%1,%2").arg(id->number).arg(id->generation),
                                           "--filtered-stream-data", folder.filePath(name)});
        // qpdf exits with 3 when it only warned.
        ASSERT_TRUE(shown && (shown->exitCode == 0 || shown->exitCode == 3)) << name.toStdString();
        const auto data = metadata->streamData();
        ASSERT_TRUE(data) << name.toStdString();
        EXPECT_EQ(data->bytes, shown->output) << name.toStdString();
        EXPECT_EQ(data->format, Format::plain);
        ++compared;
    }
    if (!qpdf)
        GTEST_SKIP() << "qpdf is not installed";
    // Keeps the test from passing when hardly any file got as far as the comparison.
    EXPECT_GE(compared, 4);
}

TEST(PDFObjectReader, ReadsNothingPastItsDeadline) {
    const QByteArray file = readFixture("pdf/render-pages.pdf");
    const PDFObjectReader unhurried(file, QDeadlineTimer(QDeadlineTimer::Forever));
    EXPECT_TRUE(unhurried.isReadable());
    EXPECT_FALSE(unhurried.ranOutOfTime());
    EXPECT_FALSE(unhurried.pageDrawings(2).isEmpty());

    // Out of time before the first read: nothing is read, and nothing is taken for within limits.
    const PDFObjectReader late(file, QDeadlineTimer(0));
    // A timer of 0 has expired before the constructor starts. The state is then `unreadable`, the
    // same as for a damaged file, and only `ranOutOfTime()` tells the two apart.
    EXPECT_TRUE(late.ranOutOfTime());
    EXPECT_EQ(late.state(), PDFObjectReader::State::unreadable);
    EXPECT_FALSE(late.catalog());
    EXPECT_FALSE(late.formFieldsWithinLimits());
    // Out of time, the count comes back as one more than the limit asked about, 11 for 10, so a
    // caller comparing it with the limit sees it exceeded.
    EXPECT_EQ(late.generatedAppearanceCharacters(10), 11);
    EXPECT_TRUE(late.pageDrawings(2).isEmpty());

    // Part way: 40,000 streams without a length, each of which the library reads its whole table
    // again to place (tens of seconds in all), looked up with two seconds to go.
    const QByteArray streams40000 =
        test_support::lengthlessStreams(test_support::LengthlessStreams::reachedEachEnded, 40000);
    // The two seconds must be enough to open the file and fetch the catalog and its array, both
    // asserted below, but not enough to look up each stream.
    const PDFObjectReader reader(streams40000, QDeadlineTimer(2000));
    const std::optional<PDFObjectReader::Object> catalog = reader.catalog();
    ASSERT_TRUE(catalog);
    const std::optional<PDFObjectReader::Object> streams = catalog->array(QStringLiteral("Streams"));
    ASSERT_TRUE(streams);
    // Counts the elements that still resolve to a stream. Once time is up `at()` gives nothing,
    // which adds 0, so the loop runs to its end without dereferencing an empty value.
    qsizetype read = 0;
    for (qsizetype i = 0; i < streams->count(); ++i)
        read += streams->at(i) && streams->at(i)->type() == Type::stream;
    EXPECT_TRUE(reader.ranOutOfTime());
    // `count()` keeps giving the array's length after the deadline, so a smaller `read` shows that
    // some look-ups were cut off.
    EXPECT_LT(read, streams->count());
}

// The form's defaults (here its default appearance) change how the reader lays out form fields and
// typed notes without an appearance of their own, and nothing else.
TEST(PDFObjectReader, PageDrawingsTakeTheFormsDefaultsWhereTheReaderLaysAnnotationsOut) {
    // Builds the same four-page file each time with only the form's `/DA` changed, so any
    // difference between two results comes from that string. Objects 4 to 6 replace the builder's
    // second to fourth pages; the first stays as built, without annotations.
    const auto file = [](const QByteArray& defaultAppearance) {
        const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents ";
        return PDFFileBuilder::withPages({"plain", "note", "field", "typed note"})
            .object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [22 0 R] /DA (" + defaultAppearance
                           + ") >> >>")
            .object(4, page + "8 0 R /Annots [20 0 R 21 0 R] >>")
            .object(5, page + "9 0 R /Annots [22 0 R] >>")
            .object(6, page + "10 0 R /Annots [23 0 R] >>")
            .object(20, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Popup 21 0 R /AP << /N 24 0 R >> >>")
            .object(21, "<< /Type /Annot /Subtype /Popup /Rect [30 30 200 100] /Parent 20 0 R >>")
            .object(22, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [10 10 200 30] "
                        "/AP << /N 24 0 R >> >>")
            .object(23,
                    "<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 30] /Contents (typed) /DA (/Helv 10 Tf) >>")
            .stream(24, "0 0 1 rg 0 0 20 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]")
            .build();
    };
    const auto before = PDFObjectReader(file("/Helv 0 Tf 0 g")).pageDrawings(4);
    const auto after = PDFObjectReader(file("/Helv 12 Tf 1 0 0 rg")).pageDrawings(4);
    ASSERT_EQ(before.size(), 4);
    ASSERT_EQ(after.size(), 4);
    // Stops here if any drawing is missing, because the comparisons below dereference them.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(before[i] && after[i]) << i;
    EXPECT_EQ(before[0], after[0]);
    // The note's page carries annotations too, but no field or typed note, so its whole drawing
    // must stay equal.
    EXPECT_EQ(before[1], after[1]);
    // The widget has an appearance stream in `/AP`, and its page must still come out differently:
    // a field's own appearance does not make its drawing independent of the form's defaults.
    EXPECT_NE(before[2]->page, after[2]->page);
    // The typed note has no `/AP` but does have a `/DA` of its own, and that does not shield it
    // from a change to the form's.
    EXPECT_NE(before[3]->page, after[3]->page);
}

} // namespace
} // namespace moltra
