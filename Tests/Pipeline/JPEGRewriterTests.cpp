#include "Containers/MPFIndexBuilder.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Pipeline/RewriterTestSupport.h"
#include "Support/Support.h"

#include <functional>
#include <gtest/gtest.h>

using namespace moltra;
using Element = JPEGDocument::Element;
using EngineError = KelvoEngine::EngineError;
using Detail = EngineError::Detail;
using XMPDecision = KelvoEngine::XMPDecision;
using test::MPFIndex;
using test_support::thrownError;
using namespace moltra::test;

namespace {

Element app(int marker, const QByteArray& payload) { return Element::segment(quint8(marker), payload); }
Element exifSegment(const QByteArray& tiff) { return app(0xE1, JPEGDocument::exifSignature().toByteArray() + tiff); }
Element xmpSegment(const QByteArray& packet) { return app(0xE1, JPEGDocument::xmpSignature().toByteArray() + packet); }

// SOI, the segments, a table, a frame, a scan, entropy-coded data and EOI, then `trailing`.
JPEGDocument jpeg(const QList<Element>& segments, const QByteArray& trailing = {}) {
    JPEGDocument document;
    document.elements.append(Element::standalone(0xD8));
    document.elements.append(segments);
    document.elements.append(app(0xDB, QByteArray(65, '\x01')));
    document.elements.append(app(0xC0, QByteArray::fromHex("0800080008030122001102110311")));
    document.elements.append(app(0xDA, QByteArray::fromHex("03010002110311003F00")));
    document.elements.append(Element::entropy(QByteArray::fromHex("12FF0034FFD3AB")));
    document.elements.append(Element::standalone(0xD9));
    if (!trailing.isEmpty())
        document.elements.append(Element::trailing(trailing));
    return document;
}

QByteArray file(const QList<Element>& segments, const QByteArray& trailing = {}) {
    return JPEGDocument::serialize(jpeg(segments, trailing));
}

QByteArray clean(const QByteArray& data, const QSet<QString>& targets, QList<RetainedField>* retained = nullptr) {
    QList<RetainedField> scratch;
    return KelvoEngine::cleanJPEG(data, targets, retained ? *retained : scratch);
}

// The payloads of the segments of one kind, signature included, in file order.
QList<QByteArray> segmentsOf(const QByteArray& data, JPEGDocument::SegmentKind::Kind kind) {
    QList<QByteArray> out;
    for (const Element& e : JPEGDocument::parse(data).elements) {
        if (e.kind == Element::Kind::segment && JPEGDocument::segmentKind(e.marker, e.bytes).kind == kind)
            out.append(e.bytes);
    }
    return out;
}

std::optional<EngineError> cleanError(const QByteArray& data, const QSet<QString>& targets) {
    return thrownError<EngineError>([&] { clean(data, targets); });
}

const QByteArray xmpPacket =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
    "<dc:creator>Jane</dc:creator><xmp:CreatorTool>Editor</xmp:CreatorTool>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

} // namespace

TEST(JPEGRewriter, ExifBlockUnderTheTargets) {
    // Bytes after the last table: a fresh layout drops them, so a re-serialized block shows.
    const QByteArray padded = stream(camera(0)) + QByteArray(6, '\0');
    const QByteArray unreadable = QByteArray::fromHex("4D4D002A000000FF");
    // Make (the first IFD0 entry) turned into StripOffsets, as in a block copied from a TIFF file.
    QByteArray imageDataPointer = stream(camera(6));
    ASSERT_EQ(imageDataPointer.mid(10, 2), QByteArray::fromHex("010F"));
    imageDataPointer[11] = 0x11;
    struct Case {
        const char* name;
        QByteArray payload;
        QSet<QString> targets;
        std::optional<QByteArray> expected;
        QStringList retainedValues;
    };
    TIFFStructure sideways = camera(6);
    TIFFStructure orientationOnly;
    orientationOnly.isBigEndian = true;
    orientationOnly.ifd0.entries = {shortEntry(0x0112, 6)};
    TIFFStructure orientationOnlyLE = orientationOnly;
    orientationOnlyLE.isBigEndian = false;
    orientationOnlyLE.ifd0.entries = {shortEntry(0x0112, 8, false)};
    TIFFStructure withoutGPS = camera(0);
    withoutGPS.gps.reset();
    const QList<Case> cases = {
        {"no EXIF target keeps the bytes", padded, {"jpeg.comment", "xmp.dc.creator"}, padded, {}},
        {"an EXIF target lays the block out afresh", padded, {"exif.gps.0002"}, stream(camera(0)), {}},
        {"GPS goes", padded, {"exif.gps.0001"}, stream(withoutGPS), {}},
        {"rotated: only the orientation stays", stream(sideways), everythingInCamera, stream(orientationOnly), {"6"}},
        {"rotated, little-endian", stream(camera(8, false)), everythingInCamera, stream(orientationOnlyLE), {"8"}},
        {"upright: the block goes", stream(camera(1)), everythingInCamera, std::nullopt, {}},
        {"no orientation: the block goes", stream(camera(0)), everythingInCamera, std::nullopt, {}},
        {"unreadable block kept", unreadable, everythingInCamera, unreadable, {}},
        {"a block that cannot be written again keeps its orientation",
         imageDataPointer,
         {"exif.gps.0001"},
         stream(orientationOnly),
         {"6"}},
        {"unreadable block goes as exif.opaque", unreadable, {"exif.opaque"}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<RetainedField> retained;
        EXPECT_EQ(KelvoEngine::rewriteExif(c.payload, c.targets, retained), c.expected);
        QStringList values;
        for (const RetainedField& r : retained)
            values.append(r.field.displayValue);
        EXPECT_EQ(values, c.retainedValues);
    }

    QList<RetainedField> retained;
    EXPECT_EQ(KelvoEngine::rewriteExif(std::nullopt, {"exif.opaque"}, retained), std::nullopt);
    KelvoEngine::rewriteExif(stream(sideways), everythingInCamera, retained);
    ASSERT_EQ(retained.size(), 1);
    const MetadataField& field = retained[0].field;
    EXPECT_EQ(field, (MetadataField{"exif.ifd0.0112", "Orientation", "6", MetadataCategory::other,
                                    MetadataBlockKind::exif, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(retained[0].reason, "Kept because this photo is rotated. JPEG stores rotation only in EXIF, and "
                                  "removing it would display your photo sideways.");
}

TEST(JPEGRewriter, EverySegmentOfAKindGetsTheFirstOnesResult) {
    const QByteArray data = file({exifSegment(stream(camera(6))), xmpSegment(xmpPacket), exifSegment(stream(camera(1))),
                                  xmpSegment("<x:other/>")});
    QList<RetainedField> retained;
    const QByteArray cleaned = clean(data, everythingInCamera + QSet<QString>{"xmp.xmp.CreatorTool"}, &retained);
    QList<RetainedField> unused;
    const QByteArray exif = JPEGDocument::exifSignature().toByteArray()
                            + *KelvoEngine::rewriteExif(stream(camera(6)), everythingInCamera, unused);
    EXPECT_EQ(segmentsOf(cleaned, JPEGDocument::SegmentKind::Kind::exif), (QList<QByteArray>{exif, exif}));
    const QList<QByteArray> xmp = segmentsOf(cleaned, JPEGDocument::SegmentKind::Kind::xmp);
    ASSERT_EQ(xmp.size(), 2);
    EXPECT_EQ(xmp[0], xmp[1]);
    EXPECT_TRUE(xmp[0].contains("<dc:creator>Jane</dc:creator>"));
    EXPECT_FALSE(xmp[0].contains("CreatorTool"));
    EXPECT_EQ(retained, unused);
}

TEST(JPEGRewriter, XMPDecisions) {
    const QByteArray invalid = "<x:xmpmeta><dc:title>caf\xE9</dc:title></x:xmpmeta>";
    const QByteArray signature = JPEGDocument::xmpSignature().toByteArray();
    struct Case {
        const char* name;
        QByteArray packet;
        QSet<QString> targets;
        QList<QByteArray> expected; // the XMP payloads of the output
    };
    // Repairing one invalid byte writes three: a packet at the size limit no longer fits.
    const QByteArray atLimit =
        invalid + QByteArray(JPEGDocument::maximumPayloadSize - signature.size() - invalid.size(), ' ');
    const auto utf16 = [](const QString& text) {
        return XMPPacket::encode(text, XMPPacket::Encoding::utf16LittleEndian);
    };
    const QString withoutTool = QString::fromUtf8(xmpPacket).remove("<xmp:CreatorTool>Editor</xmp:CreatorTool>");
    const QList<Case> cases = {
        {"no XMP target: the packet's own text", xmpPacket, {"exif.gps.0001"}, {signature + xmpPacket}},
        {"a UTF-16 packet goes back in UTF-16",
         utf16(QString::fromUtf8(xmpPacket)),
         {"xmp.xmp.CreatorTool"},
         {signature + utf16(withoutTool)}},
        {"no targeted property: its own text", xmpPacket, {"xmp.photoshop.City"}, {signature + xmpPacket}},
        {"every property removed: dropped", xmpPacket, {"xmp.dc.creator", "xmp.xmp.CreatorTool"}, {}},
        {"invalid UTF-8 comes out repaired", invalid, {}, {signature + QString::fromUtf8(invalid).toUtf8()}},
        {"repaired past the segment limit: dropped", atLimit, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = file({xmpSegment(c.packet)});
        EXPECT_EQ(segmentsOf(clean(data, c.targets), JPEGDocument::SegmentKind::Kind::xmp), c.expected);
    }
    EXPECT_EQ(QString::fromUtf8(invalid).toUtf8().size(), invalid.size() + 2);
}

TEST(JPEGRewriter, SegmentsByTarget) {
    MPFIndex singleImage;
    singleImage.entries = {{1, 10, 0}};
    const QList<Element> segments = {
        app(0xE0, QByteArray("JFIF\0\1\1", 7)),
        app(0xE0, QByteArray("JFXX\0\x10", 6)),
        app(0xE1, JPEGDocument::extendedXMPSignature().toByteArray() + "chunk"),
        app(0xE1, "unknown"),
        app(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14)),
        app(0xE2, singleImage.payload()),
        app(0xEB, QByteArray("JP\0\1 jumbf", 10)),
        app(0xED, QByteArray("Photoshop 3.0\0"
                             "8BIM",
                             18)),
        app(0xED, QByteArray("Photoshop 3.0\0"
                             "8BIM more",
                             23)),
        app(0xEE, QByteArray("Adobe\0", 6)),
        app(0xFE, "hello"),
    };
    const QByteArray data = file(segments, "tail");
    const auto markersOf = [](const QByteArray& bytes) {
        QList<int> out;
        for (const Element& e : JPEGDocument::parse(bytes).elements)
            out.append(e.kind == Element::Kind::trailing ? -1 : e.marker);
        return out;
    };
    struct Case {
        const char* name;
        QSet<QString> targets;
        QList<int> kept; // the segments before the frame, then -1 for the trailing data
    };
    const QList<Case> cases = {
        {"nothing targeted", {}, {0xE0, 0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xEB, 0xED, 0xED, 0xEE, 0xFE, -1}},
        {"each kind by its identifier",
         {"jpeg.jfif", "jpeg.jfxx", "jpeg.extendedXMP", "icc.profile", "jpeg.comment", "jpeg.trailing"},
         {0xE1, 0xE2, 0xEB, 0xED, 0xED, 0xEE}},
        {"unknown APP1 by number, a recognised APP11 by its kind",
         {"jpeg.app1", "jpeg.app11.jumbf"},
         {0xE0, 0xE0, 0xE1, 0xE2, 0xE2, 0xED, 0xED, 0xEE, 0xFE, -1}},
        {"an IPTC target leaves Photoshop segments without IPTC as they were",
         {"iptc.2.90"},
         {0xE0, 0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xEB, 0xED, 0xED, 0xEE, 0xFE, -1}},
        {"recognised segments do not answer to their number",
         {"jpeg.app2", "jpeg.app14", "jpeg.app0", "jpeg.app13", "jpeg.app11"},
         {0xE0, 0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xEB, 0xED, 0xED, 0xEE, 0xFE, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> expected = QList<int>{0xD8} + c.kept;
        const bool trailing = expected.removeAll(-1) > 0;
        expected += {0xDB, 0xC0, 0xDA, 0, 0xD9};
        if (trailing)
            expected.append(-1);
        EXPECT_EQ(markersOf(clean(data, c.targets)), expected);
    }

    // The action itself, on elements that are not segments, and for an Exif segment.
    const QSet<QString> none;
    const XMPDecision keep = XMPDecision::keep();
    EXPECT_EQ(KelvoEngine::jpegSegmentAction(Element::entropy("x"), {"jpeg.trailing"}, {}, keep, true),
              Element::entropy("x"));
    EXPECT_EQ(KelvoEngine::jpegSegmentAction(Element::standalone(0xD0), none, {}, keep, true),
              Element::standalone(0xD0));
    EXPECT_EQ(KelvoEngine::jpegSegmentAction(exifSegment("old"), none, std::nullopt, keep, false), std::nullopt);
    EXPECT_EQ(
        KelvoEngine::jpegSegmentAction(app(0xE1, QByteArray("Exif\0\0old", 9)), none, QByteArray("new"), keep, false),
        exifSegment("new"));
    EXPECT_TRUE(KelvoEngine::targetsIPTC({"exif.gps.0001", "iptc.2.25"}));
    EXPECT_FALSE(KelvoEngine::targetsIPTC({"exif.iptc.0001", "IPTC.2.25"}));
}

namespace {

// One image resource: signature, id, the name as an even-padded Pascal string, size, data, pad.
QByteArray resource(quint16 id, const QByteArray& data, const QByteArray& name = {}) {
    QByteArray out = "8BIM" + number(id, 2, true) + char(name.size()) + name;
    if (out.size() % 2)
        out += '\0';
    out += number(quint32(data.size()), 4, true) + data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

QByteArray dataset(quint8 number, const QByteArray& value) {
    return QByteArray("\x1C\x02", 2) + char(number) + moltra::test::number(quint32(value.size()), 2, true) + value;
}

// The bytes of a literal, zero bytes inside it included.
template <qsizetype N>
QByteArray raw(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

Element photoshopSegment(const QByteArray& resources) {
    return app(0xED, JPEGDocument::photoshopSignature().toByteArray() + resources);
}

// What a preset removes from a file: the targets the plan finds in its snapshot, rewritten.
QByteArray cleanUnder(KelvoPlan::Preset preset, const QByteArray& data) {
    return clean(data, plan(preset).fieldsToRemove(MetadataSnapshot::fromJPEG(data)));
}

QByteArray photoshopBlockOf(const QByteArray& data) {
    return JPEGDocument::photoshopPayload(JPEGDocument::parse(data)).value_or(QByteArray());
}

} // namespace

TEST(JPEGRewriter, PhotoshopResourcesGoOneByOne) {
    const QByteArray resolution = resource(0x03ED, QByteArray(16, '\x01'));
    const QByteArray dates = dataset(55, "20240102") + dataset(60, "101500+0000");
    const QByteArray iptc = dates + dataset(80, "Ann Example");
    const QByteArray digest = resource(0x0425, QByteArray(16, '\x07'));
    const QByteArray thumbnail = resource(0x040C, QByteArray(41, '\xFF'), "thumb");
    const QByteArray url = resource(0x040B, "https://ann.example/");
    const QByteArray profile = resource(0x040F, QByteArray(20, 'p'));
    const QByteArray empty = resource(0x0414, {});
    const QByteArray version = resource(0x0421, "Adobe Photoshop");

    struct Case {
        const char* name;
        KelvoPlan::Preset preset;
        QByteArray block;
        QByteArray expected; // empty: the segment goes
    };
    const QList<Case> cases = {
        // The thumbnail, the URL and the photographer go; the dates and the other resources stay
        // byte for byte, and the digest of the IPTC that changed goes with it.
        {"Share Safely", KelvoPlan::Preset::shareSafely, resolution + resource(0x0404, iptc) + digest + thumbnail + url,
         resolution + resource(0x0404, dates)},
        // Without IPTC, every resource that carries something goes; the profile is kept by the plan.
        {"Remove Everything without IPTC", KelvoPlan::Preset::everything,
         resolution + thumbnail + profile + empty + version, profile + empty},
        {"Remove Everything, nothing left", KelvoPlan::Preset::everything, thumbnail + resource(0x0404, iptc), {}},
        {"Location Only finds nothing here", KelvoPlan::Preset::locationOnly,
         resolution + resource(0x0404, iptc) + thumbnail, resolution + resource(0x0404, iptc) + thumbnail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = file({photoshopSegment(c.block)});
        const QByteArray cleaned = cleanUnder(c.preset, data);
        EXPECT_EQ(photoshopBlockOf(cleaned), c.expected);
        EXPECT_EQ(segmentsOf(cleaned, JPEGDocument::SegmentKind::Kind::photoshop).isEmpty(), c.expected.isEmpty());
    }

    // Each resource with data is listed by what it is.
    QStringList listed;
    for (const MetadataField& field :
         MetadataSnapshot::fromJPEG(
             file({photoshopSegment(resolution + resource(0x0404, iptc) + digest + thumbnail + url + profile + empty)}))
             .fields)
        listed.append(field.identifier + " " + rawValue(field.category));
    EXPECT_EQ(listed, (QStringList{"iptc.2.55 timestamps", "iptc.2.60 timestamps", "iptc.2.80 identity",
                                   "photoshop.03ED other", "photoshop.0425 other", "photoshop.040C thumbnail",
                                   "photoshop.040B identity", "photoshop.040F colorProfile"}));
}

// A block too large for one segment goes on in the next, cut anywhere, and readers join them; a
// file may also hold two blocks. Every resource and dataset in any of them is listed and removed,
// and what stays is laid out again over as many segments as it needs.
TEST(JPEGRewriter, PhotoshopResourcesInEverySegmentGo) {
    const QByteArray dates = resource(0x0404, dataset(55, "20240102"));
    const QByteArray resolution = resource(0x03ED, QByteArray(16, '\x01'));
    const QByteArray large = resource(0x03ED, QByteArray(70000, '\x01'));
    const QByteArray named = resource(0x0404, dataset(80, "Ann Example")) + resource(0x040C, QByteArray(41, '\xFF'));
    const auto segments = [](const QByteArray& block, QList<qsizetype> cuts) {
        QList<Element> out;
        cuts.append(block.size());
        qsizetype at = 0;
        for (const qsizetype cut : cuts) {
            out.append(photoshopSegment(block.sliced(at, cut - at)));
            at = cut;
        }
        return out;
    };
    struct Case {
        const char* name;
        QList<Element> segments;
        QByteArray expected;
        int expectedSegments;
    };
    const QList<Case> cases = {
        {"a second block", {photoshopSegment(resolution + dates), photoshopSegment(named)}, resolution + dates, 1},
        {"a resource cut between two segments",
         segments(resolution + dates + named, {resolution.size() + dates.size() + 9}), resolution + dates, 1},
        {"a block kept over two segments", segments(large + named + dates, {60000}), large + dates, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = file(c.segments);
        QStringList listed;
        for (const MetadataField& field : MetadataSnapshot::fromJPEG(data).fields)
            listed.append(field.identifier);
        EXPECT_TRUE(listed.contains("iptc.2.80") && listed.contains("photoshop.040C"))
            << listed.join(' ').toStdString();
        const QByteArray cleaned = cleanUnder(KelvoPlan::Preset::shareSafely, data);
        EXPECT_EQ(photoshopBlockOf(cleaned), c.expected);
        EXPECT_EQ(segmentsOf(cleaned, JPEGDocument::SegmentKind::Kind::photoshop).size(), c.expectedSegments);
    }
}

// Application segments that a writer signs are what they hold: a preview, text that names
// people, an edit history, a vendor's block that names the camera or its owner; an unknown one
// stays one `other` field under its number. A vendor's block that names no one stays too.
TEST(JPEGRewriter, KnownApplicationSegmentsByWhatTheyHold) {
    const QList<Element> segments = {
        app(0xEC, raw("Ducky\0\x01\0\x04\0\0\0\x50")),
        app(0xE2, raw("FPXR\0\0\x01preview")),
        app(0xEB, raw("JP\0\x0B\0\0\0\x01\0\0\0\x20jumb\0\0\0\x18jumdc2pa")),
        app(0xEB, raw("JP\0\x0B\0\0\0\x02"
                      "continued manifest")),
        app(0xEA, raw("UNICODE\0\0h\0i")),
        app(0xE3, "Meta"),
        app(0xE1, raw("FLIR\0\x01\x01\x00"
                      "FFF\0")),
        app(0xE6, raw("GoPro\0DEVC\0\x01\0\x1C"
                      "CASNc\x01\0\x0E"
                      "C3221324657219\0\0")),
        app(0xE6, raw("GoPro\0DEVC\0\x01\0\x10MINFc\x01\0\x08HERO6 Bl")),
        app(0xEC, raw("Agfa Gevaert\0 721\r\n[picture info]\r\nType=SR84\r\nSerial#=#00000001\r\n")),
        app(0xEC, raw("Agfa Gevaert\0 721\r\n[picture info]\r\nType=SR84\r\nSerial#=\r\n")),
    };
    const QByteArray data = file(segments);
    QStringList listed;
    for (const MetadataField& field : MetadataSnapshot::fromJPEG(data).fields)
        listed.append(field.identifier + " " + rawValue(field.category));
    EXPECT_EQ(listed,
              (QStringList{"jpeg.app12.ducky identity", "jpeg.app2.flashpix thumbnail", "jpeg.app11.c2pa software",
                           "jpeg.app11.jumbf software", "jpeg.app10.comment identity", "jpeg.app3 other",
                           "jpeg.app1.flir identity", "jpeg.app6.gopro identity", "jpeg.app6.gopro other",
                           "jpeg.app12.pictureInfo identity", "jpeg.app12.pictureInfo other"}));
    QList<int> kept;
    for (const Element& e : JPEGDocument::parse(cleanUnder(KelvoPlan::Preset::shareSafely, data)).elements) {
        if (e.kind == Element::Kind::segment && e.marker >= 0xE0 && e.marker <= 0xEF)
            kept.append(e.marker);
    }
    // A block is removed by its field's identifier: GoPro's and the picture info's go together
    // when one of them names the camera.
    EXPECT_EQ(kept, (QList<int>{0xE3}));
    kept.clear();
    for (const Element& e : JPEGDocument::parse(cleanUnder(KelvoPlan::Preset::locationOnly, data)).elements) {
        if (e.kind == Element::Kind::segment && e.marker >= 0xE0 && e.marker <= 0xEF)
            kept.append(e.marker);
    }
    EXPECT_EQ(kept.size(), segments.size());
}

TEST(JPEGRewriter, FailsOnlyOnAnUnreadableContainer) {
    const QByteArray data = file({exifSegment(stream(camera(0)))});
    EXPECT_EQ(cleanError(data.first(3), {}), EngineError::rewriteFailed(Detail::jpegUnreadable));
    EXPECT_EQ(cleanError(data.first(5), {}), EngineError::rewriteFailed(Detail::jpegUnreadable));
    EXPECT_EQ(cleanError(QByteArray("\xFF\xD8\xFF\xE1\x00\x01", 6), {}),
              EngineError::rewriteFailed(Detail::jpegUnreadable));
    // An XMP packet that is no XML and an EXIF block that does not parse are no reason to fail.
    EXPECT_NO_THROW(clean(file({xmpSegment("\xFF\xFE<"), exifSegment("II")}), {"xmp.dc.creator", "exif.gps.0001"}));
    // Bytes where a marker belongs (often the tail of a segment whose length is short) go.
    JPEGDocument stray = jpeg({app(0xFE, "comment")});
    stray.elements.insert(2, Element::stray("xyz"));
    const QByteArray damaged = JPEGDocument::serialize(stray);
    ASSERT_EQ(JPEGDocument::parse(damaged), stray);
    stray.elements.removeAt(2);
    EXPECT_EQ(clean(damaged, {"jpeg.app1"}), JPEGDocument::serialize(stray));
    // Data after the image survives unless targeted.
    EXPECT_TRUE(clean(file({}, "tail"), {"jpeg.comment"}).endsWith("\xFF\xD9tail"));
    EXPECT_TRUE(clean(file({}, "tail"), {"jpeg.trailing"}).endsWith("\xFF\xD9"));
}

TEST(JPEGRewriter, AStuffedZeroWhereAMarkerBelongsIsJunk) {
    // 0xFF 0x00 is never a marker: decoders skip it with the junk around it to the next marker,
    // whatever the two bytes after it say. Read as a segment, its "length" hid what follows from
    // the rewrite, and once a segment before it went, the rewrite's own reader took it for scan data.
    const Element exif = exifSegment(stream(camera(0)));
    const QByteArray hidingLength = QByteArray::fromHex("FF00") + number(quint32(exif.serializedSize() + 2), 2, true);
    const auto junkBefore = [&](const QByteArray& junk) {
        return file({app(0xFE, "note"), Element::stray(junk), exif});
    };
    JPEGDocument afterScan = jpeg({});
    afterScan.elements.insert(afterScan.elements.size() - 1, app(0xFE, "note"));
    afterScan.elements.insert(afterScan.elements.size() - 1, Element::stray(QByteArray::fromHex("FF000006FFE1FF00")));
    struct Case {
        const char* name;
        QByteArray input;
        std::optional<QByteArray> expected; // nothing: the file is refused as unreadable
    };
    const QList<Case> cases = {
        {"junk ahead of the Exif block, which stays readable", junkBefore(QByteArray::fromHex("FF00")), file({})},
        {"junk whose length would hide the Exif block", junkBefore(hidingLength), file({})},
        // Past the junk, an APP1 length runs off the end, where decoders fail too: refused, where it
        // was written out with the junk right after the scan data once the comment went.
        {"junk after the scan data", JPEGDocument::serialize(afterScan), std::nullopt},
    };
    const QSet<QString> targets = everythingInCamera + QSet<QString>{"jpeg.comment"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<EngineError> error = cleanError(c.input, targets);
        if (!c.expected) {
            EXPECT_EQ(error, EngineError::rewriteFailed(Detail::jpegUnreadable));
            continue;
        }
        EXPECT_EQ(error, std::nullopt);
        if (!error) {
            EXPECT_EQ(clean(c.input, targets), *c.expected);
        }
    }
}

TEST(JPEGRewriter, AnExifBlockThatOutgrowsItsSegmentFailsTheFile) {
    // A thousand entries sharing one value: the fresh layout gives each its own copy.
    QByteArray tiff = QByteArray::fromHex("4D4D002A00000008");
    const int count = 1000;
    const quint32 valueAt = 8 + 2 + 12 * count + 4;
    tiff += number(count, 2, true);
    for (int i = 0; i < count; ++i)
        tiff += number(0xC000 + i, 2, true) + number(7, 2, true) + number(60, 4, true) + number(valueAt, 4, true);
    tiff += number(0, 4, true) + QByteArray(60, 'v');
    const QByteArray data = file({exifSegment(tiff)});
    EXPECT_NO_THROW(clean(data, {"jpeg.comment"}));
    const std::optional<EngineError> error = cleanError(data, {"exif.gps.0001"});
    EXPECT_EQ(error, EngineError::rewriteFailed(Detail::exifTooLarge));
    EXPECT_EQ(error->localizedDescription(),
              "The file could not be rewritten: the cleaned EXIF block no longer fits in one JPEG segment");
}

// --- Multi-picture files ----------------------------------------------------------------------

namespace {

// A further image as a camera appends it: its own Exif block, then the image data.
QByteArray secondary(const TIFFStructure& exif) {
    JPEGDocument document = jpeg({exifSegment(stream(exif)), app(0xE2, QByteArray("MPF\0II*\0\x08\0\0\0\0\0", 14))});
    return JPEGDocument::serialize(document);
}

// A primary image with an Exif block and an index, followed by the pieces: images the index
// addresses (as `addressed` says) and loose bytes, in this order.
struct Piece {
    QByteArray bytes;
    bool addressed = true;
};

QByteArray multiPictureFile(const QList<Piece>& pieces, const std::function<void(MPFIndex&)>& tweak = {}) {
    MPFIndex index;
    index.entries.append({0x20030000, 0, 0});
    for (const Piece& piece : pieces) {
        if (piece.addressed)
            index.entries.append({0x010002, quint32(piece.bytes.size()), 0});
    }
    JPEGDocument primary = jpeg({exifSegment(stream(camera(0))), app(0xE2, index.payload())});
    const qint64 primarySize = JPEGDocument::serializedSize(primary);
    const qint64 body = 2 + 4 + primary.elements[1].bytes.size() + 4 + 4;
    index.entries[0].size = quint32(primarySize);
    qint64 at = primarySize;
    qsizetype k = 1;
    QByteArray tail;
    for (const Piece& piece : pieces) {
        if (piece.addressed)
            index.entries[k++].offset = quint32(at - body);
        at += piece.bytes.size();
        tail += piece.bytes;
    }
    if (tweak)
        tweak(index);
    primary.elements[2].bytes = index.payload();
    return JPEGDocument::serialize(primary) + tail;
}

// The images the output's index addresses, each checked to be exactly where its entry says.
QList<QByteArray> addressedImages(const QByteArray& data) {
    const JPEGDocument document = JPEGDocument::parse(data);
    const std::optional<JPEGDocument::MultiPicture> multi = JPEGDocument::multiPicture(document, data);
    if (!multi)
        return {};
    EXPECT_EQ(multi->entries[0].size, data.size() - document.elements.last().bytes.size());
    QList<QByteArray> out;
    for (const JPEGDocument::MultiPicture::Image& image : multi->images)
        out.append(document.elements.last().bytes.mid(image.start, image.size));
    return out;
}

std::optional<TIFFStructure> exifOf(const QByteArray& image) {
    const std::optional<QByteArray> payload = JPEGDocument::exifPayload(JPEGDocument::parse(image));
    return payload ? std::optional(TIFFStructure::parse(*payload)) : std::nullopt;
}

} // namespace

TEST(JPEGRewriterMultiPicture, EveryAddressedImageIsCleanedAndStaysAddressed) {
    const QByteArray loose = "loose";
    const QByteArray data =
        multiPictureFile({{secondary(camera(6))}, {loose, false}, {secondary(camera(0, false))}, {loose, false}});
    ASSERT_EQ(addressedImages(data).size(), 2);
    TIFFStructure withoutGPS = camera(0);
    withoutGPS.gps.reset();
    TIFFStructure sidewaysWithoutGPS = camera(6);
    sidewaysWithoutGPS.gps.reset();
    TIFFStructure littleWithoutGPS = camera(0, false);
    littleWithoutGPS.gps.reset();

    for (const bool dropLoose : {false, true}) {
        SCOPED_TRACE(dropLoose ? "loose bytes targeted" : "loose bytes kept");
        QSet<QString> targets = {"exif.gps.0001"};
        if (dropLoose)
            targets.insert("jpeg.trailing");
        QList<RetainedField> retained;
        const QByteArray cleaned = clean(data, targets, &retained);
        const QList<QByteArray> images = addressedImages(cleaned);
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(exifOf(cleaned), withoutGPS);
        EXPECT_EQ(exifOf(images[0]), sidewaysWithoutGPS);
        EXPECT_EQ(exifOf(images[1]), littleWithoutGPS);
        EXPECT_EQ(cleaned.count(loose), dropLoose ? 0 : 2);
        EXPECT_TRUE(retained.isEmpty());
    }

    // Rotated further images keep an orientation block, which is not reported.
    QList<RetainedField> retained;
    const QByteArray cleaned = clean(data, everythingInCamera, &retained);
    EXPECT_FALSE(exifOf(cleaned));
    TIFFStructure orientationOnly;
    orientationOnly.isBigEndian = true;
    orientationOnly.ifd0.entries = {shortEntry(0x0112, 6)};
    EXPECT_EQ(exifOf(addressedImages(cleaned).value(0)), orientationOnly);
    EXPECT_TRUE(retained.isEmpty());
}

TEST(JPEGRewriterMultiPicture, ImagesThatCannotBeCleanedFailTheFile) {
    const QByteArray image = secondary(camera(0));
    const QByteArray broken = image.first(image.indexOf("\xFF\xE1") + 3) + QByteArray(image.size() - 7, '\0');
    const QByteArray overlapping = multiPictureFile({{image}, {image}}, [](MPFIndex& index) {
        index.entries[2].offset = index.entries[1].offset;
        index.entries[2].size = index.entries[1].size + 10;
    });
    for (const QByteArray& data : {multiPictureFile({{broken}}), overlapping}) {
        const std::optional<EngineError> error = cleanError(data, {"exif.gps.0001"});
        EXPECT_EQ(error, EngineError::rewriteFailed(Detail::multiPictureUnreadable));
        EXPECT_EQ(error->localizedDescription(),
                  "The file could not be rewritten: the extra images inside this JPEG could not be cleaned");
    }
}

TEST(JPEGRewriterMultiPicture, AnIndexThatAddressesNothingHereLeavesTrailingDataToItsRule) {
    // An editor kept the index but not the images: the entries point past the end of the file.
    QByteArray data = multiPictureFile({{secondary(camera(0))}});
    data.chop(secondary(camera(0)).size());
    data += "appended";
    EXPECT_TRUE(clean(data, {"exif.gps.0001"})
                    .endsWith("\xFF\xD9"
                              "appended"));
    EXPECT_TRUE(clean(data, {"jpeg.trailing"}).endsWith("\xFF\xD9"));
}
