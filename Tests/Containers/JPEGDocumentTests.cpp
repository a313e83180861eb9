/*
 * Turns small hand-built byte arrays into JPEGDocument element lists and back, and settles where
 * bytes go: into a segment payload, scan data, stray or trailing bytes, or an error that carries
 * an offset. Parsed input must serialize to the bytes it came from, except where fill bytes were
 * dropped. A plain byte walk is the reference for the marker search, and segment kinds and
 * metadata payloads are compared with signatures spelled out here. Real files from the corpus and
 * fixture directories go through the same round trip at the end.
 */
#include "Moltra/Containers/JPEGDocument.h"
#include "Support/Support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <variant>

using namespace moltra;
using test_support::bytes;
using Element = JPEGDocument::Element;
using ParseError = JPEGDocument::ParseError;
using SegmentKind = JPEGDocument::SegmentKind;

namespace {

Element soi() { return Element::standalone(0xD8); }
Element eoi() { return Element::standalone(0xD9); }

// Turns the thrown ParseError into a value, so one table can hold good and bad input and compare
// either outcome. Other exceptions still escape and fail the test.
std::variant<JPEGDocument, ParseError> parsed(const QByteArray& data) {
    try {
        return JPEGDocument::parse(data);
    } catch (const ParseError& error) {
        return error;
    }
}

// The alternative held by expected decides how a case is checked: a list means parse, compare and
// write back, an error means only the error is compared.
struct ParseCase {
    const char* name;
    QByteArray input;
    std::variant<QList<Element>, ParseError> expected;
    bool roundTrips = true; // false where fill bytes are dropped
};

} // namespace

TEST(JPEGDocumentParse, CasesAndRoundTrip) {
    // The offset in an error is where reading got stuck. FF D8 FF E1 00 has its length field at 4
    // but only one byte of it, hence truncated(4); with one more fill byte the length would start
    // at 5. A length counts its own two bytes, so 00 05 asks for three payload bytes and fails
    // when only AA BB follow, while 00 02 is a valid empty payload.
    const QList<ParseCase> cases = {
        {"soi eoi", bytes({0xFF, 0xD8, 0xFF, 0xD9}), QList<Element>{soi(), eoi()}},
        {"bytes after eoi", bytes({0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x01}),
         QList<Element>{soi(), eoi(), Element::trailing(bytes({0x00, 0x01}))}},
        {"three bytes", bytes({0xFF, 0xD8, 0xFF}), ParseError::notJPEG()},
        {"empty", QByteArray(), ParseError::notJPEG()},
        {"no soi", bytes({0xFF, 0xD9, 0xFF, 0xD8}), ParseError::notJPEG()},
        // Before the end of the image, bytes where a marker belongs are skipped to the next marker.
        {"stray bytes", bytes({0xFF, 0xD8, 0x12, 0x34, 0xFF, 0xFE, 0x00, 0x02}),
         QList<Element>{soi(), Element::stray(bytes({0x12, 0x34})), Element::segment(0xFE, {})}},
        {"stray bytes hold a stuffed zero", bytes({0xFF, 0xD8, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9}),
         QList<Element>{soi(), Element::stray(bytes({0x12, 0xFF, 0x00, 0x34})), eoi()}},
        {"stray bytes then fill bytes", bytes({0xFF, 0xD8, 0x12, 0xFF, 0xFF, 0xD9}),
         QList<Element>{soi(), Element::stray(bytes({0x12})), eoi()}, false},
        {"stray bytes to the end", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0x12, 0xFF, 0xFF}),
         QList<Element>{soi(), Element::segment(0xE1, {}), Element::stray(bytes({0x12, 0xFF, 0xFF}))}},
        {"after eoi everything is trailing", bytes({0xFF, 0xD8, 0xFF, 0xD9, 0x12, 0xFF, 0xE1, 0x00, 0x02}),
         QList<Element>{soi(), eoi(), Element::trailing(bytes({0x12, 0xFF, 0xE1, 0x00, 0x02}))}},
        {"ff run to end", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF}), ParseError::truncated(2)},
        {"one length byte", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00}), ParseError::truncated(4)},
        {"marker byte last", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xE1}), ParseError::truncated(5)},
        {"length below two", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}), ParseError::malformedSegment(0xE1, 4)},
        {"length one past end", bytes({0xFF, 0xD8, 0xFF, 0xE3, 0x00, 0x05, 0xAA, 0xBB}),
         ParseError::malformedSegment(0xE3, 4)},
        {"fill before malformed", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xC4, 0x00, 0x00, 0x00}),
         ParseError::malformedSegment(0xC4, 5)},
        {"empty payload", bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xFF, 0xD9}),
         QList<Element>{soi(), Element::segment(0xFE, {}), eoi()}},
        {"fill bytes dropped", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x03, 0x07, 0xFF, 0xFF, 0xD9}),
         QList<Element>{soi(), Element::segment(0xE0, bytes({0x07})), eoi()}, false},
        {"a stuffed zero where a marker belongs is stray, length and all",
         bytes({0xFF, 0xD8, 0xFF, 0xFF, 0x00, 0x00, 0x06, 0xFF, 0xD9}),
         QList<Element>{soi(), Element::stray(bytes({0xFF, 0xFF, 0x00, 0x00, 0x06})), eoi()}},
        {"tem and restart markers", bytes({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0xD8}),
         QList<Element>{soi(), Element::standalone(0x01), Element::standalone(0xD0), Element::standalone(0xD7), soi()}},
        {"scan data keeps stuffing and restarts",
         bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x03, 0x01, 0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD3, 0x33, 0xFF, 0xD7, 0xFF,
                0xFF, 0xD9}),
         QList<Element>{soi(), Element::segment(0xDA, bytes({0x01})),
                        Element::entropy(bytes({0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD3, 0x33, 0xFF, 0xD7, 0xFF})), eoi()}},
        {"scan data to the end", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xAB, 0xCD, 0xFF}),
         QList<Element>{soi(), Element::segment(0xDA, {}), Element::entropy(bytes({0xAB, 0xCD, 0xFF}))}},
        {"scan then table then scan", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x01, 0xFF, 0xC4, 0x00,
                                             0x03, 0x09, 0xFF, 0xDA, 0x00, 0x02, 0x02, 0xFF, 0xD9, 0x55}),
         QList<Element>{soi(), Element::segment(0xDA, {}), Element::entropy(bytes({0x01})),
                        Element::segment(0xC4, bytes({0x09})), Element::segment(0xDA, {}),
                        Element::entropy(bytes({0x02})), eoi(), Element::trailing(bytes({0x55}))}},
        {"sos followed by a marker", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}),
         QList<Element>{soi(), Element::segment(0xDA, {}), eoi()}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parsed(c.input);
        if (const auto* error = std::get_if<ParseError>(&c.expected)) {
            // Must come before std::get, which would throw on the wrong alternative and hide which
            // case failed.
            ASSERT_TRUE(std::holds_alternative<ParseError>(result));
            EXPECT_EQ(std::get<ParseError>(result), *error);
            // A failed parse leaves no document to write back.
            continue;
        }
        // The streamed message is evaluated only when the assertion fails, and then the variant
        // does hold a ParseError to read.
        ASSERT_TRUE(std::holds_alternative<JPEGDocument>(result)) << std::get<ParseError>(result).what();
        const JPEGDocument& document = std::get<JPEGDocument>(result);
        EXPECT_EQ(document.elements, std::get<QList<Element>>(c.expected));
        const QByteArray written = JPEGDocument::serialize(document);
        // The predicted size must match the bytes really written, since callers can work out file
        // offsets from it without serializing. This holds for the cases that drop fill bytes too.
        EXPECT_EQ(JPEGDocument::serializedSize(document), written.size());
        if (c.roundTrips) {
            EXPECT_EQ(written, c.input);
        }
    }
}

// Of the 12 input bytes, two extra FF before E0 and one before D9 are fill, so 9 bytes come out. A
// parsed document does not remember how many there were.
TEST(JPEGDocumentParse, FillBytesAreWrittenAsOneMarkerPrefix) {
    const QByteArray input = bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x03, 0x07, 0xFF, 0xFF, 0xD9});
    EXPECT_EQ(JPEGDocument::serialize(JPEGDocument::parse(input)),
              bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x03, 0x07, 0xFF, 0xD9}));
}

TEST(JPEGDocumentParse, ElementsDoNotShareTheInput) {
    QByteArray input =
        bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0x0A, 0x0B, 0xFF, 0xDA, 0x00, 0x02, 0x0C, 0xFF, 0xD9});
    const JPEGDocument document = JPEGDocument::parse(input);
    const JPEGDocument fromView = JPEGDocument::parse(QByteArrayView(input));
    // Shares the buffer of input and keeps it alive for the raw view below; constData() does not
    // detach.
    QByteArray raw = input;
    // fromRawData() wraps memory without owning it, so an element that merely copied or sliced the
    // array could still point into this buffer.
    const JPEGDocument fromRaw = JPEGDocument::parse(QByteArray::fromRawData(raw.constData(), raw.size()));
    input.fill('\0');
    // The order of the two fills matters. While raw shares the buffer, filling input moves input
    // to a fresh copy. Filling raw afterwards, when nothing else holds a share, overwrites the
    // original bytes in place, and an element still viewing them would turn to zeros.
    raw.fill('\0');
    for (const JPEGDocument& d : {document, fromView, fromRaw}) {
        // Positions are SOI 0, APP1 1, SOS 2, scan data 3, EOI 4.
        EXPECT_EQ(d.elements[1], Element::segment(0xE1, bytes({0x0A, 0x0B})));
        EXPECT_EQ(d.elements[3], Element::entropy(bytes({0x0C})));
    }

    // Writing to an element leaves the input and the other elements alone.
    QByteArray again = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0x0A, 0x0B, 0xFF, 0xDA, 0x00, 0x02, 0x0C});
    const QByteArray pristine = again;
    JPEGDocument edited = JPEGDocument::parse(again);
    edited.elements[1].bytes[0] = 'x';
    // Appending needs more room than the two parsed bytes took, so it would run into the following
    // segment if the element wrote into the input's memory.
    edited.elements[1].bytes.append("yz");
    EXPECT_EQ(again, pristine);
    // Only 0A was replaced; 0B stays. The hex escape in the literal ends before y, which is not a
    // hex digit.
    EXPECT_EQ(edited.elements[1].bytes, QByteArray("x\x0Byz"));
    EXPECT_EQ(edited.elements[3].bytes, bytes({0x0C}));
}

TEST(JPEGDocumentParse, NextMarkerOffset) {
    const QByteArray scan = bytes({0x10, 0xFF, 0x00, 0xFF, 0xD5, 0xFF, 0xFF, 0xC4, 0xFF});
    // The stuffed pair at 1 and the restart marker at 3 are passed over. The FF at 5 is a fill
    // byte, so the answer is the FF at 6, directly before C4.
    EXPECT_EQ(JPEGDocument::nextMarkerOffset(scan, 0), 6);
    EXPECT_EQ(JPEGDocument::nextMarkerOffset(scan, 7), 9); // a lone 0xFF at the end is scan data
    // A start equal to the size is allowed and gives the size, which is also the answer for "no
    // marker found".
    EXPECT_EQ(JPEGDocument::nextMarkerOffset(scan, 9), 9);
    EXPECT_EQ(JPEGDocument::nextMarkerOffset(bytes({0xFF, 0xD8}), 0), 0);
}

// The scan as a plain walk: stuffed zeros and restart markers step two bytes, fill bytes one.
qint64 walkToNextMarker(const QByteArray& b, qint64 i) {
    const qint64 n = b.size();
    // Stops one byte early so that b[i + 1] can be read; a lone FF in the last place is therefore
    // never taken for a marker.
    while (i + 1 < n) {
        // QByteArray holds char, which may be signed, and an uncast FF would then compare as -1.
        if (quint8(b[i]) != 0xFF) {
            ++i;
            continue;
        }
        const quint8 next = quint8(b[i + 1]);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            i += 2;
        else if (next == 0xFF)
            i += 1;
        else
            return i;
    }
    // Here i is n - 1 or n, depending on whether the last step covered one byte or two, so n is
    // returned rather than i.
    return n;
}

TEST(JPEGDocumentParse, NextMarkerOffsetMatchesThePlainWalkOnLongData) {
    // The fixed seed gives the same data on every run, so a failure can be repeated.
    QRandomGenerator random(11);
    // FF is listed three times in ten to make runs of fill bytes and pairs such as FF 00 or FF D0
    // likely among so few writes.
    const quint8 alphabet[] = {0xFF, 0xFF, 0xFF, 0x00, 0xD0, 0xD7, 0x12, 0xC4, 0xD9, 0x01};
    for (int round = 0; round < 200; ++round) {
        QByteArray data(int(random.bounded(40, 400)), '\x33');
        // Between 1 and 11 writes, as the upper bound is exclusive. Writes may hit the same place,
        // and the rest stays 0x33, which leaves long stretches without any FF.
        const int hits = int(random.bounded(1, 12));
        for (int h = 0; h < hits; ++h)
            data[random.bounded(int(data.size()))] = char(alphabet[random.bounded(int(std::size(alphabet)))]);
        // Steps of 7 also start the search inside a pair, for example on the D0 of FF D0. Both
        // searches must then treat the start as plain data and not look back.
        for (qint64 start = 0; start <= data.size(); start += 7)
            ASSERT_EQ(JPEGDocument::nextMarkerOffset(data, start), walkToNextMarker(data, start))
                << data.toHex().toStdString() << " from " << start;
    }
}

TEST(JPEGDocumentWrite, SegmentPayloadLimit) {
    JPEGDocument document;
    // The length field has 16 bits and counts itself: 65533 + 2 = 65535 = FF FF, the largest value
    // it can hold.
    document.elements = {soi(), Element::segment(0xE1, QByteArray(65533, 'x')), eoi()};
    const QByteArray written = JPEGDocument::serialize(document);
    // The 8 bytes around the payload are SOI, the segment's marker, its length and EOI, two bytes
    // each.
    ASSERT_EQ(written.size(), 65533 + 8);
    EXPECT_EQ(written.mid(2, 4), bytes({0xFF, 0xE1, 0xFF, 0xFF}));
    EXPECT_EQ(JPEGDocument::parse(written), document);

    document.elements[1] = Element::segment(0xE1, QByteArray(65534, 'x'));
    try {
        JPEGDocument::serialize(document);
        // Reached only if serialize returns normally; one more payload byte would need a length of
        // 65536, which does not fit.
        ADD_FAILURE() << "a payload of 65534 bytes was written";
    } catch (const JPEGDocument::WriteError& error) {
        EXPECT_EQ(error, JPEGDocument::WriteError::payloadTooLarge(0xE1, 65534));
    }
}

TEST(JPEGDocumentSegmentKind, Classification) {
    using K = SegmentKind::Kind;
    // The lengths are given because these signatures contain zero bytes, where a QByteArray built
    // from the bare literal would stop.
    const QByteArray exif = QByteArray("Exif\0\0", 6);
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29);
    const QByteArray extended = QByteArray("http://ns.adobe.com/xmp/extension/\0", 35);
    // A signature counts only under its own marker and only when complete: the EXIF bytes under E2
    // or E3 remain a plain APP segment, and so does the XMP one without its final zero. FE is a
    // comment whatever it holds. E0 to EF fall back to app, while F0, DB and C0 give other, even
    // with a known signature inside.
    const struct {
        // An int so that the trace shows a number; a quint8 would be streamed as a character.
        int marker;
        QByteArray payload;
        SegmentKind expected;
    } cases[] = {
        {0xE0, QByteArray("JFIF\0\1\2", 7), SegmentKind::of(K::jfif)},
        {0xE0, QByteArray("JFXX\0\x10", 6), SegmentKind::of(K::jfxx)},
        {0xE0, QByteArray("JFIF", 4), SegmentKind::app(0xE0)},
        {0xE1, exif, SegmentKind::of(K::exif)},
        {0xE1, QByteArray("Exif\0", 5), SegmentKind::app(0xE1)},
        {0xE1, xmp + "<x/>", SegmentKind::of(K::xmp)},
        {0xE1, xmp.chopped(1), SegmentKind::app(0xE1)},
        {0xE1, extended + "GUID", SegmentKind::of(K::extendedXMP)},
        {0xE1, QByteArray(), SegmentKind::app(0xE1)},
        {0xE2, QByteArray("ICC_PROFILE\0\1\1", 14), SegmentKind::of(K::icc)},
        {0xE2, QByteArray("MPF\0MM", 6), SegmentKind::of(K::mpf)},
        {0xE2, exif, SegmentKind::app(0xE2)},
        {0xED, QByteArray("Photoshop 3.0\0", 14), SegmentKind::of(K::photoshop)},
        {0xED, QByteArray("Photoshop 3.0", 13), SegmentKind::app(0xED)},
        {0xEE, QByteArray("Adobe"), SegmentKind::of(K::adobe)},
        {0xEE, QByteArray("Adob"), SegmentKind::app(0xEE)},
        {0xFE, QByteArray(), SegmentKind::of(K::comment)},
        {0xFE, exif, SegmentKind::of(K::comment)},
        {0xE3, exif, SegmentKind::app(0xE3)},
        {0xEF, QByteArray(), SegmentKind::app(0xEF)},
        {0xF0, QByteArray(), SegmentKind::of(K::other)},
        {0xDB, exif, SegmentKind::of(K::other)},
        {0xC0, QByteArray("JFIF\0", 5), SegmentKind::of(K::other)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        SCOPED_TRACE(c.payload.toHex().toStdString());
        EXPECT_EQ(JPEGDocument::segmentKind(quint8(c.marker), c.payload), c.expected);
    }
    // The comparison covers the terminating zero, which is part of the signature.
    EXPECT_EQ(JPEGDocument::xmpSignature(), QByteArrayView(xmp));
    EXPECT_EQ(JPEGDocument::extendedXMPSignature(), QByteArrayView(extended));
}

TEST(JPEGDocumentPayloads, FirstEXIFAndXMPAndEveryPhotoshopSegmentWithoutSignature) {
    JPEGDocument document;
    EXPECT_EQ(JPEGDocument::exifPayload(document), std::nullopt);
    EXPECT_EQ(JPEGDocument::xmpPacket(document), std::nullopt);
    EXPECT_EQ(JPEGDocument::photoshopPayload(document), std::nullopt);

    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29);
    // The literal after FF is split because b is a hex digit and would otherwise be read as part
    // of the escape.
    document.elements = {
        soi(),
        Element::segment(0xE2, QByteArray("Exif\0\0MM", 8)), // not APP1: not EXIF
        Element::segment(0xE1, QByteArray("Exif\0\0", 6)),
        Element::segment(0xE1, QByteArray("Exif\0\0II*\0", 10)),
        Element::segment(0xE1, xmp
                                   + QByteArray("a\xFF"
                                                "b\xE2\x82",
                                                5)),
        Element::segment(0xE1, xmp + "second"),
        Element::segment(0xED, QByteArray("Photoshop 3.0\0"
                                          "8BIM",
                                          18)),
        Element::segment(0xED, QByteArray("Photoshop 3.0\0"
                                          "later",
                                          19)),
        Element::entropy(QByteArray("Exif\0\0", 6)),
        eoi(),
    };
    ASSERT_NE(JPEGDocument::exifPayload(document), std::nullopt);
    // The first EXIF segment wins although it holds nothing but the signature. Present but empty
    // is a different answer from nullopt, and the later segment with data is not used instead.
    EXPECT_TRUE(JPEGDocument::exifPayload(document)->isEmpty());
    // Invalid UTF-8 is replaced, not refused: FF becomes one U+FFFD, and the cut-off sequence E2
    // 82 becomes one as well. The second XMP segment is ignored.
    EXPECT_EQ(JPEGDocument::xmpPacket(document), QStringLiteral(u"a\uFFFDb\uFFFD"));
    // Photoshop segments are one block between them.
    EXPECT_EQ(JPEGDocument::photoshopPayload(document), QByteArray("8BIMlater"));
}

TEST(JPEGDocumentCorpus, RealFilesAndFixturesRoundTrip) {
    QStringList paths;
    // A directory that does not exist lists no files, so without a corpus only the fixtures are
    // tested.
    const QDir corpus(test_support::corpusDirectory() + QStringLiteral("/jpeg"));
    for (const QString& name : corpus.entryList(QDir::Files))
        paths.append(corpus.filePath(name));
    // Every JPEG fixture, those with stray bytes between segments included.
    QDirIterator fixtures(QStringLiteral(MOLTRA_FIXTURES_DIR), {QStringLiteral("*.jpg")}, QDir::Files,
                          QDirIterator::Subdirectories);
    while (fixtures.hasNext())
        paths.append(fixtures.next());
    // Guards against passing on an empty list, for which the loop below would check nothing.
    EXPECT_GE(paths.size(), 8);
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const JPEGDocument document = JPEGDocument::parse(data);
        // Files must come back byte for byte, so one with fill bytes between its markers would
        // fail here even though it parses.
        EXPECT_EQ(JPEGDocument::serialize(document), data);
    }
}
