/*
 * Builds small QuickTime and MP4 files in memory, removes metadata boxes from them and checks that
 * the stored file positions still lead to the same bytes, or that the removal throws. Movie
 * renders one description to bytes, so most expected outputs come from building the same movie
 * again without the dropped boxes. absoluteOffsets and mediaData then read a file back through
 * ISOBMFFDocument, which tests position tables and media bytes apart from the builder. Later tests
 * write their boxes by hand for layouts Movie cannot express, and the last ones run on fixture
 * files, outside programs and a corpus directory.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Formatting.h"

#include "Containers/BMFFTestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Box = ISOBMFFDocument::Box;
using QuickTimeError = ISOBMFFDocument::QuickTimeError;

namespace {

// Extended type of the "uuid" box that holds XMP. Removal has to tell boxes apart by these 16
// bytes, since another "uuid" box has the same four-character type and must stay.
const QByteArray xmpUUID = QByteArray::fromHex("be7acfcb97a942e89c71999491e3afac");

// The size field counts the whole box: 4 bytes of size, 4 of type and 16 of extended type make 24
// before the body. The 12-byte XMP body used below therefore gives a 36-byte box.
QByteArray uuidBox(const QByteArray& extendedType, const QByteArray& body) {
    return u32(quint32(24 + body.size())) + QByteArray("uuid") + extendedType + body;
}

// A movie laid out from its parts; chunk and fragment offsets are computed from where the media
// data lands, so the same description with fewer metadata boxes gives the expected output.
struct Movie {
    // Decides whether removal moves the media at all: with the movie box first, bytes dropped from
    // it pull the media forward; with it last, the media stays where it is.
    bool moovFirst = true;
    // Picks 64-bit "co64" entries over 32-bit "stco" ones. Both must hold the same positions, so a
    // test can run once with each.
    bool largeChunkOffsets = false;
    bool withUserData = true;
    // Has an effect only together with withUserData, as the "meta" box is nested in the user data.
    // It does not change the total size, because the padding shrinks to make room.
    bool withMetaInUserData = false;
    bool withTopLevelXMP = false;
    bool withOtherUUID = false;
    bool fragmented = false;
    bool withAuxiliaryInfo = false; // encryption-style "saio" tables in the sample table
    QByteArray chunkTableTail;      // bytes after the entries, carried over as they are

    // Returns the finished file. The draft pass writes zero offsets, which works because the
    // fields have a fixed width: a different value never changes a box size, so positions found in
    // the draft hold for the second pass.
    QByteArray build() const {
        // Two passes: the first finds where the media data lands.
        const QByteArray draft = layout(0, 0);
        // indexOf finds the type field, which follows the 4-byte size, so adding 4 gives the first
        // payload byte and subtracting 4 gives the start of the box. Chunk offsets need the
        // former, fragment offsets the latter.
        const qint64 mdatPayload = draft.indexOf(QByteArray("mdat")) + 4;
        const qint64 moofStart = fragmented ? draft.indexOf(QByteArray("moof")) - 4 : 0;
        return layout(mdatPayload, moofStart);
    }

    // Writes the file for given positions without checking them. mdatPayload must be the first
    // byte after the "mdat" header and moofStart the first byte of the "moof" size field,
    // otherwise the tables point elsewhere. Call build() to get matching values.
    QByteArray layout(qint64 mdatPayload, qint64 moofStart) const {
        // Three uneven chunks within the 64 media bytes, at 0, 16 and 40, so a table that is
        // shifted wrongly or out of order cannot match by chance.
        const QList<qint64> chunks{mdatPayload, mdatPayload + 16, mdatPayload + 40};
        QByteArray table = u32(0) + u32(quint32(chunks.size()));
        for (qint64 chunk : chunks)
            table += largeChunkOffsets ? u64(quint64(chunk)) : u32(quint32(chunk));
        // Goes after the counted entries but inside the box, so a rewrite that stops at the last
        // entry would lose it.
        table += chunkTableTail;
        // Two tables cover both layouts: version 0 with two 32-bit offsets, and version 1 with
        // flag 1 set, which puts an 8-byte type and parameter before the count and uses 64-bit
        // offsets.
        const QByteArray auxiliaryInfo =
            withAuxiliaryInfo
                ? fullBox("saio", 0, u32(2) + u32(quint32(mdatPayload + 4)) + u32(quint32(mdatPayload + 20)))
                      + box("saio",
                            u32(0x01000001) + QByteArray("cenc") + u32(0) + u32(1) + u64(quint64(mdatPayload + 8)))
                : QByteArray();
        // The user-data box is 100 bytes in all.
        QByteArray udtaBody = box("\xA9xyz", u16(18) + u16(0) + QByteArray("+37.3349-122.0090/"));
        // Adds 48 bytes: 8 for the "meta" header, 32 for "hdlr" and 8 for the empty "ilst".
        if (withMetaInUserData)
            udtaBody += box("meta", fullBox("hdlr", 0, QByteArray(20, '\0')) + box("ilst"));
        // Pads the user data to its fixed size. Without "meta" the body holds 30 bytes, so the
        // padding is 100 - 8 - 30 - 8 = 54; with "meta" it holds 78 and 6 remain. A larger body
        // would make this length negative, so additions must fit within those 6 bytes.
        udtaBody += box("free", QByteArray(100 - 8 - udtaBody.size() - 8, '\0'));
        const QByteArray moov = box(
            "moov", join({
                        box("mvhd", QByteArray(20, '\x01')),
                        box("trak", box("mdia", box("minf", box("stbl", box(largeChunkOffsets ? "co64" : "stco", table)
                                                                            + auxiliaryInfo)))),
                        withUserData ? box("udta", udtaBody) : QByteArray(),
                        fragmented ? box("mvex", fullBox("trex", 0, QByteArray(20, '\0'))) : QByteArray(),
                    }));
        const QByteArray mdat = box("mdat", QByteArray::fromHex("00112233445566778899aabbccddeeff").repeated(4));
        // Both boxes sit before the fragment and the media data, so dropping the XMP one moves
        // everything behind it by 36 bytes.
        QByteArray media = join({withTopLevelXMP ? uuidBox(xmpUUID, "<x:xmpmeta/>") : QByteArray(),
                                 withOtherUUID ? uuidBox(QByteArray(16, '\x42'), "keep") : QByteArray()});
        if (fragmented) {
            // One fragment whose first track fragment names its base offset and whose second relies
            // on the default base; a random-access table of each version.
            const QByteArray moof =
                box("moof", join({
                                fullBox("mfhd", 0, u32(1)),
                                box("traf", box("tfhd", u32(0x000001) + u32(1) + u64(quint64(moofStart)))
                                                + fullBox("trun", 0, u32(0))),
                                box("traf", box("tfhd", u32(0x020000) + u32(2)) + fullBox("trun", 0, u32(0))),
                            }));
            // Version 1 uses 64-bit times and offsets. The zero sizes field means one byte for
            // each of the three numbers that close an entry, hence three bytes per entry.
            const QByteArray tfraV1 =
                fullBox("tfra", 1,
                        u32(1) + u32(0) + u32(2) + u64(0) + u64(quint64(moofStart)) + bytes({1, 1, 1}) + u64(90)
                            + u64(quint64(moofStart)) + bytes({1, 1, 2}));
            // Version 0 uses 32-bit times and offsets. The sizes field 0x15 is 01 01 01 in bit
            // pairs, each one less than the byte length, so the three closing numbers take two
            // bytes each.
            const QByteArray tfraV0 = fullBox(
                "tfra", 0, u32(2) + u32(0x15) + u32(1) + u32(0) + u32(quint32(moofStart)) + bytes({0, 1, 0, 1, 0, 2}));
            // "mfro" repeats the size of its parent: 8 bytes of "mfra" header, both tables, and 16
            // for "mfro" itself.
            media += moof + mdat
                     + box("mfra", tfraV1 + tfraV0 + fullBox("mfro", 0, u32(8 + tfraV1.size() + tfraV0.size() + 16)));
        } else {
            media += mdat;
        }
        const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + u32(0) + QByteArray("qt  "));
        return moovFirst ? ftyp + moov + media : ftyp + media + moov;
    }
};

// Every absolute offset a movie holds, in tree order: chunk offsets, sample table auxiliary
// information offsets, base data offsets, fragment offsets.
QList<qint64> absoluteOffsets(const QByteArray& file) {
    // The order of this list is the order of the walk, and callers index into it: in a fragmented
    // movie the chunk offsets from "moov" come first, then those of "moof", then those of "mfra".
    QList<qint64> offsets;
    const ISOBMFFDocument document(file);
    ISOBMFFDocument::walkBoxes(document.boxes, std::nullopt, [&](const Box& box, const std::optional<QString>& parent) {
        ByteReader reader(box.payload);
        if (box.type == QLatin1String("stco") || box.type == QLatin1String("co64")) {
            // Skips version and flags, which do not affect the layout of a chunk table; the entry
            // width follows from the box type alone.
            reader.skip(4);
            const quint32 count = reader.readUInt32();
            for (quint32 i = 0; i < count; ++i)
                offsets.append(qint64(box.type == QLatin1String("co64") ? reader.readUInt64() : reader.readUInt32()));
        } else if (box.type == QLatin1String("saio") && parent == QLatin1String("stbl")) {
            const quint32 versionAndFlags = reader.readUInt32();
            // With flag 1 set, a 4-byte type and a 4-byte parameter stand before the count;
            // reading on without the skip would take the type for the count.
            reader.skip(versionAndFlags & 1 ? 8 : 0);
            const quint32 count = reader.readUInt32();
            for (quint32 i = 0; i < count; ++i)
                offsets.append(qint64(versionAndFlags >> 24 ? reader.readUInt64() : reader.readUInt32()));
        } else if (box.type == QLatin1String("tfhd")) {
            // Flag 1 says that a base offset follows the track number. A header without it has no
            // absolute position and adds nothing to the list.
            if (reader.readUInt32() & 1) {
                reader.skip(4);
                offsets.append(qint64(reader.readUInt64()));
            }
        } else if (box.type == QLatin1String("tfra")) {
            const quint8 version = reader.readUInt8();
            // Three bytes of flags and four of track number.
            reader.skip(7);
            const quint32 sizes = reader.readUInt32();
            const quint32 count = reader.readUInt32();
            for (quint32 i = 0; i < count; ++i) {
                reader.skip(version == 1 ? 8 : 4);
                offsets.append(qint64(version == 1 ? reader.readUInt64() : reader.readUInt32()));
                // Each two-bit field stores its length minus one, so the three lengths add up to
                // the fields plus 3: sizes 0 skips 3 bytes, and 0x15 skips 1 + 1 + 1 + 3 = 6. A
                // wrong skip would misread every later entry.
                reader.skip(((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3);
            }
        }
    });
    return offsets;
}

// Joins the payloads of the top-level "mdat" boxes in file order and leaves out their headers and
// positions, so two files compare equal when only the boxes around the media differ.
QByteArray mediaData(const QByteArray& file) {
    QByteArray all;
    const ISOBMFFDocument document(file);
    for (const Box& box : document.boxes) {
        if (box.type == QLatin1String("mdat"))
            all += box.payload;
    }
    return all;
}

QString fixture(const char* name) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/quicktime/") + QLatin1String(name); }

} // namespace

// Everything dropped lies before the media, so chunk and auxiliary offsets alike must fall by 100,
// the full size of the user-data box. Comparing whole files also proves that the parent box size
// was rewritten.
TEST(QuickTimeRemoval, ChunkOffsetsMoveByTheBytesDroppedBeforeThem) {
    for (bool large : {false, true}) {
        Movie movie;
        movie.largeChunkOffsets = large;
        movie.withAuxiliaryInfo = true;
        movie.chunkTableTail = QByteArray("tail");
        const QByteArray input = movie.build();
        movie.withUserData = false;
        const QByteArray expected = movie.build();

        // The four flags are, in order: drop user data, drop "meta" boxes, drop the XMP "uuid"
        // box, and set the header times to zero.
        const QByteArray output = ISOBMFFDocument::removingMovieMetadata(true, false, false, false, input);
        EXPECT_EQ(output.size(), input.size() - 100) << large;
        EXPECT_EQ(output, expected) << large;
        QList<qint64> shifted;
        // Derives the expected positions from the input alone, so this check still holds if Movie
        // itself computed an offset wrongly in both builds.
        for (qint64 offset : absoluteOffsets(input))
            shifted.append(offset - 100);
        EXPECT_EQ(absoluteOffsets(output), shifted);
    }
}

// The dropped bytes lie behind the media here. Subtracting the removed size without looking at
// where each offset points would break this file.
TEST(QuickTimeRemoval, MediaDataBeforeTheMovieKeepsItsOffsets) {
    Movie movie;
    movie.moovFirst = false;
    const QByteArray input = movie.build();
    movie.withUserData = false;
    const QByteArray output = ISOBMFFDocument::removingMovieMetadata(true, true, true, false, input);
    EXPECT_EQ(output, movie.build());
    EXPECT_EQ(absoluteOffsets(output), absoluteOffsets(input));
}

// One input carries all the optional boxes, and each call is compared with what should be left, so
// a flag that reaches too far shows up as missing bytes.
TEST(QuickTimeRemoval, EachFlagDropsOnlyItsBoxes) {
    Movie movie;
    movie.withMetaInUserData = true;
    movie.withTopLevelXMP = true;
    movie.withOtherUUID = true;
    const QByteArray input = movie.build();

    EXPECT_EQ(ISOBMFFDocument::removingMovieMetadata(false, false, false, false, input), input);

    // A "meta" box inside the user data goes with the metadata flag alone; the user data stays.
    const QByteArray withoutMeta = ISOBMFFDocument::removingMovieMetadata(false, true, false, false, input);
    const ISOBMFFDocument document(withoutMeta);
    ASSERT_NE(document.firstBox(u"udta"), nullptr);
    EXPECT_EQ(document.firstBox(u"meta"), nullptr);
    // The 48 bytes of the "meta" box go, and the padding next to it is not adjusted: the user-data
    // box shrinks from 100 to 52 bytes.
    EXPECT_EQ(withoutMeta.size(), input.size() - (8 + 32 + 8));
    EXPECT_EQ(mediaData(withoutMeta), mediaData(input));

    // Only the XMP "uuid" box goes; the other one stays.
    Movie noXMP = movie;
    noXMP.withTopLevelXMP = false;
    EXPECT_EQ(ISOBMFFDocument::removingMovieMetadata(false, false, true, false, input), noXMP.build());

    // withMetaInUserData is still set but has no effect once the user data is gone, so this
    // describes a movie without any droppable box.
    Movie bare = noXMP;
    bare.withUserData = false;
    EXPECT_EQ(ISOBMFFDocument::removingMovieMetadata(true, true, true, false, input), bare.build());
}

// A fragment offset names the start of a "moof" box rather than media bytes, so a remap that knew
// only "mdat" payloads would not be enough.
TEST(QuickTimeRemoval, FragmentOffsetsFollowTheirFragments) {
    Movie movie;
    movie.fragmented = true;
    const QByteArray input = movie.build();
    movie.withUserData = false;
    const QByteArray expected = movie.build();

    const QByteArray output = ISOBMFFDocument::removingMovieMetadata(true, true, true, false, input);
    EXPECT_EQ(output, expected);
    const QList<qint64> offsets = absoluteOffsets(output);
    // Must hold before mid(3) is used: the first three entries are chunks and would not lead to a
    // "moof" header.
    ASSERT_EQ(offsets.size(), 3 + 1 + 3); // chunks, one base offset, three random-access entries
    for (qint64 offset : offsets.mid(3))
        EXPECT_EQ(output.mid(offset + 4, 4), QByteArray("moof")) << offset;
}

// Each case damages one field of a valid file. The position then has no counterpart in the output,
// or the table cannot be read, and the removal must throw rather than write a file with a wrong
// offset.
TEST(QuickTimeRemoval, OffsetsThatCannotBeCarriedOverFailTheRemoval) {
    Movie movie;
    movie.fragmented = true;
    movie.withTopLevelXMP = true;
    movie.withAuxiliaryInfo = true;
    const QByteArray base = movie.build();
    // The body of the XMP box starts after its 16-byte extended type, so positions from here on
    // vanish with the box.
    const qint64 xmpPayload = base.indexOf(xmpUUID) + 16;
    const qint64 mdatHeader = base.indexOf(QByteArray("mdat")) - 4;
    const qint64 moofStart = base.indexOf(QByteArray("moof")) - 4;
    // Version, count and first entry together form a pattern that finds the chunk table; the entry
    // to be replaced starts 8 bytes in.
    const QByteArray stcoEntries = u32(0) + u32(3) + u32(quint32(mdatHeader + 8));

    const auto withChunkOffset = [&](qint64 offset) {
        QByteArray file = base;
        file.replace(file.indexOf(stcoEntries) + 8, 4, u32(quint32(offset)));
        return file;
    };
    const auto withBaseOffset = [&](quint64 offset) {
        QByteArray file = base;
        // From the type field, 4 bytes of type, 4 of flags and 4 of track number lead to the
        // 64-bit base offset. The first "tfhd" is the one that has it.
        file.replace(file.indexOf(QByteArray("tfhd")) + 12, 8, u64(offset));
        return file;
    };
    const auto withFragmentOffset = [&](qint64 offset) {
        QByteArray file = base;
        // Steps over the type (4), then version and flags, track, sizes and count (16), then the
        // 64-bit time (8). The first "tfra" is the version 1 table, so the offset is 8 bytes wide.
        file.replace(file.indexOf(QByteArray("tfra")) + 4 + 16 + 8, 8, u64(quint64(offset)));
        return file;
    };
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"chunk inside the dropped XMP box", withChunkOffset(xmpPayload + 2)},
        {"chunk at a box header", withChunkOffset(mdatHeader + 3)},
        {"chunk beyond the file", withChunkOffset(base.size() + 10)},
        {"base offset inside the dropped XMP box", withBaseOffset(xmpPayload)},
        {"base offset inside a fragment's header", withBaseOffset(moofStart + 2)},
        {"base offset at 2^63", withBaseOffset(quint64(1) << 63)},
        {"fragment offset inside the dropped XMP box", withFragmentOffset(xmpPayload)},
        {"auxiliary information inside the dropped XMP box",
         QByteArray(base).replace(base.indexOf(QByteArray("saio")) + 4 + 8, 4, u32(quint32(xmpPayload)))},
        {"auxiliary information table of an unknown version",
         QByteArray(base).replace(base.indexOf(QByteArray("saio")) + 4, 1, "\x02")},
        {"random-access table of an unknown version",
         QByteArray(base).replace(base.indexOf(QByteArray("tfra")) + 4, 1, "\x02")},
    };
    // All cases share one base file that is valid without the change, so a refusal comes from the
    // altered field alone.
    for (const auto& c : cases) {
        EXPECT_EQ(thrownError<QuickTimeError>(
                      [&] { ISOBMFFDocument::removingMovieMetadata(true, true, true, false, c.file); }),
                  QuickTimeError::unmappableChunkOffset())
            << c.name;
    }
    // Keeping the XMP box keeps those offsets valid.
    EXPECT_NO_THROW(ISOBMFFDocument::removingMovieMetadata(true, true, false, false, withChunkOffset(xmpPayload + 2)));
}

// Distances inside a fragment are relative and are not rewritten. Dropping bytes is therefore fine
// before or after a fragment and its media, but not within the span such a distance crosses.
TEST(QuickTimeRemoval, BytesThatFragmentsCountFromTheirOwnStartMustNotMove) {
    // Track runs count their data from the first byte of their movie fragment, a segment index
    // from its own end, and the random-access offset box holds its parent's size.
    const QByteArray udta = box("udta", box("\xA9nam", u16(4) + u16(0) + QByteArray("Trip")));
    const auto fragment = [](const QByteArray& extra, const QByteArray& inTrackFragment = {}) {
        return box("moof", fullBox("mfhd", 0, u32(1))
                               + box("traf", box("tfhd", u32(0x020000) + u32(1)) + fullBox("trun", 1, u32(1) + u32(16))
                                                 + inTrackFragment)
                               + extra);
    };
    // The head always holds user data, so each case drops something; the accepted ones show that
    // this alone moves fragment and media together and leaves their distance unchanged.
    const QByteArray head = box("ftyp", QByteArray("iso6") + u32(0) + QByteArray("iso6"))
                            + box("moov", box("mvhd", QByteArray(20, '\0')) + udta);
    const QByteArray mdat = box("mdat", QByteArray(16, 'm'));
    const QByteArray xmp = uuidBox(xmpUUID, "<x:xmpmeta/>");
    const QByteArray sidx = fullBox(
        "sidx", 0, u32(1) + u32(1000) + u32(0) + u32(0) + u16(0) + u16(1) + u32(148) + u32(0) + u32(0x90000000));
    const QByteArray mfro = fullBox("mfro", 0, u32(8 + 8 + 16));
    // The refused flag states the expected outcome: true for a drop inside a counted span, false
    // for one outside it.
    const struct {
        const char* name;
        QByteArray file;
        bool refused;
    } cases[] = {
        {"metadata before the first fragment", head + fragment({}) + mdat + fragment({}) + mdat, false},
        {"XMP after the last media data", head + fragment({}) + mdat + xmp, false},
        {"user data between two fragment pairs", head + fragment({}) + mdat + udta + fragment({}) + mdat, false},
        {"user data inside a movie fragment", head + fragment(udta) + mdat, true},
        {"user data inside a track fragment", head + fragment({}, udta) + mdat, true},
        {"XMP between a fragment and its media data", head + fragment({}) + xmp + mdat, true},
        {"two fragments before the media data, user data inside the first", head + fragment(udta) + fragment({}) + mdat,
         true},
        {"user data after a segment index", head + sidx + fragment({}) + mdat + udta + fragment({}) + mdat, true},
        {"user data inside the random-access box", head + fragment({}) + mdat + box("mfra", udta + mfro), true},
    };
    for (const auto& c : cases) {
        const auto failure = thrownError<QuickTimeError>(
            [&] { ISOBMFFDocument::removingMovieMetadata(true, true, true, false, c.file); });
        EXPECT_EQ(failure, c.refused ? std::optional(QuickTimeError::unmappableChunkOffset()) : std::nullopt) << c.name;
    }
    // Bytes left over at the end of a fragment's children are not written back, so the fragment
    // shrinks even when nothing is dropped.
    const QByteArray leftover = head + box("moof", fullBox("mfhd", 0, u32(1)) + QByteArray(3, '\0')) + mdat;
    EXPECT_EQ(thrownError<QuickTimeError>(
                  [&] { ISOBMFFDocument::removingMovieMetadata(false, false, false, false, leftover); }),
              QuickTimeError::unmappableChunkOffset());
}

TEST(QuickTimeRemoval, ChunkOffsetTables) {
    // One range: positions from 1000 up to 5000 move to 800 onwards, a shift of -200.
    const ISOBMFFDocument::OffsetRemap remap{{{1000, 5000, 800, {}}}};
    // Count says 3, payload holds 2.
    EXPECT_EQ(thrownError<ByteReader::Failure>(
                  [&] { ISOBMFFDocument::remapChunkOffsets(u32(0) + u32(3) + u32(1000) + u32(1004), false, remap); }),
              ByteReader::Failure::outOfBounds(4, 0, 16));
    // No entries follow, yet the expected error is not the reader's: a count above 2^24 has to be
    // rejected before the first entry is read.
    EXPECT_EQ(thrownError<QuickTimeError>(
                  [&] { ISOBMFFDocument::remapChunkOffsets(u32(0) + u32((1u << 24) + 1), false, remap); }),
              QuickTimeError::unmappableChunkOffset());
    // 2^63 does not fit a signed 64-bit position, so it must be refused and not wrap to a negative
    // one.
    EXPECT_EQ(thrownError<QuickTimeError>(
                  [&] { ISOBMFFDocument::remapChunkOffsets(u32(0) + u32(1) + u64(quint64(1) << 63), true, remap); }),
              QuickTimeError::unmappableChunkOffset());
    // Version, flags and trailing bytes are copied as they are, even with unusual values. The last
    // position in the range maps as 4999 - 1000 + 800 = 4799.
    EXPECT_EQ(
        ISOBMFFDocument::remapChunkOffsets(bytes({1, 2, 3, 4}) + u32(2) + u64(1000) + u64(4999) + "tail", true, remap),
        bytes({1, 2, 3, 4}) + u32(2) + u64(800) + u64(4799) + "tail");
    // A truncated table inside a movie fails the whole removal with the reader's error.
    const QByteArray movie = box("moov", box("stco", u32(0) + u32(2) + u32(20))) + box("mdat", QByteArray(8, 'm'));
    EXPECT_TRUE(thrownError<ByteReader::Failure>(
        [&] { ISOBMFFDocument::removingMovieMetadata(true, true, true, false, movie); }));
    // So does a truncated auxiliary information table of a sample table.
    const QByteArray truncatedAuxiliaryInfo =
        box("moov", box("trak", box("mdia", box("minf", box("stbl", box("saio", u32(0) + u32(2) + u32(1000)))))))
        + box("mdat", QByteArray(2000, 'm'));
    EXPECT_EQ(thrownError<ByteReader::Failure>(
                  [&] { ISOBMFFDocument::removingMovieMetadata(true, true, true, false, truncatedAuxiliaryInfo); }),
              ByteReader::Failure::outOfBounds(4, 0, 12));
    // Inside a track fragment they count from the fragment's base and stay as they are.
    const QByteArray fragmentTable = fullBox("saio", 0, u32(1) + u32(7));
    const QByteArray withFragmentTable = box("moov", box("udta", QByteArray(4, 'u')))
                                         + box("moof", box("traf", fragmentTable)) + box("mdat", QByteArray(8, 'm'));
    EXPECT_NE(ISOBMFFDocument::removingMovieMetadata(true, true, true, false, withFragmentTable).indexOf(fragmentTable),
              -1);
    // Flag 1 promises an 8-byte base offset, but only 4 bytes remain after the track number.
    const QByteArray shortHeader = box("moof", box("traf", box("tfhd", u32(1) + u32(1) + u32(0)))) + box("mdat");
    EXPECT_TRUE(thrownError<ByteReader::Failure>(
        [&] { ISOBMFFDocument::removingMovieMetadata(true, true, true, false, shortHeader); }));
}

TEST(QuickTimeRemoval, HeaderTimesBecomeZeroInPlace) {
    // Uses the narrow layout for "mvhd" and "mdhd" and the version 1 layout with 64-bit times for
    // "tkhd", so both field widths have to be zeroed.
    const auto movieWith = [](quint32 time, quint64 wideTime) {
        return box("ftyp", QByteArray("isom") + u32(0) + QByteArray("isom"))
               + box("moov",
                     box("mvhd", u32(0) + u32(time) + u32(time) + u32(1000) + u32(0))
                         + box("trak",
                               box("tkhd", u32(0x01000000) + u64(wideTime) + u64(wideTime) + u32(1) + u32(0) + u64(0))
                                   + box("mdia", box("mdhd", u32(0) + u32(time) + u32(time) + u32(1000) + u32(0))))
                         + box("udta", box("\xA9nam", u16(4) + u16(0) + QByteArray("Trip"))))
               + box("mdat", QByteArray(16, 'm'));
    };
    // The value is above 2^31, so it also covers times that would turn negative in a signed 32-bit
    // field.
    const QByteArray input = movieWith(3'797'836'830u, 3'797'836'830u);
    ASSERT_TRUE(ISOBMFFDocument::headerTimesEntry(ISOBMFFDocument(input).boxes));
    // Only the times change: same size, nothing moves, the user data stays when not asked for.
    EXPECT_EQ(ISOBMFFDocument::removingMovieMetadata(false, false, false, true, input), movieWith(0, 0));
    EXPECT_EQ(ISOBMFFDocument::removingMovieMetadata(false, false, false, false, input), input);
}

TEST(QuickTimeRemoval, KeptTopLevelMetaBoxFollowsItsItems) {
    // A movie with a HEIF-style top-level meta box whose item (a still, say) lies in the media
    // data after the movie box: dropping the user data moves it.
    const QByteArray udta = box("udta", box("\xA9nam", u16(4) + u16(0) + QByteArray("Trip")));
    // moovTail is placed at the end of the movie box, ahead of the item table and the media. Its
    // length is what shifts the item when it is dropped.
    const auto fileWith = [&](const QByteArray& moovTail, qint64 itemAt, qint64 itemLength) {
        const QByteArray meta =
            fullBox("meta", 0,
                    fullBox("hdlr", 0, u32(0) + QByteArray("pict") + QByteArray(12, '\0')) + iinf({infe(1, "jpeg")})
                        + fullBox("iloc", 1,
                                  bytes({0x44, 0x00}) + u16(1) + u16(1) + u16(0) + u16(0) + u16(1)
                                      + u32(quint32(itemAt)) + u32(quint32(itemLength))));
        return box("ftyp", QByteArray("isom") + u32(0) + QByteArray("isom"))
               + box("moov", box("mvhd", QByteArray(20, '\0')) + moovTail) + meta
               + box("mdat", QByteArray("STILLFRAME"));
    };
    const auto itemData = [](const QByteArray& file) {
        return ISOBMFFDocument(file).heifItemData(ISOBMFFDocument::HEIFItem{1, "jpeg", {}, {}}, file);
    };
    const qint64 moovWithout = 8 + 28;
    // The item fields have a fixed width, so a probe with zeros has the same size as the real
    // file. The 10 media bytes come last, which puts the item at size - 10.
    const QByteArray probe = fileWith(udta, 0, 0);
    const qint64 stillAt = probe.size() - 10;
    const QByteArray input = fileWith(udta, stillAt, 10);
    ASSERT_EQ(itemData(input), QByteArray("STILLFRAME"));

    // The second flag is off, so the top-level "meta" box survives and its item offset must fall
    // by the 24 bytes of user data.
    const QByteArray output = ISOBMFFDocument::removingMovieMetadata(true, false, true, true, input);
    EXPECT_EQ(output, fileWith({}, stillAt - udta.size(), 10));
    EXPECT_EQ(itemData(output), QByteArray("STILLFRAME"));
    EXPECT_EQ(ISOBMFFDocument(output).boxes.at(1).encodedSize(), moovWithout);
    // An item of length 0 runs to the end of the file before and after.
    EXPECT_EQ(itemData(ISOBMFFDocument::removingMovieMetadata(true, false, true, true, fileWith(udta, stillAt, 0))),
              QByteArray("STILLFRAME"));

    // Items whose bytes cannot follow them: inside the dropped user data, or after it inside the
    // movie box, which shrank.
    const qint64 udtaAt = probe.indexOf("udta") - 4;
    // Both items read fine in the input. One loses its bytes; the bytes of the other survive, but
    // within a box whose contents have shifted.
    const struct {
        const char* name;
        QByteArray file;
    } refused[] = {
        {"inside the dropped user data", fileWith(udta, udtaAt + 8, 4)},
        {"after the user data in the movie box", fileWith(udta + box("free", "xyz"), udtaAt + udta.size() + 8, 3)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(thrownError<QuickTimeError>(
                      [&] { ISOBMFFDocument::removingMovieMetadata(true, false, true, true, c.file); }),
                  QuickTimeError::unmappableChunkOffset())
            << c.name;
        // Kept in place, or gone with the metadata, nothing needs to follow.
        EXPECT_NO_THROW(ISOBMFFDocument::removingMovieMetadata(false, false, true, true, c.file)) << c.name;
        EXPECT_NO_THROW(ISOBMFFDocument::removingMovieMetadata(true, true, true, true, c.file)) << c.name;
    }
}

// Movies made by a real muxer and a real metadata writer (Tests/Fixtures/quicktime/make-fixtures.sh).
class QuickTimeFixture : public ::testing::TestWithParam<const char*> {};

// Checks one fixture in stages: what the snapshot shows before and after, whether media and
// offsets survived, and then what ffmpeg and exiftool see when they are installed.
TEST_P(QuickTimeFixture, SnapshotShowsTheMetadataAndRemovalLeavesTheMediaUntouched) {
    const QByteArray input = readFile(fixture(GetParam()));
    ASSERT_FALSE(input.isEmpty());

    const MetadataSnapshot before = MetadataSnapshot::fromQuickTime(input);
    EXPECT_EQ(before.capability, RemovalCapability::lossless);
    EXPECT_EQ(before.coordinate, (GeoCoordinate{37.3349, -122.009, 10.0}));
    QStringList values;
    for (const MetadataField& field : before.fields)
        values.append(field.displayValue);
    EXPECT_TRUE(values.contains(QStringLiteral("Beach Day"))) << values.join(u'|').toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("Jane Roe")));
    // An equality of two conditions: the fragmented file must produce a warning, and each of the
    // others must produce none.
    EXPECT_EQ(before.warnings.isEmpty(), QByteArray(GetParam()) != "fragmented.mp4");

    const QByteArray output = ISOBMFFDocument::removingMovieMetadata(true, true, true, true, input);
    const MetadataSnapshot after = MetadataSnapshot::fromQuickTime(output);
    EXPECT_TRUE(after.fields.isEmpty());
    EXPECT_FALSE(after.coordinate);
    EXPECT_LT(output.size(), input.size());

    // The media bytes are untouched, and every table still points at the same bytes.
    EXPECT_EQ(mediaData(output), mediaData(input));
    const QList<qint64> oldOffsets = absoluteOffsets(input);
    const QList<qint64> newOffsets = absoluteOffsets(output);
    ASSERT_EQ(newOffsets.size(), oldOffsets.size());
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(oldOffsets.isEmpty());
    // Values may differ but the bytes they lead to may not. For fragment offsets the 8 bytes are
    // the size and type of the "moof" box, so its size has to stay the same too.
    for (qsizetype i = 0; i < oldOffsets.size(); ++i)
        EXPECT_EQ(output.mid(newOffsets[i], 8), input.mid(oldOffsets[i], 8)) << i;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file object is destroyed on return, which flushes and closes it, so the program started
    // afterwards reads the complete contents. The directory and its files last until the test
    // ends.
    const auto saved = [&](const QByteArray& bytes, const char* name) {
        const QString path = dir.filePath(QLatin1String(name) + QLatin1String(".mov"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    };
    // Waits up to 60 seconds and returns standard output only. A program that fails to start or
    // runs too long fails the expectation but does not stop the test.
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return process.readAllStandardOutput();
    };

    // A decoder sees the same frames.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!ffmpeg.isEmpty()) {
        // framemd5 prints one line with a hash per decoded video frame, so equal output means
        // equal pictures, whatever the container looks like.
        const auto frames = [&](const QString& path) {
            return run(ffmpeg, {"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
        };
        const QByteArray framesBefore = frames(saved(input, "before"));
        // Frame lines begin with the stream number 0, so this counts ten frames and rules out a
        // match between two empty outputs.
        EXPECT_EQ(framesBefore.count("\n0,"), 10);
        EXPECT_EQ(frames(saved(output, "after")), framesBefore);
    }

    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty() || ffmpeg.isEmpty())
        GTEST_SKIP() << "exiftool or ffmpeg is not installed";
    // What an independent reader finds: metadata groups, warnings, and recording times.
    const auto seenBy = [&](const QByteArray& bytes) {
        const QJsonObject tags =
            QJsonDocument::fromJson(run(exiftool, {"-j", "-a", "-G1", saved(bytes, "probe")})).array().at(0).toObject();
        QStringList seen;
        for (const QString& key : tags.keys()) {
            const QString group = key.section(u':', 0, 0);
            const bool headerTime = (group == QLatin1String("QuickTime") || group.startsWith(QLatin1String("Track")))
                                    && key.endsWith(QLatin1String("Date"))
                                    && tags.value(key).toString() != QLatin1String("0000:00:00 00:00:00");
            if (group == QLatin1String("UserData") || group == QLatin1String("Keys")
                || group == QLatin1String("ItemList") || group.startsWith(QLatin1String("XMP"))
                || key.endsWith(QLatin1String(":Warning")) || key.endsWith(QLatin1String(":Error")) || headerTime)
                seen.append(key);
        }
        return seen;
    };
    // Shows that the reader finds metadata in the input; without this, a failed exiftool run with
    // no output would make the next check pass.
    EXPECT_FALSE(seenBy(input).isEmpty());
    EXPECT_EQ(seenBy(output), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Movies, QuickTimeFixture,
                         ::testing::Values("faststart.mov", "moov-at-end.mov", "fragmented.mp4", "phone.mp4",
                                           "3gpp.3gp"),
                         [](const auto& parameter) {
                             // Test names may hold only letters, digits and underscores, so
                             // "moov-at-end.mov" becomes "moov_at_end_mov".
                             QByteArray name(parameter.param);
                             return name.replace('-', '_').replace('.', '_').toStdString();
                         });

TEST(QuickTimeFixtures, WhatPhonesWriteFallsInItsCategory) {
    // Reverse-DNS keys, item codes beginning with 0xA9, 3GPP atoms and header times, as a muxer
    // and a metadata writer lay them out.
    QHash<QString, std::pair<QString, MetadataCategory>> seen;
    for (const char* name : {"phone.mp4", "3gpp.3gp"}) {
        for (const MetadataField& field : MetadataSnapshot::fromQuickTime(readFile(fixture(name))).fields)
            seen.insert(field.identifier, {field.displayValue, field.category});
    }
    // Built from the code point, since a lone 0xA9 byte in a narrow literal is not valid UTF-8 and
    // would not turn into this character.
    const QString copyright(QChar(0xA9));
    const struct {
        QString identifier;
        QString value;
        MetadataCategory category;
    } expected[] = {
        {"qt.ilst.com.apple.quicktime.artist", "Jane Roe", MetadataCategory::identity},
        {"qt.ilst.com.apple.quicktime.album", "Holiday", MetadataCategory::other},
        {"qt.ilst.com.apple.quicktime.software", "Cam 1.0", MetadataCategory::software},
        {"qt.ilst.com.apple.quicktime.location.name", "Apple Park", MetadataCategory::location},
        {"qt.ilst.com.apple.quicktime.make", "Acme", MetadataCategory::device},
        {"qt.ilst." + copyright + "ART", "Jane Roe", MetadataCategory::identity},
        {"qt.ilst." + copyright + "cmt", "Secret", MetadataCategory::identity},
        {"qt.udta.loci", "+37.3349-122.0090+10.000/", MetadataCategory::location},
        {"qt.udta.titl", "Beach Day", MetadataCategory::identity},
        {"qt.udta.dscp", "Secret", MetadataCategory::identity},
        {"qt.udta.yrrc", "2024", MetadataCategory::timestamps},
        {"qt.headerTimes",
         Formatting::mediumDateMediumTime(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), QTimeZone::utc())),
         MetadataCategory::timestamps},
    };
    for (const auto& e : expected) {
        // Stops at a missing identifier, because value() would return an empty pair and the
        // comparison would hide the real cause.
        ASSERT_TRUE(seen.contains(e.identifier)) << e.identifier.toStdString();
        EXPECT_EQ(seen.value(e.identifier), std::pair(e.value, e.category)) << e.identifier.toStdString();
    }
}

// Reading must cope with any file: the snapshot is taken outside the try block, so an exception
// there fails the test. Removal may refuse with Error, but any other exception type escapes and
// fails it too.
TEST(QuickTimeCorpus, EveryFileIsReadAndRemovalEitherFailsOrGivesAMovie) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QString root = corpusDirectory();
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    int movies = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Tables and notes kept beside the samples are not test input.
        if (path.endsWith(QLatin1String(".tsv")) || path.endsWith(QLatin1String(".md")))
            continue;
        const QByteArray bytes = readFile(path);
        const MetadataSnapshot snapshot = MetadataSnapshot::fromQuickTime(bytes);
        EXPECT_EQ(snapshot.byteCount, bytes.size());
        try {
            const QByteArray cleaned = ISOBMFFDocument::removingMovieMetadata(true, true, true, true, bytes);
            EXPECT_TRUE(MetadataSnapshot::fromQuickTime(cleaned).fields.isEmpty()) << path.toStdString();
        } catch (const Error&) {
            // Not a movie, or one whose offsets cannot be carried over: refused, never half-done.
        }
        // Only files under a "mov" directory must yield at least one field; the rest just have to
        // be read without an exception.
        if (path.contains(QLatin1String("/mov/"))) {
            ++movies;
            EXPECT_FALSE(snapshot.fields.isEmpty()) << path.toStdString();
        }
    }
    // Guards against a corpus directory without such files, where the loop would check no movie
    // and still pass.
    EXPECT_GT(movies, 0);
}
