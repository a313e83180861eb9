#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using Element = JPEGDocument::Element;
using K = JPEGDocument::SegmentKind::Kind;

namespace {

// The cleaning engine's per-element action as its contract states it, built here so the rewrite
// can be tested before the engine exists.
struct EngineDecisions {
    QSet<QString> targeted;
    std::optional<QByteArray> exifTIFF;  // the prepared TIFF stream; nothing when no EXIF block is kept
    enum class XMP { keep, drop, replace } xmp = XMP::keep;
    QString newPacket;
};

JPEGDocument::SegmentAction jpegSegmentAction(const EngineDecisions& decisions) {
    return [decisions](const Element& element) -> std::optional<Element> {
        const auto isTargeted = [&](const QString& id) { return decisions.targeted.contains(id); };
        if (element.kind == Element::Kind::trailing)
            return isTargeted(QStringLiteral("jpeg.trailing")) ? std::nullopt : std::optional(element);
        // Stray bytes are junk every reader skips, often the tail of a segment the rewrite drops.
        if (element.kind == Element::Kind::stray)
            return std::nullopt;
        if (element.kind != Element::Kind::segment)
            return element;
        const JPEGDocument::SegmentKind kind = JPEGDocument::segmentKind(element.marker, element.bytes);
        const auto dropIf = [&](const char* id) { return isTargeted(QLatin1String(id)) ? std::nullopt : std::optional(element); };
        switch (kind.kind) {
        case K::mpf:
        case K::adobe:
        case K::other:
            return element;
        case K::exif:
            if (!decisions.exifTIFF)
                return std::nullopt;
            return Element::segment(0xE1, JPEGDocument::exifSignature().toByteArray() + *decisions.exifTIFF);
        case K::xmp: {
            if (decisions.xmp == EngineDecisions::XMP::keep)
                return element;
            if (decisions.xmp == EngineDecisions::XMP::drop)
                return std::nullopt;
            QByteArray payload = JPEGDocument::xmpSignature().toByteArray() + decisions.newPacket.toUtf8();
            if (payload.size() > JPEGDocument::maximumPayloadSize)
                return std::nullopt;
            return Element::segment(0xE1, payload);
        }
        case K::photoshop:
            for (const QString& id : decisions.targeted) {
                if (id.startsWith(QLatin1String("iptc.")))
                    return std::nullopt;
            }
            return element;
        case K::extendedXMP:
            return dropIf("jpeg.extendedXMP");
        case K::icc:
            return dropIf("icc.profile");
        case K::jfif:
            return dropIf("jpeg.jfif");
        case K::jfxx:
            return dropIf("jpeg.jfxx");
        case K::comment:
            return dropIf("jpeg.comment");
        case K::app:
            return isTargeted(QStringLiteral("jpeg.app%1").arg(kind.marker - 0xE0)) ? std::nullopt : std::optional(element);
        }
        return element;
    };
}

const JPEGDocument::SegmentAction keepAll = [](const Element& e) { return std::optional(e); };

// A multi-picture index as cameras write it: version, image count and the MP Entry array.
struct MPEntry {
    quint32 attribute = 0x030000;
    quint32 size = 0;
    quint32 offset = 0;
    quint16 dependent1 = 0;
    quint16 dependent2 = 0;
};

struct MPFIndex {
    bool bigEndian = true;
    QList<MPEntry> entries;
    quint32 ifdOffset = 8;
    quint16 entryType = 7;
    std::optional<quint32> entryCount;  // the MP Entry tag's count; 16 per entry when absent
    int padding = 0;                     // extra bytes after the array
    int extraIFDEntries = 0;             // filler entries before the MP Entry tag

    QByteArray payload() const {
        QByteArray body;
        const auto u16 = [&](quint32 v) {
            for (int i = 0; i < 2; ++i)
                body.append(char(bigEndian ? (v >> (8 - 8 * i)) : (v >> (8 * i))));
        };
        const auto u32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                body.append(char(bigEndian ? (v >> (24 - 8 * i)) : (v >> (8 * i))));
        };
        body.append(bigEndian ? "MM" : "II");
        u16(0x2A);
        u32(ifdOffset);
        while (body.size() < qsizetype(ifdOffset))
            body.append('\0');
        const int ifdCount = 3 + extraIFDEntries;
        const quint32 arrayOffset = ifdOffset + 2 + 12 * ifdCount + 4;
        u16(ifdCount);
        u16(0xB000), u16(7), u32(4), body.append("0100", 4);
        for (int i = 0; i < extraIFDEntries; ++i)
            u16(0xB100 + i), u16(4), u32(1), u32(0);
        u16(0xB001), u16(4), u32(1), u32(quint32(entries.size()));
        u16(0xB002), u16(entryType), u32(entryCount.value_or(16 * entries.size())), u32(arrayOffset);
        u32(0);
        for (const MPEntry& e : entries) {
            u32(e.attribute), u32(e.size), u32(e.offset), u16(e.dependent1), u16(e.dependent2);
        }
        body.append(QByteArray(padding, '\x5A'));
        return QByteArray("MPF\0", 4) + body;
    }
};

QByteArray secondImage() {
    return QByteArray::fromHex("FFD8FFDB0004AABBFFDA0002010203FFD9");
}

// SOI, EXIF, MPF, a comment of old size 54, tables, scan, EOI, then a second image as trailing data.
// The MP Entry offsets point at that second image, as a writer of the file would have set them.
JPEGDocument mpfDocument(bool bigEndian = true, int exifSize = 1200) {
    JPEGDocument document;
    document.elements = {
        Element::standalone(0xD8),
        Element::segment(0xE1, JPEGDocument::exifSignature().toByteArray() + QByteArray(exifSize - 6, 'e')),
        Element::segment(0xE2, {}),  // the index, filled in below
        Element::segment(0xFE, QByteArray(50, 'c')),
        Element::segment(0xDB, QByteArray(67, 'q')),
        Element::segment(0xDA, QByteArray(10, 's')),
        Element::entropy(QByteArray(1000, '\x11')),
        Element::standalone(0xD9),
        Element::trailing(secondImage()),
    };
    MPFIndex index;
    index.bigEndian = bigEndian;
    index.entries = {{0x20030000, 0, 0}, {0x010002, quint32(secondImage().size()), 0}};
    document.elements[2].bytes = index.payload();
    const qint64 bodyStart = 4 + JPEGDocument::serializedSize({document.elements.mid(0, 2)}) + 4;
    const qint64 primary = JPEGDocument::serializedSize({document.elements.mid(0, 8)});
    index.entries[0].size = quint32(primary);
    index.entries[1].offset = quint32(primary - bodyStart);
    document.elements[2].bytes = index.payload();
    return document;
}

// Reads the offset and size of MP Entry `k` from a serialized file, and checks they point where the
// entries say: the primary image from SOI, the second image from the index's byte-order mark.
struct ResolvedEntries {
    qint64 primarySize = -1;
    QByteArray secondImage;
};

ResolvedEntries resolve(const QByteArray& file, bool bigEndian) {
    const qint64 index = file.indexOf(QByteArray("MPF\0", 4));
    const qint64 body = index + 4;
    const qint64 arrayStart = body + 8 + 2 + 12 * 3 + 4;
    const auto u32 = [&](qint64 at) {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | quint8(file[at + (bigEndian ? i : 3 - i)]);
        return v;
    };
    ResolvedEntries out;
    out.primarySize = u32(arrayStart + 4);
    const qint64 secondSize = u32(arrayStart + 16 + 4);
    out.secondImage = file.mid(body + u32(arrayStart + 16 + 8), secondSize);
    return out;
}

// The data offset of MP Entry `k` in an index made by MPFIndex with no extra IFD entries.
qint64 mpEntryOffset(const QByteArray& payload, int k, bool bigEndian) {
    const qint64 at = 4 + 8 + 2 + 12 * 3 + 4 + 16 * k + 8;
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(payload[at + (bigEndian ? i : 3 - i)]);
    return v;
}

Element withPayload(const Element& e, QByteArray payload) { return Element::segment(e.marker, std::move(payload)); }

} // namespace

TEST(JPEGRewrite, WithoutIndexTheResultIsTheActionsResults) {
    JPEGDocument document = mpfDocument();
    document.elements.removeAt(2);
    QList<int> calls;
    const JPEGDocument rewritten = JPEGDocument::rewritingSegments(document, [&](const Element& e) -> std::optional<Element> {
        calls.append(int(calls.size()));
        if (e.kind == Element::Kind::entropy)
            return Element::trailing(e.bytes + "x");
        if (e.marker == 0xFE)
            return std::nullopt;
        return e;
    });
    EXPECT_EQ(calls.size(), document.elements.size());
    QList<Element> expected = document.elements;
    expected[5] = Element::trailing(expected[5].bytes + "x");
    expected.removeAt(2);
    EXPECT_EQ(rewritten.elements, expected);

    const auto dropAll = [](const Element&) { return std::optional<Element>(); };
    EXPECT_TRUE(JPEGDocument::rewritingSegments(document, dropAll).elements.isEmpty());
    EXPECT_TRUE(JPEGDocument::rewritingSegments(mpfDocument(), dropAll).elements.isEmpty());
}

TEST(JPEGRewrite, TheFixtureIndexResolves) {
    for (bool bigEndian : {true, false}) {
        const QByteArray file = JPEGDocument::serialize(mpfDocument(bigEndian));
        const ResolvedEntries entries = resolve(file, bigEndian);
        EXPECT_EQ(entries.primarySize, file.size() - secondImage().size());
        EXPECT_EQ(entries.secondImage, secondImage());
    }
}

TEST(JPEGRewrite, SameSizesLeaveTheIndexAlone) {
    const JPEGDocument document = mpfDocument();
    EXPECT_EQ(JPEGDocument::rewritingSegments(document, keepAll), document);

    // Equal-size replacements and dropping empty data runs change nothing in the index, even
    // when the index disagrees with the file (it would be repaired if anything had moved).
    JPEGDocument stale = document;
    stale.elements[2].bytes[4 + 50 + 16 + 8 + 3] = 0x01;
    stale.elements.insert(7, Element::entropy({}));
    const JPEGDocument rewritten = JPEGDocument::rewritingSegments(stale, [](const Element& e) -> std::optional<Element> {
        if (e.kind == Element::Kind::entropy && e.bytes.isEmpty())
            return std::nullopt;
        if (e.marker == 0xFE)
            return withPayload(e, QByteArray(e.bytes.size(), 'd'));
        return e;
    });
    EXPECT_EQ(rewritten.elements[2], stale.elements[2]);
    EXPECT_EQ(rewritten.elements[3].bytes, QByteArray(50, 'd'));
}

TEST(JPEGRewrite, IndexFollowsTheRewrite) {
    struct Case {
        const char* name;
        std::function<std::optional<Element>(const Element&)> action;
        qint64 offsetShift;  // how far the second image's offset moves
    };
    const QList<Case> cases = {
        {"exif before the index shrinks by 1000",
         [](const Element& e) -> std::optional<Element> {
             return e.marker == 0xE1 ? withPayload(e, e.bytes.first(e.bytes.size() - 1000)) : e;
         },
         0},
        {"comment after the index dropped",
         [](const Element& e) -> std::optional<Element> { return e.marker == 0xFE ? std::nullopt : std::optional(e); },
         -54},
        {"table after the index grows by 10",
         [](const Element& e) -> std::optional<Element> {
             return e.marker == 0xDB ? withPayload(e, e.bytes + QByteArray(10, 'g')) : e;
         },
         10},
        {"entropy after the index shrinks and exif before it grows",
         [](const Element& e) -> std::optional<Element> {
             if (e.kind == Element::Kind::entropy)
                 return Element::entropy(e.bytes.first(900));
             return e.marker == 0xE1 ? withPayload(e, e.bytes + "more") : e;
         },
         -100},
    };
    for (bool bigEndian : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(bigEndian ? "MM" : "II");
            const JPEGDocument document = mpfDocument(bigEndian);
            const JPEGDocument rewritten = JPEGDocument::rewritingSegments(document, c.action);
            const QByteArray file = JPEGDocument::serialize(rewritten);
            const ResolvedEntries entries = resolve(file, bigEndian);
            EXPECT_EQ(entries.primarySize, file.size() - secondImage().size());
            EXPECT_EQ(entries.secondImage, secondImage());

            // Exactly the primary size and the second offset change; every other byte stays.
            MPFIndex expected;
            expected.bigEndian = bigEndian;
            const QByteArray oldPayload = document.elements[2].bytes;
            const qint64 oldOffset = mpEntryOffset(oldPayload, 1, bigEndian);
            expected.entries = {{0x20030000, quint32(entries.primarySize), 0},
                                {0x010002, quint32(secondImage().size()), quint32(oldOffset + c.offsetShift)}};
            const Element& mpf = *std::find_if(rewritten.elements.begin(), rewritten.elements.end(),
                                               [](const Element& e) { return e.marker == 0xE2; });
            EXPECT_EQ(mpf.bytes, expected.payload());
            EXPECT_EQ(mpf.bytes.size(), oldPayload.size());
        }
    }
}

TEST(JPEGRewrite, DroppedIndexIsNotRepaired) {
    const JPEGDocument rewritten = JPEGDocument::rewritingSegments(mpfDocument(), [](const Element& e) -> std::optional<Element> {
        return e.marker == 0xE2 || e.marker == 0xFE ? std::nullopt : std::optional(e);
    });
    EXPECT_EQ(rewritten.elements.size(), mpfDocument().elements.size() - 2);
}

TEST(JPEGRewrite, OnlyTheFirstIndexIsRepaired) {
    JPEGDocument document = mpfDocument();
    const Element second = document.elements[2];
    document.elements.insert(3, second);
    const JPEGDocument rewritten = JPEGDocument::rewritingSegments(document, [](const Element& e) -> std::optional<Element> {
        return e.marker == 0xFE ? std::nullopt : std::optional(e);
    });
    EXPECT_NE(rewritten.elements[2], second);
    EXPECT_EQ(rewritten.elements[3], second);
}

TEST(JPEGRewriteMPFIndex, RepairedEntries) {
    MPFIndex index;
    index.entries = {{1, 5000, 0}, {2, 700, 6000, 1, 2}, {3, 800, 0}, {4, 900, 0xFFFFFF00}};
    struct Case {
        const char* name;
        bool bigEndian;
        qint64 primarySize;
        qint64 removedAfter;
        QList<MPEntry> expected;
    };
    const QList<Case> cases = {
        {"shrunk", true, 4000, 54, {{1, 4000, 0}, {2, 700, 5946, 1, 2}, {3, 4000, 0}, {4, 900, 0xFFFFFECA}}},
        {"grown, little-endian", false, 5010, -10, {{1, 5010, 0}, {2, 700, 6010, 1, 2}, {3, 5010, 0}, {4, 900, 0xFFFFFF0A}}},
        {"primary above 32 bits", true, 0x1'0000'0005, 0, {{1, 0xFFFFFFFF, 0}, {2, 700, 6000, 1, 2}, {3, 0xFFFFFFFF, 0}, {4, 900, 0xFFFFFF00}}},
        {"negative primary", true, -3, 0, {{1, 0, 0}, {2, 700, 6000, 1, 2}, {3, 0, 0}, {4, 900, 0xFFFFFF00}}},
        {"offset reaches exactly 1", true, 10, 5999, {{1, 10, 0}, {2, 700, 1, 1, 2}, {3, 10, 0}, {4, 900, 0xFFFFFF00 - 5999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        index.bigEndian = c.bigEndian;
        MPFIndex expected = index;
        expected.entries = c.expected;
        EXPECT_EQ(JPEGDocument::rewriteMPFIndex(index.payload(), c.primarySize, c.removedAfter), expected.payload());
    }
}

TEST(JPEGRewriteMPFIndex, CountCoversWholeEntriesOnly) {
    MPFIndex index;
    index.entries = {{1, 5000, 0}, {2, 700, 6000}, {3, 800, 7000}};
    index.entryCount = 40;
    const QByteArray payload = index.payload();
    MPFIndex expected = index;
    expected.entries = {{1, 4000, 0}, {2, 700, 5900}, {3, 800, 7000}};
    EXPECT_EQ(JPEGDocument::rewriteMPFIndex(payload, 4000, 100), expected.payload());
}

TEST(JPEGRewriteMPFIndex, MalformedOrUnshiftableIndexIsLeftAlone) {
    const auto base = [] {
        MPFIndex index;
        index.entries = {{1, 5000, 0}, {2, 700, 300}};
        return index;
    };
    struct Case {
        const char* name;
        QByteArray payload;
        qint64 removedAfter;
    };
    QList<Case> cases;
    cases.append({"offset below 1", base().payload(), 500});
    cases.append({"offset lands on 0", base().payload(), 300});
    {
        MPFIndex i = base();
        i.entries[1].offset = 0xFFFFFFF0;
        cases.append({"offset above 32 bits", i.payload(), -16});
    }
    {
        QByteArray p = base().payload();
        p.replace(4, 2, "XX");
        cases.append({"unknown byte order", p, 0});
        p.replace(4, 2, "Mm");
        cases.append({"mixed-case byte order", p, 0});
    }
    {
        MPFIndex i = base();
        i.extraIFDEntries = 62;
        cases.append({"65 entries", i.payload(), 0});
    }
    {
        MPFIndex i = base();
        i.ifdOffset = 7;
        cases.append({"ifd offset 7", i.payload(), 0});
    }
    {
        MPFIndex i = base();
        i.entryType = 4;
        cases.append({"entry type 4", i.payload(), 0});
    }
    {
        MPFIndex i = base();
        i.entryCount = 15;
        cases.append({"entry count 15", i.payload(), 0});
    }
    {
        MPFIndex i = base();
        i.entryCount = 48;
        cases.append({"array past the end", i.payload(), 0});
    }
    {
        QByteArray p = base().payload();
        p[4 + 8 + 1] = 0;  // the entry count becomes 0
        cases.append({"no ifd entries", p, 0});
    }
    {
        QByteArray p = base().payload();
        p[4 + 8 + 2 + 24 + 1] = 0x03;  // the MP Entry tag becomes 0xB003
        cases.append({"no mp entry tag", p, 0});
    }
    {
        QByteArray p = base().payload();
        cases.append({"ifd past the end", p.first(4 + 8 + 2 + 12), 0});
        p[4 + 7] = 0x7F;
        cases.append({"ifd offset past the end", p, 0});
    }
    cases.append({"exactly 12 bytes", base().payload().first(12), 0});
    cases.append({"empty", QByteArray(), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JPEGDocument::rewriteMPFIndex(c.payload, 4321, c.removedAfter), std::nullopt);
    }

    // Through the rewrite, an index left alone keeps its old bytes.
    JPEGDocument document = mpfDocument();
    document.elements[2].bytes.replace(4, 2, "XX");
    const JPEGDocument rewritten = JPEGDocument::rewritingSegments(document, [](const Element& e) -> std::optional<Element> {
        return e.marker == 0xFE ? std::nullopt : std::optional(e);
    });
    EXPECT_EQ(rewritten.elements[2], document.elements[2]);
}

TEST(JPEGSegmentAction, ContractOnEveryKind) {
    const QByteArray xmp = JPEGDocument::xmpSignature().toByteArray();
    MPFIndex singleImageIndex;
    singleImageIndex.entries = {{1, 10, 0}};
    JPEGDocument document;
    document.elements = {
        Element::standalone(0xD8),
        Element::segment(0xE0, QByteArray("JFIF\0\1\1", 7)),
        Element::segment(0xE0, QByteArray("JFXX\0\x10", 6)),
        Element::segment(0xE1, QByteArray("Exif\0\0MM\0*", 10)),
        Element::segment(0xE1, xmp + "<old/>"),
        Element::segment(0xE1, JPEGDocument::extendedXMPSignature().toByteArray() + "chunk"),
        Element::segment(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14)),
        Element::segment(0xE2, singleImageIndex.payload()),
        Element::segment(0xE5, QByteArray(8, 'a')),
        Element::segment(0xED, QByteArray("Photoshop 3.0\0", 14)),
        Element::segment(0xEE, QByteArray("Adobe\0", 6)),
        Element::segment(0xFE, "hello"),
        Element::segment(0xDA, {}),
        Element::entropy("scan"),
        Element::standalone(0xD9),
        Element::trailing("tail"),
    };
    const auto markers = [](const JPEGDocument& d) {
        QList<int> out;
        for (const Element& e : d.elements)
            out.append(e.kind == Element::Kind::segment || e.kind == Element::Kind::standalone ? e.marker : -1);
        return out;
    };

    EngineDecisions nothing;
    nothing.exifTIFF = QByteArray("MM\0*", 4);
    EXPECT_EQ(JPEGDocument::rewritingSegments(document, jpegSegmentAction(nothing)).elements, document.elements);

    EngineDecisions everything;
    everything.targeted = {"jpeg.trailing", "iptc.2.025", "jpeg.extendedXMP", "icc.profile", "jpeg.jfif",
                           "jpeg.jfxx",     "jpeg.comment", "jpeg.app5"};
    everything.xmp = EngineDecisions::XMP::drop;
    const JPEGDocument cleaned = JPEGDocument::rewritingSegments(document, jpegSegmentAction(everything));
    EXPECT_EQ(markers(cleaned), (QList<int>{0xD8, 0xE2, 0xEE, 0xDA, -1, 0xD9}));

    EngineDecisions replaced;
    replaced.targeted = {"jpeg.app4"};
    replaced.exifTIFF = QByteArray("II*\0", 4);
    replaced.xmp = EngineDecisions::XMP::replace;
    replaced.newPacket = QStringLiteral(u"<new é/>");
    const JPEGDocument edited = JPEGDocument::rewritingSegments(document, jpegSegmentAction(replaced));
    EXPECT_EQ(edited.elements.size(), document.elements.size());
    EXPECT_EQ(edited.elements[3], Element::segment(0xE1, QByteArray("Exif\0\0II*\0", 10)));
    EXPECT_EQ(edited.elements[4], Element::segment(0xE1, xmp + QStringLiteral(u"<new é/>").toUtf8()));

    replaced.newPacket = QString(65533 - 29 + 1, QLatin1Char('x'));
    EXPECT_EQ(JPEGDocument::rewritingSegments(document, jpegSegmentAction(replaced)).elements.size(),
              document.elements.size() - 1);
    replaced.newPacket.chop(1);
    EXPECT_NO_THROW(JPEGDocument::serialize(JPEGDocument::rewritingSegments(document, jpegSegmentAction(replaced))));
}

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray entropyData(const JPEGDocument& document) {
    QByteArray out;
    for (const Element& e : document.elements) {
        if (e.kind == Element::Kind::entropy)
            out += e.bytes;
    }
    return out;
}

QByteArray pixelHash(const QByteArray& file) {
    QImage image;
    if (!image.loadFromData(file, "JPEG"))
        return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Sha256);
}

QByteArray runExiftool(const QString& exiftool, const QStringList& arguments) {
    QProcess process;
    process.start(exiftool, arguments);
    if (!process.waitForFinished(60000))
        return "exiftool did not finish";
    return process.readAllStandardOutput();
}

} // namespace

TEST(JPEGSegmentAction, DroppingAllMetadataOfRealFilesKeepsTheImage) {
    QStringList paths;
    for (const char* name : {"exiftool__ExifTool.jpg", "exiftool__GPS.jpg", "exiftool__XMP.jpg", "jvoisin__dirty.jpg"})
        paths.append(QStringLiteral(MOLTRA_CORPUS_DIR "/jpeg/") + QLatin1String(name));
    paths.removeIf([](const QString& p) { return !QFile::exists(p); });
    for (const QString& name : QDir(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg")).entryList({"*.jpg"}))
        paths.append(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/") + name);
    if (paths.isEmpty())
        GTEST_SKIP() << "no sample files";
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());

    EngineDecisions everything;
    everything.targeted = {"jpeg.trailing", "iptc.2.025", "jpeg.extendedXMP", "icc.profile",
                           "jpeg.jfif",     "jpeg.jfxx",  "jpeg.comment"};
    for (int n = 0; n < 16; ++n)
        everything.targeted.insert(QStringLiteral("jpeg.app%1").arg(n));
    everything.xmp = EngineDecisions::XMP::drop;

    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray original = readFile(path);
        const JPEGDocument document = JPEGDocument::parse(original);
        // Trailing data is offered for removal only without a multi-picture index: it holds the further images.
        EngineDecisions decisions = everything;
        for (const Element& e : document.elements) {
            if (e.kind == Element::Kind::segment && JPEGDocument::segmentKind(e.marker, e.bytes).kind == K::mpf)
                decisions.targeted.remove(QStringLiteral("jpeg.trailing"));
        }
        const JPEGDocument cleaned = JPEGDocument::rewritingSegments(document, jpegSegmentAction(decisions));
        const QByteArray written = JPEGDocument::serialize(cleaned);
        for (const Element& e : cleaned.elements) {
            if (e.kind != Element::Kind::segment)
                continue;
            const K kind = JPEGDocument::segmentKind(e.marker, e.bytes).kind;
            EXPECT_TRUE(kind == K::other || kind == K::adobe || kind == K::mpf) << int(kind);
        }
        EXPECT_EQ(entropyData(cleaned), entropyData(document));
        EXPECT_FALSE(pixelHash(original).isEmpty());
        EXPECT_EQ(pixelHash(written), pixelHash(original));

        if (exiftool.isEmpty())
            continue;
        const QString out = temporary.filePath(QFileInfo(path).fileName());
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(written);
        file.close();
        EXPECT_EQ(runExiftool(exiftool, {"-q", "-Warning", "-Error", "-s3", out}).trimmed(), QByteArray());
        // Further images stay reachable through the repaired index.
        const QByteArray secondBefore = runExiftool(exiftool, {"-b", "-MPImage2", path});
        EXPECT_EQ(runExiftool(exiftool, {"-b", "-MPImage2", out}), secondBefore);
        if (path.endsWith(QLatin1String("multipicture.jpg"))) {
            EXPECT_TRUE(secondBefore.startsWith("\xFF\xD8"));
            EXPECT_EQ(runExiftool(exiftool, {"-a", "-s3", "-MPImageLength", out}).split('\n').first().toLongLong(),
                      written.size() - secondBefore.size());
        }
    }
}
