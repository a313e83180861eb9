/*
 * Builds small GIF files byte by byte and checks how GIFDocument splits them into blocks, writes
 * them back, strips them and lists their annotations. The helpers are concatenated in file order:
 * prologue, extensions, image, then a 0x3B trailer where a case wants one. Expected sizes and
 * error offsets are sums of the helpers' lengths, so a change to a helper's layout also changes
 * literals such as 19 and 13 further down.
 */
#include "Moltra/Containers/GIFDocument.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

using Block = GIFDocument::Block;

// Header and logical screen descriptor; packed 0x80 announces a two-colour global table.
QByteArray prologue(quint8 packed = 0x80) {
    // Six signature bytes and seven descriptor bytes make 13. The low three bits of packed size
    // the table as 2 << bits colours of three bytes: 0x80 adds 6 bytes for 19 in all, 0x87 adds
    // 768 for 781.
    QByteArray out = QByteArray("GIF89a") + bytes({1, 0, 1, 0, packed, 0, 0});
    if (packed & 0x80)
        out += QByteArray(3 * (2 << (packed & 7)), '\x11');
    return out;
}

// A 1x1 image in 15 bytes: ten of descriptor, the LZW code size 2, one sub-block with two data
// bytes, and the zero terminator. The error cases cut it at 9, 10 and 14 bytes to stop at
// different stages.
QByteArray image() { return bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0}); }

// A one-byte length precedes each part and a zero closes the chain, so a part must hold 1 to 255
// bytes. An empty part would end the chain early, and a length of 256 would wrap to zero.
QByteArray subBlocks(const QList<QByteArray>& parts) {
    QByteArray out;
    for (const QByteArray& part : parts)
        out += char(part.size()) + part;
    return out + '\0';
}

QByteArray comment(const QList<QByteArray>& parts) { return bytes({0x21, 0xFE}) + subBlocks(parts); }

// The identifier is written with its own length, so a test can use one that is not the usual 11
// bytes.
QByteArray application(const QByteArray& identifier, const QList<QByteArray>& parts) {
    return bytes({0x21, 0xFF}) + char(identifier.size()) + identifier + subBlocks(parts);
}

QByteArray loopBlock() { return application("NETSCAPE2.0", {bytes({1, 0, 0})}); }

// XMP as GIF stores it: the packet's own bytes stand where sub-blocks would, and the 258-byte
// "magic trailer" (01, FF down to 00, then the terminator) ends whatever chain they make.
QByteArray xmpBlock(const QByteArray& packet) {
    // In the falling run the byte v stands v + 1 places before the final zero, so a reader taking
    // it for a sub-block length jumps exactly onto that zero. Landing on the leading 0x01 leads to
    // 0xFE, which jumps there too.
    QByteArray trailer(1, '\x01');
    // The loop ends when v drops below zero, which an unsigned byte could not do.
    for (int v = 0xFF; v >= 0; --v)
        trailer += char(v);
    return bytes({0x21, 0xFF, 11}) + "XMP DataXMP" + packet + trailer + '\0';
}

} // namespace

TEST(GIFDocument, ParseErrors) {
    // This is 19, where the first block after the prologue starts. The truncated error carries the
    // start of the damaged part, not the place where the bytes ran out.
    const qint64 start = prologue().size();
    struct Case {
        const char* name;
        QByteArray file;
        GIFDocument::ParseError expected;
    };
    // A bare 13-byte header counts as notGIF, not as truncated. The local table case declares
    // 0x81, four colours or 12 bytes, and supplies two bytes.
    const Case cases[] = {
        {"13 bytes", prologue(0), GIFDocument::ParseError::notGIF()},
        {"not GIF8", QByteArray("PNG89a") + prologue().mid(6), GIFDocument::ParseError::notGIF()},
        {"global table too short", prologue(0x87).left(500), GIFDocument::ParseError::truncated(13)},
        {"extension without label", prologue() + bytes({0x21}), GIFDocument::ParseError::truncated(start)},
        {"descriptor too short", prologue() + image().left(9), GIFDocument::ParseError::truncated(start)},
        {"no LZW code size", prologue() + image().left(10), GIFDocument::ParseError::truncated(start)},
        {"local table too short", prologue() + bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2}),
         GIFDocument::ParseError::truncated(start)},
        {"sub-block past the end", prologue() + bytes({0x21, 0xFE, 5, 'a', 'b'}),
         GIFDocument::ParseError::truncated(start)},
        {"comment chain without terminator", prologue() + bytes({0x21, 0xFE, 2, 'a', 'b', 1, 'c'}),
         GIFDocument::ParseError::truncated(start)},
        {"image data without terminator", prologue() + image().left(image().size() - 1),
         GIFDocument::ParseError::truncated(start)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownError<GIFDocument::ParseError>([&] { GIFDocument::parse(c.file); }), c.expected) << c.name;
}

TEST(GIFDocument, BlocksHoldEveryByteThroughTheTrailer) {
    const QByteArray file = prologue() + image() + bytes({0x3B});
    const GIFDocument document = GIFDocument::parse(file);
    EXPECT_EQ(document.blocks, QList<Block>({Block::prologue(prologue()), Block::image(image()), Block::trailer()}));
    EXPECT_EQ(document.serialize(), file);

    // Parsing stops at the trailer, so the ten bytes behind it are dropped and do not return on
    // writing.
    EXPECT_EQ(GIFDocument::parse(file + QByteArray(10, 'x')).serialize(), file);

    // A missing trailer is accepted, and writing does not add one.
    const GIFDocument open = GIFDocument::parse(prologue() + image());
    EXPECT_EQ(open.blocks.size(), 2);
    EXPECT_EQ(open.serialize(), prologue() + image());

    // 0x00 introduces no known block. Everything left, including the 0x3B inside it, becomes one
    // image block, so the bytes survive a round trip.
    const QByteArray rest = bytes({0x00, 0x3B, 1, 2, 3});
    const GIFDocument odd = GIFDocument::parse(prologue(0) + rest);
    EXPECT_EQ(odd.blocks, QList<Block>({Block::prologue(prologue(0)), Block::image(rest)}));
    EXPECT_EQ(odd.serialize(), prologue(0) + rest);

    // A local colour table belongs to its image.
    const QByteArray local = bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 1, 2, 3, 4, 5, 6, 2, 1, 9, 0});
    EXPECT_EQ(GIFDocument::parse(prologue() + local).blocks.at(1), Block::image(local));

    EXPECT_TRUE(GIFDocument{}.serialize().isEmpty());
}

TEST(GIFDocument, ApplicationIdentifierIsTheWholeFirstSubBlock) {
    // Identifiers of 11 and 8 bytes are reported, while the 7-byte one reads as nullopt. Its block
    // is still kept and written back unchanged.
    const QByteArray file = prologue() + loopBlock() + application("XMP Data", {"x"}) + application("SHORT12", {"y"})
                            + image() + bytes({0x3B});
    const GIFDocument document = GIFDocument::parse(file);
    ASSERT_EQ(document.blocks.size(), 6);
    EXPECT_EQ(document.blocks[1].as<Block::ExtensionBlock>()->identifier, "NETSCAPE2.0");
    EXPECT_EQ(document.blocks[2].as<Block::ExtensionBlock>()->identifier, "XMP Data");
    EXPECT_EQ(document.blocks[3].as<Block::ExtensionBlock>()->identifier, std::nullopt);
    EXPECT_EQ(document.serialize(), file);
}

TEST(GIFDocument, StrippedBlocksKeepImagesAndAnimationControl) {
    // The graphic control extension holds the frame's delay, here 10 hundredths of a second, so
    // dropping it would alter playback.
    const QByteArray graphicControl = bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    const QByteArray animExts = application("ANIMEXTS1.0", {bytes({1, 0, 0})});
    const QByteArray file = prologue() + loopBlock() + animExts + comment({"hi"}) + application("XMP DataXMP", {"<x/>"})
                            + application("SHORT12", {"y"}) + application("ICCRGBG1012", {"icc"}) + graphicControl
                            + image() + bytes({0x3B});
    // Stripping takes out the comment, the XMP block and the block without a readable identifier;
    // what stays keeps its order.
    const GIFDocument document = GIFDocument::parse(file);
    // The colour profile goes only when it is itself removed: the colours depend on it.
    EXPECT_EQ(GIFDocument{document.strippedBlocks()}.serialize(), prologue() + loopBlock() + animExts
                                                                      + application("ICCRGBG1012", {"icc"})
                                                                      + graphicControl + image() + bytes({0x3B}));
    EXPECT_EQ(GIFDocument{document.strippedBlocks(/*removeColorProfile=*/true)}.serialize(),
              prologue() + loopBlock() + animExts + graphicControl + image() + bytes({0x3B}));
}

TEST(GIFDocument, Annotations) {
    using Annotation = GIFDocument::Annotation;
    const QByteArray packet = "<x:xmpmeta>caf\xC3\xA9</x:xmpmeta>";
    // Text of nothing but white space is replaced by the block's size: 2 + 1 + 5 + 1 gives "9
    // bytes".
    const QByteArray blank = comment({"   \n "});
    const QByteArray file = prologue() + loopBlock() + comment({"Hello ", "world"}) + blank
                            + application("XMP DataXMP", {packet}) + application("SHORT12", {"y"})
                            + comment({"caf\xC3", "\xA9"}) + bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0}) + image();
    const QList<Annotation> annotations = GIFDocument::parse(file).annotations();
    // Sizes count the whole block: the first comment is 2 + (1 + 6) + (1 + 5) + 1 = 16. In the
    // last comment the two bytes of one character lie in different sub-blocks, and each yields its
    // own replacement character. The graphic control block gives no annotation.
    const QList<Annotation> expected = {
        {0xFF, "NETSCAPE2.0", QString::fromUtf8("\x01\0\0", 3), 19},
        {0xFE, std::nullopt, "Hello world", 16},
        {0xFE, std::nullopt, QStringLiteral("%1 bytes").arg(blank.size()), blank.size()},
        {0xFF, "XMP DataXMP", utf8StringRepairing(packet), 14 + 1 + packet.size() + 1},
        {0xFF, std::nullopt, "y", 13},
        {0xFE, std::nullopt, QString::fromUtf8("caf\uFFFD\uFFFD"), 10},
    };
    EXPECT_EQ(annotations, expected);
}

TEST(GIFDocument, AnnotationTextEndsAtABrokenChain) {
    // Blocks built by hand need not hold a well-formed chain.
    const GIFDocument document{{Block::extensionBlock(0xFE, std::nullopt, bytes({0x21, 0xFE, 2, 'o', 'k', 9, 'x'})),
                                Block::extensionBlock(0xFF, std::nullopt, bytes({0x21, 0xFF})),
                                Block::extensionBlock(0xFF, std::nullopt, bytes({0x21, 0xFF, 40, 'x'}))}};
    // The first chain yields "ok" before its 9-byte sub-block overruns. The other two yield no
    // text at all, so their byte counts stand in.
    const QList<GIFDocument::Annotation> annotations = document.annotations();
    ASSERT_EQ(annotations.size(), 3);
    EXPECT_EQ(annotations[0].text, "ok");
    EXPECT_EQ(annotations[1].text, "2 bytes");
    EXPECT_EQ(annotations[2].text, "4 bytes");
}

TEST(GIFDocument, AnXMPPacketIsReadAsItsLayoutStoresIt) {
    const QByteArray packet =
        "<?xpacket begin='\xEF\xBB\xBF'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:creator>Ann</dc:creator>"
        "</x:xmpmeta>\n<?xpacket end='w'?>";
    // The comment after the XMP block shows that the reader finds the right end of the packet's
    // accidental chain.
    const QByteArray file = prologue() + xmpBlock(packet) + comment({"c"}) + image() + bytes({0x3B});
    const GIFDocument document = GIFDocument::parse(file);
    ASSERT_EQ(document.blocks.size(), 5);
    EXPECT_EQ(document.serialize(), file);
    const QList<GIFDocument::Annotation> annotations = document.annotations();
    ASSERT_EQ(annotations.size(), 2);
    EXPECT_EQ(annotations[0].text, QString::fromUtf8(packet));
    // 14 bytes of introducer, label, length and identifier, then the packet, then the 258-byte
    // trailer, which counts in the size but not in the text.
    EXPECT_EQ(annotations[0].byteSize, 14 + packet.size() + 258);
    EXPECT_EQ(annotations[1].text, "c");

    // A packet some tool wrote: nothing of it is lost.
    const QList<GIFDocument::Annotation> fixture =
        GIFDocument::parse(readFixture("pngwebpgif/animated.gif")).annotations();
    const auto xmp = std::find_if(fixture.begin(), fixture.end(),
                                  [](const GIFDocument::Annotation& a) { return a.identifier == "XMP DataXMP"; });
    // The iterator is dereferenced below, so a missing packet has to end the test here.
    ASSERT_NE(xmp, fixture.end());
    EXPECT_TRUE(xmp->text.startsWith("<?xpacket begin="));
    EXPECT_TRUE(xmp->text.endsWith("<?xpacket end='w'?>"));
    EXPECT_TRUE(xmp->text.contains("<x:xmpmeta xmlns:x='adobe:ns:meta/'"));
    EXPECT_TRUE(xmp->text.contains("<rdf:li>Jane Example</rdf:li>"));
}

TEST(GIFDocument, AColourProfileIsItsSubBlocksJoined) {
    // 303 bytes exceed one sub-block's limit of 255, which forces a split into 255 and 48. The
    // length bytes must not appear in the joined profile.
    const QByteArray profile = QByteArray(300, 'p') + "end";
    const QByteArray file =
        prologue() + application("ICCRGBG1012", {profile.first(255), profile.sliced(255)}) + image();
    const GIFDocument document = GIFDocument::parse(file);
    const auto* extension = document.blocks[1].as<Block::ExtensionBlock>();
    ASSERT_TRUE(extension);
    EXPECT_TRUE(GIFDocument::isColorProfileExtension(*extension));
    EXPECT_EQ(GIFDocument::applicationData(*extension), profile);
    EXPECT_FALSE(GIFDocument::isColorProfileExtension(
        *GIFDocument::parse(prologue() + loopBlock()).blocks[1].as<Block::ExtensionBlock>()));
}
