/*
 * Tests TIFFStructure::parse on streams laid out by hand, covering full parses, failures, skipped
 * parts and size limits, along with small lookups such as integerValue() and fieldIdentifier().
 * The offsets are literal numbers that follow from the layout, so changing an entry count or a
 * value length moves what comes after it. A fault in the header or in the layout of IFD0 fails the
 * parse, whereas an unreadable value or later directory is passed over and counted in Skipped.
 * shape() reduces a result to one line so that such partial parses can be compared.
 */
#include "Model/TIFFStreamBuilder.h"

#include "Moltra/Model/TIFFStructure.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::testing;
using FT = TIFFStructure::FieldType;
using PE = TIFFStructure::ParseError;

namespace {

// Plain numbers rather than FieldType values, since a RawEntry must also be able to hold codes no
// FieldType has, such as 0, 14 and 19.
constexpr quint16 BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7;

// A stream in the writer's own order, so serializing its parse gives it back byte for byte:
// IFD0 (make, orientation, Exif and GPS pointers) at 8, Exif (date, Interoperability pointer)
// at 68, GPS at 118, Interoperability at 172, IFD1 at 190, the thumbnail JPEG at 232.
QByteArray fullStream(bool bigEndian) {
    StreamBuilder b(bigEndian);
    b.header();
    // Four entries take 2 + 4 * 12 + 4 = 54 bytes, so IFD0 ends at 62 and the make, too long for
    // the four-byte field, stands there. The size checks between the parts catch an offset that no
    // longer fits the layout.
    b.directory({{0x010F, ASCII, 6, b.v32(62)},
                 {0x0112, SHORT, 1, b.f16(6)},
                 {0x8769, LONG, 1, b.v32(68)},
                 {0x8825, LONG, 1, b.v32(118)}},
                190);
    b.raw(QByteArray("Canon\0", 6));
    EXPECT_EQ(b.size(), 68);
    b.directory({{0x9003, ASCII, 20, b.v32(98)}, {0xA005, LONG, 1, b.v32(172)}});
    b.raw(QByteArray("2024:05:06 07:08:09\0", 20));
    EXPECT_EQ(b.size(), 118);
    // Four BYTE values fit the field itself and read the same in either byte order; the three
    // rationals take 24 bytes and go to 148, right after this directory (118 + 30).
    b.directory({{0x0000, BYTE, 4, QByteArray("\2\3\0\0", 4)}, {0x0002, RATIONAL, 3, b.v32(148)}});
    for (quint32 v : {48u, 1u, 51u, 1u, 2964u, 100u})
        b.u32(v);
    EXPECT_EQ(b.size(), 172);
    b.directory({{0x0001, ASCII, 4, QByteArray("R98\0", 4)}});
    EXPECT_EQ(b.size(), 190);
    b.directory({{0x0103, SHORT, 1, b.f16(6)}, {0x0201, LONG, 1, b.v32(232)}, {0x0202, LONG, 1, b.v32(4)}});
    EXPECT_EQ(b.size(), 232);
    b.raw(QByteArray("\xFF\xD8\xFF\xD9", 4));
    return b.bytes();
}

// A little-endian stream of one IFD0 holding the given entries, then `tail`.
QByteArray ifd0Stream(const QList<RawEntry>& entries, quint32 next = 0, const QByteArray& tail = {}) {
    // The tail begins at 14 + 12 * n for n entries: 26 after one, 38 after two, 50 after three.
    // The tests below use these numbers as value and directory offsets.
    StreamBuilder b;
    b.header().directory(entries, next).raw(tail);
    return b.bytes();
}

} // namespace

TEST(TIFFStructureParse, ReadsEveryDirectoryInEitherByteOrder) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        const StreamBuilder b(be);
        TIFFStructure expected;
        expected.isBigEndian = be;
        // The three pointer tags are absent from the expected entries because the parser turns
        // them into directories. The thumbnail's 0201 and 0202 do stay as entries, still holding
        // the stream's own offset and length, and values keep the stream's byte order.
        expected.ifd0.entries = {entry(0x010F, FT::ascii, 6, QByteArray("Canon\0", 6)),
                                 entry(0x0112, FT::short_, 1, b.v16(6))};
        expected.exif =
            TIFFStructure::Directory{{entry(0x9003, FT::ascii, 20, QByteArray("2024:05:06 07:08:09\0", 20))}};
        QByteArray rational;
        for (quint32 v : {48u, 1u, 51u, 1u, 2964u, 100u})
            rational += b.v32(v);
        expected.gps = TIFFStructure::Directory{
            {entry(0x0000, FT::byte, 4, QByteArray("\2\3\0\0", 4)), entry(0x0002, FT::rational, 3, rational)}};
        expected.interoperability = TIFFStructure::Directory{{entry(0x0001, FT::ascii, 4, QByteArray("R98\0", 4))}};
        expected.thumbnail =
            TIFFStructure::Thumbnail{{entry(0x0103, FT::short_, 1, b.v16(6)), entry(0x0201, FT::long_, 1, b.v32(232)),
                                      entry(0x0202, FT::long_, 1, b.v32(4))},
                                     QByteArray("\xFF\xD8\xFF\xD9", 4)};
        EXPECT_EQ(parsed(fullStream(be)), expected);
    }
}

TEST(TIFFStructureParse, FailuresCarryTheirExactPayload) {
    // With IFD0 at offset 0 the byte-order letters themselves are read as the entry count: II is
    // 0x4949 = 18761 and MM is 0x4D4D = 19789, both over the limit of 4096. The stream with 4097
    // entries holds all the bytes it announces, so the count alone is what refuses it.
    struct Case {
        const char* name;
        QByteArray stream;
        std::variant<PE, ByteReader::Failure> expected;
    };
    StreamBuilder le;
    const QList<RawEntry> one{{0x010F, ASCII, 2, QByteArray("A\0", 2)}};
    // The stream is 26 bytes long with the next offset at 22. Without its last two bytes, a read
    // of 4 at 22 finds only 2, which gives outOfBounds(4, 2, 22).
    QByteArray oneEntryNoNext = ifd0Stream(one);
    oneEntryNoNext.chop(2);
    QByteArray entryCut = ifd0Stream({one[0], one[0]});
    // Keeps one byte of the second entry, which starts at 22: reading its two-byte tag there finds
    // one, hence outOfBounds(2, 1, 22).
    entryCut.truncate(8 + 2 + 12 + 1);

    // Only a stream whose header or first directory cannot be read fails; see SkipsWhatCannotBeRead.
    const QList<Case> cases{
        {"seven bytes", QByteArray("II\x2A\0\x08\0\0", 7), PE::truncated()},
        {"IM", QByteArray("IM\x2A\0\x08\0\0\0", 8), PE::notTIFF()},
        {"XX", QByteArray("XX\x2A\0\x08\0\0\0", 8), PE::notTIFF()},
        {"II BigTIFF", QByteArray("II\x2B\0\x08\0\0\0", 8), PE::unsupportedLayout("BigTIFF")},
        {"MM BigTIFF", QByteArray("MM\0\x2B\0\0\0\x08", 8), PE::unsupportedLayout("BigTIFF")},
        {"magic 298", QByteArray("II\x2A\x01\x08\0\0\0", 8), PE::unsupportedLayout("TIFF magic 298")},
        {"magic 0", QByteArray("II\0\0\x08\0\0\0", 8), PE::unsupportedLayout("TIFF magic 0")},
        {"IFD0 at 0, II", QByteArray("II\x2A\0\0\0\0\0", 8), PE::tooManyEntries(18761)},
        {"IFD0 at 0, MM", QByteArray("MM\0\x2A\0\0\0\0\0\0", 10), PE::tooManyEntries(19789)},
        {"IFD0 at length - 1", QByteArray("II\x2A\0\x08\0\0\0\0", 9), PE::truncated()},
        {"IFD0 beyond the end", QByteArray("II\x2A\0\xFF\xFF\xFF\xFF\0\0", 10), PE::truncated()},
        {"4097 entries", StreamBuilder().header().u16(4097).raw(QByteArray(4097 * 12 + 4, '\0')).bytes(),
         PE::tooManyEntries(4097)},
        {"entries cut short", entryCut, ByteReader::Failure::outOfBounds(2, 1, 22)},
        {"no next offset", oneEntryNoNext, ByteReader::Failure::outOfBounds(4, 2, 22)},
        {"SubIFDs", ifd0Stream({{330, LONG, 1, le.v32(8)}}), PE::unsupportedLayout("SubIFDs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseOutcome outcome = parseOutcome(c.stream);
        if (const auto* error = std::get_if<PE>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<PE>(outcome));
            EXPECT_EQ(std::get<PE>(outcome), *error) << std::get<PE>(outcome).what();
        } else {
            ASSERT_TRUE(std::holds_alternative<ByteReader::Failure>(outcome));
            EXPECT_EQ(std::get<ByteReader::Failure>(outcome), std::get<ByteReader::Failure>(c.expected))
                << std::get<ByteReader::Failure>(outcome).what();
        }
    }
}

namespace {

// The directories a structure holds and the tags of their entries, on one line.
QString shape(const TIFFStructure& s) {
    // A directory that was read but has no entries still shows its name and colon, so "exif:"
    // differs from no Exif directory at all. Tags keep the order of the stream.
    QStringList parts;
    const auto add = [&](const char* name, const QList<TIFFStructure::Entry>& entries) {
        QStringList tags;
        for (const TIFFStructure::Entry& e : entries)
            tags.append(QString::asprintf("%04X", e.tag));
        parts.append(QLatin1String(name) + u':' + tags.join(u','));
    };
    add("ifd0", s.ifd0.entries);
    if (s.exif)
        add("exif", s.exif->entries);
    if (s.gps)
        add("gps", s.gps->entries);
    if (s.interoperability)
        add("interoperability", s.interoperability->entries);
    if (s.thumbnail)
        add("ifd1", s.thumbnail->entries);
    return parts.join(u' ');
}

} // namespace

TEST(TIFFStructureParse, SkipsWhatCannotBeReadAndReadsTheRest) {
    // SubIFDs fail the parse only when IFD0 holds them with a readable value: a value past the end
    // makes them one skipped entry, and in the Exif directory they cost just that directory. In
    // the wrapping row, 0xFFFFFFFC + 8 is 4 in 32 bits, which would look like a valid end, so the
    // range check must not rest on a 32-bit sum.
    struct Case {
        const char* name;
        QByteArray stream;
        const char* shape;
        int skippedEntries;
        int skippedDirectories;
    };
    const StreamBuilder le;
    const RawEntry orientation{0x0112, SHORT, 1, le.f16(6)};
    // IFD0 (8..50) points at Exif (50..68) and GPS; Exif points at Interoperability.
    const auto withPointers = [&](quint32 gps, quint32 interoperability, const QList<RawEntry>& interopEntries = {}) {
        QByteArray stream = ifd0Stream({orientation, {0x8769, LONG, 1, le.v32(50)}, {0x8825, LONG, 1, le.v32(gps)}});
        // Built without a header, as it is joined to a stream that has one; offsets inside it
        // still count from the start of the joined stream.
        stream += StreamBuilder().directory({{0xA005, LONG, 1, le.v32(interoperability)}}).bytes();
        stream += StreamBuilder().directory(interopEntries).bytes(); // at 68, 6 bytes when empty
        return stream;
    };
    // A big-endian SHORT pointer holding 26: its raw field 00 1A 00 00 is the offset, far past the end.
    StreamBuilder be(true);
    // An empty directory does stand at 26, so taking the pointer by its SHORT type would show gps:
    // and skip nothing. Read as four raw bytes it is 0x001A0000 = 1,703,936.
    be.header().directory({{0x8825, SHORT, 1, be.f16(26)}}).directory({});
    QByteArray cutExif = ifd0Stream({orientation, {0x8769, LONG, 1, le.v32(38)}});
    // Announces two entries but holds one and a single byte of the next. The whole directory is
    // dropped and counted once: the first entry, whose type 0 would be skipped elsewhere, does not
    // appear in the entry count.
    cutExif += StreamBuilder().u16(2).raw(QByteArray(13, '\0')).bytes();

    const QList<Case> cases{
        // Entries: readers skip a type they do not know, and a value that is not in the stream.
        {"type 0", ifd0Stream({{271, 0, 1, {}}, orientation}), "ifd0:0112", 1, 0},
        {"types 14 and 19", ifd0Stream({{271, 14, 1, {}}, {42, 19, 1, {}}, orientation}), "ifd0:0112", 2, 0},
        // 134,217,728 bytes: refused before the offset is looked at.
        {"value too large", ifd0Stream({orientation, {271, LONG, 33554432, le.v32(0)}}), "ifd0:0112", 1, 0},
        {"value past the end", ifd0Stream({{271, ASCII, 5, le.v32(38)}, orientation}, 0, "ABCD"), "ifd0:0112", 1, 0},
        {"value offset wraps 32 bits", ifd0Stream({{271, ASCII, 8, le.v32(0xFFFFFFFC)}}), "ifd0:", 1, 0},
        {"SubIFDs value past the end", ifd0Stream({{330, LONG, 2, le.v32(1000)}, orientation}), "ifd0:0112", 1, 0},
        // Directories: one already read, out of the stream or unreadable is passed over.
        {"IFD0 next is itself", ifd0Stream({orientation}, 8), "ifd0:0112", 0, 1},
        {"Exif pointer is IFD0", ifd0Stream({{0x8769, LONG, 1, le.v32(8)}, orientation}), "ifd0:0112", 0, 1},
        {"GPS pointer shares the Exif directory", withPointers(50, 68), "ifd0:0112 exif: interoperability:", 0, 1},
        {"Interoperability pointer is the Exif directory", withPointers(68, 50), "ifd0:0112 exif: gps:", 0, 1},
        {"GPS pointer beyond the end", withPointers(1000, 68, {{0x0001, 14, 1, {}}}),
         "ifd0:0112 exif: interoperability:", 1, 1},
        {"pointer is its raw field", be.bytes(), "ifd0:", 0, 1},
        {"Exif directory cut short", cutExif, "ifd0:0112", 0, 1},
        {"Exif directory of 4097 entries",
         ifd0Stream({{0x8769, LONG, 1, le.v32(26)}})
             + StreamBuilder().u16(4097).raw(QByteArray(4097 * 12 + 4, '\0')).bytes(),
         "ifd0:", 0, 1},
        {"SubIFDs in the Exif directory",
         ifd0Stream({{0x8769, LONG, 1, le.v32(26)}}) + StreamBuilder().directory({{330, LONG, 1, le.v32(8)}}).bytes(),
         "ifd0:", 0, 1},
        // Nothing to skip: an empty pointer, entries out of tag order, a value at an odd offset.
        {"GPS pointer 0", withPointers(0, 68), "ifd0:0112 exif: interoperability:", 0, 0},
        {"out of tag order, odd offset",
         ifd0Stream({orientation, {271, ASCII, 5, le.v32(39)}}, 0, QByteArray("\0ABCD\0", 6)), "ifd0:0112,010F", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIFFStructure::Skipped skipped;
        const ParseOutcome outcome = parseOutcome(c.stream, &skipped);
        ASSERT_TRUE(std::holds_alternative<TIFFStructure>(outcome));
        EXPECT_EQ(shape(std::get<TIFFStructure>(outcome)).toStdString(), c.shape);
        EXPECT_EQ(skipped.entries, c.skippedEntries);
        EXPECT_EQ(skipped.directories, c.skippedDirectories);
        EXPECT_EQ(skipped.any(), c.skippedEntries + c.skippedDirectories > 0);
    }
    // The value at the odd offset is read from where it stands.
    const TIFFStructure odd = parsed(ifd0Stream({{271, ASCII, 5, le.v32(27)}}, 0, QByteArray("\0ABCD\0", 6)));
    ASSERT_EQ(odd.ifd0.entries.size(), 1);
    EXPECT_EQ(odd.ifd0.entries.first().value, QByteArray("ABCD\0", 5));
}

TEST(TIFFStructureParse, AFaultInALaterDirectoryCostsOnlyTheEntryAtFault) {
    // IFD0 and Exif are sound; IFD1's out-of-line value runs past the end.
    StreamBuilder b;
    b.header().directory({{0x8769, LONG, 1, b.v32(26)}}, 44);
    b.directory({{0x9000, UNDEFINED, 4, QByteArray("0232")}});
    // This directory stands at 44 and ends at 74, where the first value wants ten bytes and finds
    // five. That entry alone goes; the second one and the Exif directory stay.
    b.directory({{0x010E, ASCII, 10, b.v32(74)}, {0x0103, SHORT, 1, b.f16(6)}});
    b.raw("12345");
    TIFFStructure::Skipped skipped;
    const ParseOutcome outcome = parseOutcome(b.bytes(), &skipped);
    ASSERT_TRUE(std::holds_alternative<TIFFStructure>(outcome));
    EXPECT_EQ(shape(std::get<TIFFStructure>(outcome)).toStdString(), "ifd0: exif:9000 ifd1:0103");
    EXPECT_EQ(skipped.entries, 1);
}

TEST(TIFFStructureParse, EntryCountLimitIsInclusive) {
    StreamBuilder b;
    b.header().u16(4096);
    for (int i = 0; i < 4096; ++i)
        b.u16(quint16(1000 + i)).u16(SHORT).u32(1).raw(b.f16(quint16(i)));
    b.u32(0);
    const TIFFStructure s = parsed(b.bytes());
    ASSERT_EQ(s.ifd0.entries.size(), 4096);
    EXPECT_EQ(s.ifd0.entries.last(), entry(5095, FT::short_, 1, b.v16(4095)));
}

TEST(TIFFStructureParse, AValueOfExactlyTheSizeLimitIsRead) {
    // 134,217,727 bytes pass; one more is refused (the "value too large" row above).
    const StreamBuilder le;
    // 0x7FFFFFF is 134,217,727. The value really has to follow at 26, since a length without its
    // bytes would be skipped as running past the end; the test therefore holds a stream of that
    // size in memory.
    QByteArray stream = ifd0Stream({{0x927C, UNDEFINED, 0x7FFFFFF, le.v32(26)}});
    stream.append(qsizetype(0x7FFFFFF), 'v');
    const TIFFStructure s = parsed(stream);
    ASSERT_EQ(s.ifd0.entries.size(), 1);
    EXPECT_EQ(s.ifd0.entries[0].value.size(), 0x7FFFFFF);
    EXPECT_EQ(s.ifd0.entries[0].value.back(), 'v');
}

TEST(TIFFStructureParse, ValueBytesAreInlineUpToFourBytes) {
    StreamBuilder b;
    // Count times unit size decides where a value is: 4 bytes stand in the field, 5 make the field
    // an offset (62, the end of four entries). A SHORT uses just the first two bytes, and the EE
    // filler after it must not show up. Count 0 gives an empty value, whatever the field holds.
    b.header().directory({{0x010E, ASCII, 4, QByteArray("abcd")},
                          {0x010F, ASCII, 5, b.v32(62)},
                          {0x0110, SHORT, 1, QByteArray("\x07\x00\xEE\xEE", 4)},
                          {0x0131, UNDEFINED, 0, QByteArray("\xEE\xEE\xEE\xEE", 4)}});
    b.raw("vwxyz");
    const TIFFStructure s = parsed(b.bytes());
    ASSERT_EQ(s.ifd0.entries.size(), 4);
    EXPECT_EQ(s.ifd0.entries[0].value, QByteArray("abcd"));
    EXPECT_EQ(s.ifd0.entries[1].value, QByteArray("vwxyz"));
    EXPECT_EQ(s.ifd0.entries[2].value, QByteArray("\x07\x00", 2));
    EXPECT_EQ(s.ifd0.entries[3].value, QByteArray());
}

TEST(TIFFStructureParse, PointersDecideDirectoriesAndNeverBecomeEntries) {
    StreamBuilder b;
    // Exif pointer 0 first, then a real one: the later one decides. The Interoperability
    // pointer stands in the wrong directory and is dropped.
    b.header().directory({{0x010F, ASCII, 2, QByteArray("A\0", 2)},
                          {0x8769, LONG, 1, b.v32(0)},
                          {0x8769, LONG, 1, b.v32(62)},
                          {0xA005, LONG, 1, b.v32(62)}});
    // The GPS pointer here is in the wrong directory as well: it is not followed from Exif, so gps
    // stays unset and no entry appears for it.
    b.directory({{0x9000, UNDEFINED, 4, QByteArray("0232")}, {0x8825, LONG, 1, b.v32(8)}});
    const TIFFStructure s = parsed(b.bytes());
    EXPECT_EQ(s.ifd0.entries, QList{entry(0x010F, FT::ascii, 2, QByteArray("A\0", 2))});
    ASSERT_TRUE(s.exif);
    EXPECT_EQ(s.exif->entries, QList{entry(0x9000, FT::undefined, 4, "0232")});
    EXPECT_FALSE(s.gps);
    EXPECT_FALSE(s.interoperability);

    const TIFFStructure noExif = parsed(ifd0Stream({{0x8769, LONG, 1, b.v32(0)}, {0x8825, SHORT, 1, b.f16(0)}}));
    EXPECT_FALSE(noExif.exif);
    EXPECT_FALSE(noExif.gps);
    EXPECT_TRUE(noExif.ifd0.entries.isEmpty());
}

TEST(TIFFStructureParse, ThumbnailJPEGOnlyWhenItsRangeIsUsable) {
    struct Case {
        const char* name;
        RawEntry offset;
        RawEntry length;
        std::optional<QByteArray> jpeg;
    };
    // IFD1 stands at 14 and ends at 14 + 2 + 24 + 4 = 44; four JPEG bytes follow.
    const StreamBuilder le;
    // Offset plus length may equal the stream's 48 bytes, as in 44 + 4, but not exceed it. A LONG
    // of count 0 has an empty value, which integerValue() reads as 0, so that row takes the two
    // bytes at the start, II. A RATIONAL gives no integer, hence no JPEG.
    const QList<Case> cases{
        {"ends at the stream's end", {513, LONG, 1, le.v32(44)}, {514, LONG, 1, le.v32(4)}, "JPEG"},
        {"ends one past it", {513, LONG, 1, le.v32(44)}, {514, LONG, 1, le.v32(5)}, std::nullopt},
        {"length 0", {513, LONG, 1, le.v32(44)}, {514, LONG, 1, le.v32(0)}, std::nullopt},
        {"short length", {513, LONG, 1, le.v32(44)}, {514, SHORT, 1, le.f16(2)}, "JP"},
        {"offset of count 0 reads 0", {513, LONG, 0, le.v32(44)}, {514, LONG, 1, le.v32(2)}, "II"},
        {"rational offset", {513, RATIONAL, 0, {}}, {514, LONG, 1, le.v32(2)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder b;
        // IFD1's own next offset points back at itself and is never followed.
        b.header().directory({}, 14).directory({c.offset, c.length}, 14).raw("JPEG");
        const TIFFStructure s = parsed(b.bytes());
        ASSERT_TRUE(s.thumbnail);
        EXPECT_EQ(s.thumbnail->entries.size(), 2);
        EXPECT_EQ(s.thumbnail->jpegData, c.jpeg);
    }
}

TEST(TIFFStructureParse, IntegerValueReadsFirstValueAsUnsigned) {
    struct Case {
        FT type;
        QByteArray value;
        bool bigEndian;
        std::optional<quint32> expected;
    };
    // Signed types are read as unsigned, so FF FF gives 65535, and bytes after the first value are
    // ignored. A value that is too short differs by width: one byte of a SHORT gives nothing, two
    // bytes of a LONG give 0.
    const QList<Case> cases{
        {FT::short_, QByteArray("\x00\x06", 2), true, 6},
        {FT::short_, QByteArray("\x06\x00", 2), false, 6},
        {FT::short_, QByteArray("\x01\x02\x03\x04", 4), true, 0x0102},
        {FT::sshort, QByteArray("\xFF\xFF", 2), false, 65535},
        {FT::short_, QByteArray("\x06", 1), false, std::nullopt},
        {FT::long_, QByteArray("\x01\x02\x03\x04", 4), false, 0x04030201},
        {FT::slong, QByteArray("\xFF\xFF\xFF\xFF", 4), true, 4294967295u},
        {FT::ifd, QByteArray("\x00\x00\x00\x08", 4), true, 8},
        {FT::long_, QByteArray("\x01\x02", 2), true, 0},
        {FT::byte, QByteArray("\x01", 1), true, std::nullopt},
        {FT::rational, QByteArray(8, '\1'), true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry(1, c.type, 1, c.value).integerValue(c.bigEndian), c.expected)
            << rawValue(c.type) << " " << c.value.toHex().constData();
}

TEST(TIFFStructureParse, DirectoryEntryFindsTheFirstWithTheTag) {
    const TIFFStructure::Directory d{
        {entry(1, FT::byte, 1, "a"), entry(274, FT::short_, 1, "b"), entry(274, FT::short_, 1, "c")}};
    // The first match wins here, unlike directory pointers in a parse, where the later one
    // decides.
    EXPECT_EQ(d.entry(274)->value, QByteArray("b"));
    EXPECT_FALSE(d.entry(2));
}

TEST(TIFFStructureParse, FieldTypeCodesAndUnitSizes) {
    // Codes 1 to 13 and 16 to 18 make the sixteen types; 14 and 15 are a gap, checked below. A
    // unit size multiplied by the count gives a value's byte length.
    const QList<std::pair<int, int>> known{{1, 1}, {2, 1},  {3, 2},  {4, 4},  {5, 8},  {6, 1},  {7, 1},  {8, 2},
                                           {9, 4}, {10, 8}, {11, 4}, {12, 8}, {13, 4}, {16, 8}, {17, 8}, {18, 8}};
    for (const auto& [code, size] : known) {
        const auto type = fromRawValue<FT>(code);
        ASSERT_TRUE(type) << code;
        EXPECT_EQ(rawValue(*type), code);
        EXPECT_EQ(unitSize(*type), size) << code;
    }
    for (int code : {0, 14, 15, 19, 65535})
        EXPECT_FALSE(fromRawValue<FT>(code)) << code;
    EXPECT_EQ(allCases<FT>().size(), 16);
}

TEST(TIFFStructureParse, FieldIdentifiers) {
    using K = TIFFStructure::DirectoryKind;
    // The tag is four upper-case hex digits padded with zeros, so 274 becomes 0112. The sets given
    // to removing() are made of these strings, so a changed format would break literal ones.
    EXPECT_EQ(TIFFStructure::fieldIdentifier(K::ifd0, 274), "exif.ifd0.0112");
    EXPECT_EQ(TIFFStructure::fieldIdentifier(K::exif, 0xA43B), "exif.exif.A43B");
    EXPECT_EQ(TIFFStructure::fieldIdentifier(K::gps, 2), "exif.gps.0002");
    EXPECT_EQ(TIFFStructure::fieldIdentifier(K::interoperability, 1), "exif.interoperability.0001");
    EXPECT_EQ(TIFFStructure::fieldIdentifier(K::ifd1, 513), "exif.ifd1.0201");
    for (K kind : allCases<K>())
        EXPECT_EQ(fromRawValue<K>(rawValue(kind)), kind);
}

TEST(TIFFStructureParse, TheStreamCanBeRawDataThatDiesAfterTheParse) {
    const QByteArray owned = fullStream(false);
    TIFFStructure s;
    {
        const QByteArray raw = QByteArray::fromRawData(owned.constData(), owned.size());
        // The QByteArray given to the parser dies with this block while `owned` keeps the bytes,
        // so the values must not depend on that object.
        s = parsed(raw);
    }
    EXPECT_EQ(s, parsed(owned));
}

// Hostile streams point many entries at one range. Values share the stream's bytes, and the
// value bytes all entries claim together are bounded by a multiple of the stream's length.
namespace {
QByteArray sharedRangeStream(int entries, int valueLength) {
    StreamBuilder b;
    const quint32 valueAt = quint32(8 + 2 + 12 * entries + 4);
    b.header().u16(quint16(entries));
    for (int i = 0; i < entries; ++i)
        b.u16(quint16(0x1000 + i)).u16(UNDEFINED).u32(quint32(valueLength)).u32(valueAt);
    b.u32(0).raw(QByteArray(valueLength, 'v'));
    return b.bytes();
}
} // namespace

TEST(TIFFStructureParse, EntriesShareTheStreamsBytes) {
    const QByteArray stream = sharedRangeStream(1000, 64);
    const TIFFStructure s = parsed(stream);
    ASSERT_EQ(s.ifd0.entries.size(), 1000);
    const char* begin = stream.constData();
    for (const TIFFStructure::Entry& e : s.ifd0.entries) {
        ASSERT_EQ(e.value, QByteArray(64, 'v'));
        // An address inside the stream's buffer shows that the value is a view; a copy would
        // compare equal above but lie elsewhere.
        EXPECT_TRUE(e.value.constData() >= begin && e.value.constData() < begin + stream.size());
    }
}

TEST(TIFFStructureParse, ValueBytesBeyondTheBudgetAreRefused) {
    // 4096 entries each claiming the same 4 KiB: 16 MiB of values from a 53 KiB stream.
    const QByteArray hostile = sharedRangeStream(4096, 4096);
    // Going over the budget fails the whole parse as truncated; it is not handled as skipped
    // entries, though each range lies inside the stream. Here 16,777,216 bytes are claimed from
    // 53,262.
    EXPECT_EQ(std::get<PE>(parseOutcome(hostile)), PE::truncated());
    // Sixteen times the stream is still accepted.
    const QByteArray stream = sharedRangeStream(16, 200);
    // Sixteen entries of 200 bytes claim 3,200 from a stream of 14 + 192 + 200 = 406.
    EXPECT_EQ(parsed(stream).ifd0.entries.size(), 16);
}
