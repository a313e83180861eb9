/*
 * Checks that PDFObjectFile::parse reads a PDF with one classic cross-reference table and refuses
 * other input with a specific error. Parsing goes from the last startxref to the table and trailer
 * and then to the objects, and the error names the step that failed. Most tests assemble a file
 * with PDFBuilder, sometimes with a handwritten table, and compare the error or the parsed bodies.
 * Others feed input that would cost far too much time or memory if read naively. The last one
 * checks the lookups that follow a reference inside a parsed file.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFBuilder.h"
#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using ParseError = PDFObjectFile::ParseError;

// The text is part of the comparison, so these tests also pin down the wording of each error.
ParseError malformed(const char* message) { return ParseError::malformed(QString::fromLatin1(message)); }

// The result of parse is dropped on purpose, as only the exception matters. An empty optional
// equals no ParseError, so a file that parses cleanly fails the comparison.
std::optional<ParseError> errorOf(const QByteArray& file) {
    return thrownError<ParseError>([&] { (void)PDFObjectFile::parse(file); });
}

// The temporary builder is moved into the return value before it is destroyed at the end of the
// expression.
PDFBuilder catalogOnly() { return std::move(PDFBuilder().object(1, "<< /Type /Catalog >>")); }

// A table whose one subsection is written by the test.
QByteArray withTable(const QByteArray& subsections) {
    return catalogOnly().build("<< /Root 1 0 R >>", "xref\n" + subsections);
}

} // namespace

TEST(PDFObjectFileParse, RefusesWhatIsNotOneClassicRevision) {
    // Most cases below are cut from this valid file, so each differs from it in one place and the
    // error can be traced to that change.
    const QByteArray sound = catalogOnly().build();
    const QByteArray xrefStream = PDFBuilder()
                                      .object(1, "<< /Type /Catalog >>")
                                      .raw("2 0 obj\n<< /Type /XRef /Size 3 /Root 1 0 R /Length 0 >>\nstream\n\n"
                                           "endstream\nendobj\n")
                                      .build();
    // The new startxref holds the offset of "2 0 obj" instead of a table, as in a file whose
    // cross-references are kept in a stream object.
    const QByteArray pointsAtXRefStream = xrefStream.left(xrefStream.lastIndexOf("startxref")) + "startxref\n"
                                          + QByteArray::number(xrefStream.indexOf("2 0 obj")) + "\n%%EOF\n";

    struct Case {
        const char* name;
        QByteArray file;
        ParseError expected;
    };
    // An offset outside the file is malformed, while one inside it that does not lead to the word
    // xref counts as not classic; the appended startxref 0 points at the header and shows this.
    // /Prev takes precedence over /Encrypt when a trailer has both. In the table without a
    // trailer, the word startxref stands where the next subsection is expected, hence that error.
    // Generation 65535 is accepted in entry 0 of the same table in which 65536 is refused.
    const Case cases[] = {
        {"no header", "%!PS" + sound.mid(4), malformed("header")},
        {"header and three bytes", "%PDF-1.7", malformed("startxref")},
        {"no startxref", sound.left(sound.lastIndexOf("startxref")), malformed("startxref")},
        {"offset not a number", sound.left(sound.lastIndexOf("startxref")) + "startxref\nten\n%%EOF",
         malformed("xref offset")},
        {"offset missing", sound.left(sound.lastIndexOf("startxref")) + "startxref ", malformed("xref offset")},
        {"offset negative", sound.left(sound.lastIndexOf("startxref")) + "startxref -3", malformed("xref offset")},
        {"offset past the end", sound.left(sound.lastIndexOf("startxref")) + "startxref 99999",
         malformed("xref offset")},
        {"cross-reference stream", pointsAtXRefStream, ParseError::notClassicCrossReference()},
        {"appended startxref wins", sound + "startxref\n0\n%%EOF\n", ParseError::notClassicCrossReference()},
        {"incremental update", catalogOnly().build("<< /Root 1 0 R /Prev 9 >>"),
         ParseError::notClassicCrossReference()},
        {"hybrid", catalogOnly().build("<< /Root 1 0 R /XRefStm 9 >>"), ParseError::notClassicCrossReference()},
        {"encrypted", catalogOnly().build("<< /Root 1 0 R /Encrypt 2 0 R >>"), malformed("encrypted output")},
        {"encrypted update", catalogOnly().build("<< /Encrypt 2 0 R /Prev 9 /Root 1 0 R >>"),
         ParseError::notClassicCrossReference()},
        {"empty trailer", catalogOnly().build("<< >>"), malformed("no Root")},
        {"trailer not a dictionary", catalogOnly().build("[1 0 R]"), malformed("no Root")},
        {"trailer without Root", catalogOnly().build("<< /Size 2 /Info 1 0 R >>"), malformed("no Root")},
        {"trailer unreadable", catalogOnly().build("<< /Root 1 0 R"), malformed("trailer")},
        {"subsection start negative", withTable("-1 2\n"), malformed("xref subsection")},
        {"subsection count not a number", withTable("0 x\n"), malformed("xref subsection")},
        {"subsection of nine million", withTable("0 9000000\n"), malformed("xref subsection")},
        {"subsection past the highest number", withTable("8388600 8\n"), malformed("xref subsection")},
        {"table without trailer",
         sound.left(sound.indexOf("trailer")) + "startxref\n" + QByteArray::number(sound.indexOf("xref")),
         malformed("xref subsection")},
        {"free entry with a word for its offset", withTable("0 1\nzero 65535 f\n"), malformed("xref entry")},
        {"generation 65536", withTable("0 2\n0 65535 f\n9 65536 f\n"), malformed("xref entry")},
        {"entry with a name for its generation", withTable("0 1\n0 /65535 f\n"), malformed("xref entry")},
        {"in-use offset past the end", withTable("0 2\n0 65535 f\n99999 0 n\n"), malformed("xref offset out of range")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.file), c.expected) << c.name;
}

TEST(PDFObjectFileParse, EntryLimitFollowsTheFileLength) {
    // Each subsection may declare at most length / 18 + 1 entries, whatever the table holds.
    const QByteArray head = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n";
    // Entry 1 points at offset 9, just after the header line, where object 1 begins. The entries
    // take 6 bytes instead of 20, so the count grows faster than the limit and must overtake it.
    const auto fileWithCount = [&](int count) {
        QByteArray table = "xref\n0 " + QByteArray::number(count) + "\n";
        for (int i = 0; i < count; ++i)
            table += i == 1 ? QByteArray("9 0 n ") : QByteArray("0 0 f ");
        return head + table + "trailer<</Root 1 0 R>>startxref " + QByteArray::number(head.size());
    };
    for (int count = 1; count < 400; ++count) {
        // The limit depends on the length of the finished file, entries included, so it can be
        // worked out only after building. Seven entries make 114 bytes and a limit of 114 / 18 + 1
        // = 7, which passes; eight make 120 bytes, still a limit of 7, and are refused.
        const QByteArray file = fileWithCount(count);
        if (count > file.size() / 18 + 1) {
            EXPECT_EQ(errorOf(file), malformed("xref subsection")) << count;
            return;
        }
        // With a count of 1 the table holds just the free entry 0, so this also shows that a /Root
        // naming an absent object does not stop parsing.
        EXPECT_NO_THROW(PDFObjectFile::parse(file)) << count;
    }
    // Reached only if all 399 counts were accepted; without it a parser with no limit would pass.
    ADD_FAILURE() << "the limit was never reached";
}

TEST(PDFObjectFileParse, ObjectFailuresNameTheObject) {
    struct Case {
        const char* name;
        QByteArray file;
        ParseError expected;
    };
    // The number in the message is the one from the table: entry 7 leading to "8 0 obj" is
    // reported as object 7. The header is compared as written, so "07" does not match either. In
    // the last case the length is right, but endstream is still required after the data.
    const Case cases[] = {
        {"number with a leading zero", PDFBuilder().raw("07 0 obj\n<< >>\nendobj\n", 7).build("<< /Root 7 0 R >>"),
         malformed("object 7 header")},
        {"other number", PDFBuilder().raw("8 0 obj\n<< >>\nendobj\n", 7).build("<< /Root 7 0 R >>"),
         malformed("object 7 header")},
        {"no obj keyword", PDFBuilder().raw("7 0 objet << >>\nendobj\n", 7).build("<< /Root 7 0 R >>"),
         malformed("object 7 header")},
        {"value unreadable", PDFBuilder().object(7, "<< /A (open >>").build("<< /Root 7 0 R >>"),
         malformed("object 7 value")},
        {"no endobj", PDFBuilder().raw("7 0 obj << >> end\n", 7).build("<< /Root 7 0 R >>"),
         malformed("object 7 endobj")},
        {"stream without endstream", PDFBuilder().raw("7 0 obj << /Length 2 >> stream\nab\nendobj\n", 7).build(),
         malformed("object 7 stream")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.file), c.expected) << c.name;
}

TEST(PDFObjectFileParse, ReadsTheTableTrailerAndBodies) {
    PDFBuilder builder("%PDF-1.4 written by hand\r\n%\xE2\xE3\xCF\xD3\n");
    // The headers of objects 2 and 3 carry generations 5 and 4, while the table below says 7 and
    // 0; the table is what counts.
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .raw("2 5 obj % header generation differs from the table's\n  [ 3 0 R ]  \n% after\nendobj\n", 2)
        .object(3, "(text)", 4)
        .object(4, "<< /Old true >>");
    // Spaces and LF instead of the 20-byte layout; the later entry for 4 wins over the earlier one.
    const QByteArray table = "xref\n0 5\n0 65535 f\n" + QByteArray::number(builder.offsetOf(1)) + " 0 n\n"
                             + QByteArray::number(builder.offsetOf(2)) + " 7 n\n"
                             + QByteArray::number(builder.offsetOf(3)) + " 0 n\n1 0 n\n0 1\n"
                             + QByteArray::number(builder.offsetOf(1)) + " 0 n\n4 1\n"
                             + QByteArray::number(builder.offsetOf(4)) + " 2 n\n";
    // The first entry for object 4 has offset 1, where no object starts, so reading it before the
    // later entry replaced it would fail. The subsection "0 1" marks object 0 as in use, and that
    // is ignored.
    const PDFObjectFile parsed =
        PDFObjectFile::parse(builder.build("<< /Size 5 /Root 1\n 0\r\n R /Info 3 0 R /ID [<AB>\n<CD>] >>", table));
    // The version is the whole first line without its line end, not just the number.
    EXPECT_EQ(parsed.version, "%PDF-1.4 written by hand");
    // The white space inside the trailer values is folded, so the /Root spread over three lines
    // becomes "1 0 R".
    EXPECT_EQ(parsed.rootReference, "1 0 R");
    EXPECT_EQ(parsed.infoReference, "3 0 R");
    EXPECT_EQ(parsed.identifier, "[<AB> <CD>]");
    EXPECT_EQ(parsed.objects.keys(), (QList<qint64>{1, 2, 3, 4})) << "object 0 is never recorded";
    // The body runs from the first to the last byte of the value; the comments and blanks around
    // it are dropped.
    EXPECT_EQ(parsed.objects[2], (PDFObjectFile::Object{7, "[ 3 0 R ]"}));
    EXPECT_EQ(parsed.objects[3].body, "(text)");
    EXPECT_EQ(parsed.objects[4], (PDFObjectFile::Object{2, "<< /Old true >>"}));
}

TEST(PDFObjectFileParse, StreamBodiesEndAtTheirEndstream) {
    struct Case {
        const char* name;
        QByteArray object; // object 2, from its header to "endobj"
        QByteArray body;
    };
    // A length is believed only if endstream follows the data it measures. With /Length 1 the next
    // bytes are "bc", so the first endstream after the keyword is searched for instead, as it is
    // for lengths that are negative, too large or unresolvable. The body keeps its bytes as
    // written, wrong length and line ends included.
    const Case cases[] = {
        {"length right", "2 0 obj << /Length 3 >> stream\r\nabc\r\nendstream endobj",
         "<< /Length 3 >> stream\r\nabc\r\nendstream"},
        {"length too large", "2 0 obj << /Length 99 >> stream\nabc\nendstream\nendobj",
         "<< /Length 99 >> stream\nabc\nendstream"},
        {"length negative", "2 0 obj << /Length -1 >> stream\nabc\nendstream\nendobj",
         "<< /Length -1 >> stream\nabc\nendstream"},
        {"length short of endstream", "2 0 obj << /Length 1 >> stream\nabc endstream\nendobj",
         "<< /Length 1 >> stream\nabc endstream"},
        {"length names a missing object", "2 0 obj << /Length 9 0 R >> stream\nabc\nendstream\nendobj",
         "<< /Length 9 0 R >> stream\nabc\nendstream"},
        // The data is "endstream" itself; only the length, 10 from object 3, reaches the real end.
        {"length from a length object", "2 0 obj << /Length 3 0 R >> stream\nendstream\nendstream\nendobj",
         "<< /Length 3 0 R >> stream\nendstream\nendstream"},
        {"stream then CR alone", "2 0 obj << /Length 3 >> stream\rabc endstream\nendobj",
         "<< /Length 3 >> stream\rabc endstream"},
        {"stream then data", "2 0 obj << /Length 3 >> streamabc\nendstream\nendobj",
         "<< /Length 3 >> streamabc\nendstream"},
        {"not a dictionary", "2 0 obj [/Length 3] stream\nabc\nendstream\nendobj",
         "[/Length 3] stream\nabc\nendstream"},
        {"no stream", "2 0 obj\r\n  << /Length 3 >>  % comment\nendobj", "<< /Length 3 >>"},
    };
    for (const Case& c : cases) {
        // Object 3 stands behind object 2, so an indirect length has to be looked up through the
        // table rather than taken from what has been read so far.
        const QByteArray file =
            PDFBuilder().object(1, "<< /Type /Catalog >>").raw(c.object + "\n", 2).object(3, "  10  ").build();
        EXPECT_EQ(PDFObjectFile::parse(file).objects.value(2).body, c.body) << c.name;
    }
}

TEST(PDFObjectFileParse, IndirectLengthIsTheTokenAfterTheLengthObjectsHeader) {
    // The data holds "endstream" after 2 bytes; only the length object's 12 reaches the real end.
    const QByteArray data = "abendstream!";
    // The data is 2 + 9 + 1 = 12 bytes. Searching for the first endstream would end the body after
    // "ab" and then meet "!" where endobj belongs. The comment in front of the 12 must be skipped
    // to find the length.
    const QByteArray file = PDFBuilder()
                                .object(1, "<< /Type /Catalog >>")
                                .object(2, "<< /Length 3 0 R >>\nstream\n" + data + "\nendstream")
                                .raw("3 0 obj %c\n 12 endobj\n", 3)
                                .build();
    EXPECT_EQ(PDFObjectFile::parse(file).objects.value(2).body, "<< /Length 3 0 R >>\nstream\n" + data + "\nendstream");
}

TEST(PDFObjectFileParse, StreamsSharingOneEndstreamAreRefused) {
    // Without a length every stream runs to the one "endstream" at the end; read as written,
    // 64,000 bodies would each span nearly the whole file.
    PDFBuilder builder;
    builder.object(1, "<< /Type /Catalog >>");
    // A line is about 25 bytes, so the file is about 1.6 MB. The 64,000 bodies would cover half of
    // that on average, some 50 GB in all.
    for (qint64 number = 2; number < 64002; ++number)
        builder.raw(QByteArray::number(number) + " 0 obj << >> stream\n", number);
    builder.raw("endstream endobj\n");
    const auto streamsError = errorOf(builder.build());
    ASSERT_TRUE(streamsError);
    // Only the two ends of the message are checked, so the test does not depend on which object is
    // the one refused.
    EXPECT_TRUE(streamsError->message().startsWith("object ") && streamsError->message().endsWith(" stream"))
        << streamsError->message().toStdString();

    // Strings nested inside strings overlap the same way without any stream.
    QByteArray nestedStrings = "%PDF-1.7\n";
    // The table covers entry 0 and the 1000 objects, hence 1001.
    QByteArray table = "xref\n0 1001\n0000000000 65535 f\r\n";
    for (int number = 1; number <= 1000; ++number) {
        // The offset is the size before the header is appended, so the entry has to be added
        // first.
        table += QByteArray::number(nestedStrings.size()).rightJustified(10, '0') + " 00000 n\r\n";
        nestedStrings += QByteArray::number(number) + " 0 obj (";
    }
    // Each string is closed and followed by endobj, so any one object is well formed by itself.
    // Object 1 ends at the last parenthesis and holds all the others, which makes the overlap the
    // sole reason for a refusal.
    for (int number = 1; number <= 1000; ++number)
        nestedStrings += ") endobj ";
    // The newline put in front of the table moves it one byte on, hence size plus 1.
    const QByteArray file = nestedStrings + "\n" + table + "trailer << /Root 1 0 R >>\nstartxref\n"
                            + QByteArray::number(nestedStrings.size() + 1) + "\n%%EOF\n";
    const auto stringsError = errorOf(file);
    ASSERT_TRUE(stringsError);
    EXPECT_TRUE(stringsError->message().startsWith("object ") && stringsError->message().endsWith(" value"))
        << stringsError->message().toStdString();
}

TEST(PDFObjectFileParse, ManyStreamsShareOneLengthObjectCheaply) {
    // A length object behind a long comment, named by thousands of streams, is read once.
    PDFBuilder builder;
    builder.object(1, "<< /Type /Catalog >>");
    // The first call records the offset of object 2 at the blank lines before the comment, and the
    // second adds the object itself without recording an offset. Each lookup of the length thus
    // has to cross 1 MiB of comment; doing so for 20,000 streams would read about 20 GB.
    builder.raw(QByteArray(2, '\n') + "%" + QByteArray(1 << 20, 'c') + "\n", 2).raw("2 0 obj 1 endobj\n");
    for (qint64 number = 3; number < 20003; ++number)
        builder.object(number, "<< /Length 2 0 R >> stream\nx\nendstream");
    const PDFObjectFile parsed = PDFObjectFile::parse(builder.build());
    // The numbers 3 to 20002 are the streams, and objects 1 and 2 bring the count to 20002.
    EXPECT_EQ(parsed.objects.size(), 20002);
    EXPECT_EQ(parsed.objects.value(20002).body, "<< /Length 2 0 R >> stream\nx\nendstream");
}

TEST(PDFObjectFileParse, LookupsResolveOneReference) {
    PDFObjectFile file;
    // Object 4 refers to itself, object 5 cannot be read, and object 6 is an array whose last
    // element names an object that is not there.
    file.objects = {{2, {0, "/DCTDecode"}},
                    {3, {0, "<< /Filter\n/FlateDecode >>\nstream\nx\nendstream"}},
                    {4, {0, "4 0 R"}},
                    {5, {0, "(unclosed"}},
                    {6, {0, "[/A#42 7 0 R]"}}};
    // One reference is followed and no more, so "4 0 R" gives itself back instead of looping. A
    // missing object leaves the text as it was, but an unreadable one gives nullopt. For a stream,
    // the result is its dictionary with the white space folded, and the generation is not
    // compared.
    const struct {
        std::optional<QStringView> text;
        std::optional<QString> expected;
    } resolved[] = {
        {u"<< /A 1 >>", QStringLiteral("<< /A 1 >>")},
        {u"9 0 R", QStringLiteral("9 0 R")},
        {u"2 9 R", QStringLiteral("/DCTDecode")},
        {u"3 0 R", QStringLiteral("<< /Filter /FlateDecode >>")},
        {u"4 0 R", QStringLiteral("4 0 R")},
        {u"2 0 Rx", QStringLiteral("2 0 Rx")},
        {u"5 0 R", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : resolved)
        EXPECT_EQ(file.resolve(c.text), c.expected) << c.text.value_or(u"(none)").toString().toStdString();

    // References are resolved both for the whole value and for single elements. Names come back
    // unexpanded, so /Fl stays Fl, and an unclosed array gives nullopt; inlineImageFilters differs
    // on both points. "6 0 R" fails because its reference to object 7 leads to no name.
    const struct {
        const char16_t* text;
        std::optional<QStringList> expected;
    } filters[] = {
        {u"", QStringList()},
        {u"  ", QStringList()},
        {u"[]", QStringList()},
        {u"/Fl", QStringList{"Fl"}},
        {u"[ /FlateDecode 2 0 R ]", QStringList{"FlateDecode", "DCTDecode"}},
        {u"6 0 R", std::nullopt},
        {u"[/A", std::nullopt},
        {u"[/A 1]", std::nullopt},
        {u"[5 0 R]", std::nullopt},
        {u"null", std::nullopt},
    };
    for (const auto& c : filters)
        EXPECT_EQ(file.filterNames(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}
