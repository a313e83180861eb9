/*
 * Checks that a JPEG's multi-picture index still points at the right bytes after segments are
 * replaced or dropped. mpfDocument builds a file in memory whose index is correct,
 * rewritingSegments runs an action over its elements, and resolve reads the index back from the
 * serialized bytes with its own arithmetic. MPFIndex builds both the input payloads and the
 * expected ones, so changes are compared byte by byte. Further tests call the index functions
 * directly with damaged or extreme values, and look up the images that an index addresses in the
 * trailing data.
 */
#include "Containers/MPFIndexBuilder.h"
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

// An action answers each element with its replacement; an empty optional drops the element.
const JPEGDocument::SegmentAction keepAll = [](const Element& e) { return std::optional(e); };

using MPEntry = test::MPFIndex::Entry;
using test::MPFIndex;

// A complete 17-byte JPEG with its own SOI, table, scan and EOI, so an address that is off by even
// one byte no longer yields the same bytes.
QByteArray secondImage() { return QByteArray::fromHex("FFD8FFDB0004AABBFFDA0002010203FFD9"); }

// SOI, EXIF, MPF, a comment of old size 54, tables, scan, EOI, then a second image as trailing data.
// The MP Entry offsets point at that second image, as a writer of the file would have set them.
JPEGDocument mpfDocument(bool bigEndian = true, int exifSize = 1200) {
    JPEGDocument document;
    // Tests reach these elements by position: index 2, comment 3, scan data 6, EOI 7, trailing
    // data 8. exifSize includes the 6-byte signature and so must be at least 6.
    document.elements = {
        Element::standalone(0xD8),
        Element::segment(0xE1, JPEGDocument::exifSignature().toByteArray() + QByteArray(exifSize - 6, 'e')),
        Element::segment(0xE2, {}), // the index, filled in below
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
    // Goes in with zero size and offset first, because the element must have its final length
    // before anything is measured. Filling in the real numbers later does not change that length.
    document.elements[2].bytes = index.payload();
    // Where the byte-order mark will stand in the file: past SOI and EXIF, then 4 bytes of marker
    // and length, then 4 of "MPF\0". With the default EXIF size this is 2 + 1204 + 8 = 1214.
    const qint64 bodyStart = 4 + JPEGDocument::serializedSize({document.elements.mid(0, 2)}) + 4;
    // The primary image runs from SOI through EOI, the first eight elements, so this is also where
    // the trailing second image starts.
    const qint64 primary = JPEGDocument::serializedSize({document.elements.mid(0, 8)});
    index.entries[0].size = quint32(primary);
    // Offsets in the index count from the byte-order mark, not from the start of the file.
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
    // Takes the first match, which works because the EXIF filler before the index cannot contain
    // these bytes.
    const qint64 index = file.indexOf(QByteArray("MPF\0", 4));
    const qint64 body = index + 4;
    // Skips the 8-byte header, the entry count, three directory entries of 12 bytes and the 4-byte
    // link after them: the array starts 50 bytes past the byte-order mark.
    const qint64 arrayStart = body + 8 + 2 + 12 * 3 + 4;
    // Collects the most significant byte first in either order; for little-endian it walks from at
    // + 3 down to at, so 11 00 00 00 gives 17.
    const auto u32 = [&](qint64 at) {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | quint8(file[at + (bigEndian ? i : 3 - i)]);
        return v;
    };
    ResolvedEntries out;
    // An entry takes 16 bytes, with the attribute at 0, the size at 4 and the offset at 8.
    out.primarySize = u32(arrayStart + 4);
    const qint64 secondSize = u32(arrayStart + 16 + 4);
    // mid() shortens a range that passes the end, so a wrong size or offset shows up as different
    // bytes in the caller's comparison.
    out.secondImage = file.mid(body + u32(arrayStart + 16 + 8), secondSize);
    return out;
}

// The data offset of MP Entry `k` in an index made by MPFIndex with no extra IFD entries.
qint64 mpEntryOffset(const QByteArray& payload, int k, bool bigEndian) {
    // Counted from the start of the payload, signature included: for k = 1 this is 54 + 16 + 8 =
    // 78.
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
    // Everything after the index moves down by one, so the comment is now at 2 and the scan data
    // at 5.
    document.elements.removeAt(2);
    QList<int> calls;
    const JPEGDocument rewritten =
        JPEGDocument::rewritingSegments(document, [&](const Element& e) -> std::optional<Element> {
            calls.append(int(calls.size()));
            // An action may change an element's kind, not only its bytes.
            if (e.kind == Element::Kind::entropy)
                return Element::trailing(e.bytes + "x");
            if (e.marker == 0xFE)
                return std::nullopt;
            return e;
        });
    // The action runs once per element, including SOI, EOI, scan data and trailing data, not only
    // for segments.
    EXPECT_EQ(calls.size(), document.elements.size());
    QList<Element> expected = document.elements;
    // Must precede the removal below, which would shift the scan data to position 4.
    expected[5] = Element::trailing(expected[5].bytes + "x");
    expected.removeAt(2);
    EXPECT_EQ(rewritten.elements, expected);

    const auto dropAll = [](const Element&) { return std::optional<Element>(); };
    EXPECT_TRUE(JPEGDocument::rewritingSegments(document, dropAll).elements.isEmpty());
    // Dropping everything also drops the index, and the rewrite must cope with having nothing left
    // to repair.
    EXPECT_TRUE(JPEGDocument::rewritingSegments(mpfDocument(), dropAll).elements.isEmpty());
}

TEST(JPEGRewrite, TheFixtureIndexResolves) {
    // The later tests trust mpfDocument, so its own numbers are verified first, in both byte
    // orders.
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
    // Overwrites the lowest byte of the second image's big-endian offset: 4 bytes of signature, 50
    // up to the array, one entry of 16, then the last byte of the field at 8.
    stale.elements[2].bytes[4 + 50 + 16 + 8 + 3] = 0x01;
    // An empty run serializes to no bytes, so dropping it again moves nothing. It goes in after
    // the index and the comment, whose positions 2 and 3 stay valid.
    stale.elements.insert(7, Element::entropy({}));
    const JPEGDocument rewritten =
        JPEGDocument::rewritingSegments(stale, [](const Element& e) -> std::optional<Element> {
            if (e.kind == Element::Kind::entropy && e.bytes.isEmpty())
                return std::nullopt;
            if (e.marker == 0xFE)
                return withPayload(e, QByteArray(e.bytes.size(), 'd'));
            return e;
        });
    // The wrong offset survives, which shows that repair depends on sizes having changed and not
    // on the index being right.
    EXPECT_EQ(rewritten.elements[2], stale.elements[2]);
    EXPECT_EQ(rewritten.elements[3].bytes, QByteArray(50, 'd'));
}

TEST(JPEGRewrite, IndexFollowsTheRewrite) {
    struct Case {
        const char* name;
        std::function<std::optional<Element>(const Element&)> action;
        qint64 offsetShift; // how far the second image's offset moves
    };
    // Only changes between the index and the second image shift the offset. Shrinking EXIF moves
    // the byte-order mark and the image alike, so the distance stays. Dropping the comment removes
    // 2 + 2 + 50 = 54 bytes between them. In the last case the scan loses 100 bytes, and the 4
    // that EXIF gains do not count. The primary size changes in each case.
    const QList<Case> cases = {
        {"exif before the index shrinks by 1000",
         [](const Element& e) -> std::optional<Element> {
             // Cuts from the end, leaving 200 of the 1200 bytes with the signature still in front.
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
            // The first entry keeps offset 0, which stands for the primary image, and takes the
            // new size. The second keeps its size and moves by the case's shift.
            expected.entries = {{0x20030000, quint32(entries.primarySize), 0},
                                {0x010002, quint32(secondImage().size()), quint32(oldOffset + c.offsetShift)}};
            // The result is used without checking for the end, so an action added to the table
            // must not drop the index.
            const Element& mpf = *std::find_if(rewritten.elements.begin(), rewritten.elements.end(),
                                               [](const Element& e) { return e.marker == 0xE2; });
            EXPECT_EQ(mpf.bytes, expected.payload());
            // The index may not change length, as that would move the very images it has just been
            // adjusted to.
            EXPECT_EQ(mpf.bytes.size(), oldPayload.size());
        }
    }
}

TEST(JPEGRewrite, DroppedIndexIsNotRepaired) {
    const JPEGDocument rewritten =
        JPEGDocument::rewritingSegments(mpfDocument(), [](const Element& e) -> std::optional<Element> {
            // Dropping the comment as well makes the sizes change, so a repair would be due if an
            // index were left.
            return e.marker == 0xE2 || e.marker == 0xFE ? std::nullopt : std::optional(e);
        });
    EXPECT_EQ(rewritten.elements.size(), mpfDocument().elements.size() - 2);
}

TEST(JPEGRewrite, OnlyTheFirstIndexIsRepaired) {
    JPEGDocument document = mpfDocument();
    // A copy and not a reference, because the insertion below shifts the list.
    const Element second = document.elements[2];
    document.elements.insert(3, second);
    const JPEGDocument rewritten =
        JPEGDocument::rewritingSegments(document, [](const Element& e) -> std::optional<Element> {
            return e.marker == 0xFE ? std::nullopt : std::optional(e);
        });
    // Both copies start out equal and the dropped comment calls for a repair; only the one at
    // position 2 receives it.
    EXPECT_NE(rewritten.elements[2], second);
    EXPECT_EQ(rewritten.elements[3], second);
}

TEST(JPEGRewriteMPFIndex, RepairedEntries) {
    MPFIndex index;
    // Entries 1 and 3 have offset 0 and are both treated as the primary image. Entry 4 sits near
    // the top of the 32-bit range, where signed arithmetic on its offset would go wrong.
    index.entries = {{1, 5000, 0}, {2, 700, 6000, 1, 2}, {3, 800, 0}, {4, 900, 0xFFFFFF00}};
    struct Case {
        const char* name;
        bool bigEndian;
        qint64 primarySize;
        qint64 removedAfter;
        QList<MPEntry> expected;
    };
    // Entries with offset 0 get primarySize, limited to 0 through 0xFFFFFFFF; the others keep
    // their size and lose removedAfter from their offset. So 6000 - 54 = 5946, and a negative
    // value means growth: 6000 + 10 = 6010. An offset may go down to 1 but not to 0, which would
    // mark the entry as the primary image.
    const QList<Case> cases = {
        {"shrunk", true, 4000, 54, {{1, 4000, 0}, {2, 700, 5946, 1, 2}, {3, 4000, 0}, {4, 900, 0xFFFFFECA}}},
        {"grown, little-endian",
         false,
         5010,
         -10,
         {{1, 5010, 0}, {2, 700, 6010, 1, 2}, {3, 5010, 0}, {4, 900, 0xFFFFFF0A}}},
        {"primary above 32 bits",
         true,
         0x1'0000'0005,
         0,
         {{1, 0xFFFFFFFF, 0}, {2, 700, 6000, 1, 2}, {3, 0xFFFFFFFF, 0}, {4, 900, 0xFFFFFF00}}},
        {"negative primary", true, -3, 0, {{1, 0, 0}, {2, 700, 6000, 1, 2}, {3, 0, 0}, {4, 900, 0xFFFFFF00}}},
        {"offset reaches exactly 1",
         true,
         10,
         5999,
         {{1, 10, 0}, {2, 700, 1, 1, 2}, {3, 10, 0}, {4, 900, 0xFFFFFF00 - 5999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        index.bigEndian = c.bigEndian;
        // Copied after the byte order is set, so that input and expectation are written the same
        // way.
        MPFIndex expected = index;
        expected.entries = c.expected;
        EXPECT_EQ(JPEGDocument::rewriteMPFIndex(index.payload(), c.primarySize, c.removedAfter), expected.payload());
    }
}

TEST(JPEGRewriteMPFIndex, CountCoversWholeEntriesOnly) {
    MPFIndex index;
    index.entries = {{1, 5000, 0}, {2, 700, 6000}, {3, 800, 7000}};
    // The count is in bytes: 40 covers two entries of 16 with 8 left over, so the third entry
    // keeps its offset of 7000 even though it is there in full.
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
        // Zero for payloads that are malformed themselves, so a refusal comes from the damage and
        // not from an offset that cannot be shifted.
        qint64 removedAfter;
    };
    QList<Case> cases;
    // 300 - 500 is negative, and in the next case 300 - 300 lands on the value reserved for the
    // primary image. Either way the whole index is refused, not just one entry.
    cases.append({"offset below 1", base().payload(), 500});
    cases.append({"offset lands on 0", base().payload(), 300});
    {
        MPFIndex i = base();
        i.entries[1].offset = 0xFFFFFFF0;
        // 0xFFFFFFF0 + 16 is 2^32, one more than the field can hold.
        cases.append({"offset above 32 bits", i.payload(), -16});
    }
    {
        QByteArray p = base().payload();
        p.replace(4, 2, "XX");
        cases.append({"unknown byte order", p, 0});
        // The case appended before keeps its own bytes, as changing p detaches it from the shared
        // data.
        p.replace(4, 2, "Mm");
        cases.append({"mixed-case byte order", p, 0});
    }
    {
        MPFIndex i = base();
        // Joins the three usual directory entries to make 65.
        i.extraIFDEntries = 62;
        cases.append({"65 entries", i.payload(), 0});
    }
    {
        MPFIndex i = base();
        // Lies inside the 8-byte header, so the directory would overlap it.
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
        // One byte short of a single entry.
        i.entryCount = 15;
        cases.append({"entry count 15", i.payload(), 0});
    }
    {
        MPFIndex i = base();
        // Claims three entries of 16 bytes where only two were written.
        i.entryCount = 48;
        cases.append({"array past the end", i.payload(), 0});
    }
    {
        QByteArray p = base().payload();
        p[4 + 8 + 1] = 0; // the entry count becomes 0
        cases.append({"no ifd entries", p, 0});
    }
    {
        QByteArray p = base().payload();
        p[4 + 8 + 2 + 24 + 1] = 0x03; // the MP Entry tag becomes 0xB003
        cases.append({"no mp entry tag", p, 0});
    }
    {
        QByteArray p = base().payload();
        // Leaves room for one of the three directory entries that the count announces.
        cases.append({"ifd past the end", p.first(4 + 8 + 2 + 12), 0});
        // Changes the last byte of the directory offset from 8 to 127, beyond the end of this
        // short payload.
        p[4 + 7] = 0x7F;
        cases.append({"ifd offset past the end", p, 0});
    }
    // Just the signature and the header, with not even a directory count.
    cases.append({"exactly 12 bytes", base().payload().first(12), 0});
    cases.append({"empty", QByteArray(), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JPEGDocument::rewriteMPFIndex(c.payload, 4321, c.removedAfter), std::nullopt);
    }

    // Through the rewrite, an index left alone keeps its old bytes.
    JPEGDocument document = mpfDocument();
    // Marker and signature stay intact, so the segment is still found as the index and only its
    // contents cannot be read.
    document.elements[2].bytes.replace(4, 2, "XX");
    const JPEGDocument rewritten =
        JPEGDocument::rewritingSegments(document, [](const Element& e) -> std::optional<Element> {
            return e.marker == 0xFE ? std::nullopt : std::optional(e);
        });
    EXPECT_EQ(rewritten.elements[2], document.elements[2]);
}

TEST(JPEGMultiPicture, EntriesAreReadAndRewrittenOneByOne) {
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        MPFIndex index;
        index.bigEndian = bigEndian;
        index.padding = 3;
        index.entries = {{0x20030000, 5000, 0, 2, 0}, {0x010002, 700, 6000}, {0x010002, 0, 0}};
        // Converts the builder's entries to the document's type field by field, so both sides of
        // the comparisons have the same type.
        const auto asDocument = [](const MPFIndex& i) {
            QList<JPEGDocument::MultiPictureEntry> out;
            for (const MPEntry& e : i.entries)
                out.append({e.attribute, e.size, e.offset, e.dependent1, e.dependent2});
            return out;
        };
        EXPECT_EQ(JPEGDocument::multiPictureEntries(index.payload()), asDocument(index));

        MPFIndex changed = index;
        changed.entries[0].size = 4321;
        // Each byte of the new size and offset is different, so swapped bytes or fields cannot go
        // unnoticed.
        changed.entries[1] = {0x010003, 0x01020304, 0xA0B0C0D0, 7, 8};
        EXPECT_EQ(JPEGDocument::rewritingMPFEntries(index.payload(), asDocument(changed)), changed.payload());
        // Two entries for an index of three are refused: rewriting replaces values in place and
        // cannot change the number of entries.
        EXPECT_EQ(JPEGDocument::rewritingMPFEntries(index.payload(), asDocument(changed).mid(1)), std::nullopt);
    }
    QByteArray unreadable = MPFIndex{}.payload();
    unreadable.replace(4, 2, "XX");
    EXPECT_EQ(JPEGDocument::multiPictureEntries(unreadable), std::nullopt);
    // An unreadable index gives nullopt even for an empty list, where there would be nothing to
    // write.
    EXPECT_EQ(JPEGDocument::rewritingMPFEntries(unreadable, {}), std::nullopt);
}

TEST(JPEGMultiPicture, ImagesAreWhatTheIndexAddressesInTheTrailingData) {
    using Image = JPEGDocument::MultiPicture::Image;
    struct Case {
        const char* name;
        std::function<void(JPEGDocument&, MPFIndex&)> change;
        QList<Image> expected; // empty: no multi-picture
    };
    const qint64 second = secondImage().size();
    const QList<Case> cases = {
        {"as written", [](JPEGDocument&, MPFIndex&) {}, {{1, 0, second}}},
        {"two images, listed out of order",
         [&](JPEGDocument& d, MPFIndex& i) {
             // The images now start at 3 and at 3 + 17 = 20 in the trailing data. Entry 1 is
             // pointed at the later one and entry 2 at the earlier one, and the result is expected
             // in the order of position, not of entry number.
             d.elements.last().bytes = QByteArray(3, 'z') + secondImage() + secondImage();
             i.entries.append(i.entries[1]);
             // The third entry makes the index, and so the primary image, 16 bytes longer.
             i.entries[1].offset += 16 + 3 + second;
             i.entries[2].offset += 16 + 3;
         },
         {{2, 3, second}, {1, 3 + second, second}}},
        {"an image runs past the end", [](JPEGDocument&, MPFIndex& i) { i.entries[1].size += 1; }, {}},
        {"an entry does not start an image", [](JPEGDocument&, MPFIndex& i) { i.entries[1].offset += 1; }, {}},
        {"an entry before the trailing data", [](JPEGDocument&, MPFIndex& i) { i.entries[1].offset -= 2; }, {}},
        {"an empty entry", [](JPEGDocument&, MPFIndex& i) { i.entries[1].size = 0; }, {}},
        {"no trailing data", [](JPEGDocument& d, MPFIndex&) { d.elements.removeLast(); }, {}},
        {"the primary image does not end",
         [](JPEGDocument& d, MPFIndex&) {
             d.elements.removeAt(d.elements.size() - 2);
             // Two bytes take the place of the two-byte EOI, so the offset still lands on the
             // second image and only the missing end of the primary image can cause the refusal.
             d.elements.last().bytes.prepend("xx");
         },
         {}},
        {"no index", [](JPEGDocument& d, MPFIndex&) { d.elements.removeAt(2); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JPEGDocument document = mpfDocument();
        MPFIndex index;
        const QList<JPEGDocument::MultiPictureEntry> entries =
            *JPEGDocument::multiPictureEntries(document.elements[2].bytes);
        for (const JPEGDocument::MultiPictureEntry& e : entries)
            index.entries.append({e.attribute, e.size, e.offset, e.dependent1, e.dependent2});
        c.change(document, index);
        // Writes the changed index back only if it is still there; in the last case position 2
        // holds the comment, which must not be overwritten.
        if (document.elements.size() > 2 && document.elements[2].marker == 0xE2)
            document.elements[2].bytes = index.payload();
        const QByteArray file = JPEGDocument::serialize(document);
        // Goes through real bytes, because multiPicture needs the file as well as the document
        // parsed from it.
        const std::optional<JPEGDocument::MultiPicture> found =
            JPEGDocument::multiPicture(JPEGDocument::parse(file), file);
        EXPECT_EQ(found ? found->images : QList<Image>(), c.expected);
    }

    // Fill bytes before the index move it and the images alike: its offsets still hold.
    QByteArray file = JPEGDocument::serialize(mpfDocument());
    const qsizetype at = file.indexOf(QByteArray("\xFF\xE2", 2));
    // The parser drops these three bytes, so positions computed from the document alone would be 3
    // too small from here on.
    file.insert(at, QByteArray(3, '\xFF'));
    const std::optional<JPEGDocument::MultiPicture> found = JPEGDocument::multiPicture(JPEGDocument::parse(file), file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->images, (QList<Image>{{1, 0, second}}));
    // Fill bytes do not become an element, so the index keeps its position in the list.
    EXPECT_EQ(found->indexElement, 2);
}
