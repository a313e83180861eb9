#include "Model/TIFFStreamBuilder.h"

#include "Moltra/Model/TIFFStructure.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::testing;
using FT = TIFFStructure::FieldType;
using SE = TIFFStructure::SerializeError;
using test_support::thrownError;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The entries of the directory at `offset` of a written stream, as (tag, type, count, field).
QList<RawEntry> tableAt(const QByteArray& stream, qint64 offset, bool be, quint32* next = nullptr) {
    const QByteArrayView v(stream);
    const quint16 count = TIFFStructure::readUInt16(v.sliced(offset, 2), be);
    QList<RawEntry> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArrayView e = v.sliced(offset + 2 + 12 * i, 12);
        entries.append({TIFFStructure::readUInt16(e.sliced(0, 2), be), TIFFStructure::readUInt16(e.sliced(2, 2), be),
                        TIFFStructure::readUInt32(e.sliced(4, 4), be), e.sliced(8, 4).toByteArray()});
    }
    if (next)
        *next = TIFFStructure::readUInt32(v.sliced(offset + 2 + 12 * count, 4), be);
    return entries;
}

quint32 field32(const RawEntry& e, bool be) { return TIFFStructure::readUInt32(e.field, be); }

} // namespace

TEST(TIFFStructureSerialize, SmallestStreamsAreByteExact) {
    TIFFStructure empty;
    EXPECT_EQ(TIFFStructure::serialize(empty), hex("49492A00080000000000"
                                                   "00000000"));

    TIFFStructure orientation;
    orientation.isBigEndian = true;
    orientation.ifd0.entries = {entry(274, FT::short_, 1, hex("0006"))};
    EXPECT_EQ(TIFFStructure::serialize(orientation), hex("4D4D002A00000008"
                                                         "0001"
                                                         "011200030000000100060000"
                                                         "00000000"));
}

TEST(TIFFStructureSerialize, EntriesAreSortedStablyByTag) {
    TIFFStructure s;
    s.ifd0.entries = {entry(300, FT::byte, 1, "a"), entry(100, FT::byte, 1, "b"), entry(300, FT::byte, 1, "c")};
    const QList<RawEntry> table = tableAt(TIFFStructure::serialize(s), 8, false);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].tag, 100);
    EXPECT_EQ(table[1].field, QByteArray("a\0\0\0", 4));
    EXPECT_EQ(table[2].field, QByteArray("c\0\0\0", 4));
}

TEST(TIFFStructureSerialize, ValuesGoInlineOrOutOfLineByTheirLength) {
    TIFFStructure s;
    // The count is written as stored: a 3-byte value says count 7 and still goes inline.
    s.ifd0.entries = {entry(0x010E, FT::ascii, 5, QByteArray("abcd\0", 5)),
                      entry(0x010F, FT::ascii, 7, QByteArray("xy\0", 3)),
                      entry(0x0110, FT::ascii, 6, QByteArray("model\0", 6))};
    const QByteArray out = TIFFStructure::serialize(s);
    // Table 8..50; "abcd\0" at 50 with a pad byte; "model\0" at 56.
    ASSERT_EQ(out.size(), 62);
    const QList<RawEntry> table = tableAt(out, 8, false);
    EXPECT_EQ(field32(table[0], false), 50u);
    EXPECT_EQ(table[1].count, 7u);
    EXPECT_EQ(table[1].field, QByteArray("xy\0\0", 4));
    EXPECT_EQ(field32(table[2], false), 56u);
    EXPECT_EQ(out.mid(50), QByteArray("abcd\0\0model\0", 12));
}

TEST(TIFFStructureSerialize, PointersFollowTheStructuresShape) {
    // Exif and Interoperability without GPS, big-endian.
    TIFFStructure s;
    s.isBigEndian = true;
    s.ifd0.entries = {entry(0x010F, FT::ascii, 2, QByteArray("A\0", 2))};
    s.exif = TIFFStructure::Directory{{entry(0x9000, FT::undefined, 4, "0232")}};
    s.interoperability = TIFFStructure::Directory{{entry(0x0001, FT::ascii, 4, QByteArray("R98\0", 4))}};
    const QByteArray out = TIFFStructure::serialize(s);

    quint32 next = 1;
    const QList<RawEntry> ifd0 = tableAt(out, 8, true, &next);
    ASSERT_EQ(ifd0.size(), 2);
    EXPECT_EQ(ifd0[1].tag, 34665);
    EXPECT_EQ(ifd0[1].type, 4);
    EXPECT_EQ(field32(ifd0[1], true), 38u);
    EXPECT_EQ(next, 0u);
    const QList<RawEntry> exif = tableAt(out, 38, true);
    ASSERT_EQ(exif.size(), 2);
    EXPECT_EQ(exif[1].tag, 40965);
    // The Interoperability directory follows the Exif table (no out-of-line values) directly.
    EXPECT_EQ(field32(exif[1], true), 38u + 30u);
    EXPECT_EQ(tableAt(out, 68, true)[0].field, QByteArray("R98\0", 4));
    EXPECT_EQ(out.size(), 68 + 18);
    EXPECT_EQ(TIFFStructure::parse(out), s);
}

TEST(TIFFStructureSerialize, ThumbnailOffsetAndLengthAreRewritten) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        const StreamBuilder b(be);
        TIFFStructure s;
        s.isBigEndian = be;
        // Stale 513/514 entries anywhere in IFD1 are replaced by fresh ones.
        s.thumbnail = TIFFStructure::Thumbnail{
            {entry(514, FT::long_, 1, b.v32(99)), entry(0x0103, FT::short_, 1, b.v16(6)),
             entry(0x011A, FT::rational, 1, b.v32(72) + b.v32(1)), entry(513, FT::long_, 1, b.v32(12345))},
            QByteArray("\xFF\xD8\xFF\xD9\x00", 5)};
        const QByteArray out = TIFFStructure::serialize(s);
        quint32 next = 0;
        EXPECT_TRUE(tableAt(out, 8, be, &next).isEmpty());
        EXPECT_EQ(next, 14u);
        // IFD1 at 14: 4 entries (table 54 bytes), one 8-byte value, then the JPEG at 76.
        const QList<RawEntry> ifd1 = tableAt(out, 14, be);
        ASSERT_EQ(ifd1.size(), 4);
        EXPECT_EQ(ifd1[0].tag, 0x0103);
        EXPECT_EQ(ifd1[1].tag, 0x011A);
        EXPECT_EQ(field32(ifd1[1], be), 68u);
        EXPECT_EQ((std::tuple{ifd1[2].tag, ifd1[2].type, ifd1[2].count, field32(ifd1[2], be)}),
                  (std::tuple{quint16(513), quint16(4), 1u, 76u}));
        EXPECT_EQ((std::tuple{ifd1[3].tag, ifd1[3].type, ifd1[3].count, field32(ifd1[3], be)}),
                  (std::tuple{quint16(514), quint16(4), 1u, 5u}));
        EXPECT_EQ(out.size(), 81);
        EXPECT_TRUE(out.endsWith(*s.thumbnail->jpegData));
    }
}

TEST(TIFFStructureSerialize, ThumbnailWithoutJPEGLosesItsOffsetEntries) {
    for (const std::optional<QByteArray>& jpeg :
         {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray())}) {
        TIFFStructure s;
        s.thumbnail = TIFFStructure::Thumbnail{{entry(513, FT::long_, 1, hex("08000000")),
                                                entry(0x0103, FT::short_, 1, hex("0600")),
                                                entry(514, FT::long_, 1, hex("04000000"))},
                                               jpeg};
        const QByteArray out = TIFFStructure::serialize(s);
        quint32 next = 0;
        tableAt(out, 8, false, &next);
        EXPECT_EQ(next, 14u);
        const QList<RawEntry> ifd1 = tableAt(out, 14, false);
        ASSERT_EQ(ifd1.size(), 1);
        EXPECT_EQ(ifd1[0].tag, 0x0103);
        EXPECT_EQ(out.size(), 14 + 18);
    }
}

TEST(TIFFStructureSerialize, RoundTripIsStable) {
    // Parsed from a stream with gaps, odd values and unsorted tags, in either byte order.
    for (bool be : {false, true}) {
        StreamBuilder b(be);
        b.header(20).raw(QByteArray(12, '\x55'));
        b.directory({{0x0131, 2, 3, QByteArray("ab\0", 3)},
                     {0x010F, 2, 7, b.v32(100)},
                     {0x8825, 4, 1, b.v32(120)},
                     {0x0112, 3, 1, b.f16(8)}},
                    140);
        b.raw(QByteArray(100 - b.size(), '\0')).raw(QByteArray("Maker!\0", 7));
        b.raw(QByteArray(120 - b.size(), '\0')).directory({{0x0002, 5, 1, b.v32(200)}});
        b.raw(QByteArray(140 - b.size(), '\0')).directory({{0x0201, 4, 1, b.v32(208)}, {0x0202, 4, 1, b.v32(3)}});
        b.raw(QByteArray(200 - b.size(), '\0')).u32(1).u32(3).raw("abc");
        const TIFFStructure first = parsed(b.bytes());
        const QByteArray once = TIFFStructure::serialize(first);
        const TIFFStructure second = parsed(once);
        QList<TIFFStructure::Entry> sorted = first.ifd0.entries;
        TIFFStructure::sortEntriesByTag(sorted);
        EXPECT_EQ(second.ifd0.entries, sorted);
        EXPECT_EQ(second.gps, first.gps);
        EXPECT_EQ(second.thumbnail->jpegData, QByteArray("abc"));
        EXPECT_EQ(TIFFStructure::serialize(second), once);
    }
}

// Most makers count the offsets inside their note from the TIFF header: the note goes back where
// it stood, the gap before it zeroed, whenever what comes before it ends there or earlier.
TEST(TIFFStructureSerialize, AMakerNoteStaysWhereItStood) {
    const QByteArray note("NOTE+values", 11);
    const QByteArray lens("lens model", 11);
    // Laid out without a gap: IFD0 8..26 (the Exif pointer), Exif table 26..68, its values from
    // 68: the exposure time, then the note at 76, then the lens model.
    constexpr qint64 inOrder = 76;
    struct Case {
        std::optional<qint64> stood;
        qint64 written;
    };
    const Case cases[] = {{std::nullopt, inOrder}, {100, 100}, {101, 101}, {70, inOrder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stood ? *c.stood : -1);
        TIFFStructure s;
        s.exif = TIFFStructure::Directory{{entry(0xA434, FT::ascii, 11, lens), entry(0x927C, FT::undefined, 11, note),
                                           entry(0x829A, FT::rational, 1, hex("0100000064000000"))}};
        s.makerNoteOffset = c.stood;
        const QByteArray out = TIFFStructure::serialize(s);
        const QList<RawEntry> exif = tableAt(out, 26, false);
        ASSERT_EQ(exif.size(), 3);
        EXPECT_EQ(field32(exif[1], false), quint32(c.written));
        EXPECT_EQ(out.mid(c.written, note.size()), note);
        EXPECT_EQ(out.mid(inOrder, c.written - inOrder), QByteArray(c.written - inOrder, '\0'));
        // What follows the note starts at an even offset after it.
        const qint64 after = c.written + note.size() + 1 + (c.written & 1);
        EXPECT_EQ(field32(exif[2], false), quint32(after));
        EXPECT_EQ(out.mid(after), lens + '\0');
        // Read again, it stood where it was written, and is written there again.
        const TIFFStructure again = parsed(out);
        EXPECT_EQ(again.makerNoteOffset, c.written);
        EXPECT_EQ(TIFFStructure::serialize(again), out);
    }
}

// The format's limits: 16-bit entry counts and 32-bit offsets are never written wrapped.
TEST(TIFFStructureSerialize, StructuresBeyondTheFormatsLimitsAreRefused) {
    auto errorOf = [](const TIFFStructure& s) { return thrownError<SE>([&] { TIFFStructure::serialize(s); }); };

    TIFFStructure full;
    full.ifd0.entries = QList<TIFFStructure::Entry>(65534, entry(1, FT::undefined, 0, {}));
    full.exif = TIFFStructure::Directory{};
    EXPECT_EQ(errorOf(full), std::nullopt); // 65,535 entries with the Exif pointer
    full.gps = TIFFStructure::Directory{};
    EXPECT_EQ(errorOf(full), SE::tooManyEntries(TIFFStructure::DirectoryKind::ifd0, 65536));

    TIFFStructure thumbnail;
    thumbnail.thumbnail =
        TIFFStructure::Thumbnail{QList<TIFFStructure::Entry>(65534, entry(1, FT::byte, 0, {})), QByteArray("J")};
    EXPECT_EQ(errorOf(thumbnail), SE::tooManyEntries(TIFFStructure::DirectoryKind::ifd1, 65536));

    // 4097 values sharing one MiB would be laid out 4097 times: past 4 GiB, refused before
    // anything is allocated.
    const QByteArray mebibyte(1 << 20, 'x');
    TIFFStructure huge;
    huge.gps = TIFFStructure::Directory{QList<TIFFStructure::Entry>(4097, entry(2, FT::undefined, 1 << 20, mebibyte))};
    const qint64 expected = 8 + (2 + 12 + 4) + (2 + 12 * 4097 + 4) + 4097LL * (1 << 20);
    EXPECT_EQ(errorOf(huge), SE::tooLarge(expected));
}

TEST(TIFFStructureSerialize, AWholeTIFFFileIsNeverWrittenAsAnEXIFBlock) {
    using test_support::readFixture;
    const auto refusal = [](const TIFFStructure& s) { return thrownError<SE>([&] { TIFFStructure::serialize(s); }); };
    // A whole file's first directory addresses its pixels, which a written stream would not carry:
    // the file would keep its tags and lose its picture. Removal keeps those layout tags.
    for (const char* name : {"image/photo.tif", "tiff/blocks.tif", "image/photo.dng"}) {
        SCOPED_TRACE(name);
        const TIFFStructure file = TIFFStructure::parse(readFixture(QLatin1StringView(name)));
        EXPECT_EQ(refusal(file), SE::imageData());
        EXPECT_EQ(refusal(TIFFStructure::removing(
                      file, {QStringLiteral("exif.ifd0.0111"), QStringLiteral("exif.ifd0.0117")})),
                  SE::imageData());
    }
    TIFFStructure tiled;
    tiled.ifd0.entries = {entry(0x0144, FT::long_, 1, QByteArray(4, '\0'))};
    EXPECT_EQ(refusal(tiled), SE::imageData());
    // Strips of the thumbnail's directory are the thumbnail's business, not the main picture's.
    TIFFStructure thumbnailStrips;
    thumbnailStrips.thumbnail =
        TIFFStructure::Thumbnail{{entry(0x0111, FT::long_, 1, QByteArray(4, '\0'))}, std::nullopt};
    EXPECT_EQ(refusal(thumbnailStrips), std::nullopt);
    // An EXIF block names no image data of its own.
    EXPECT_EQ(refusal(TIFFStructure::parse(readFixture(QStringLiteral("tiff/camera-le.exif")))), std::nullopt);
}
