// The shared real-world corpus: every file, whole, goes through the XMP scanner and the IPTC
// readers without harm, and the XMP packets and Photoshop IPTC blocks found in the raw bytes list
// what exiftool lists for creator, title, keywords and city.

#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Unicode.h"
#include "Support/Support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace moltra;

// GoogleTest finds this through argument-dependent lookup in QString's own namespace, so it has to
// stay outside the unnamed namespace below. It makes failed comparisons show readable text.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

struct CorpusFile {
    QString path;
    QByteArray bytes;
};

// Loads the whole corpus into memory. A file that cannot be opened is left out silently, so
// callers need their own check that enough was read.
QList<CorpusFile> corpus() {
    QList<CorpusFile> files;
    QDirIterator it(test_support::corpusDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Markdown and TSV files accompany the samples and are not test input.
        if (path.endsWith(QLatin1StringView(".md")) || path.endsWith(QLatin1StringView(".tsv")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.append({path, file.readAll()});
    }
    // QDirIterator promises no order; sorting by path makes runs and failure messages repeatable.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// exiftool's reading of the files, by path, or nothing when exiftool is not installed.
std::optional<QHash<QString, QJsonObject>> exiftool(const QStringList& tags, const QList<CorpusFile>& files) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (program.isEmpty())
        return std::nullopt;
    // -j asks for JSON and -G1 puts the specific group before each name, which gives keys such as
    // XMP-dc:Creator that the tests look up.
    QStringList arguments{QStringLiteral("-j"), QStringLiteral("-G1")};
    arguments += tags;
    for (const auto& f : files)
        arguments << f.path;
    QProcess process;
    process.start(program, arguments);
    // A run that does not finish within 120 seconds also yields nothing, and the callers then skip
    // instead of failing.
    if (!process.waitForFinished(120000))
        return std::nullopt;
    // SourceFile repeats the path given on the command line, so CorpusFile::path works as the key.
    // A file without an entry later reads as an empty object, which contains no tag.
    QHash<QString, QJsonObject> byPath;
    for (const auto& entry : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        byPath.insert(entry.toObject()[u"SourceFile"].toString(), entry.toObject());
    return byPath;
}

// exiftool writes a list as an array but a single value as a scalar, and text that looks like a
// number as a JSON number. Going through QVariant keeps a title such as 2024, where
// QJsonValue::toString would return an empty string.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    if (value.isArray()) {
        for (const auto& item : value.toArray())
            out << item.toVariant().toString();
    } else {
        out << value.toVariant().toString();
    }
    return out;
}

// The RDF of every uncompressed packet in a file.
QList<XMPPacket> rawPackets(const QByteArray& bytes) {
    QList<XMPPacket> packets;
    qsizetype from = 0;
    while ((from = bytes.indexOf("<rdf:RDF", from)) >= 0) {
        const qsizetype end = bytes.indexOf("</rdf:RDF>", from);
        if (end < 0)
            break;
        // The 10 is the length of the closing tag, so the slice includes it. Cutting the bytes
        // before decoding keeps the search positions valid, since repairing may change lengths.
        packets.append(XMPPacket::parse(Unicode::decodeUTF8Repairing(bytes.sliced(from, end + 10 - from))));
        // Resuming at the closing tag is enough to move on, because it does not contain the
        // opening text that is searched for.
        from = end;
    }
    return packets;
}

// Fields of the IPTC resource reached from every "8BIM" in a file.
QList<MetadataField> rawIPTC(const QByteArray& bytes) {
    QList<MetadataField> fields;
    qsizetype from = 0;
    while ((from = bytes.indexOf("8BIM", from)) >= 0) {
        // The signature may turn up by chance or begin a resource without IPTC, so each occurrence
        // is tried with everything after it until one yields fields. Stopping there keeps later
        // signatures from adding the same fields again.
        const auto found = IPTCRecord::fields(IPTCRecord::fromPhotoshopResources(bytes.sliced(from)));
        if (!found.isEmpty()) {
            fields += found;
            break;
        }
        from += 4;
    }
    return fields;
}

} // namespace

TEST(XMPIPTCCorpus, WholeFilesNeverHurtTheReaders) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QList<CorpusFile> files = corpus();
    // Without a minimum, an empty or misplaced corpus would let the loop pass without testing
    // anything.
    ASSERT_GE(files.size(), 60);
    for (const auto& f : files) {
        const XMPPacket packet = XMPPacket::parse(Unicode::decodeUTF8Repairing(f.bytes));
        // Ranges refer to the packet's own decoded text, not to the file's bytes, so they are
        // checked against text.size().
        for (const auto& p : packet.properties)
            ASSERT_TRUE(p.sourceRange.lower <= p.sourceRange.upper && p.sourceRange.upper <= packet.text.size());
        (void)packet.fields();
        (void)IPTCRecord::fields(IPTCRecord::parse(f.bytes));
        (void)IPTCRecord::fields(IPTCRecord::fromPhotoshopResources(f.bytes));
    }
}

TEST(XMPIPTCCorpus, PacketsListWhatExiftoolLists) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QList<CorpusFile> files = corpus();
    const auto read = exiftool({QStringLiteral("-XMP-dc:Creator"), QStringLiteral("-XMP-dc:Title"),
                                QStringLiteral("-XMP-dc:Subject"), QStringLiteral("-XMP-photoshop:City")},
                               files);
    if (!read)
        GTEST_SKIP() << "exiftool is not installed";
    const std::vector<std::tuple<const char*, const char*, const char*>> tags = {
        {"XMP-dc:Creator", "dc", "creator"},
        {"XMP-dc:Title", "dc", "title"},
        {"XMP-dc:Subject", "dc", "subject"},
        {"XMP-photoshop:City", "photoshop", "City"},
    };
    int compared = 0;
    for (const auto& f : files) {
        const QList<XMPPacket> packets = rawPackets(f.bytes);
        if (packets.isEmpty())
            continue; // compressed, or in a form exiftool decodes first
        const QJsonObject exif = read->value(f.path);
        for (const auto& [tag, prefix, name] : tags) {
            if (!exif.contains(QLatin1StringView(tag)))
                continue;
            // Values from all packets of the file are pooled, since exiftool's answer does not say
            // which packet it came from.
            QStringList values;
            for (const auto& packet : packets)
                for (const auto& p : packet.properties)
                    // exiftool matches names without regard to case (one DNG writes dc:Creator).
                    if (p.namespacePrefix == QLatin1StringView(prefix)
                        && p.name.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
                        values << p.value;
            ASSERT_FALSE(values.isEmpty()) << f.path.toStdString() << " " << tag;
            for (const QString& item : strings(exif[QLatin1StringView(tag)])) {
                // Containment is enough here, and values that exiftool does not list are no
                // failure; only something it lists and the parser lacks is.
                const bool found =
                    std::any_of(values.begin(), values.end(), [&](const QString& v) { return v.contains(item); });
                EXPECT_TRUE(found) << f.path.toStdString() << " " << tag << " " << item.toStdString();
            }
            // Counts one per file and tag, however many items the tag holds. The minimum after the
            // loop fails the test if nearly everything was passed over.
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
}

TEST(XMPIPTCCorpus, PhotoshopBlocksListWhatExiftoolLists) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QList<CorpusFile> files = corpus();
    const auto read = exiftool({QStringLiteral("-IPTC:By-line"), QStringLiteral("-IPTC:ObjectName"),
                                QStringLiteral("-IPTC:Keywords"), QStringLiteral("-IPTC:City")},
                               files);
    if (!read)
        GTEST_SKIP() << "exiftool is not installed";
    // Identifiers are iptc, record and dataset in decimal, so iptc.2.80 is dataset 80 of record 2.
    const std::vector<std::pair<const char*, const char*>> tags = {
        {"IPTC:By-line", "iptc.2.80"},
        {"IPTC:ObjectName", "iptc.2.5"},
        {"IPTC:Keywords", "iptc.2.25"},
        {"IPTC:City", "iptc.2.90"},
    };
    int compared = 0;
    for (const auto& f : files) {
        const QList<MetadataField> fields = rawIPTC(f.bytes);
        if (fields.isEmpty())
            continue; // IPTC outside a Photoshop block (a TIFF tag, for instance)
        const QJsonObject exif = read->value(f.path);
        for (const auto& [tag, identifier] : tags) {
            if (!exif.contains(QLatin1StringView(tag)))
                continue;
            QStringList values;
            for (const auto& field : fields)
                if (field.identifier == QLatin1StringView(identifier))
                    values << field.displayValue;
            // A value of nothing but blanks is shown by its size.
            QStringList expected = strings(exif[QLatin1StringView(tag)]);
            // Three spaces from exiftool become "3 bytes" here, the form displayValue uses for
            // such a value; the size is counted in UTF-8.
            for (QString& v : expected)
                if (v.trimmed().isEmpty())
                    v = QString::number(v.toUtf8().size()) + QStringLiteral(" bytes");
            // Unlike the XMP comparison this one is exact: the number of values, their order and
            // their text must all agree, repeated keywords included.
            EXPECT_EQ(values, expected) << f.path.toStdString() << " " << tag;
            ++compared;
        }
    }
    EXPECT_GE(compared, 4);
}
