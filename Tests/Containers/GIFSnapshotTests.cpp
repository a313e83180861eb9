/*
 * Feeds hand-made and fixture GIF files to MetadataSnapshot::fromGIF and checks the fields,
 * protection flags and damage messages that come out. Each annotation found by the parser becomes
 * a field whose identifier, label and category follow from the block's label and application
 * identifier, with profiles and readable XMP given fields of their own. The last test links this
 * view to stripping: it writes stripped files and takes a new snapshot to see what remains.
 */
#include "Moltra/Containers/GIFSnapshot.h"
#include "Moltra/Model/MetadataSnapshot.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

// Packed is 0, so no colour table follows and the header is exactly 13 bytes. The damage offsets
// below count from there.
QByteArray prologue() { return QByteArray("GIF89a") + bytes({1, 0, 1, 0, 0, 0, 0}); }
QByteArray image() { return bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0}); }

// Empty arguments are left out instead of being written as a zero length, because that zero would
// end the chain before the text. A comment passes no identifier, so its text comes first.
QByteArray extension(int label, const QByteArray& identifier, const QByteArray& text) {
    QByteArray out = bytes({0x21, label});
    if (!identifier.isEmpty())
        out += char(identifier.size()) + identifier;
    if (!text.isEmpty())
        out += char(text.size()) + text;
    return out + '\0';
}

} // namespace

// Fields are named by the kind of block, not by its position, so removing one block leaves the
// names of the others as they were.
TEST(GIFSnapshot, OneFieldPerAnnotationNamedByItsKind) {
    // The graphic control extension (0xF9) in the middle gives no field, so five extensions become
    // four fields.
    const QByteArray file = prologue() + extension(0xFF, "XMP DataXMP", "<x/>") + extension(0xFE, {}, "Made by Jane")
                            + extension(0xF9, {}, bytes({0, 10, 0, 0})) + extension(0xFF, "SHORT12", "p")
                            + extension(0xFE, {}, "second") + image() + bytes({0x3B});
    const MetadataSnapshot snapshot = MetadataSnapshot::fromGIF(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::gif);
    EXPECT_EQ(snapshot.byteCount, file.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    // The sizes cover whole blocks: the XMP block is 2 + 12 + 5 + 1 = 20, and the first comment is
    // 2 + 13 + 1 = 16. Both comments share the identifier "gif.comment". The 7-byte application
    // identifier cannot be read, so its label says unknown.
    const QList<MetadataField> expected = {
        {"gif.application.XMP DataXMP", "Application: XMP DataXMP", "<x/>", MetadataCategory::identity,
         MetadataBlockKind::comment, 20, std::nullopt, false},
        {"gif.comment", "Comment", "Made by Jane", MetadataCategory::identity, MetadataBlockKind::comment, 16,
         std::nullopt, false},
        {"gif.application", "Application: unknown", "p", MetadataCategory::identity, MetadataBlockKind::comment, 13,
         std::nullopt, false},
        {"gif.comment", "Comment", "second", MetadataCategory::identity, MetadataBlockKind::comment, 10, std::nullopt,
         false},
    };
    EXPECT_EQ(snapshot.fields, expected);
}

// The cleaning always keeps the loop blocks, so they are shown but never offered for removal.
TEST(GIFSnapshot, AnimationBlocksAreProtected) {
    // The bare 8-byte "NETSCAPE" is protected as well, so the version suffix is not required.
    // "NETSCAPF2.0" differs in the eighth letter and stays an ordinary field.
    const QByteArray file = prologue() + extension(0xFF, "NETSCAPE2.0", bytes({1, 0, 0}))
                            + extension(0xFF, "ANIMEXTS1.0", bytes({1, 5, 0})) + extension(0xFF, "NETSCAPE", "x")
                            + extension(0xFF, "NETSCAPF2.0", "y") + image() + bytes({0x3B});
    const QList<MetadataField> fields = MetadataSnapshot::fromGIF(file).fields;
    ASSERT_EQ(fields.size(), 4);
    for (int i = 0; i < 3; ++i) {
        // A protected field carries a note and falls under the category other, not identity.
        EXPECT_TRUE(fields[i].isProtected) << i;
        EXPECT_TRUE(fields[i].note.has_value()) << i;
        EXPECT_EQ(fields[i].category, MetadataCategory::other) << i;
    }
    EXPECT_EQ(fields[0].label, "Application: NETSCAPE2.0");
    EXPECT_EQ(fields[0].byteSize, 19);
    EXPECT_FALSE(fields[3].isProtected);
    EXPECT_EQ(fields[3].category, MetadataCategory::identity);

    // A comment is never protected, whatever it says.
    EXPECT_FALSE(GIFSnapshot::gifField({0xFE, std::nullopt, "NETSCAPE2.0", 14}).isProtected);
}

// Every GIF that does not parse ends inside a block (or its header): it is damaged, and the
// sentence names what is missing.
TEST(GIFSnapshot, ACutFileIsDamaged) {
    const qint64 start = prologue().size();
    // The reported byte is the length of the cut file. The first row ends at 13 + 4 = 17, the
    // second at 13 + 15 + 4 = 32, and the third at 13 + 12 = 25. The same cut comment gets
    // different wording depending on whether an image came before it. The last row ends properly
    // with a trailer, yet counts as damaged because it has no image.
    const struct {
        const char* name;
        QByteArray file;
        QString missing;
    } rows[] = {
        {"cut in a comment before any image", prologue() + bytes({0x21, 0xFE, 9, 'a'}),
         QStringLiteral("it ends at byte %1, before its image data").arg(start + 4)},
        {"cut in a comment after the image", prologue() + image() + bytes({0x21, 0xFE, 9, 'a'}),
         QStringLiteral("it ends at byte %1, in the middle of an extension block").arg(start + image().size() + 4)},
        {"cut in the image", prologue() + image().left(12),
         QStringLiteral("it ends at byte %1, in the middle of its image data").arg(start + 12)},
        {"no image at all", prologue() + bytes({0x3B}), QStringLiteral("its image data is missing")},
    };
    for (const auto& row : rows) {
        const MetadataSnapshot snapshot = MetadataSnapshot::fromGIF(row.file);
        EXPECT_EQ(snapshot.kind, ContainerKind::gif);
        // A damaged file still reports its kind, but offers no removal.
        EXPECT_EQ(snapshot.damage, "This file is damaged or incomplete: " + row.missing + u'.') << row.name;
        EXPECT_EQ(snapshot.capability, RemovalCapability::unsupported);
    }
}

TEST(GIFSnapshot, AColourProfileIsTheProfileFieldAndSurvivesStripping) {
    // icc.gif is animated.gif with a two-sub-block ICCRGBG1012 extension first.
    const QByteArray file = readFixture("pngwebpgif/icc.gif");
    const MetadataSnapshot snapshot = MetadataSnapshot::fromGIF(file);
    // The size check must stop the test before fields[0] and sliced(1) are used.
    ASSERT_GE(snapshot.fields.size(), 3);
    EXPECT_EQ(snapshot.fields[0], MetadataSnapshot::iccField(164));
    QStringList identifiers;
    for (const MetadataField& field : snapshot.fields.sliced(1))
        identifiers.append(field.identifier);
    // XMP with a property in it is listed under that property's name, unlike the bare "<x/>"
    // above, which keeps the raw application field.
    EXPECT_EQ(identifiers, (QStringList{"gif.application.NETSCAPE2.0", "gif.comment", "xmp.dc.creator"}));

    const GIFDocument document = GIFDocument::parse(file);
    // Writing the stripped blocks and reading them again tests the resulting file, not just the
    // block list. The comment and the XMP field disappear, while the profile and the protected
    // loop block remain.
    const QList<MetadataField> kept =
        MetadataSnapshot::fromGIF(GIFDocument{document.strippedBlocks()}.serialize()).fields;
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0], MetadataSnapshot::iccField(164));
    EXPECT_TRUE(kept[1].isProtected);
    const QList<MetadataField> bare =
        MetadataSnapshot::fromGIF(GIFDocument{document.strippedBlocks(/*removeColorProfile=*/true)}.serialize()).fields;
    // With the profile removed on request, the loop block is what is left.
    ASSERT_EQ(bare.size(), 1);
    EXPECT_TRUE(bare[0].isProtected);
}
