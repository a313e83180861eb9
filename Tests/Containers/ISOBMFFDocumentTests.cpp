/*
 * Parses hand-built box sequences, fixture movies and corpus files with ISOBMFFDocument and checks
 * the resulting tree, the errors thrown and the bytes written back. The central rule is that an
 * unedited tree serializes to its source, apart from leftover bytes, which are dropped, and size-0
 * boxes, which get an explicit size. Further tests edit the tree and check that sizes follow. The
 * OffsetRemap tests cover the step after an edit: source file offsets are translated to their
 * place in the new file, with cut bytes having no answer.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ByteReader.h"
#include "Moltra/Platform/Limits.h"

#include "Containers/BMFFTestSupport.h"

#include <QDirIterator>
#include <algorithm>
#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Box = ISOBMFFDocument::Box;
using ParseError = ISOBMFFDocument::ParseError;
using Range = ISOBMFFDocument::Range;

namespace {

// Parsing happens in the constructor, so building the document is enough to provoke the error.
std::optional<ParseError> parseErrorOf(const QByteArray& data) {
    return thrownError<ParseError>([&] { ISOBMFFDocument document(data); });
}

// ftyp, an ISO-form meta with item tables, a movie with a QuickTime-form meta, a uuid box, media data.
QByteArray sampleFile() {
    // This meta is in the ISO form, with four version and flag bytes before its children.
    const QByteArray meta = fullBox(
        "meta", 0,
        join({fullBox("hdlr", 0, u32(0) + QByteArray("pict") + QByteArray(13, '\0')), fullBox("pitm", 0, u16(1)),
              iinf({infe(1, "hvc1"), infe(2, "Exif")}), fullBox("iloc", 1, bytes({0x44, 0x00}) + u16(0)),
              box("iprp", box("ipco", box("ispe", QByteArray(12, '\x01'))) + fullBox("ipma", 0, u32(0))),
              fullBox("iref", 0, box("thmb", u16(2) + u16(1) + u16(1)))}));
    // The meta inside udta is written without version and flags, which is the QuickTime form.
    // Having both forms in one file proves that the choice is made for each box.
    const QByteArray moov = box(
        "moov",
        join({box("mvhd", QByteArray(20, '\x02')),
              box("trak", box("mdia", box("minf", box("stbl", box("stco", u32(0) + u32(0)))))),
              box("udta",
                  join({box("\xA9xyz", QByteArray("+10+20/")),
                        box("meta", join({box("hdlr", QByteArray(8, '\0')), box("keys", u32(0)), box("ilst")}))}))}));
    const QByteArray uuid = u32(8 + 16 + 3) + QByteArray("uuid") + QByteArray(16, '\x33') + QByteArray("abc");
    return join({box("ftyp", QByteArray("heic") + u32(0) + QByteArray("mif1")), meta, moov, uuid,
                 box("mdat", QByteArray(40, '\x55'))});
}

// Wraps from the last type to the first, so the first one ends up outermost: moov, trak around x
// gives moov(trak(x)). An empty list returns the innermost bytes unchanged.
QByteArray nested(const QList<const char*>& types, const QByteArray& innermost) {
    QByteArray inner = innermost;
    for (auto it = types.crbegin(); it != types.crend(); ++it)
        inner = box(*it, inner);
    return inner;
}

} // namespace

TEST(ISOBMFFBoxTree, UneditedTreeSerializesToTheSameBytes) {
    const QByteArray file = sampleFile();
    const ISOBMFFDocument document(file);
    ASSERT_EQ(document.boxes.size(), 5);
    EXPECT_EQ(document.serialize(), file);
    EXPECT_EQ(document.encodedSize(), file.size());

    const Box& meta = document.boxes.at(1);
    // The prologue is the fixed part between a box header and its first child. It is kept apart so
    // that it can be written back untouched.
    EXPECT_EQ(meta.prologue, bytes({0, 0, 0, 0}));
    ASSERT_TRUE(meta.children);
    QStringList types;
    for (const auto& child : *meta.children)
        types << child.type;
    EXPECT_EQ(types, (QStringList{"hdlr", "pitm", "iinf", "iloc", "iprp", "iref"}));
    // Four version and flag bytes and a 16-bit entry count of 2.
    EXPECT_EQ(meta.firstChild(u"iinf")->prologue, bytes({0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(meta.firstChild(u"iinf")->children->size(), 2);
    EXPECT_EQ(meta.firstChild(u"iref")->prologue, bytes({0, 0, 0, 0}));
    EXPECT_EQ(meta.firstChild(u"iref")->children->first().type, "thmb");
    EXPECT_EQ(meta.firstChild(u"iprp")->firstChild(u"ipco")->children->size(), 1);
    // The body of iloc is a table, not a list of boxes, so it stays a raw payload.
    EXPECT_FALSE(meta.firstChild(u"iloc")->children);

    const Box* udta = document.boxes.at(2).firstChild(u"udta");
    ASSERT_NE(udta, nullptr);
    // Types are read as Latin-1, which turns each byte into one character and back. The byte 0xA9
    // alone would not survive as UTF-8.
    EXPECT_EQ(udta->children->first().type, QString::fromLatin1("\xA9xyz"));
    const Box* movieMeta = udta->firstChild(u"meta");
    EXPECT_TRUE(movieMeta->prologue.isEmpty());
    EXPECT_EQ(movieMeta->children->size(), 3);

    const Box& uuid = document.boxes.at(3);
    EXPECT_EQ(uuid.extendedType, QByteArray(16, '\x33'));
    EXPECT_EQ(uuid.payload, "abc");
    // The payload begins after the 8-byte header and the 16-byte extended type.
    EXPECT_EQ(uuid.sourcePayloadStart, uuid.sourceRange->lower + 24);
}

TEST(ISOBMFFBoxTree, BoxesRememberWhereTheyLay) {
    // ftyp takes 8 + 4 = 12 bytes, so moov starts at 12 and its child at 20. The child is 8 + 3 =
    // 11 bytes long and ends at 31. Ranges exclude their end and count from the start of the file,
    // also for nested boxes.
    const QByteArray file = box("ftyp", QByteArray(4, 'x')) + box("moov", box("mvhd", QByteArray(3, 'y')));
    const ISOBMFFDocument document(file);
    EXPECT_EQ(document.boxes.at(0).sourceRange, (Range{0, 12}));
    EXPECT_EQ(document.boxes.at(0).sourcePayloadStart, 8);
    const Box& mvhd = document.boxes.at(1).children->first();
    EXPECT_EQ(mvhd.sourceRange, (Range{20, 31}));
    EXPECT_EQ(mvhd.sourcePayloadStart, 28);
    EXPECT_EQ(mvhd.payload, "yyy");
}

TEST(ISOBMFFBoxTree, ParseFailures) {
    // A size field of 1 means that a 64-bit size follows, which makes the header 16 bytes long. A
    // declared size of 15 cannot cover it.
    const QByteArray largeTooSmall = u32(1) + QByteArray("free") + u64(15) + QByteArray(8, '\0');
    const QByteArray uuidTooSmall = u32(23) + QByteArray("uuid") + QByteArray(16, '\0') + QByteArray(4, '\0');
    // The declared size of 40 is large enough for a uuid box, but only 18 bytes exist, so this
    // counts as truncated and not as too small.
    const QByteArray uuidCut = u32(40) + QByteArray("uuid") + QByteArray(10, '\0');
    // The parent ends at 20, while the child at 8 claims 20 bytes and would end at 28. The error
    // carries the child's offset.
    const QByteArray childOverruns = box("moov", u32(20) + QByteArray("trak") + QByteArray(4, '\0'));
    // 2^63 is one more than a signed 64-bit integer can hold, so it must be refused before it is
    // converted.
    const QByteArray hugeLarge = u32(1) + QByteArray("mdat") + u64(quint64(1) << 63) + QByteArray(8, '\0');
    // This size does fit a signed 64-bit integer, but adding the box's start of 8 overflows. The
    // size therefore has to be compared with the bytes that remain, not added to the start first.
    const QByteArray nearMaxLarge = box("free") + u32(1) + QByteArray("mdat") + u64((quint64(1) << 63) - 1);
    const QByteArray sizeFour = u32(4) + QByteArray("free") + QByteArray(8, '\0');
    const QByteArray pastEnd = u32(100) + QByteArray("mdat");

    const struct {
        const char* name;
        QByteArray data;
        ParseError expected;
    } cases[] = {
        {"empty", QByteArray(), ParseError::notBMFF()},
        {"seven bytes", QByteArray(7, '\0'), ParseError::notBMFF()},
        {"64-bit size below 16", largeTooSmall, ParseError::zeroLengthBox("free", 0)},
        {"uuid declared below 24", uuidTooSmall, ParseError::zeroLengthBox("uuid", 0)},
        {"uuid extended type cut", uuidCut, ParseError::truncated(0)},
        {"child beyond parent", childOverruns, ParseError::truncated(8)},
        {"64-bit size of 2^63", hugeLarge, ParseError::truncated(0)},
        {"64-bit end overflows", nearMaxLarge, ParseError::truncated(8)},
        {"size field 4", sizeFour, ParseError::zeroLengthBox("free", 0)},
        {"declared end past buffer", pastEnd, ParseError::truncated(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = parseErrorOf(c.data);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected);
    }
}

TEST(ISOBMFFBoxTree, LargeSizeCutByBufferEndIsAByteReaderFailure) {
    // Only two of the eight bytes of the 64-bit size are present. The failure comes from the
    // reader and has a different type from the parse errors above.
    const QByteArray data = box("free") + u32(1) + QByteArray("mdat") + bytes({0, 0});
    EXPECT_THROW(ISOBMFFDocument{data}, ByteReader::Failure);
}

TEST(ISOBMFFBoxTree, LeftoverBytesAreDroppedAndSizesShrink) {
    // Seven bytes cannot hold a box header, so they are not a box.
    const QByteArray top = box("ftyp", QByteArray(4, 'a')) + QByteArray(7, '\x09');
    EXPECT_EQ(ISOBMFFDocument(top).serialize(), box("ftyp", QByteArray(4, 'a')));

    // The parent declares 8 + 10 + 3 = 21 bytes and is written with 18, because its size is
    // computed from the children that were kept.
    const QByteArray inner = box("moov", box("mvhd", QByteArray(2, 'b')) + QByteArray(3, '\x09'));
    EXPECT_EQ(ISOBMFFDocument(inner).serialize(), box("moov", box("mvhd", QByteArray(2, 'b'))));
}

TEST(ISOBMFFBoxTree, SizeZeroSpansItsRangeAndIsWrittenExplicitly) {
    // Size 0 means the box runs to the end of its surroundings. It is written back with its real
    // size, here 8 + 10 = 18.
    const QByteArray top = box("ftyp") + u32(0) + QByteArray("mdat") + QByteArray(10, 'm');
    const ISOBMFFDocument document(top);
    EXPECT_EQ(document.boxes.at(1).payload, QByteArray(10, 'm'));
    EXPECT_EQ(document.serialize(), box("ftyp") + box("mdat", QByteArray(10, 'm')));

    // For a child, the end is that of its parent and not of the file, so the mdat after moov
    // remains a box of its own.
    const QByteArray inner = box("moov", u32(0) + QByteArray("free") + QByteArray(5, 'f')) + box("mdat");
    const ISOBMFFDocument nestedDocument(inner);
    EXPECT_EQ(nestedDocument.boxes.at(0).children->first().payload, QByteArray(5, 'f'));
    EXPECT_EQ(nestedDocument.serialize(), box("moov", box("free", QByteArray(5, 'f'))) + box("mdat"));
}

TEST(ISOBMFFBoxTree, LargeSizeFormIsKept) {
    // 16 header bytes and 3 of payload make 19, which a 32-bit size could hold. The long form is
    // kept all the same, as switching would shift every byte after the header.
    const QByteArray data = u32(1) + QByteArray("mdat") + u64(19) + QByteArray("xyz");
    const ISOBMFFDocument document(data);
    EXPECT_TRUE(document.boxes.at(0).usesLargeSize);
    EXPECT_EQ(document.boxes.at(0).payload, "xyz");
    EXPECT_EQ(document.boxes.at(0).headerLength(), 16);
    EXPECT_EQ(document.serialize(), data);
}

TEST(ISOBMFFBoxTree, ShortBodiesBecomeLeaves) {
    for (const char* type : {"iref", "iinf"}) {
        SCOPED_TRACE(type);
        // iref needs 4 bytes before its children and iinf version 0 needs 6. Each body is one byte
        // short, so it is kept as an opaque payload instead of being refused.
        const QByteArray body = QByteArray(type) == "iref" ? bytes({0, 0, 0}) : bytes({0, 0, 0, 0, 1});
        const QByteArray data = box(type, body);
        const ISOBMFFDocument document(data);
        EXPECT_FALSE(document.boxes.at(0).children);
        EXPECT_EQ(document.boxes.at(0).payload, body);
        EXPECT_EQ(document.serialize(), data);
    }
}

TEST(ISOBMFFBoxTree, ItemInfoCountWidthFollowsVersion) {
    // From version 1 on the entry count is 32 bits wide, so the prologue is 4 + 4 = 8 bytes
    // instead of 6.
    const QByteArray v1 = box("iinf", bytes({1, 0, 0, 0}) + u32(1) + infe(1, "hvc1"));
    const ISOBMFFDocument document(v1);
    EXPECT_EQ(document.boxes.at(0).prologue.size(), 8);
    EXPECT_EQ(document.boxes.at(0).children->size(), 1);
    EXPECT_EQ(document.serialize(), v1);
}

TEST(ISOBMFFBoxTree, MetaThatFitsNeitherFormIsOneLeaf) {
    // Read without a prologue, each body starts with a size of 0 and an unprintable type, so the
    // QuickTime form fails too. In the last case the ISO form would lose three bytes if it were
    // accepted, as an ordinary container does; a leaf keeps them.
    const QByteArray cases[] = {
        bytes({0, 0, 0, 0, 0, 0, 0, 9, 'h', 0x01, 'l', 'r', 1}),                   // unprintable type
        bytes({0, 0, 0, 0, 0, 0, 0, 5, 'h', 'd', 'l', 'r', 1}),                    // size field 5
        bytes({0, 0, 0, 0}) + box("hdlr", QByteArray(4, '\0')) + bytes({1, 2, 3}), // leftover bytes
    };
    for (const auto& body : cases) {
        const QByteArray data = box("meta", body);
        const ISOBMFFDocument document(data);
        EXPECT_FALSE(document.boxes.at(0).children) << body.toHex().constData();
        EXPECT_EQ(document.boxes.at(0).payload, body);
        EXPECT_EQ(document.serialize(), data);
    }
}

TEST(ISOBMFFBoxTree, NestingIsLimitedToTwelveLevels) {
    // The top-level list is depth 0 and every container adds one, so the innermost of these eleven
    // holds the list at depth 11.
    const QList<const char*> elevenContainers = {"moov", "trak", "mdia", "minf", "stbl", "moov",
                                                 "trak", "mdia", "minf", "stbl", "udta"};
    // Box lists at depths 0..11 are allowed: a leaf at depth 11 parses.
    EXPECT_NO_THROW(ISOBMFFDocument{nested(elevenContainers, box("free"))});
    // A listed container at depth 11 needs a list at depth 12, even when empty.
    const auto error = parseErrorOf(nested(elevenContainers, box("moov")));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ParseError::unsupported("box nesting deeper than 12"));
    // Six bytes are a complete iinf prologue, so this box also asks for a list at depth 12, even
    // with no entries.
    EXPECT_TRUE(parseErrorOf(nested(elevenContainers, box("iinf", bytes({0, 0, 0, 0, 0, 0})))));
    // A meta box there cannot have children, so it stays a leaf instead of failing.
    const QByteArray deepMeta = nested(elevenContainers, fullBox("meta", 0, fullBox("hdlr", 0)));
    const ISOBMFFDocument document(deepMeta);
    EXPECT_FALSE(document.firstBox(u"meta")->children);
    EXPECT_EQ(document.serialize(), deepMeta);
}

// A parsed box costs a couple of hundred bytes whatever its size, so a tree holds no more boxes
// than its file pays for: a file of empty boxes cannot cost many times its size.
TEST(ISOBMFFBoxTree, ATreeHoldsNoMoreBoxesThanItsFilePaysFor) {
    // The most 8-byte boxes a file made only of them may hold.
    qint64 most = limits::maxBoxesInTree;
    // A longer file earns a larger allowance, so the limit is found by stepping up. With a base of
    // 100 and one further box per 32 bytes, 133 boxes take 1064 bytes and earn 33 more, which just
    // fits; 134 also earn 33 and do not. The loop ends only if a further box costs more than 8
    // bytes of file.
    while (most + 1 <= limits::maxBoxesInTree + (most + 1) * 8 / limits::fileBytesPerFurtherBox)
        ++most;
    const QByteArray empty = box("free");
    EXPECT_EQ(ISOBMFFDocument(empty.repeated(most)).boxes.size(), most);
    // Boxes are counted over the whole tree, so moving them into a container does not avoid the
    // limit.
    const struct {
        const char* name;
        QByteArray data;
    } refused[] = {
        {"one box more at the top level", empty.repeated(most + 1)},
        {"inside a container", box("moov", empty.repeated(most + 1))},
        // A form of a meta box that fails is otherwise tried again as a leaf: not for this.
        {"inside a meta box", box("meta", empty.repeated(most + 1))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseErrorOf(c.data), ParseError::unsupported("too many boxes"));
    }
}

// The media of a movie written out is a range of the file it came from, never a copy in memory.
TEST(ISOBMFFBoxTree, SplicedSerializationLeavesMediaAsRangesOfItsSource) {
    for (const char* name : {"faststart.mov", "moov-at-end.mov", "fragmented.mp4"}) {
        SCOPED_TRACE(name);
        const QByteArray file = readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/quicktime/") + QLatin1String(name));
        ASSERT_FALSE(file.isEmpty());
        const ISOBMFFDocument document(file);
        // The argument must be the very buffer that the document was parsed from. An equal copy
        // elsewhere in memory yields no source ranges, as checked further down.
        const SplicedBytes spliced = document.serializeSpliced(file);
        EXPECT_EQ(spliced.joined(), document.serialize());
        QList<std::pair<qint64, qint64>> media, ranges;
        for (const Box& box : document.boxes) {
            if (box.type == u"mdat")
                media.append({*box.sourcePayloadStart, box.payload.size()});
        }
        for (const SplicedBytes::Piece& piece : spliced.pieces()) {
            if (piece.isSourceRange())
                ranges.append({piece.sourceOffset, piece.length});
        }
        EXPECT_FALSE(media.isEmpty());
        // The ranges are exactly the mdat payloads, in file order. Headers and all other boxes are
        // held as bytes.
        EXPECT_EQ(ranges, media);
        // Bytes that are not the source's own, or media edited in memory, are written as they are.
        EXPECT_FALSE(document.serializeSpliced(QByteArray(file.constData(), file.size())).hasSourceRanges());
        // The replaced payloads keep their length, so a matching size alone must not make a
        // payload count as source data.
        ISOBMFFDocument edited = document;
        for (Box& box : edited.boxes) {
            if (box.type == u"mdat")
                box.payload = QByteArray(box.payload.size(), 'x');
        }
        EXPECT_FALSE(edited.serializeSpliced(file).hasSourceRanges());
    }
}

TEST(ISOBMFFBoxTree, RewriteDropsSubtreesBottomUp) {
    const QByteArray file = sampleFile();
    ISOBMFFDocument document(file);
    const qint64 udtaSize = document.firstBox(u"udta")->encodedSize();
    const qint64 moovBefore = document.firstBox(u"moov")->encodedSize();
    qint64 seenMoovSize = -1;
    // Returning nothing drops the box with everything below it. Children are visited before their
    // parent, so moov arrives here already without udta and reports its reduced size.
    document.rewriteBoxes([&](Box box) -> std::optional<Box> {
        if (box.type == "udta")
            return std::nullopt;
        if (box.type == "moov")
            seenMoovSize = box.encodedSize();
        return box;
    });
    EXPECT_EQ(seenMoovSize, moovBefore - udtaSize);
    EXPECT_EQ(document.firstBox(u"udta"), nullptr);
    EXPECT_EQ(document.serialize().size(), file.size() - udtaSize);

    // Losing all children leaves an empty list rather than none. The box remains a container and
    // is written as a bare 8-byte header.
    ISOBMFFDocument emptied(box("moov", box("mvhd") + box("trak")));
    emptied.rewriteBoxes([](Box box) -> std::optional<Box> {
        if (box.type != "moov")
            return std::nullopt;
        return box;
    });
    ASSERT_TRUE(emptied.boxes.at(0).children);
    EXPECT_TRUE(emptied.boxes.at(0).children->isEmpty());
    EXPECT_EQ(emptied.serialize(), box("moov"));
}

TEST(ISOBMFFBoxTree, FirstBoxIsDepthFirst) {
    // moov starts at 0, udta at 8 and the inner meta at 16, while the top-level meta starts at 36.
    // The search goes down into moov first and so returns the one at 16.
    const QByteArray file = box("moov", box("udta", box("meta", box("hdlr", QByteArray(4, '\0')))))
                            + fullBox("meta", 0, fullBox("hdlr", 0));
    const ISOBMFFDocument document(file);
    const Box* meta = document.firstBox(u"meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->sourceRange->lower, 16);
    EXPECT_EQ(document.firstBox(u"trak"), nullptr);
    EXPECT_EQ(document.boxes.at(1).firstChild(u"iloc"), nullptr);
}

TEST(ISOBMFFBoxTree, UUIDBoxAlwaysWritesSixteenExtendedTypeBytes) {
    // No extended type is set, yet 16 zero bytes are written, because a uuid box without them
    // could not be parsed. The size is 8 + 16 + 1 = 25.
    Box uuid;
    uuid.type = "uuid";
    uuid.payload = "p";
    QByteArray written;
    uuid.write(written);
    EXPECT_EQ(written.size(), uuid.encodedSize());
    EXPECT_EQ(written, u32(25) + QByteArray("uuid") + QByteArray(16, '\0') + QByteArray("p"));

    // For any other type the extended type is ignored in the size.
    Box other;
    other.type = "free";
    other.extendedType = QByteArray(16, '\x01');
    EXPECT_EQ(other.encodedSize(), 8);
}

TEST(ISOBMFFBoxTree, CorpusFilesRoundTrip) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir dir(corpusDirectory());
    // Counts the files that got through, so that an empty corpus folder cannot pass as a success.
    int parsed = 0;
    for (const char* folder : {"heic", "mov"}) {
        QDirIterator it(dir.filePath(folder), QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            const QByteArray file = readFile(path);
            // A failure is recorded and the loop goes on, so one run reports every file that
            // fails.
            try {
                const ISOBMFFDocument document(file);
                const QByteArray written = document.serialize();
                EXPECT_EQ(written.size(), document.encodedSize());
                // A size-0 box or leftover bytes are the only allowed differences.
                if (written.size() == file.size()) {
                    EXPECT_EQ(written, file);
                }
                ++parsed;
            } catch (const Error& error) {
                ADD_FAILURE() << error.what();
            }
        }
    }
    EXPECT_GT(parsed, 0);
}

TEST(ISOBMFFOffsetRemap, MergedExcisionsSortAndCoalesce) {
    // Sorted, 0..3 and 3..4 touch and become 0..4, and 5..10 and 8..12 overlap and become 5..12.
    // Byte 4 is in no range, so the two results stay apart.
    EXPECT_EQ(ISOBMFFDocument::mergedExcisions({{5, 10}, {0, 3}, {3, 4}, {8, 12}}), (QList<Range>{{0, 4}, {5, 12}}));
    EXPECT_EQ(ISOBMFFDocument::mergedExcisions({}), QList<Range>());
}

TEST(ISOBMFFOffsetRemap, MapSkipsExcisionsAndRefusesCutBytes) {
    // Source bytes 1000 to 5000 move to 800, and the cuts count from the segment's start. Offset
    // 1450 lies 450 in, behind cuts of 50 and 100 bytes, and so maps to 800 + 300 = 1100. Offset
    // 1120 lies 120 in, inside the first cut, and has no answer. The end, 5000, is already
    // outside.
    const ISOBMFFDocument::OffsetRemap remap{{{1000, 5000, 800, {{100, 150}, {300, 400}}}}};
    const struct {
        qint64 from;
        std::optional<qint64> to;
    } cases[] = {{1050, 850},         {1120, std::nullopt}, {1150, 900}, {1200, 950}, {1450, 1100},
                 {999, std::nullopt}, {5000, std::nullopt}, {1000, 800}, {4999, 4649}};
    for (const auto& c : cases)
        EXPECT_EQ(remap.map(c.from), c.to) << c.from;
}

TEST(ISOBMFFOffsetRemap, MapFindsItsSegmentAmongManyAndInAnyOrder) {
    ISOBMFFDocument::OffsetRemap remap;
    // Each segment covers 90 bytes and is followed by a gap of 10, so the offset just past a
    // segment must find nothing, not its neighbour.
    for (qint64 i = 0; i < 1000; ++i)
        remap.segments.append({100 * i, 100 * i + 90, 50 * i, {}});
    for (qint64 i : {0, 1, 499, 998, 999}) {
        EXPECT_EQ(remap.map(100 * i), 50 * i) << i;
        EXPECT_EQ(remap.map(100 * i + 89), 50 * i + 89) << i;
        EXPECT_EQ(remap.map(100 * i + 90), std::nullopt) << i;
    }
    EXPECT_EQ(remap.map(-1), std::nullopt);
    // Callers may list segments in any order. Reversed, offset 703 must still give 353.
    std::reverse(remap.segments.begin(), remap.segments.end());
    EXPECT_EQ(remap.map(100 * 7 + 3), 50 * 7 + 3);
    EXPECT_EQ(remap.map(100 * 7 + 95), std::nullopt);
}

TEST(ISOBMFFOffsetRemap, BuildMeasuresFromTheEndOfEachHeader) {
    // ftyp (16 bytes), iref with a 4-byte prologue (16..42), mdat in the 64-bit form (42..68).
    const QByteArray file = box("ftyp", QByteArray(8, 'f')) + fullBox("iref", 0, box("dimg", u16(1) + u16(1) + u16(2)))
                            + u32(1) + QByteArray("mdat") + u64(16 + 10) + QByteArray("0123456789");
    ISOBMFFDocument document(file);
    // A box with no source takes space; the media data loses 2..5 of its payload.
    Box inserted;
    inserted.type = "free";
    inserted.payload = QByteArray(6, '\0');
    document.boxes.insert(1, inserted);
    // The payload is edited by hand to match the cut: 2, 3 and 4 are gone from the ten digits.
    document.boxes.last().payload = "0156789";

    ISOBMFFDocument::ExcisionTable table;
    // The key is the index in the edited list, where the inserted box has pushed the media data
    // from 2 to 3. The range counts from the start of the source payload.
    table.insert(3, {{2, 5}});
    const auto remap = ISOBMFFDocument::OffsetRemap::build(table, document.boxes);
    using Segment = ISOBMFFDocument::OffsetRemap::Segment;
    // The new box takes 14 bytes, so iref starts at 30 and its header ends at 38 instead of 24.
    // The media header then ends at 56 + 16 = 72. The inserted box has no source range and so gets
    // no segment.
    EXPECT_EQ(remap.segments, (QList<Segment>{{8, 16, 8, {}}, {24, 42, 38, {}}, {58, 68, 72, {{2, 5}}}}));
    // Two bytes after the iref header (inside its prologue) stay two bytes after the new header.
    EXPECT_EQ(remap.map(26), 40);
    const QByteArray out = document.serialize();
    EXPECT_EQ(out.mid(*remap.map(24) - 4, 4), "iref");
    // 66 is 8 bytes into the old payload. Three bytes before it were cut, so it lands 5 bytes into
    // the new one, at 72 + 5.
    ASSERT_EQ(remap.map(66), 77);
    EXPECT_EQ(out.at(77), '8');
}

TEST(ISOBMFFBoxTree, BoxTooLargeForThirtyTwoBitsTakesTheLargeForm) {
    // 65 children sharing one 64 MiB payload: over 4 GiB without allocating it.
    const QByteArray chunk(64 << 20, '\0');
    Box child;
    child.type = "free";
    child.payload = chunk;
    Box movie;
    movie.type = "moov";
    // Copies of a QByteArray share their data until one is changed, so the 65 children refer to a
    // single chunk.
    movie.children = QList<Box>(65, child);
    const qint64 body = 65 * (8 + chunk.size());
    ASSERT_GT(body + 8, 0xFFFFFFFFLL);
    EXPECT_EQ(movie.encodedSize(), 16 + body);
    EXPECT_EQ(movie.headerLength(), 16);
    QByteArray header;
    // Only the header is written here. Writing the whole box would need more than 4 GiB of memory.
    movie.writeHeader(header);
    EXPECT_EQ(header, u32(1) + QByteArray("moov") + u64(quint64(16 + body)));
}
