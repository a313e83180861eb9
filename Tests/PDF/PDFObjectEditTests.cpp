/*
 * Checks the reads and edits that PDFObjectFile offers on its objects, and the writing of the
 * result. An object is a generation and a body held as text, and edits change that text in place,
 * so the expected strings show exactly which bytes move and which stay. The reads come first, then
 * the edits of one body, then the removal of whole objects, which works from the references in the
 * file. The last tests write a file out and parse it again, which ties the writer to the parser.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFBuilder.h"
#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// Generation 3, so that edits are seen to keep it.
PDFObjectFile fileWith(std::initializer_list<std::pair<qint64, QByteArray>> bodies) { return objectFile(bodies, 3); }

// Runs one edit on a file whose sole object has number 1 and gives back the new body. The edit
// must therefore address object 1.
QByteArray bodyAfter(const QByteArray& body, const std::function<void(PDFObjectFile&)>& edit) {
    PDFObjectFile file = fileWith({{1, body}});
    edit(file);
    EXPECT_EQ(file.objects.value(1).generation, 3) << "an edit keeps the generation";
    return file.objects.value(1).body;
}

} // namespace

TEST(PDFObjectEdits, DictionaryReads) {
    const PDFObjectFile file = fileWith({
        {1, "<< /Type /Catalog /Metadata 12\n0\nR /Type /Other >>"},
        {2, "  %c\n<< /A [1\n 2] >>\nstream\nxx\nendstream"},
        {3, "[ << /A 1 >> ]"},
        {4, "<< /A (open >>"},
    });
    // The value comes back with its white space folded, so the reference split over three lines
    // reads as "12 0 R".
    EXPECT_EQ(file.dictionaryValue(u"Metadata", 1), "12 0 R");
    EXPECT_EQ(file.dictionaryValue(u"Type", 1), "/Other") << "the last of a repeated key";
    EXPECT_EQ(file.dictionaryValue(u"A", 2), "[1 2]");
    EXPECT_FALSE(file.dictionaryValue(u"Pages", 1));
    EXPECT_FALSE(file.dictionaryValue(u"A", 3)) << "not a dictionary";
    EXPECT_FALSE(file.dictionaryValue(u"A", 4));
    EXPECT_FALSE(file.dictionaryValue(u"A", 9));

    // Unlike dictionaryValue, this keeps the line break inside the array; the comment before the
    // dictionary and the stream after it are cut off.
    EXPECT_EQ(file.dictionaryText(2), "<< /A [1\n 2] >>");
    EXPECT_FALSE(file.dictionaryText(3));
    EXPECT_FALSE(file.dictionaryText(4));
    EXPECT_FALSE(file.dictionaryText(9));
}

TEST(PDFObjectEdits, StreamPartsAreDelimitedByLengthAlone) {
    // Object 1 has three bytes beyond its length and no endstream, so only /Length can give "abc".
    // Objects 7 and 8 serve as length objects, one an integer with blanks around it and one a real
    // number.
    const PDFObjectFile file = fileWith({
        {1, "<< /Length 3 /Filter\n/FlateDecode >>stream\r\nabcdef"},
        {2, "<< /Length 7 0 R >>\nstream\nxyz"},
        {3, "<< /Length 8 0 R >>\nstream\nxyz"},
        {4, "<< /Length 4 >>\nstream\nxyz"},
        {5, "<< /Length -1 >>\nstream\nxyz"},
        {6, "<< /Filter /A >>\nstream\nxyz"},
        {7, " 3 "},
        {8, "3.0"},
        {9, "<< /Length 2 >> endstream"},
        {10, "<< /Length 2 >>\nstream\rxy"},
    });
    EXPECT_EQ(file.streamParts(1), (PDFObjectFile::StreamParts{{{"Length", "3"}, {"Filter", "/FlateDecode"}}, "abc"}));
    // value_or turns a refusal into empty data, so the comparison fails instead of an empty
    // optional being dereferenced.
    EXPECT_EQ(file.streamParts(2).value_or(PDFObjectFile::StreamParts{}).data, "xyz");
    EXPECT_EQ(file.streamParts(10).value_or(PDFObjectFile::StreamParts{}).data, "xy") << "a lone CR ends the keyword";
    // In turn: a length that is no integer, 4 bytes wanted where 3 are left, a negative length, no
    // /Length, a body that is no dictionary, endstream in place of stream, and an object that does
    // not exist.
    for (qint64 number : {3, 4, 5, 6, 7, 9, 11})
        EXPECT_FALSE(file.streamParts(number)) << number;

    EXPECT_EQ(file.streamLength(u"+120"), 120);
    // The range is not judged here: -4 comes back as it is, and streamParts is what refuses the -1
    // of object 5.
    EXPECT_EQ(file.streamLength(u"-4"), -4);
    EXPECT_EQ(file.streamLength(u"7 0 R"), 3);
    EXPECT_EQ(file.streamLength(u"7 5 R"), 3) << "the generation is not checked";
    EXPECT_FALSE(file.streamLength(u"8 0 R")) << "120.0 is no integer";
    EXPECT_FALSE(file.streamLength(u"9 0 R")) << "a body that starts with a delimiter";
    EXPECT_FALSE(file.streamLength(u"12 0 R"));
    EXPECT_FALSE(file.streamLength(u"7 0 X"));
}

TEST(PDFObjectEdits, RemoveKeyLeavesOneSpaceForTheFirstEntry) {
    // The key is captured by copy because the returned function runs after this one has ended.
    const auto removing = [](const char16_t* key) { return [key](PDFObjectFile& f) { f.removeKey(key, 1); }; };
    // The entry becomes one space and the blanks on both sides stay, which makes three spaces
    // before /M.
    EXPECT_EQ(bodyAfter("<< /T (Ann) /M (D:2020) >>", removing(u"T")), "<<   /M (D:2020) >>");
    // The first /A gives way to a space, and the later /A 3 is left in place.
    EXPECT_EQ(bodyAfter("<</A 1/B 2/A 3>>", removing(u"A")), "<< /B 2/A 3>>");
    EXPECT_EQ(bodyAfter("<< /Length 1 >>\nstream\nx\nendstream", removing(u"Length")), "<<   >>\nstream\nx\nendstream");
    // An absent key, an unreadable body and an array that happens to hold /T are all left byte for
    // byte as they were.
    for (const QByteArray& unchanged : {QByteArray("<< /M 1 >>"), QByteArray("(not a value"), QByteArray("[/T 1]")})
        EXPECT_EQ(bodyAfter(unchanged, removing(u"T")), unchanged);
}

TEST(PDFObjectEdits, ReplaceStreamData) {
    const QByteArray data(4000, 'j');
    const QByteArray image = "<< /Filter [/FlateDecode /DCTDecode] /Length 5120 /Width 8 >>\nstream\nold\nendstream";
    // The argument has three states: nullopt keeps the filter that is there, an empty string
    // removes it, and a text replaces it. The filter is copied into the returned function, while
    // data outlives it and can be captured by reference.
    const auto replacing = [&](std::optional<QString> filter) {
        return [&, filter](PDFObjectFile& f) { f.replaceStreamData(1, data, filter); };
    };
    // New entries go directly after <<. The removed /Filter and /Length each leave a space beside
    // the three blanks around them, hence the five spaces before /Width.
    EXPECT_EQ(bodyAfter(image, replacing(QStringLiteral("/DCTDecode"))),
              "<< /Length 4000 /Filter /DCTDecode     /Width 8 >>\nstream\n" + data + "\nendstream");
    EXPECT_EQ(bodyAfter(image, replacing(QString())),
              "<< /Length 4000     /Width 8 >>\nstream\n" + data + "\nendstream");
    // The stream part is written anew: the input has no line break before stream and no endstream,
    // and the result has both.
    EXPECT_EQ(bodyAfter("<< /DecodeParms << /K -1 >> /Filter /CCITTFaxDecode /Length 9 >>stream\nold",
                        replacing(std::nullopt)),
              "<< /Length 4000 /DecodeParms << /K -1 >> /Filter /CCITTFaxDecode   >>\nstream\n" + data + "\nendstream")
        << "without a filter only /Length moves";
    // Without a /Length to replace, the edit does nothing, so neither the filter nor the data
    // changes.
    const QByteArray noLength = "<< /Filter /FlateDecode >>\nstream\nold\nendstream";
    EXPECT_EQ(bodyAfter(noLength, replacing(QStringLiteral("/DCTDecode"))), noLength);
}

TEST(PDFObjectEdits, MetadataStreamBodyCountsUTF8Bytes) {
    // The text has 11 characters, but é takes two bytes in UTF-8, hence 12. The expected literal
    // is split after \xA9 because the digits 123 would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(PDFObjectFile::metadataStreamBody(QStringLiteral("<x>é123</x>")),
              "<< /Type /Metadata /Subtype /XML /Length 12 >>\nstream\n<x>\xC3\xA9"
              "123</x>\nendstream");
}

TEST(PDFObjectEdits, DropEmptyInfo) {
    const struct {
        QByteArray body;
        bool dropped;
    } cases[] = {
        {"<< >>", true},
        {"null", true},
        {"<< /Producer (x) >>", false},
        {"<< /Producer", false}, // no readable value: left alone
    };
    // Object and reference must go together; removing the object alone would leave /Info naming
    // nothing.
    for (const auto& c : cases) {
        PDFObjectFile file = fileWith({{1, "<< /Type /Catalog >>"}, {2, c.body}});
        file.infoReference = QStringLiteral("2 0 R");
        file.dropEmptyInfo();
        EXPECT_EQ(file.objects.contains(2), !c.dropped) << c.body.toStdString();
        EXPECT_EQ(file.infoReference.has_value(), !c.dropped) << c.body.toStdString();
    }
    PDFObjectFile missing = fileWith({{1, "<< >>"}});
    missing.infoReference = QStringLiteral("7 0 R");
    missing.dropEmptyInfo();
    EXPECT_EQ(missing.infoReference, "7 0 R") << "a reference to a missing object stays";
}

TEST(PDFObjectEdits, RemoveUnreachableObjectsFollowsDictionariesOnly) {
    // The walk starts at the catalog, object 1, and at the information object. Object 7 is kept
    // although it is named inside a string, since references are looked for in the dictionary's
    // text as a whole. Object 8 names itself and the catalog, so the walk must not visit an object
    // twice.
    PDFObjectFile file = fileWith({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Kids [3\n0\nR] /Note (see 7 0 R) >>"},
        {3, "<< /Contents 4 0 R /Metadata 5 0 R >>"},
        {4, "<< /Length 7 >>\nstream\n6 0 R\nendstream"},
        {5, "<< /Type /Metadata >>\nstream\nx\nendstream"},
        {6, "(only named from stream data)"},
        {7, "(named inside a string)"},
        {8, "<< /Self 8 0 R /Other 1 0 R >>"},
        {9, "(information)"},
        {10, "<< /Broken 8 0 R"},
    });
    file.infoReference = QStringLiteral("9 0 R");
    file.objects[3].body = "<< /Contents 4 0 R /Extra 10 0 R /Missing 99 0 R >>"; // the page lost its /Metadata
    // Object 8 is reached through the unreadable body of 10 alone, and the reference to 99, which
    // does not exist, is passed over.
    file.removeUnreachableObjects();
    // 6 is named only from stream data, 5 no more; an unreadable body (10) is scanned whole.
    EXPECT_EQ(file.objects.keys(), (QList<qint64>{1, 2, 3, 4, 7, 8, 9, 10}));
}

TEST(PDFObjectFileWriter, WritesOneRevisionWithAFreshTable) {
    PDFObjectFile file =
        fileWith({{1, "<< /Type /Catalog >>"}, {2, "(two)"}, {5, "<< /Length 1 >>\nstream\nx\nendstream"}});
    file.objects[2].generation = 0;
    const QByteArray written = file.serialize();
    const QByteArray expectedStart = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 3 obj\n<< /Type /Catalog >>\nendobj\n"
                                     "2 0 obj\n(two)\nendobj\n5 3 obj\n<< /Length 1 >>\nstream\nx\nendstream\nendobj\n";
    ASSERT_TRUE(written.startsWith(expectedStart)) << written.toStdString();
    const qint64 table = expectedStart.size();
    // The header takes 9 + 6 bytes, so object 1 starts at 15; its 36 bytes put object 2 at 51, and
    // another 21 put object 5 at 72. The unused numbers 3 and 4 become free entries, and /Size is
    // the highest number plus one. Each entry is 20 bytes long, with CR LF as its line end.
    EXPECT_EQ(written.mid(table), "xref\n0 6\n0000000000 65535 f\r\n"
                                  "0000000015 00003 n\r\n"
                                  "0000000051 00000 n\r\n"
                                  "0000000000 00001 f\r\n"
                                  "0000000000 00001 f\r\n"
                                  "0000000072 00003 n\r\n"
                                  "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n"
                                      + QByteArray::number(table) + "\n%%EOF\n");
    EXPECT_EQ(written.indexOf("1 3 obj"), file.version.size() + 7);

    // Even with no objects, entry 0 is written and the table follows the 15 header bytes. The
    // references are copied out without a check that their objects exist.
    PDFObjectFile empty = fileWith({});
    empty.infoReference = QStringLiteral("4 0 R");
    empty.identifier = QStringLiteral("[<01> <02>]");
    EXPECT_TRUE(
        empty.serialize().endsWith("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 /Root 1 0 R /Info 4 0 R "
                                   "/ID [<01> <02>] >>\nstartxref\n15\n%%EOF\n"));
}

TEST(PDFObjectFileWriter, ParsingTheOutputGivesTheSameFile) {
    PDFBuilder builder("%PDF-1.5 % comment on the first line\r\n");
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [] /Count 0 >>", 2)
        .raw("4 0 obj\n<< /Length 3 >>\nstream\r\nabc\r\nendstream\nendobj\n", 4)
        .object(7, "(info)");
    // The gaps in the numbers, the differing generations, the long first line and the CR LF around
    // the stream data all have to survive the round trip.
    PDFObjectFile parsed = PDFObjectFile::parse(builder.build("<< /Root 1 0 R /Info 7 0 R /ID [<AA><BB>] /Extra 1 >>"));
    const QByteArray written = parsed.serialize();
    EXPECT_EQ(PDFObjectFile::parse(written), parsed);
    // Writing is stable: a second pass through parser and writer gives the same bytes, although
    // the first output differs from the builder's file.
    EXPECT_EQ(PDFObjectFile::parse(written).serialize(), written);
    EXPECT_EQ(written.count("startxref"), 1);
    EXPECT_FALSE(written.contains("/Extra")) << "only the keys the object file carries";
}
