/*
 * Checks how IPTC data is read from raw bytes up to the fields shown to a user.
 * fromPhotoshopResources walks image resources and collects the datasets of those with id 0x0404,
 * parse reads a bare dataset stream, and fields turns datasets into labelled, categorised
 * MetadataFields. The resource and dataset helpers build the input, and the damaged inputs show
 * that whatever was read before the damage is kept. The last test runs the whole path on a fixture
 * and, where exiftool is installed, compares the result with its output.
 */
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/IPTCRecord.h"
#include "Support/Support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace moltra;
using test_support::bytes;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// with QString; inside the anonymous namespace below it would not be found.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// One image resource: signature, id, a name padded to an even size, size, data (padded unless
// `pad` is false).
QByteArray resource(quint16 id, const QByteArray& data, const QByteArray& name = {}, bool pad = true,
                    const QByteArray& signature = "8BIM") {
    QByteArray out = signature;
    appendUInt16BE(out, id);
    out.append(char(name.size()));
    out.append(name);
    // The length byte and the name together take an even number of bytes, so an even name length
    // needs a pad: an empty name and "A" both take 2 bytes, "AB" takes 4.
    if (name.size() % 2 == 0)
        out.append('\0');
    // The size is that of the data alone; a reader has to skip the pad byte of an odd size by
    // itself.
    appendUInt32BE(out, quint32(data.size()));
    out.append(data);
    if (pad && data.size() % 2 == 1)
        out.append('\0');
    return out;
}

// The header is five bytes: 0x1C, record, number and a two-byte length. Keep data below 32768
// bytes, since a set top bit in the length marks the extended form.
QByteArray dataset(int record, int number, const QByteArray& data) {
    QByteArray out = bytes({0x1C, record, number});
    appendUInt16BE(out, quint16(data.size()));
    return out + data;
}

const QByteArray paris = dataset(2, 25, "Paris");
// The size of 10 is the five header bytes plus the five letters.
const QList<IPTCRecord::Dataset> parisOnly{{2, 25, QStringLiteral("Paris"), 10}};

} // namespace

TEST(IPTCResources, WalkFindsEveryIPTCResource) {
    struct Case {
        const char* what;
        QByteArray block;
        QList<IPTCRecord::Dataset> expected;
    };
    // Ten bytes of paris plus an empty five-byte dataset make the size odd, so finding a following
    // resource depends on skipping the pad.
    const QByteArray oddIIM = paris + bytes({0x1C, 2, 5, 0, 0}); // 15 bytes
    // With an empty name, 4 + 2 + 2 + 4 = 12 bytes come before the data, so eleven cannot hold a
    // resource. A resource whose size runs past the end yields nothing, not even its complete
    // datasets. After damage the walk stops and does not search for the next signature, which is
    // why the intact resource in the last row is not found.
    const std::vector<Case> cases = {
        {"the resource alone", resource(0x0404, paris), parisOnly},
        {"eleven bytes", resource(0x0404, paris).left(11), {}},
        {"not a resource block", QByteArray("XXXX") + resource(0x0404, paris), {}},
        {"another resource first", resource(0x03ED, bytes({1, 2, 3})) + resource(0x0404, paris), parisOnly},
        {"name of length 1 takes 2 bytes", resource(0x03ED, "abc", "A") + resource(0x0404, paris, "B"), parisOnly},
        {"name of length 2 takes 4 bytes", resource(0x03ED, "abc", "AB") + resource(0x0404, paris, "CD"), parisOnly},
        {"name running past the end", resource(0x03ED, {}).left(6) + bytes({9, 0, 0, 0, 0, 0, 0}), {}},
        {"size running past the end", resource(0x0404, paris).chopped(1), {}},
        {"odd size, padded",
         resource(0x0404, oddIIM) + resource(0x0404, dataset(2, 5, "x")),
         {{2, 25, QStringLiteral("Paris"), 10}, {2, 5, QStringLiteral("0 bytes"), 5}, {2, 5, QStringLiteral("x"), 6}}},
        {"odd size without padding at the end",
         resource(0x0404, oddIIM, {}, false),
         {{2, 25, QStringLiteral("Paris"), 10}, {2, 5, QStringLiteral("0 bytes"), 5}}},
        {"odd resource before, padded", resource(0x03ED, "abc") + resource(0x0404, paris), parisOnly},
        // A reader shows the second as well, so a clean must see it.
        {"every IPTC resource",
         resource(0x0404, paris) + resource(0x0404, dataset(2, 90, "Lyon")),
         {{2, 25, QStringLiteral("Paris"), 10}, {2, 90, QStringLiteral("Lyon"), 9}}},
        {"damage after the first IPTC resource", resource(0x0404, paris) + QByteArray("8BIM\4\4"), parisOnly},
        {"damage before it", resource(0x03ED, "abc") + QByteArray(12, 'x') + resource(0x0404, paris), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPTCRecord::fromPhotoshopResources(c.block), c.expected) << c.what;
}

TEST(IPTCDatasets, ParseStopsAtTheFirstUnreadableDataset) {
    using D = IPTCRecord::Dataset;
    struct Case {
        const char* what;
        QByteArray stream;
        QList<D> expected;
    };
    const QByteArray five = "abcde";
    // In the extended form 0x80 is followed by the number of length bytes: 0x02, 0x00, 0x05 means
    // two bytes holding 5. One to eight are usable, and the value must fit a signed 64-bit number.
    // The expected size is five plus the untrimmed data length, even with a longer header, so the
    // repaired text has 5 + 10 = 15. Data without visible text shows its byte count. A wrong tag
    // byte ends parsing even when a good dataset follows.
    const std::vector<Case> cases = {
        {"standard", paris, parisOnly},
        {"empty data", dataset(2, 5, {}), {{2, 5, QStringLiteral("0 bytes"), 5}}},
        {"only blanks", dataset(2, 5, "   "), {{2, 5, QStringLiteral("3 bytes"), 8}}},
        {"trimmed, repaired UTF-8",
         dataset(2, 120, " \n S\xC3\xA3o\xFF \t"),
         {{2, 120, QStringLiteral(u"S\u00e3o\uFFFD"), 15}}},
        {"extended, two length bytes",
         bytes({0x1C, 2, 0x78, 0x80, 0x02, 0x00, 0x05}) + five,
         {{2, 120, QStringLiteral("abcde"), 10}}},
        {"extended, eight length bytes",
         bytes({0x1C, 1, 1, 0x80, 0x08, 0, 0, 0, 0, 0, 0, 0, 1}) + "z" + paris,
         {{1, 1, QStringLiteral("z"), 6}, parisOnly.first()}},
        {"length of length 0", paris + bytes({0x1C, 2, 5, 0x80, 0x00}) + five, parisOnly},
        {"length of length 9", paris + bytes({0x1C, 2, 5, 0x80, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 5}) + five, parisOnly},
        {"extended length beyond 64 bits signed", paris + bytes({0x1C, 2, 5, 0x80, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0}),
         parisOnly},
        {"extended length bytes missing", paris + bytes({0x1C, 2, 5, 0x80, 0x04, 0}), parisOnly},
        {"data shorter than declared", paris + dataset(2, 5, "abc").chopped(1), parisOnly},
        {"another tag byte", paris + bytes({0x1D, 2, 5, 0, 0}) + paris, parisOnly},
        {"four bytes left over", paris + bytes({0x1C, 2, 5, 0}), parisOnly},
        {"repeated datasets", paris + dataset(2, 25, "Lyon"), {parisOnly.first(), {2, 25, QStringLiteral("Lyon"), 9}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPTCRecord::parse(c.stream), c.expected) << c.what;
}

TEST(IPTCDatasets, Fields) {
    // Comparing a whole field also pins the category, block kind and size, which the table below
    // checks only in part.
    const MetadataField keywords{QStringLiteral("iptc.2.25"),
                                 QStringLiteral("Keywords"),
                                 QStringLiteral("Paris"),
                                 MetadataCategory::identity,
                                 MetadataBlockKind::iptc,
                                 10,
                                 std::nullopt,
                                 false};
    EXPECT_EQ(IPTCRecord::fields(IPTCRecord::parse(paris)), QList<MetadataField>{keywords});

    struct Case {
        quint8 record;
        quint8 dataset;
        const char* label;
        MetadataCategory category;
    };
    // Names apply to record 2 alone: number 90 is "City" there but "Record 1:90" in record 1. A
    // number without a name in record 2 becomes "Dataset 0" with category other.
    const std::vector<Case> cases = {
        {2, 90, "City", MetadataCategory::location},
        {2, 85, "Photographer's Title", MetadataCategory::identity},
        {2, 7, "Edit Status", MetadataCategory::software},
        {2, 62, "Digital Creation Date", MetadataCategory::timestamps},
        {2, 0, "Dataset 0", MetadataCategory::other},
        {1, 90, "Record 1:90", MetadataCategory::other},
        {3, 25, "Record 3:25", MetadataCategory::other},
    };
    for (const Case& c : cases) {
        const MetadataField f = IPTCRecord::field({c.record, c.dataset, QStringLiteral("v"), 6});
        EXPECT_EQ(f.identifier, QStringLiteral("iptc.%1.%2").arg(c.record).arg(c.dataset));
        EXPECT_EQ(f.label, QString::fromUtf8(c.label));
        EXPECT_EQ(f.category, c.category) << c.label;
        EXPECT_EQ(f.byteSize, 6);
    }
    // Adding or removing a dataset name means changing this count too.
    EXPECT_EQ(IPTCRecord::datasetNames().size(), 28);
    EXPECT_EQ(IPTCRecord::photoshopSignature(), QByteArray("8BIM"));
}

TEST(IPTCExiftool, FieldsMatchWhatExiftoolReads) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/iptc/photoshop.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<MetadataField> fields = IPTCRecord::fields(IPTCRecord::fromPhotoshopResources(file.readAll()));
    QStringList listed;
    for (const auto& f : fields)
        listed << f.identifier + u'=' + f.displayValue;
    // Fields keep stream order, so 2:0 comes last, and the two keywords stay separate entries.
    // Control characters such as escape and NUL survive the trimming.
    EXPECT_EQ(listed, QStringList({
                          QStringLiteral("iptc.1.90=\x1b%G"),
                          QStringLiteral("iptc.1.0=") + QChar(0) + QChar(4), // binary versions stay as read
                          QStringLiteral("iptc.2.5=Harbour at dawn"),
                          QStringLiteral("iptc.2.25=harbour"),
                          QStringLiteral("iptc.2.25=boats & nets"),
                          QStringLiteral("iptc.2.80=Ann Example"),
                          QStringLiteral("iptc.2.90=Lisboa"),
                          QStringLiteral("iptc.2.101=Portugal"),
                          QStringLiteral(u"iptc.2.120=Fishing boats, S\u00e3o Jorge"),
                          QStringLiteral("iptc.2.0=") + QChar(0) + QChar(4),
                      }));

    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    // The fixed expectations above have already run, so a machine without exiftool still checks
    // the fixture.
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QProcess process;
    // exiftool reads tiny.jpg while the fields came from photoshop.bin, so both fixtures have to
    // carry the same values for the datasets compared below.
    process.start(exiftool, {QStringLiteral("-j"), QStringLiteral("-IPTC:all"),
                             QStringLiteral(MOLTRA_FIXTURES_DIR "/iptc/tiny.jpg")});
    ASSERT_TRUE(process.waitForFinished(60000));
    // With -j the output is an array holding one object per file, here just one.
    const QJsonObject exif = QJsonDocument::fromJson(process.readAllStandardOutput()).array().first().toObject();
    // Returning a list makes a missing or repeated dataset fail the comparison, which a single
    // string could hide.
    auto valuesOf = [&](const char* identifier) {
        QStringList values;
        for (const auto& f : fields)
            if (f.identifier == QLatin1StringView(identifier))
                values << f.displayValue;
        return values;
    };
    EXPECT_EQ(valuesOf("iptc.2.80"), QStringList{exif[u"By-line"].toString()});
    EXPECT_EQ(valuesOf("iptc.2.5"), QStringList{exif[u"ObjectName"].toString()});
    EXPECT_EQ(valuesOf("iptc.2.90"), QStringList{exif[u"City"].toString()});
    EXPECT_EQ(valuesOf("iptc.2.120"), QStringList{exif[u"Caption-Abstract"].toString()});
    // exiftool writes an array only for several keywords; a lone one would be a plain string and
    // toArray would give nothing, so the fixture needs at least two.
    QStringList keywords;
    for (const auto& k : exif[u"Keywords"].toArray())
        keywords << k.toString();
    EXPECT_EQ(valuesOf("iptc.2.25"), keywords);
}
