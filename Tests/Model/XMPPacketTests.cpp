/*
 * Drives XMPPacket with packet texts, two fixture files and raw bytes, and checks what it finds,
 * reports, cuts out and encodes. Most tests start at XMPPacket::parse, which turns text into
 * properties with source ranges; fields() then gives one entry per identifier with a category, and
 * removing() takes identifiers of that same form and returns the shortened text. The scanning
 * helpers and the byte encodings are also called directly, with adversarially long or nested input
 * where running time matters. The two exiftool tests compare the outcome with an independent
 * reader when that program is present, and otherwise rest on the fixed expectations alone.
 */
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Unicode.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace moltra;

// Googletest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. Without it a QString counts
// as a container and a failed comparison prints a list of code units in place of readable text.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A property as the tests write it down: the source range as the text it covers.
struct Expected {
    // The prefix as the packet spells it, not the namespace it is bound to.
    const char* prefix;
    const char* name;
    // The value after unescaping for an element, but as written between the quotes for an
    // attribute.
    const char* value;
    // For an attribute the covered text begins with the white space before its name, so that
    // cutting the range leaves no double blank. For an element it runs from the "<" of the opening
    // tag to the ">" of the closing one.
    const char* source;
    bool isAttribute;
};

QString u(const char* text) { return QString::fromUtf8(text); }

// Compares the whole list in order, so a missing, extra or reordered property fails. The size is
// asserted first because the loop indexes the packet's list by the position in the expected one; a
// failed assertion leaves only this helper, and the calling test goes on with its next case.
void expectProperties(const QString& text, const std::vector<Expected>& expected) {
    const XMPPacket packet = XMPPacket::parse(text);
    EXPECT_EQ(packet.text, text);
    ASSERT_EQ(packet.properties.size(), qsizetype(expected.size())) << text.toStdString();
    for (size_t k = 0; k < expected.size(); ++k) {
        const XMPPacket::Property& p = packet.properties.at(qsizetype(k));
        const Expected& e = expected[k];
        EXPECT_EQ(p.namespacePrefix, u(e.prefix)) << k;
        EXPECT_EQ(p.name, u(e.name)) << k;
        EXPECT_EQ(p.value, u(e.value)) << k;
        // The range is half-open and counts UTF-16 units, so its length is upper minus lower.
        // Comparing the covered text instead of two numbers keeps the table readable and still
        // catches a range that is off by one.
        EXPECT_EQ(text.mid(p.sourceRange.lower, p.sourceRange.upper - p.sourceRange.lower), u(e.source)) << k;
        EXPECT_EQ(p.isAttribute, e.isAttribute) << k;
    }
}

// Reads a fixture as text, with malformed UTF-8 repaired. A file that cannot be opened gives an
// empty string, so callers have to assert on the text or on something derived from it.
QString fixture(const char* name) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/xmp/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Unicode::decodeUTF8Repairing(file.readAll());
}

// Gives the first match in list order, comparing prefix and name exactly as spelled. The pointer
// leads into the packet's own list, so it holds only while that packet lives and its list is
// unchanged.
const XMPPacket::Property* find(const XMPPacket& packet, const char* prefix, const char* name) {
    for (const auto& p : packet.properties)
        if (p.namespacePrefix == QLatin1StringView(prefix) && p.name == QLatin1StringView(name))
            return &p;
    return nullptr;
}

// exiftool's reading of an XMP file as one JSON object (-n: numbers unconverted), or nothing when
// exiftool is not installed.
std::optional<QJsonObject> exiftoolRead(const QString& path) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return std::nullopt;
    QProcess process;
    // -j prints JSON and -G1 puts the specific group before each tag, which is where keys such as
    // "XMP-dc:Title" come from.
    process.start(exiftool, {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G1"), path});
    // A process that fails to start also ends up here, as does one that runs longer than 60
    // seconds; both count as having no exiftool.
    if (!process.waitForFinished(60000))
        return std::nullopt;
    const QJsonArray array = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // The output is an array with one object per file, and only one path is passed. Output that
    // does not parse gives an empty object and not nullopt, so the caller's comparisons fail
    // instead of being passed over.
    return array.isEmpty() ? QJsonObject() : array.first().toObject();
}

// "38,42.426N" (degrees, minutes and a reference, as XMP writes GPS) in signed degrees.
double xmpDegrees(const QString& value) {
    // Drops the reference letter before splitting: "38,42.426N" becomes "38" and "42.426", which
    // is 38 + 42.426 / 60 = 38.7071. A missing part reads as an empty string and counts as 0.
    const QStringList parts = value.left(value.size() - 1).split(u',');
    const double degrees = parts.value(0).toDouble() + parts.value(1).toDouble() / 60;
    // South and west are negative, so "9,30W" gives -9.5.
    return value.endsWith(u'S') || value.endsWith(u'W') ? -degrees : degrees;
}

} // namespace

TEST(XMPPacketScan, PropertiesRangesAndValues) {
    // The scaffolding of a packet is not metadata: x:xmpmeta, rdf:RDF, rdf:Description, rdf:about
    // and the xmlns declarations all have to be absent from the result, which leaves the one xmp
    // attribute.
    const char* wrapper = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\">"
                          "<rdf:Description rdf:about=\"\" xmp:CreatorTool=\"Tool 1.0\"/></rdf:RDF></x:xmpmeta>";
    struct Case {
        const char* text;
        std::vector<Expected> expected;
    };
    // Properties are listed in the order the scan completes them. An enclosed element closes
    // first, so b:y precedes a:x; a self-closing element precedes its attributes; the attributes
    // of an opening tag precede their element, which waits for its closing tag. Inner tags turn
    // into blanks in an element's value, so "<b:y>1</b:y>2" reads "1 2". Entities are resolved in
    // element values only: "&amp;lt;" gives "<" in a:x and stays as it is in the attribute a:v.
    const std::vector<Case> cases = {
        {"", {}},
        {"no tags at all", {}},
        {wrapper, {{"xmp", "CreatorTool", "Tool 1.0", " xmp:CreatorTool=\"Tool 1.0\"", true}}},
        {"<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>",
         {{"dc", "creator", "Ann", "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>", false}}},
        {"<exif:Flash exif:Fired=\"False\"/>",
         {{"exif", "Flash", "", "<exif:Flash exif:Fired=\"False\"/>", false},
          {"exif", "Fired", "False", " exif:Fired=\"False\"", true}}},
        {"<a:x><b:y>1</b:y>2</a:x>",
         {{"b", "y", "1", "<b:y>1</b:y>", false}, {"a", "x", "1 2", "<a:x><b:y>1</b:y>2</a:x>", false}}},
        // The element never closed is discarded with the one that encloses it.
        {"<a:x><b:y>1</a:x>", {{"a", "x", "1", "<a:x><b:y>1</a:x>", false}}},
        // Closing tags compare case-sensitively; the structural test does not.
        {"<a:x>v</A:x>", {}},
        {"<RDF:li>v</RDF:li><RDF:Description RDF:about=\"\" a:b='1'/>", {{"a", "b", "1", " a:b='1'", true}}},
        {"<a:x>&amp;lt; &quot;q&quot; &apos;</a:x><a:y a:v=\"&amp;lt;\"/>",
         {{"a", "x", "< \"q\" &apos;", "<a:x>&amp;lt; &quot;q&quot; &apos;</a:x>", false},
          {"a", "y", "", "<a:y a:v=\"&amp;lt;\"/>", false},
          {"a", "v", "&amp;lt;", " a:v=\"&amp;lt;\"", true}}},
        {"<a:x>\n    one\n\t  two  \n</a:x>", {{"a", "x", "one two", "<a:x>\n    one\n\t  two  \n</a:x>", false}}},
        // An unprefixed element gives nothing, and its prefixed attributes are not read.
        {"<t a:b=\"1\">v</t>", {}},
        {"<!-- <a:x>1</a:x> --><b:y>2</b:y>", {{"b", "y", "2", "<b:y>2</b:y>", false}}},
        {"<a:x>1</a:x><!-- <b:y>2</b:y>", {{"a", "x", "1", "<a:x>1</a:x>", false}}},
        {"<?xpacket begin=\"<a:q>\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><a:x>1</a:x><?xpacket end=\"w\"?>",
         {{"a", "x", "1", "<a:x>1</a:x>", false}}},
        {"<!DOCTYPE a:x><![CDATA[<a:y>]]><a:x>1</a:x><!", {{"a", "x", "1", "<a:x>1</a:x>", false}}},
        {"<a:x>1</a:x><b:y>unterminated</b:y", {{"a", "x", "1", "<a:x>1</a:x>", false}}},
        // A ">" inside a value ends the tag, so the element is taken as opening; the quote search
        // still runs to the value's end.
        {"<a:x a:v=\"1>2\"/>", {{"a", "v", "1>2", " a:v=\"1>2\"", true}}},
        {"<a:b:c>1</a:b:c><a:b*c>2</a:b*c><a.1-_:n_2>3</a.1-_:n_2>",
         {{"a.1-_", "n_2", "3", "<a.1-_:n_2>3</a.1-_:n_2>", false}}},
        // Attributes need white space before their names; a run without it is one malformed name.
        {"<a:x p:q=\"1\"r:s=\"2\" t:u = '3' v:w=x:y=\"4\" z=\"5\"/>",
         {{"a", "x", "", "<a:x p:q=\"1\"r:s=\"2\" t:u = '3' v:w=x:y=\"4\" z=\"5\"/>", false},
          {"p", "q", "1", " p:q=\"1\"", true},
          {"t", "u", "3", " t:u = '3'", true}}},
        {"<a:x b:c=\"1\"=d:e=\"2\" f:g=\"3", {}}, // unterminated tag: nothing
        {"<a:x b:c=\"1\"=d:e=\"2\" f:g=\"3\">v</a:x>",
         {{"b", "c", "1", " b:c=\"1\"", true},
          {"f", "g", "3", " f:g=\"3\"", true},
          {"a", "x", "v", "<a:x b:c=\"1\"=d:e=\"2\" f:g=\"3\">v</a:x>", false}}},
        {"<a:x b:c=\"open/>", {{"a", "x", "", "<a:x b:c=\"open/>", false}}},
        // White space is any character whose first scalar is White_Space: CR LF (one character),
        // an ideographic space.
        {"<a:x\r\na:v=\"1\"\u3000a:w='2'/>",
         {{"a", "x", "", "<a:x\r\na:v=\"1\"\u3000a:w='2'/>", false},
          {"a", "v", "1", "\r\na:v=\"1\"", true},
          {"a", "w", "2", "\u3000a:w='2'", true}}},
        // "<" with a combining mark is not a tag opener; ranges stay exact after astral characters.
        {"<a:x>1<\u0338/a:x></a:x>\U0001F600<b:y>\u00e9</b:y>",
         {{"a", "x", "1", "<a:x>1<\u0338/a:x></a:x>", false}, {"b", "y", "\u00e9", "<b:y>\u00e9</b:y>", false}}},
        // Names compare as characters: canonically equivalent spellings close each other.
        {"<a:e\u0301>v</a:\u00e9>", {{"a", "e\u0301", "v", "<a:e\u0301>v</a:\u00e9>", false}}},
        {"<a:x\u0301\u0316>v</a:x\u0316\u0301>",
         {{"a", "x\u0301\u0316", "v", "<a:x\u0301\u0316>v</a:x\u0316\u0301>", false}}},
    };
    for (const Case& c : cases) {
        // The assertions sit in the shared helper, so without the trace a failure would not say
        // which text caused it.
        SCOPED_TRACE(c.text);
        expectProperties(u(c.text), c.expected);
    }
}

TEST(XMPPacketScan, QualifiedNames) {
    using Name = std::optional<std::pair<QString, QString>>;
    // The name has to start at the first character and run to white space or the end of the text,
    // with exactly one colon and something on both sides of it. Hence "dc:creator rdf:x" is
    // accepted while "a:b/" and " a:b" are not. Characters count with their combining marks: "b"
    // with an accent is still a letter, "." with an accent is no longer the allowed full stop.
    const std::vector<std::pair<const char*, Name>> cases = {
        {"a:b", std::make_pair(u("a"), u("b"))},
        {"dc:creator rdf:x=\"1\"", std::make_pair(u("dc"), u("creator"))},
        {"\u00e9t\u00e9:\u0661\u00bd", std::make_pair(u("\u00e9t\u00e9"), u("\u0661\u00bd"))},
        {"a:b\u0301", std::make_pair(u("a"), u("b\u0301"))},
        {"a.1-_:n", std::make_pair(u("a.1-_"), u("n"))},
        {"", std::nullopt},
        {"ab", std::nullopt},
        {":b", std::nullopt},
        {"a:", std::nullopt},
        {"a: b", std::nullopt},
        {" a:b", std::nullopt},
        {"a:b:c", std::nullopt},
        {"a:b/", std::nullopt},
        {"a:.\u0301", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XMPPacket::qualifiedName(u(text)), expected) << text;
}

TEST(XMPPacketScan, UnescapeText) {
    // The order of the steps shows in the results. Tags go first, so the "<>" made from "&lt;&gt;"
    // survives. "&amp;" is resolved before the other entities, so "&amp;gt;" becomes "&gt;" and
    // then ">", while "&amp;amp;" is resolved once and stops at "&amp;". Numeric references and
    // &apos; are left alone, and "<>" is no tag because nothing stands between the brackets. The
    // no-break space and the em space collapse like ordinary blanks.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"  plain  ", "plain"},
        {"<rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag>", "a b"},
        {"&amp;amp; &amp;gt; &lt;&gt; &#169; &apos;", "&amp; > <> &#169; &apos;"},
        {"a\u00a0\u2003b\r\n\tc", "a b c"},
        {"<>x", "<>x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(XMPPacket::unescapeText(u(in)), u(out)) << in;
}

// ASCII values are unescaped by hand; the answer must be the regular expressions' on any mix of
// tags, stray brackets, entities and every kind of ASCII space and control character.
TEST(XMPPacketScan, UnescapeByHandMatchesTheExpressions) {
    // The reference answer, one replacement per step. Their order is part of the definition: tags
    // before entities, "&amp;" before the other entities, and white space last so that the blanks
    // left by tags are merged and trimmed too.
    const auto byExpressions = [](QString s) {
        s.replace(QRegularExpression(QStringLiteral("<[^>]+>"), QRegularExpression::UseUnicodePropertiesOption),
                  QStringLiteral(" "));
        s.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
        s.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
        s.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
        s.replace(QLatin1StringView("&quot;"), QLatin1StringView("\""));
        s.replace(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                  QStringLiteral(" "));
        return Unicode::trimmed(s, Unicode::TrimSet::whitespacesAndNewlines);
    };
    // Fragments are chosen to combine across their borders: "&" followed by "amp;" forms an
    // entity, and "&amp;" followed by "lt;" forms "&amp;lt;", which both ways must resolve to "<".
    // A lone "<" may likewise find its ">" several pieces later.
    const char* const pieces[] = {"<",    ">",      "<>",   "<a:b>", "&",    "&amp;", "amp;", "&lt;",
                                  "&gt;", "&quot;", "lt;",  " ",     "  ",   "\t",    "\n",   "\r\n",
                                  "\x0b", "\x0c",   "\x1c", "\x1f",  "\x01", "x",     "yz"};
    // A fixed seed makes each run produce the same 3000 texts, so a failure can be repeated.
    QRandomGenerator random(9);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // The upper bound is exclusive, so a text has 0 to 13 pieces and the empty text is covered
        // as well.
        for (int k = int(random.bounded(0, 14)); k > 0; --k)
            text += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
        ASSERT_EQ(XMPPacket::unescapeText(text), byExpressions(text)) << text.toStdString();
    }
}

// Positions here count whole characters and not UTF-16 units, and two spellings of one character
// are equal when they are canonically equivalent.
TEST(XMPPacketScan, SearchComparesWholeCharacters) {
    const XMPPacket::Characters c(u("x\u00e9>\u0301-->"));
    // Seven UTF-16 units form six characters, because the acute accent joins the first ">": x, é,
    // accented ">", "-", "-", ">" at positions 0 to 5.
    EXPECT_EQ(c.count(), 6);
    EXPECT_EQ(XMPPacket::indexOf(c, u("e\u0301"), 0), 1); // canonically equal
    EXPECT_EQ(XMPPacket::indexOf(c, u(">"), 0), 5);       // ">" + combining mark is another character
    EXPECT_EQ(XMPPacket::indexOf(c, u("-->"), 0), 3);
    // From position 4 only "->" is left, so the search has to stop without a match rather than run
    // past the end.
    EXPECT_EQ(XMPPacket::indexOf(c, u("-->"), 4), std::nullopt);
    // An empty needle and a negative start find nothing, whereas the empty prefix below matches
    // even at the end position 6.
    EXPECT_EQ(XMPPacket::indexOf(c, QString(), 0), std::nullopt);
    EXPECT_EQ(XMPPacket::indexOf(c, u("x"), -1), std::nullopt);
    EXPECT_TRUE(XMPPacket::hasPrefixAt(c, 2, u(">\u0301")));
    // Only one character remains at position 5, so a prefix of two has to be refused before its
    // second character is compared.
    EXPECT_FALSE(XMPPacket::hasPrefixAt(c, 5, u(">>")));
    EXPECT_TRUE(XMPPacket::hasPrefixAt(c, 6, QString()));
}

TEST(XMPPacketScan, DeepNestingStaysWithinBudget) {
    // Every level unescapes all the levels inside it, so an unbounded scan of this packet would
    // cost depth² / 2 × 11 characters (about 2·10⁹); the scan gives up once its budget is spent.
    const int depth = 20000;
    QString deep;
    for (int k = 0; k < depth; ++k)
        deep += u("<a:x>");
    deep += u("v");
    for (int k = 0; k < depth; ++k)
        deep += u("</a:x>");
    const XMPPacket packet = XMPPacket::parse(deep);
    // The scan returns what it had gathered when the budget ran out: a good number of properties,
    // but fewer than the 20000 elements.
    ASSERT_GT(packet.properties.size(), 100);
    EXPECT_LT(packet.properties.size(), depth);
    EXPECT_EQ(packet.properties.first().value, u("v"));
    // The innermost element closes first and so leads the list. The 19999 opening tags before it
    // have five characters each, which puts its start at 99995.
    EXPECT_EQ(packet.properties.first().sourceRange.lower, 5 * (depth - 1));
    qsizetype unescaped = 0;
    for (const auto& p : packet.properties)
        unescaped += p.sourceRange.upper - p.sourceRange.lower;
    // Each source range includes the element's own tags, 5 + 6 = 11 characters that are not part
    // of its value. Allowing 11 per property turns the sum of ranges into a bound on the
    // characters actually unescaped.
    EXPECT_LE(unescaped, XMPPacket::valueBudget(deep.size()) + 11 * packet.properties.size());

    // The same amount of elements side by side is read whole.
    QString flat;
    for (int k = 0; k < depth; ++k)
        flat += u("<a:x>v</a:x>");
    // Each value is a single character here, so 20000 elements add up to only 20000 characters of
    // values. The budget limits repeated work on nested content, not the number of elements.
    EXPECT_EQ(XMPPacket::parse(flat).properties.size(), depth);
}

TEST(XMPPacketScan, LongRunsOfMarksInNames) {
    // Names are matched in canonical form; putting a long run of interleaved marks into that form
    // must not cost the square of its length.
    const QString marks = QString::fromUtf16(u"\u0301\u0316").repeated(60000);
    const QString text = u("<a:x") + marks + u(">v</a:x") + marks + u(">");
    const XMPPacket packet = XMPPacket::parse(text);
    ASSERT_EQ(packet.properties.size(), 1);
    // Canonical form serves the comparison only; the reported name keeps the marks in the order of
    // the source.
    EXPECT_EQ(packet.properties.first().name, u("x") + marks);
    EXPECT_EQ(packet.properties.first().sourceRange.upper, text.size());
}

TEST(XMPPacketScan, ManyEqualSignsInOneTag) {
    // Each "=" reads the name before it; the attribute loop must not rescan the tag per "=".
    QString tag = u("<a:x ") + QString(30000, u'b') + QString(30000, u'=') + u(" c:d=\"1\" ") + QString(30000, u'e')
                  + u("=\"\"").repeated(30000) + u("/>");
    // The tag has 30000 letters followed by 30000 equal signs, then one well-formed attribute,
    // then another 30000 letters with 30000 empty values. Going back over the letters for each
    // sign would cost 30000 × 30000 = 9·10⁸ steps per run.
    const XMPPacket packet = XMPPacket::parse(tag);
    // Only a:x and c:d remain, since the long runs have no prefix and make no qualified name. The
    // element is self-closing and therefore comes first, which puts the attribute at index 1.
    ASSERT_EQ(packet.properties.size(), 2);
    EXPECT_EQ(packet.properties.at(1).name, u("d"));
}

TEST(XMPPacketFields, OneFieldPerIdentifier) {
    const QString text = u("<rdf:Description><dc:creator>Ann</dc:creator><xmp:Label/><xmp:Rating>  </xmp:Rating>"
                           "</rdf:Description><rdf:Description a:v=\"e\u0301\"><dc:creator>Bob</dc:creator>"
                           "</rdf:Description>");
    const XMPPacket packet = XMPPacket::parse(text);
    // Both dc:creator elements are properties, yet fields() below gives four entries, because it
    // keeps one per identifier.
    ASSERT_EQ(packet.properties.size(), 5);
    const QList<MetadataField> fields = packet.fields();
    ASSERT_EQ(fields.size(), 4);
    // The repeated identifier takes its value and size from the first occurrence: "Ann", and 12 +
    // 3 + 13 = 28 for "<dc:creator>Ann</dc:creator>". Bob's element changes neither.
    const MetadataField creator{u("xmp.dc.creator"),
                                u("dc:creator"),
                                u("Ann"),
                                MetadataCategory::identity,
                                MetadataBlockKind::xmp,
                                28,
                                std::nullopt,
                                false};
    EXPECT_EQ(fields.at(0), creator);
    EXPECT_EQ(fields.at(1).identifier, u("xmp.xmp.Label"));
    // An element without content and one holding only blanks both unescape to an empty value, and
    // both are shown with the placeholder.
    EXPECT_EQ(fields.at(1).displayValue, u("(empty)"));
    EXPECT_EQ(fields.at(2).displayValue, u("(empty)"));
    // The size covers the whole element and not its trimmed value: 12 + 2 + 13 = 27.
    EXPECT_EQ(fields.at(2).byteSize, 27);
    // The blank before the attribute counts; a letter and its combining accent are one character.
    EXPECT_EQ(fields.at(3).label, u("a:v"));
    EXPECT_EQ(fields.at(3).byteSize, 8);
    EXPECT_EQ(fields.at(3).category, MetadataCategory::other);
}

TEST(XMPPacketFields, Categories) {
    using C = MetadataCategory;
    // The table fixes which rule wins when several could apply. A place outranks a person:
    // GPSReceiverSerial is a location despite "Serial". A person outranks a date: OwnerDate is
    // identity. The same word can differ by prefix: Location is a place in dc, while
    // SubjectLocation in exif is device data, and City in photoshop falls under software. Prefixes
    // compare without regard to case, as EXIF and HDRGM show.
    const std::vector<std::tuple<const char*, const char*, C>> cases = {
        {"exif", "GPSLatitude", C::location},
        {"exif", "DateTimeOriginal", C::timestamps},
        {"exifEX", "BodySerialNumber", C::identity},
        {"exif", "FNumber", C::device},
        {"EXIF", "CameraOwnerName", C::identity},
        {"exif", "SubjectLocation", C::device},
        {"GPano", "PoseHeadingDegrees", C::location},
        {"dc", "Location", C::location},
        {"dc", "format", C::other},
        {"dc", "rights", C::identity},
        {"Iptc4xmpCore", "CountryCode", C::location},
        {"Iptc4xmpExt", "PersonInImage", C::identity},
        {"xmpRights", "Marked", C::identity},
        {"photoshop", "Credit", C::identity},
        {"photoshop", "City", C::software},
        {"xmpMM", "DocumentID", C::software},
        {"xmp", "CreatorTool", C::software},
        {"xmp", "ModifyDate", C::timestamps},
        {"xmp", "Rating", C::identity},
        {"xmp", "Nickname", C::software},
        {"tiff", "Make", C::device},
        {"tiff", "Artist", C::identity},
        {"tiff", "Software", C::software},
        {"tiff", "DateTime", C::other},
        {"HDRGM", "Version", C::device},
        {"pdf", "Producer", C::software},
        {"pdf", "Keywords", C::identity},
        {"pdf", "Trapped", C::other},
        {"stEvt", "when", C::software},
        {"aux", "SerialNumber", C::identity},
        {"aux", "LensSerialNumber", C::identity},
        {"aux", "Lens", C::other},
        {"exifEX", "LensSerialNumber", C::identity},
        {"crs", "DefaultsSpecificToSerial", C::identity},
        {"xmp", "OwnerDate", C::identity},
        {"vendor", "GPSReceiverSerial", C::location},
        {"crs", "Latitude", C::location},
        {"plus", "Licensee", C::identity},
    };
    for (const auto& [prefix, name, category] : cases) {
        // Value and range stay empty, so the answer has to come from the prefix and the name
        // alone. This overload sees no packet and thus cannot resolve a declared namespace.
        XMPPacket::Property p{u(prefix), u(name), {}, {}, false};
        EXPECT_EQ(p.category(), category) << prefix << ":" << name;
    }
}

// A packet's categories follow the namespace its prefixes are bound to: writers that spell the
// older "xap" family or another prefix for IPTC Extension get the rules of the usual prefix.
TEST(XMPPacketFields, CategoriesFollowTheNamespaceNotTheSpelling) {
    // One namespace with its usual prefix, a different prefix bound to the same URI, and property
    // names whose categories must agree under both.
    struct Namespace {
        const char* uri;
        const char* usual;
        const char* other;
        QStringList names;
    };
    const QList<Namespace> namespaces = {
        {"http://ns.adobe.com/xap/1.0/", "xmp", "xap", {"CreatorTool", "ModifyDate", "Rating", "Nickname"}},
        {"http://ns.adobe.com/xap/1.0/mm/", "xmpMM", "xapMM", {"DocumentID", "InstanceID", "DerivedFrom"}},
        {"http://ns.adobe.com/xap/1.0/rights/", "xmpRights", "xapRights", {"WebStatement", "Owner"}},
        {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/",
         "Iptc4xmpExt",
         "iptcExt",
         {"ArtworkOrObject", "RegistryId", "LocationShown", "PersonInImage"}},
        {"http://ns.adobe.com/exif/1.0/aux/", "aux", "ns7", {"OwnerName", "SerialNumber", "Lens"}},
    };
    // Builds a packet that holds each name of the namespace as an attribute, with the given prefix
    // declared for its URI. The two packets made for one namespace therefore differ only in the
    // prefix.
    const auto packetWith = [](const Namespace& ns, const char* prefix) {
        QString body;
        for (const QString& name : ns.names)
            body += QStringLiteral(" %1:%2='v'").arg(QLatin1String(prefix), name);
        // The last placeholder follows the closing quote directly because each attribute in the
        // body brings its own leading blank, which the scan needs to recognise a name. All three
        // placeholders are filled in one call, so inserted text is not searched for further
        // placeholders.
        return XMPPacket::parse(QStringLiteral("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description "
                                               "xmlns:%1='%2'%3/></rdf:RDF></x:xmpmeta>")
                                    .arg(QLatin1String(prefix), QLatin1String(ns.uri), body));
    };
    for (const Namespace& ns : namespaces) {
        const QList<MetadataField> usual = packetWith(ns, ns.usual).fields();
        const QList<MetadataField> other = packetWith(ns, ns.other).fields();
        // Both sizes have to match the list of names before the loop pairs the fields by index.
        ASSERT_EQ(usual.size(), ns.names.size());
        ASSERT_EQ(other.size(), ns.names.size());
        for (qsizetype i = 0; i < usual.size(); ++i) {
            // Only the category follows the namespace. The identifier checked next keeps the
            // written prefix, for example "xmp.xapMM.DocumentID", since removal matches on that
            // spelling.
            EXPECT_EQ(other[i].category, usual[i].category) << ns.other << ":" << ns.names[i].toStdString();
            EXPECT_EQ(other[i].identifier, QStringLiteral("xmp.%1.%2").arg(QLatin1String(ns.other), ns.names[i]));
        }
    }
    // The rules' answers for the older spellings, which used to fall to `other`.
    const XMPPacket packet = packetWith(namespaces[1], "xapMM");
    EXPECT_EQ(packet.fields().first().category, MetadataCategory::software);
    // A usual prefix bound to a namespace the rules do not name keeps its spelling's rules, and an
    // undeclared prefix is taken as spelled.
    const XMPPacket unknown =
        XMPPacket::parse(QStringLiteral("<rdf:Description xmlns:xmp='urn:example' xmp:CreatorTool='t' dc:title='x'/>"));
    // The packet's own category() takes a property and looks at the declarations, unlike the
    // overload on the property itself. Index 0 is xmp:CreatorTool because the xmlns declaration
    // and rdf:Description yield no properties.
    EXPECT_EQ(unknown.category(unknown.properties[0]), MetadataCategory::software);
    EXPECT_EQ(unknown.category(unknown.properties[1]), MetadataCategory::identity);
}

// Properties that name a person or a place are identity or location in any namespace.
TEST(XMPPacketFields, PeopleAndPlacesWhereverTheySit) {
    using C = MetadataCategory;
    const XMPPacket packet = XMPPacket::parse(QStringLiteral(
        "<rdf:Description xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' xmlns:exif='http://ns.adobe.com/exif/1.0/' "
        "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:cell='urn:example:cell' aux:OwnerName='Ann' "
        "exif:Artist='Ann' exif:Copyright='Ann' exif:UserComment='hi' tiff:Artist='Ann' cell:MCC='262' "
        "cell:MNC='01' cell:LAC='4711' cell:CellID='1234' exif:FNumber='2.8' aux:Lens='50mm'/>"));
    // Listed in the order of the attributes: five about a person, four that identify a radio cell
    // and hence a place, then FNumber and Lens, which show that the ordinary rules still apply to
    // names outside those groups.
    const QList<C> expected = {C::identity, C::identity, C::identity, C::identity, C::identity, C::location,
                               C::location, C::location, C::location, C::device,   C::other};
    const QList<MetadataField> fields = packet.fields();
    ASSERT_EQ(fields.size(), expected.size());
    for (qsizetype i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].category, expected[i]) << fields[i].label.toStdString();
}

TEST(XMPPacketRemoval, CutsEveryOccurrenceAndMergesNestedRanges) {
    const QString text = u("<rdf:Description rdf:about=\"\" xmp:CreatorTool=\"T\" xmp:Rating=\"5\">"
                           "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"
                           "<a:x><b:y>1</b:y></a:x></rdf:Description>"
                           "<rdf:Description><dc:creator>Bob</dc:creator></rdf:Description>");
    const XMPPacket packet = XMPPacket::parse(text);
    struct Case {
        QSet<QString> identifiers;
        std::optional<QString> expected;
    };
    // The pair a:x and b:y is the nested case: b:y has 12 characters inside the 23 of a:x, and
    // cutting both ranges separately would take 12 characters too many. An identifier without a
    // match is ignored as long as another one matches. When none does, as with the empty set or
    // the differently cased dc.Creator, the result is nullopt and not an unchanged copy.
    const std::vector<Case> cases = {
        {{u("xmp.xmp.CreatorTool")}, QString(text).remove(u(" xmp:CreatorTool=\"T\""))},
        {{u("xmp.dc.creator")},
         QString(text)
             .remove(u("<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"))
             .remove(u("<dc:creator>Bob</dc:creator>"))},
        {{u("xmp.a.x"), u("xmp.b.y")}, QString(text).remove(u("<a:x><b:y>1</b:y></a:x>"))},
        {{u("xmp.b.y"), u("xmp.exif.x")}, QString(text).remove(u("<b:y>1</b:y>"))},
        {{}, std::nullopt},
        {{u("exif.ifd0.010F"), u("xmp.dc.Creator")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packet.removing(c.identifiers), c.expected);
    }
}

TEST(XMPPacketRemoval, StartAndEndAtOnceEqualsOneAfterTheOther) {
    // The cuts touch the very first and the very last character, where an error in joining the
    // remaining pieces would show. The accented content makes characters and UTF-16 units differ
    // before the later ranges.
    const QString text = u("<a:first>\u00e9\u0301</a:first> <r:D a:m=\"1\" a:n='2'/> <a:last>x</a:last>");
    const XMPPacket packet = XMPPacket::parse(text);
    const auto both = packet.removing({u("xmp.a.first"), u("xmp.a.last"), u("xmp.a.n")});
    ASSERT_TRUE(both);
    // The blanks between the elements stay because an element's range starts at its "<", while the
    // blank before a:n goes with the attribute.
    EXPECT_EQ(*both, u(" <r:D a:m=\"1\"/> "));
    const auto one = packet.removing({u("xmp.a.first")});
    ASSERT_TRUE(one);
    // Source ranges belong to the text they were parsed from, so each shortened text has to be
    // parsed again before the next cut.
    const auto two = XMPPacket::parse(*one).removing({u("xmp.a.last")});
    ASSERT_TRUE(two);
    EXPECT_EQ(XMPPacket::parse(*two).removing({u("xmp.a.n")}), both);
}

TEST(XMPPacketRemoval, IdentifiersKeepThePacketsSpelling) {
    const XMPPacket packet = XMPPacket::parse(u("<EXIF:GPSLatitude>1</EXIF:GPSLatitude>"));
    // Identifiers are matched case by case as the packet spells them, although the category rules
    // accept EXIF for exif. An identifier for removal should therefore be taken from fields() of
    // the same packet.
    EXPECT_EQ(packet.removing({u("xmp.exif.GPSLatitude")}), std::nullopt);
    EXPECT_EQ(packet.properties.first().category(), MetadataCategory::location);
    // rdf:li is structure and yields no property, so it cannot be removed by identifier.
    EXPECT_EQ(XMPPacket::parse(u("<rdf:li>x</rdf:li>")).removing({u("xmp.rdf.li")}), std::nullopt);
}

TEST(XMPPacketRemoval, SortIsStable) {
    QList<std::pair<qsizetype, qsizetype>> ranges{{5, 9}, {1, 2}, {5, 6}, {1, 4}};
    // Orders by the start alone and keeps equal starts in their given order: {5, 9} stays ahead of
    // {5, 6}, and {1, 2} ahead of the wider {1, 4}. Nothing can be concluded about the ends of
    // neighbouring ranges.
    XMPPacket::sortRanges(ranges);
    EXPECT_EQ(ranges, (QList<std::pair<qsizetype, qsizetype>>{{1, 2}, {1, 4}, {5, 9}, {5, 6}}));
}

TEST(XMPPacketExiftool, FieldsMatchWhatExiftoolReads) {
    // Both fixtures have to give the same values and identifiers; they differ in notation, with
    // the city written as an element in the first and as an attribute in the second.
    for (const char* name : {"packet.xmp", "shorthand.xmp"}) {
        SCOPED_TRACE(name);
        const QString text = fixture(name);
        ASSERT_FALSE(text.isEmpty());
        const XMPPacket packet = XMPPacket::parse(text);
        const auto* creator = find(packet, "dc", "creator");
        const auto* title = find(packet, "dc", "title");
        const auto* subject = find(packet, "dc", "subject");
        const auto* city = find(packet, "photoshop", "City");
        const auto* latitude = find(packet, "exif", "GPSLatitude");
        const auto* longitude = find(packet, "exif", "GPSLongitude");
        // All six pointers are dereferenced below, so a property that was not found has to end the
        // test here.
        ASSERT_TRUE(creator && title && subject && city && latitude && longitude);
        EXPECT_EQ(creator->value, u("Ann Example"));
        EXPECT_EQ(title->value, u("Harbour at dawn"));
        EXPECT_EQ(subject->value, u("harbour boats & nets"));
        EXPECT_EQ(city->value, u("Lisboa"));
        EXPECT_EQ(city->isAttribute, QLatin1StringView(name) == QLatin1StringView("shorthand.xmp"));

        QStringList identifiers;
        for (const auto& f : packet.fields())
            identifiers << f.identifier;
        EXPECT_EQ(identifiers, QStringList({u("xmp.dc.creator"), u("xmp.dc.subject"), u("xmp.dc.title"),
                                            u("xmp.exif.GPSLatitude"), u("xmp.exif.GPSLongitude"),
                                            u("xmp.photoshop.City"), u("xmp.xmp.CreatorTool"), u("xmp.xmp.Rating")}));

        const auto exif = exiftoolRead(QStringLiteral(MOLTRA_FIXTURES_DIR "/xmp/") + QLatin1StringView(name));
        // The fixed expectations above have already run for this fixture, so only the cross-check
        // is left out.
        if (!exif)
            continue;
        // A tag that exiftool did not report reads as an undefined value and turns into an empty
        // string, which makes the comparison fail.
        EXPECT_EQ(creator->value, (*exif)[u("XMP-dc:Creator")].toString());
        EXPECT_EQ(title->value, (*exif)[u("XMP-dc:Title")].toString());
        EXPECT_EQ(city->value, (*exif)[u("XMP-photoshop:City")].toString());
        // exiftool keeps the subjects as an array, while the property joins the list items with
        // blanks into one value. Only containment of each item can be compared.
        for (const auto& keyword : (*exif)[u("XMP-dc:Subject")].toArray())
            EXPECT_TRUE(subject->value.contains(keyword.toString())) << keyword.toString().toStdString();
        // The packet stores degrees and minutes, exiftool reports decimal degrees, so the two are
        // compared with a tolerance for rounding.
        EXPECT_NEAR(xmpDegrees(latitude->value), (*exif)[u("XMP-exif:GPSLatitude")].toDouble(), 1e-6);
        EXPECT_NEAR(xmpDegrees(longitude->value), (*exif)[u("XMP-exif:GPSLongitude")].toDouble(), 1e-6);
    }
}

TEST(XMPPacketExiftool, RemovalResultIsStillReadable) {
    // Declared outside the loop so that the directory outlives both rounds; its destructor deletes
    // it with the files written there.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"packet.xmp", "shorthand.xmp"}) {
        SCOPED_TRACE(name);
        const XMPPacket packet = XMPPacket::parse(fixture(name));
        const auto cleaned = packet.removing(
            {u("xmp.dc.creator"), u("xmp.exif.GPSLatitude"), u("xmp.exif.GPSLongitude"), u("xmp.xmp.Rating")});
        ASSERT_TRUE(cleaned);
        QStringList left;
        // The shortened text goes through the same parser first, which shows that the four
        // identifiers are gone and the other four are intact.
        for (const auto& f : XMPPacket::parse(*cleaned).fields())
            left << f.identifier;
        EXPECT_EQ(left, QStringList({u("xmp.dc.subject"), u("xmp.dc.title"), u("xmp.photoshop.City"),
                                     u("xmp.xmp.CreatorTool")}));

        const QString path = dir.filePath(QLatin1StringView(name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(cleaned->toUtf8());
        // Closing flushes the buffered bytes; exiftool is a separate process and might otherwise
        // read an incomplete file.
        out.close();
        const auto exif = exiftoolRead(path);
        if (!exif)
            GTEST_SKIP() << "exiftool is not installed";
        EXPECT_EQ((*exif)[u("File:FileType")].toString(), u("XMP"));
        EXPECT_EQ((*exif)[u("XMP-dc:Title")].toString(), u("Harbour at dawn"));
        EXPECT_EQ((*exif)[u("XMP-photoshop:City")].toString(), u("Lisboa"));
        EXPECT_EQ((*exif)[u("XMP-xmp:CreatorTool")].toString(), u("Moltra fixtures"));
        EXPECT_EQ((*exif)[u("XMP-dc:Subject")].toArray().size(), 2);
        for (const char* gone : {"XMP-dc:Creator", "XMP-exif:GPSLatitude", "XMP-exif:GPSLongitude", "XMP-xmp:Rating"})
            EXPECT_FALSE(exif->contains(u(gone))) << gone;
        // A warning would mean that exiftool found the remaining text damaged, for example by a
        // cut that left a tag unbalanced.
        EXPECT_FALSE(exif->contains(u("ExifTool:Warning"))) << (*exif)[u("ExifTool:Warning")].toString().toStdString();
    }
}

TEST(XMPPacketEncoding, TheMarkOrTheFirstCharacterSaysWhichEncoding) {
    using E = XMPPacket::Encoding;
    // The byte arrays with zeros are given an explicit length, because the constructor would
    // otherwise stop at the first zero byte.
    const struct {
        const char* name;
        QByteArray bytes;
        E encoding;
    } cases[] = {
        {"UTF-8", QByteArray("<?xpacket"), E::utf8},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF<x:", 6), E::utf8},
        {"UTF-16BE mark", QByteArray("\xFE\xFF\0<", 4), E::utf16BigEndian},
        {"UTF-16LE mark", QByteArray("\xFF\xFE<\0", 4), E::utf16LittleEndian},
        {"UTF-32BE mark", QByteArray("\0\0\xFE\xFF\0\0\0<", 8), E::utf32BigEndian},
        {"UTF-32LE mark", QByteArray("\xFF\xFE\0\0<\0\0\0", 8), E::utf32LittleEndian},
        // Without a mark the first character, "<" or white space, shows where the zero bytes stand.
        {"UTF-16BE", QByteArray("\0<\0?", 4), E::utf16BigEndian},
        {"UTF-16LE", QByteArray("<\0?\0", 4), E::utf16LittleEndian},
        {"UTF-16LE blank", QByteArray(" \0", 2), E::utf16LittleEndian},
        {"UTF-32BE", QByteArray("\0\0\0<", 4), E::utf32BigEndian},
        {"UTF-32LE", QByteArray("<\0\0\0", 4), E::utf32LittleEndian},
        {"empty", QByteArray(), E::utf8},
        {"one zero byte", QByteArray("\0", 1), E::utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The longer patterns have to win over the shorter ones they contain: FF FE 00 00 also
        // begins with the UTF-16 little-endian mark, and "<" with three zero bytes also begins
        // like UTF-16 little-endian. Input that shows no pattern, such as no bytes or a single
        // zero, falls back to UTF-8.
        EXPECT_EQ(XMPPacket::encodingOf(c.bytes), c.encoding);
    }
}

TEST(XMPPacketEncoding, DecodesAndWritesBackInTheSameEncoding) {
    using E = XMPPacket::Encoding;
    // The packet wrapper's begin attribute holds the byte-order mark, U+FEFF; the text has a
    // character beyond the Basic Multilingual Plane.
    const QString text =
        QString::fromUtf8("<?xpacket begin='\xEF\xBB\xBF'?><dc:title>S\xC3\xA3o \xF0\x9F\x93\xB7</dc:title>");
    for (E encoding : {E::utf8, E::utf16BigEndian, E::utf16LittleEndian, E::utf32BigEndian, E::utf32LittleEndian}) {
        SCOPED_TRACE(int(encoding));
        // encode() adds no mark of its own, so the next check has to recognise the encoding from
        // the leading "<". The U+FEFF inside the begin attribute is not at the start and must not
        // count as a mark.
        const QByteArray bytes = XMPPacket::encode(text, encoding);
        EXPECT_EQ(XMPPacket::encodingOf(bytes), encoding);
        // The camera character U+1F4F7 takes two UTF-16 units, D83D DCF7, but a single unit in
        // UTF-32, so a decoder that mapped units one to one would fail here.
        EXPECT_EQ(XMPPacket::decode(bytes), text);
        // A leading mark stays a character of the text, so the packet is written back with it.
        const QString marked = QChar(0xFEFF) + text;
        EXPECT_EQ(XMPPacket::encode(XMPPacket::decode(XMPPacket::encode(marked, encoding)), encoding),
                  XMPPacket::encode(marked, encoding));
    }
    EXPECT_EQ(XMPPacket::encode(u("<a>"), E::utf16LittleEndian), QByteArray("<\0a\0>\0", 6));
    EXPECT_EQ(XMPPacket::encode(u("<"), E::utf32BigEndian), QByteArray("\0\0\0<", 4));
}

// Damaged input does not make decoding fail or drop anything silently: each ill-formed unit
// becomes one U+FFFD, and bytes left over at the end become one more, however many there are.
TEST(XMPPacketEncoding, IllFormedUnitsBecomeReplacementCharacters) {
    // The first array decodes as 3C 00, 00 D8, 61 00 and a single 62: "<", a lone high surrogate,
    // "a" and an odd byte. Its literal is split after \xD8 because a hex escape takes in any hex
    // digit that follows, and "a" is one. The last array holds "<", then 0x110000, then 0xD800,
    // each in four bytes, and three bytes that together give one replacement.
    const QString replacement(QChar(0xFFFD));
    // A lone surrogate, then an odd byte at the end.
    EXPECT_EQ(XMPPacket::decode(QByteArray("<\0\x00\xD8"
                                           "a\0b",
                                           7)),
              u("<") + replacement + u("a") + replacement);
    // A low surrogate first, then a pair in the wrong order.
    EXPECT_EQ(XMPPacket::decode(QByteArray("\0<\xDC\x00\xDC\x00\xD8\x00", 8)), u("<") + replacement.repeated(3));
    // Beyond U+10FFFF, a surrogate code point, and three bytes that make no unit.
    EXPECT_EQ(XMPPacket::decode(QByteArray("<\0\0\0\0\0\x11\0\0\xD8\0\0ab\0", 15)), u("<") + replacement.repeated(3));
}
