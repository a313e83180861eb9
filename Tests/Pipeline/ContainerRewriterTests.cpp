/*
 * Runs small hand-built PNG, WebP, GIF, HEIF and QuickTime files, and one photo fixture, through
 * the engine's cleaning functions and checks what is left. Each call takes the file's bytes and a
 * set of field identifiers to remove, the same identifiers that the metadata snapshots list. The
 * builders assemble a file from named blocks, so an expected result is the same file with some
 * blocks left out or replaced. PNG, WebP and GIF results are compared as chunks or whole files,
 * HEIF by item and movies by the fields still listed. Broken input must end in the error of its
 * format.
 */
#include "Containers/BMFFTestSupport.h"
#include "Containers/ContainerBytes.h"
#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/Limits.h"
#include "Pipeline/RewriterTestSupport.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;
using EngineError = KelvoEngine::EngineError;
using Detail = EngineError::Detail;
using test_support::thrownError;

namespace moltra {
// The test framework finds this printer through the namespace of the chunk's type, so it has to
// stay in moltra. The 48 characters show the first 16 bytes, at three characters a byte.
void PrintTo(const PNGDocument::Chunk& chunk, std::ostream* os) {
    *os << chunk.type.toStdString() << " " << chunk.data.toHex(' ').left(48).constData();
}
} // namespace moltra

namespace {

// Fixes the exception type, so that a failing call can be compared directly with the expected
// engine error.
template <typename F>
std::optional<EngineError> engineError(F&& body) {
    return thrownError<EngineError>(std::forward<F>(body));
}

// Holds exactly two properties, so removing one leaves a packet and removing both leaves none.
// Tests below cut out the creator element by its literal text: a change to its spelling here must
// be made there too, or those cuts silently do nothing.
const QByteArray xmpPacket =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
    "<dc:creator>Jane</dc:creator><xmp:CreatorTool>Editor</xmp:CreatorTool>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// --- PNG

QList<PNGDocument::Chunk> chunksOf(const QByteArray& png) { return PNGDocument::parse(png).chunks; }

PNGDocument::Chunk chunk(const char* type, const QByteArray& data) { return {QString::fromLatin1(type), data}; }

} // namespace

TEST(PNGRewriter, ChunksByTarget) {
    // The order of the chunks below matters, because the cases name them by position. Data with a
    // NUL inside is given with an explicit length, since a plain literal would end at the first
    // NUL.
    const QByteArray exif = stream(camera(6));
    const QList<PNGDocument::Chunk> metadata = {
        chunk("eXIf", exif),
        chunk("tEXt", QByteArray("Comment\0hello", 13)),
        chunk("zTXt", QByteArray("Author\0\0", 8) + zlibCompress("Jane")),
        chunk("tEXt", QByteArray("\xE9t\xE9\0summer", 11)),
        chunk("iTXt", "no keyword end"),
        chunk("tIME", bytes({0x07, 0xE8, 1, 2, 3, 4, 5})),
        chunk("iCCP", QByteArray("sRGB\0\0", 6) + zlibCompress("profile")),
        chunk("dSIG", "signature"),
        chunk("eXIf", "second"),
    };
    // Every eXIf chunk gets the first one's data, even with nothing targeted.
    const auto firstExifEverywhere = [](QList<PNGDocument::Chunk> chunks) {
        // Positions count from IHDR at 0, so 1 and 9 are the first and last of the nine metadata
        // chunks, the two eXIf ones. The text "second" is therefore not expected to survive.
        chunks[9].data = chunks[1].data;
        return chunks;
    };
    QByteArray middle;
    for (const PNGDocument::Chunk& c : metadata)
        middle += pngChunk(c.type.toLatin1().constData(), c.data);
    const QByteArray data = pngFile(middle);
    const QList<PNGDocument::Chunk> all = firstExifEverywhere(chunksOf(data));
    // Takes positions in the metadata list, in ascending order. Removal runs from the back so that
    // earlier positions stay valid: for 5, 6 and 7 it removes entries 8, 7 and 6 of the full list.
    const auto without = [&](std::initializer_list<int> removed) {
        QList<PNGDocument::Chunk> out = all;
        for (auto it = std::rbegin(removed); it != std::rend(removed); ++it)
            out.removeAt(1 + *it); // after IHDR
        return out;
    };
    TIFFStructure withoutGPS = camera(6);
    withoutGPS.gps.reset();
    QList<PNGDocument::Chunk> stripped = all;
    // Both eXIf chunks are expected to hold the stripped stream, though the second one held other
    // bytes.
    stripped[1].data = stripped[9].data = stream(withoutGPS);
    struct Case {
        const char* name;
        // A text chunk is named by its keyword after "png.text."; one whose keyword has no end is
        // reached by the bare prefix.
        QSet<QString> targets;
        QList<PNGDocument::Chunk> expected;
    };
    const QList<Case> cases = {
        {"nothing targeted", {}, all},
        {"a text keyword", {"png.text.Comment"}, without({1})},
        {"a compressed text keyword", {"png.text.Author"}, without({2})},
        {"a Latin-1 keyword", {QStringLiteral(u"png.text.été")}, without({3})},
        {"a text without keyword end", {"png.text."}, without({4})},
        {"time, profile and signature", {"png.tIME", "icc.profile", "png.dSIG"}, without({5, 6, 7})},
        {"EXIF stripped: every eXIf chunk gets the first one's data", {"exif.gps.0001"}, stripped},
        {"EXIF left with its orientation only: no eXIf chunk stays", everythingInCamera, without({0, 8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunksOf(KelvoEngine::cleanPNG(data, c.targets)), c.expected);
    }
    // A second pass must change nothing: after the first, both eXIf chunks already hold the same
    // data.
    const QByteArray once = KelvoEngine::cleanPNG(data, {});
    EXPECT_EQ(KelvoEngine::cleanPNG(once, {}), once);

    // A big-endian TIFF header whose directory offset is 255, far past the end of its 8 bytes. A
    // GPS target leaves such a block as it is, down to the byte.
    const QByteArray unreadable = pngFile(pngChunk("eXIf", QByteArray("MM\0*\0\0\0\xFF", 8)));
    EXPECT_EQ(KelvoEngine::cleanPNG(unreadable, {"exif.gps.0001"}), unreadable);
    // Targeted as opaque, the block goes whole, and the three chunks that pngFile puts around it
    // remain.
    EXPECT_EQ(chunksOf(KelvoEngine::cleanPNG(unreadable, {"exif.opaque"})).size(), 3);

    // The last byte of a PNG belongs to the checksum of its final chunk, so flipping one bit
    // spoils the checksum and leaves the structure intact. The 20-byte piece ends inside IHDR,
    // after the signature, the length, the type and four bytes of data.
    QByteArray badChecksum = data;
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 1);
    for (const QByteArray& broken : {data.first(20), badChecksum, QByteArray("GIF89a")})
        EXPECT_EQ(engineError([&] { KelvoEngine::cleanPNG(broken, {}); }),
                  EngineError::rewriteFailed(Detail::pngUnreadable));
}

// --- WebP

namespace {

// The size field holds the payload's own length, without the pad byte that brings the chunk to an
// even length. "profile" has 7 bytes: its size says 7 and the chunk takes 4 + 4 + 7 + 1 = 16. RIFF
// numbers are little-endian, hence the false.
QByteArray riffChunk(const char* code, const QByteArray& payload) {
    QByteArray out(code, 4);
    out += number(quint32(payload.size()), 4, false) + payload;
    if (payload.size() % 2)
        out += '\0';
    return out;
}

QByteArray webp(const QByteArray& chunks) {
    // The RIFF size covers the "WEBP" tag and the chunks, but not the 8 bytes before the tag. It
    // shrinks with each chunk removed, so an output with a stale size fails the comparison.
    return "RIFF" + number(quint32(4 + chunks.size()), 4, false) + "WEBP" + chunks;
}

} // namespace

TEST(WebPRewriter, ChunksLoseTheirTargetedFieldsAndGoWhenNothingIsLeft) {
    // The first byte is 0x20 for ICC, 0x08 for EXIF and 0x04 for XMP, together 0x2C. The last six
    // bytes hold the canvas width and height, each less one: 16 by 12.
    const QByteArray header = bytes({0x2C, 0, 0, 0, 0x0F, 0, 0, 0x0B, 0, 0}); // ICC, EXIF and XMP flags
    const QByteArray image = riffChunk("VP8 ", QByteArray(21, 'v'));
    const QByteArray icc = riffChunk("ICCP", "profile");
    const QByteArray exif = riffChunk("EXIF", stream(camera(0)));
    const QByteArray xmp = riffChunk("XMP ", xmpPacket);
    const QByteArray data = webp(riffChunk("VP8X", header) + icc + image + exif + xmp);
    // Gives the header expected after a removal: 0x28 without XMP, 0x0C without the profile and
    // 0x24 without EXIF. The canvas size stays the same.
    const auto headerWith = [&](int flags) {
        QByteArray h = header;
        h[0] = char(flags);
        return riffChunk("VP8X", h);
    };
    // The EXIF chunk is a TIFF stream, rewritten as a JPEG's block is; the packet is cut property
    // by property.
    const auto exifWithout = [](const QSet<QString>& targets) {
        // The expected stream comes from TIFFStructure itself, so these cases check which chunk is
        // rewritten and how it is wrapped, not how a tag is taken out.
        return riffChunk("EXIF", TIFFStructure::serialize(
                                     TIFFStructure::removing(TIFFStructure::parse(stream(camera(0))), targets)));
    };
    // The rest of the packet must stay as it was, byte for byte, so the expected text is the
    // original with one element cut.
    const QByteArray toolOnly = riffChunk("XMP ", QByteArray(xmpPacket).replace("<dc:creator>Jane</dc:creator>", ""));
    struct Case {
        const char* name;
        QSet<QString> targets;
        QByteArray expected;
    };
    const QList<Case> cases = {
        {"nothing targeted", {}, data},
        {"one EXIF field goes, the others stay",
         {"exif.ifd0.0110"},
         webp(headerWith(0x2C) + icc + image + exifWithout({"exif.ifd0.0110"}) + xmp)},
        {"one XMP property goes, the others stay",
         {"xmp.dc.creator"},
         webp(headerWith(0x2C) + icc + image + exif + toolOnly)},
        {"a packet left without properties goes with its flag",
         {"xmp.dc.creator", "xmp.xmp.CreatorTool"},
         webp(headerWith(0x28) + icc + image + exif)},
        {"the profile", {"icc.profile"}, webp(headerWith(0x0C) + image + exif + xmp)},
        {"an unreadable EXIF block only when targeted", {"exif.opaque"}, data},
        {"other targets leave the chunks", {"png.text.Comment", "iptc.2.90"}, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole files are compared, so chunk order, padding, flags and the RIFF size all have to
        // match.
        EXPECT_EQ(KelvoEngine::cleanWebP(data, c.targets), c.expected);
    }
    // A block left with only the structural tags goes whole, with its flag; one that cannot be
    // read goes when it is targeted as opaque. A JPEG-style header before the stream stays.
    QSet<QString> every;
    // The snapshot supplies the identifiers, so the set follows whatever camera() contains.
    // Protected fields are left out, and the block must still go without them being named.
    for (const MetadataField& field : MetadataSnapshot::fromWebP(data).fields) {
        if (field.identifier.startsWith(u"exif.") && !field.isProtected)
            every.insert(field.identifier);
    }
    EXPECT_EQ(KelvoEngine::cleanWebP(data, every), webp(headerWith(0x24) + icc + image + xmp));
    // The header announces a profile and XMP that this file does not have. Going from 0x2C to 0x24
    // clears the EXIF bit alone: the flags follow what is removed and are not worked out again
    // from the chunks present.
    const QByteArray unreadable = webp(riffChunk("VP8X", header) + image + riffChunk("EXIF", "MM\0*junk"));
    EXPECT_EQ(KelvoEngine::cleanWebP(unreadable, {"exif.opaque"}), webp(headerWith(0x24) + image));
    const QByteArray headed =
        webp(riffChunk("VP8X", header) + image + riffChunk("EXIF", "Exif\0\0" + stream(camera(0))));
    EXPECT_EQ(KelvoEngine::cleanWebP(headed, {"exif.ifd0.0110"}),
              webp(riffChunk("VP8X", header) + image
                   + riffChunk("EXIF", "Exif\0\0"
                                           + TIFFStructure::serialize(TIFFStructure::removing(
                                               TIFFStructure::parse(stream(camera(0))), {"exif.ifd0.0110"})))));
    // Ten bytes end inside the "WEBP" tag; the other input is complete but for its first four
    // letters.
    for (const QByteArray& broken : {data.first(10), QByteArray("RIFX") + data.mid(4)})
        EXPECT_EQ(engineError([&] { KelvoEngine::cleanWebP(broken, {}); }),
                  EngineError::rewriteFailed(Detail::webpUnreadable));
}

// A reader shows every EXIF and XMP chunk, but only the first of each is listed: the later ones
// take the first one's result, as a JPEG's later segments do, so nothing unlisted stays.
TEST(WebPRewriter, LaterMetadataChunksTakeTheFirstOnesResult) {
    const QByteArray header = bytes({0x0C, 0, 0, 0, 0x0F, 0, 0, 0x0B, 0, 0}); // EXIF and XMP flags
    const QByteArray image = riffChunk("VP8 ", QByteArray(21, 'v'));
    // The first EXIF chunk has no GPS and the later one does. The order matters: if the later
    // chunk kept its own data, the location would remain in the file though the listed chunk shows
    // none.
    TIFFStructure withoutGPS = camera(0);
    withoutGPS.gps.reset();
    const QByteArray exif = riffChunk("EXIF", stream(withoutGPS));
    // The same arrangement for XMP: the first packet lacks the creator, and the second still has
    // it.
    const QByteArray toolOnly = QByteArray(xmpPacket).replace("<dc:creator>Jane</dc:creator>", "");
    const QByteArray data = webp(riffChunk("VP8X", header) + image + exif + riffChunk("EXIF", stream(camera(0)))
                                 + riffChunk("XMP ", toolOnly) + riffChunk("XMP ", xmpPacket));
    // With no targets the first chunks come back unchanged, and each later one becomes a copy of
    // the first. The number of chunks and the flags stay the same.
    EXPECT_EQ(KelvoEngine::cleanWebP(data, {}), webp(riffChunk("VP8X", header) + image + exif + exif
                                                     + riffChunk("XMP ", toolOnly) + riffChunk("XMP ", toolOnly)));
}

// --- GIF

namespace {

// An XMP extension as XMP in GIF lays it out: the packet's own bytes, then the "magic trailer"
// (01, FF down to 00, the terminator) that ends any chain of sizes read from them.
QByteArray gifXMP(const QByteArray& packet) {
    // 0x21 and 0xFF open an application extension, and 0x0B is the length of the 11-character
    // name. The packet follows without being split into sized blocks, which is why the trailer is
    // needed.
    QByteArray out = bytes({0x21, 0xFF, 0x0B}) + "XMP DataXMP" + packet + '\x01';
    // A reader that takes packet bytes for sizes lands somewhere in this run. The value v stands
    // 255 - v places in; skipping v bytes after it leads to place 256, the final zero. The counter
    // has to be signed for the loop to end below 0.
    for (int value = 0xFF; value >= 0; --value)
        out.append(char(value));
    return out + '\0';
}

} // namespace

TEST(GIFRewriter, EachBlockGoesByItsOwnField) {
    // The screen is 1 by 1 with no global colour table, so the first block follows these 13 bytes
    // directly.
    const QByteArray prologue = QByteArray("GIF89a") + bytes({1, 0, 1, 0, 0, 0, 0});
    const QByteArray loop = bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0});
    const QByteArray comment = bytes({0x21, 0xFE, 5}) + "hello" + bytes({0});
    // Here the properties are attributes, not elements as in the packet used for the other
    // formats, so the GIF cases cover the removal of that form too.
    const QByteArray xmp = gifXMP("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' "
                                  "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' dc:creator='Ann' tiff:Make='Cam'/>");
    const QByteArray profile = bytes({0x21, 0xFF, 0x0B}) + "ICCRGBG1012" + bytes({4}) + "icc!" + bytes({0});
    const QByteArray other = bytes({0x21, 0xFF, 0x0B}) + "PRIVATE1.00" + bytes({1, 'p', 0});
    const QByteArray image = bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0});
    const QByteArray end = bytes({0x3B});
    // The comment stands both before and after the image, so a rewriter that stops looking at the
    // first image would leave one behind. The text after the trailer is missing from each expected
    // result that has a block removed.
    const QByteArray data = prologue + loop + comment + profile + xmp + other + image + comment + end + "after the end";
    // The attribute goes together with one of the spaces around it; the rest of the packet and its
    // trailer stay.
    const QByteArray keptXMP = gifXMP("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' "
                                      "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Make='Cam'/>");

    struct Case {
        QSet<QString> targets;
        QByteArray expected;
    };
    const QList<Case> cases = {
        // Without a GIF target the file comes back as it was, bytes after the trailer included.
        {{"exif.gps.0001", "xmp.exif.GPSLatitude"}, data},
        // Only the profile: the comments, the XMP packet and the private block stay.
        {{"icc.profile"}, prologue + loop + comment + xmp + other + image + comment + end},
        {{"gif.comment"}, prologue + loop + profile + xmp + other + image + end},
        {{"gif.application.PRIVATE1.00"}, prologue + loop + comment + profile + xmp + image + comment + end},
        // The packet loses only its targeted property; without properties it goes whole.
        {{"xmp.dc.creator"}, prologue + loop + comment + profile + keptXMP + other + image + comment + end},
        {{"xmp.dc.creator", "xmp.tiff.Make"}, prologue + loop + comment + profile + other + image + comment + end},
        // The loop block stays whatever is targeted.
        {{"gif.application.NETSCAPE2.0", "gif.comment", "icc.profile", "xmp.dc.creator", "xmp.tiff.Make",
          "gif.application.PRIVATE1.00"},
         prologue + loop + image + end},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KelvoEngine::cleanGIF(data, c.targets), c.expected)
            << QStringList(c.targets.values()).join(' ').toStdString();

    // The snapshot names what the rewriter removes: every block but the loop by its kind, the packet by its properties.
    QStringList identifiers;
    // Blocks are listed in file order. The comment's identifier appears once for each of the two
    // blocks, and a single target removes both.
    for (const MetadataField& field : MetadataSnapshot::fromGIF(data).fields)
        identifiers.append(field.identifier);
    EXPECT_EQ(identifiers, (QStringList{"gif.application.NETSCAPE2.0", "gif.comment", "icc.profile", "xmp.dc.creator",
                                        "xmp.tiff.Make", "gif.application.PRIVATE1.00", "gif.comment"}));

    // A GIF target is given so that the file has to be rewritten, as files without one come back
    // as they were.
    for (const QByteArray& broken : {QByteArray("GIF87"), QByteArray("PNG89a") + data.mid(6)})
        EXPECT_EQ(engineError([&] { KelvoEngine::cleanGIF(broken, {"gif.comment"}); }),
                  EngineError::rewriteFailed(Detail::gifUnreadable));
}

// --- HEIF

namespace {

using bmff::TestItem;

// The first four bytes say how far past them the TIFF stream starts: 6, the length of "Exif\0\0".
// The stream therefore begins at byte 10 of the item.
QByteArray exifItem(const QByteArray& tiff) { return number(6, 4, true) + QByteArray("Exif\0\0", 6) + tiff; }

// An image item, an Exif item whose header skips "Exif\0\0", and an XMP item.
QByteArray heif(const QByteArray& exif, const QByteArray& xmp, quint8 xmpMethod = 0) {
    // The identifiers are fixed as 1 for the image, 2 for EXIF and 3 for XMP, and the expected
    // maps rely on them. The method is how the item's data is located; a test below passes one
    // that the document cannot remove.
    bmff::TestHEIF spec;
    spec.items = {TestItem(1, "hvc1", QByteArray(40, 'p')), TestItem(2, "Exif", exif),
                  TestItem(3, "mime", xmp, xmpMethod, "application/rdf+xml")};
    return bmff::buildHEIF(spec);
}

// Item identifier to its bytes, for the items the output still lists.
QMap<quint32, QByteArray> itemsOf(const QByteArray& file) {
    // Parses the file anew, so a damaged item table shows up here. An item that is listed but
    // cannot be read gets a marker text and does not drop out of the map, so it cannot pass for a
    // removed one.
    const ISOBMFFDocument document(file);
    QMap<quint32, QByteArray> out;
    for (const ISOBMFFDocument::HEIFItem& item : document.heifItems())
        out.insert(item.id, document.heifItemData(item, file).value_or("unreadable"));
    return out;
}

} // namespace

TEST(HEIFRewriter, ItemsRewrittenInPlaceOrRemoved) {
    const QByteArray exif = exifItem(stream(camera(6)));
    const QByteArray image(40, 'p');
    // An item rewritten in place keeps its old length, and zeros fill the rest. The size must not
    // be smaller than the data. An EXIF item with no field removed loses the 6 bytes of
    // "Exif\0\0", so it ends in 6 zeros.
    const auto padded = [](const QByteArray& bytes, qsizetype size) {
        return bytes + QByteArray(size - bytes.size(), '\0');
    };
    TIFFStructure withoutGPS = camera(6);
    withoutGPS.gps.reset();
    const QByteArray withoutCreator = QString::fromUtf8(xmpPacket).remove("<dc:creator>Jane</dc:creator>").toUtf8();
    // A lone 0xE9 at the end is not valid UTF-8. The replacement character that Qt's decoding puts
    // in its place takes three bytes instead of one, so the repaired packet no longer fits the
    // item's space.
    const QByteArray invalidXMP = xmpPacket + "\xE9";
    struct Case {
        const char* name;
        QByteArray xmp;
        QSet<QString> targets;
        QMap<quint32, QByteArray> expected;
    };
    const QList<Case> cases = {
        {"an unrelated target still rewrites both items: header offset 0, zero padding",
         xmpPacket,
         {"png.tIME"},
         {{1, image}, {2, padded(number(0, 4, true) + stream(camera(6)), exif.size())}, {3, xmpPacket}}},
        {"stripped EXIF and XMP in place",
         xmpPacket,
         {"exif.gps.0001", "xmp.dc.creator"},
         {{1, image},
          {2, padded(number(0, 4, true) + stream(withoutGPS), exif.size())},
          {3, padded(withoutCreator, xmpPacket.size())}}},
        {"EXIF left with its orientation and XMP left empty: both items go",
         xmpPacket,
         everythingInCamera + QSet<QString>{"xmp.dc.creator", "xmp.xmp.CreatorTool"},
         {{1, image}}},
        {"a repaired packet longer than its item goes",
         invalidXMP,
         {"png.tIME"},
         {{1, image}, {2, padded(number(0, 4, true) + stream(camera(6)), exif.size())}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = heif(exif, c.xmp);
        const QByteArray cleaned = KelvoEngine::cleanHEIF(data, c.targets);
        // Comparing whole maps checks the bytes of each item and also that no item is missing or
        // left over.
        EXPECT_EQ(itemsOf(cleaned), c.expected);
        // Items rewritten in place move nothing; a removed item takes its bytes with it.
        const QMap<quint32, QByteArray> before = itemsOf(data);
        // Adds up the old data of the items that are expected to go; zero means that the file must
        // keep its exact size.
        qint64 removedBytes = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            removedBytes += c.expected.contains(it.key()) ? 0 : it.value().size();
        if (removedBytes == 0) {
            EXPECT_EQ(cleaned.size(), data.size());
        } else {
            // An upper bound, not an exact size, because the file may shrink by more than the
            // item's data, for instance by its table entries.
            EXPECT_LE(cleaned.size(), data.size() - removedBytes);
        }
    }

    // An unrecognised top-level box goes when its field is targeted; the items stay as they were.
    const QByteArray withBox = heif(exif, xmpPacket) + bmff::box("cprt", "network country");
    const QByteArray withoutBox = KelvoEngine::cleanHEIF(withBox, {"heif.box.cprt", "png.tIME"});
    // The box takes 8 bytes of header and 15 of text, together 23.
    EXPECT_EQ(withoutBox.size(), withBox.size() - 23);
    // The comparison is with the same file cleaned without the box, since the unrelated target
    // rewrites the items in both.
    EXPECT_EQ(itemsOf(withoutBox), itemsOf(KelvoEngine::cleanHEIF(heif(exif, xmpPacket), {"png.tIME"})));

    // A TIFF stream that does not parse keeps its bytes unless targeted as opaque.
    const QByteArray unreadable("MM\0*\0\0\0\xFF", 8);
    const QByteArray data = heif(exifItem(unreadable), xmpPacket);
    // The header is still rewritten to offset 0 though the stream is kept: 4 + 8 bytes are written
    // into an 18-byte item, and 6 zeros follow.
    EXPECT_EQ(itemsOf(KelvoEngine::cleanHEIF(data, {"exif.gps.0001"})).value(2),
              padded(number(0, 4, true) + unreadable, exifItem(unreadable).size()));
    EXPECT_FALSE(itemsOf(KelvoEngine::cleanHEIF(data, {"exif.opaque"})).contains(2));
}

// A phone's HDR photo carries two XMP packets: the photo's, and its gain map's with the settings a
// renderer applies it by. Each is cleaned on its own: the photo's never takes the gain map's place.
TEST(HEIFRewriter, EachXMPItemIsCleanedOnItsOwn) {
    const QByteArray photo = test_support::readFixture(QStringLiteral("heif/phone-hdr.heic"));
    const QMap<quint32, QByteArray> before = itemsOf(photo);
    // Item 10 is the gain map's packet and item 8 the photo's. The assertions make sure that both
    // hold what the test relies on, as a missing city would let the checks below pass without any
    // removal.
    const QByteArray gainMapXMP = before.value(10);
    ASSERT_TRUE(gainMapXMP.contains("HDRGainMapHeadroom"));
    ASSERT_TRUE(before.value(8).contains("Paris"));
    // Collects the identifiers the snapshot lists for the whole file, to show that even targeting
    // all of them leaves the gain map's packet alone.
    QSet<QString> everything;
    for (const MetadataField& field : KelvoEngine::snapshot(photo, ContainerKind::heif).fields)
        everything.insert(field.identifier);
    ASSERT_TRUE(everything.contains(QStringLiteral("xmp.photoshop.City")));

    const QMap<quint32, QByteArray> cityOnly = itemsOf(KelvoEngine::cleanHEIF(photo, {"xmp.photoshop.City"}));
    EXPECT_FALSE(cityOnly.value(8).contains("Paris"));
    // The person's name must remain, so the photo's packet is edited and not dropped.
    EXPECT_TRUE(cityOnly.value(8).contains("Test Person"));
    EXPECT_EQ(cityOnly.value(10), gainMapXMP);

    const QMap<quint32, QByteArray> all = itemsOf(KelvoEngine::cleanHEIF(photo, everything));
    EXPECT_FALSE(all.contains(8));
    // The gain map's packet is compared byte by byte, so even a harmless rewrite of it would fail
    // here.
    EXPECT_EQ(all.value(10), gainMapXMP);
}

TEST(HEIFRewriter, ManyExifItemsCostOneRemovalPastTheRewriteLimit) {
    // Each in-place rewrite copies the whole file; past the limit the items go in one pass.
    bmff::TestHEIF spec;
    spec.items = {TestItem(1, "hvc1", QByteArray(40, 'p'))};
    // Three items more than the limit. With a limit of M the EXIF items are numbered 2 to M + 4,
    // and the last three are the ones past it.
    const qint64 count = limits::maxHEIFItemRewrites + 3;
    for (quint32 id = 2; id < 2 + count; ++id)
        spec.items.append(TestItem(id, "Exif", exifItem(stream(camera(6)))));
    const QMap<quint32, QByteArray> items = itemsOf(KelvoEngine::cleanHEIF(bmff::buildHEIF(spec), {"png.tIME"}));
    // The image and the first M EXIF items stay. The next two checks fix the border: M + 1 is the
    // last identifier kept and M + 2 the first one gone, so items are handled in order.
    EXPECT_EQ(items.size(), 1 + limits::maxHEIFItemRewrites);
    EXPECT_TRUE(items.contains(2 + limits::maxHEIFItemRewrites - 1));
    EXPECT_FALSE(items.contains(2 + limits::maxHEIFItemRewrites));
}

TEST(HEIFRewriter, Failures) {
    const QByteArray data = heif(exifItem(stream(camera(0))), xmpPacket);
    // The first input is a sound file cut off after 40 bytes.
    for (const QByteArray& broken : {data.first(40), QByteArray("\0\0\0\x04ftyp", 8)})
        EXPECT_EQ(engineError([&] { KelvoEngine::cleanHEIF(broken, {"exif.gps.0001"}); }),
                  EngineError::rewriteFailed(Detail::heifUnreadable));
    // An XMP item that cannot be read is removed; one the document cannot remove fails the file
    // with the document's own error.
    const QByteArray unremovable = heif(exifItem(stream(camera(0))), xmpPacket, 2);
    // The exception is the document's own type, not the engine's, so callers have to catch both.
    // It carries the construction method that was passed in, here 2.
    EXPECT_EQ(thrownError<ISOBMFFDocument::HEIFError>([&] { KelvoEngine::cleanHEIF(unremovable, {}); }),
              ISOBMFFDocument::HEIFError::unsupportedConstruction(2));
}

// --- Movies

namespace {

// Box types at every depth, with XMP boxes as "XMP".

} // namespace

TEST(QuickTimeRewriter, EntriesGoOneByOneAtEveryDepth) {
    using bmff::box;
    using bmff::fullBox;
    // A uuid box starts with its extended type, and the packet follows directly.
    const QByteArray xmpBox = box("uuid", ISOBMFFDocument::xmpExtendedType() + xmpPacket);
    // The track has its own user data and a chunk offset table with one entry. The entry is 0 for
    // now, as the position of the media is not known until the whole file is built.
    const QByteArray trak =
        box("trak",
            box("udta", box("\xA9nam", "x"))
                + box("mdia", box("minf", box("stbl", fullBox("stco", 0, number(1, 4, true) + number(0, 4, true))))));
    // The movie header's creation and modification times are set; its other fields are zero.
    const QByteArray times = number(0x11223344, 4, true) + number(0x11223355, 4, true);
    // An entry's size includes its own 8 bytes of size and namespace: "com.apple.quicktime.make"
    // has 24 characters, so its entry says 32.
    const auto key = [](const QByteArray& name) { return number(quint32(8 + name.size()), 4, true) + "mdta" + name; };
    // The box type is not a name but a position in the key table, counted from 1: item 2 is the
    // location. The 8 zero bytes before the text are the value's type and locale.
    const auto item = [](quint32 index, const QByteArray& text) {
        return box(number(index, 4, true).constData(), box("data", QByteArray(8, '\0') + text));
    };
    // The metadata stands before the media data, so removing any of it moves the media and the
    // chunk offset must change with it. The media comes last to make its position easy to work out
    // from the file's size.
    QByteArray movie = box("ftyp", QByteArray("qt  \0\0\0\0", 8))
                       + box("moov", fullBox("mvhd", 0, times + QByteArray(88, '\0')) + trak
                                         + box("udta", box("\xA9xyz", "+1+2/") + box("\xA9mak", "Cam"))
                                         + fullBox("meta", 0,
                                                   box("hdlr", QByteArray(24, '\0'))
                                                       + fullBox("keys", 0,
                                                                 number(2, 4, true) + key("com.apple.quicktime.make")
                                                                     + key("com.apple.quicktime.location.ISO6709"))
                                                       + box("ilst", item(1, "Cam") + item(2, "+1+2/"))))
                       + xmpBox + box("mdat", "media");
    // The chunk offset points at the media data.
    const qsizetype media = movie.size() - 5;
    // From the start of the type it is 4 bytes of type, 4 of version and flags and 4 of entry
    // count to the first offset, hence 12.
    movie.replace(movie.indexOf("stco") + 12, 4, number(quint32(media), 4, true));

    struct Case {
        const char* name;
        QSet<QString> targets;
        QStringList fields; // what the cleaned movie still lists
    };
    const QStringList every = {"qt.headerTimes",
                               "qt.udta.\u00A9nam",
                               "qt.udta.\u00A9xyz",
                               "qt.udta.\u00A9mak",
                               "qt.ilst.com.apple.quicktime.make",
                               "qt.ilst.com.apple.quicktime.location.ISO6709",
                               "xmp.dc.creator",
                               "xmp.xmp.CreatorTool"};
    // Keeps the order of the full list, because the comparisons below are sensitive to order.
    const auto without = [&](const QStringList& gone) {
        QStringList out = every;
        for (const QString& identifier : gone)
            out.removeAll(identifier);
        return out;
    };
    const QList<Case> cases = {
        {"an unrelated target changes nothing listed", {"exif.gps.0001"}, every},
        {"one user data atom, the others stay", {"qt.udta.\u00A9xyz"}, without({"qt.udta.\u00A9xyz"})},
        {"a user data box left empty goes", {"qt.udta.\u00A9nam"}, without({"qt.udta.\u00A9nam"})},
        {"one metadata item, the others stay",
         {"qt.ilst.com.apple.quicktime.location.ISO6709"},
         without({"qt.ilst.com.apple.quicktime.location.ISO6709"})},
        {"one XMP property, the others stay", {"xmp.dc.creator"}, without({"xmp.dc.creator"})},
        {"recording times become zero in place", {"qt.headerTimes"}, without({"qt.headerTimes"})},
        {"everything", QSet<QString>(every.cbegin(), every.cend()), {}},
    };
    // Makes sure that the untouched movie lists each field, in this order; without it a case could
    // pass because the field had not been there at all.
    ASSERT_EQ(
        [&] {
            QStringList listed;
            for (const MetadataField& field : MetadataSnapshot::fromQuickTime(movie).fields)
                listed.append(field.identifier);
            return listed;
        }(),
        every);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result comes in parts and is joined here, so that it can be parsed again like a
        // file.
        const QByteArray cleaned = KelvoEngine::cleanQuickTime(movie, c.targets).joined();
        QStringList listed;
        for (const MetadataField& field : MetadataSnapshot::fromQuickTime(cleaned).fields)
            listed.append(field.identifier);
        EXPECT_EQ(listed, c.fields);
        const ISOBMFFDocument document(cleaned);
        const ISOBMFFDocument::Box* header = document.firstBox(u"mvhd");
        // The two times follow 4 bytes of version and flags. They are set to zero where they
        // stand, so the header box remains even when all fields are targeted.
        EXPECT_EQ(header->payload.mid(4, 8), c.targets.contains("qt.headerTimes") ? QByteArray(8, '\0') : times);
        // Skips version, flags and entry count to read the offset. It must point at the last 5
        // bytes of the new file, whatever was removed before them.
        EXPECT_EQ(cleaned.mid(document.firstBox(u"stco")->sourcePayloadStart.value() + 8, 4),
                  number(quint32(cleaned.size() - 5), 4, true));
        // A metadata box left without items goes with its handler and key table.
        EXPECT_EQ(document.firstBox(u"meta") != nullptr, listed.join(' ').contains(u"qt.ilst."));
        // The uuid box stays as long as one of its properties is listed and goes with the last
        // one.
        EXPECT_EQ(document.firstBox(u"uuid") != nullptr, listed.join(' ').contains(u"xmp."));
    }
    // A user-data box whose only atom was a metadata box emptied of its items goes with it.
    const QByteArray itemsInUserData =
        box("ftyp", QByteArray("qt  \0\0\0\0", 8))
        + box("moov",
              fullBox("mvhd", 0, QByteArray(96, '\0'))
                  + box("udta", fullBox("meta", 0,
                                        box("hdlr", QByteArray(24, '\0'))
                                            + box("ilst", box("\xA9nam", box("data", QByteArray(8, '\0') + "x"))))))
        + box("mdat", "media");
    // The single item is named by its box type, as there is no key table. Its removal empties the
    // list, then the metadata box although that still has a handler, then the user data around it.
    // The movie header beside it must survive.
    const ISOBMFFDocument emptied(KelvoEngine::cleanQuickTime(itemsInUserData, {"qt.ilst.\u00A9nam"}).joined());
    EXPECT_FALSE(emptied.firstBox(u"udta"));
    EXPECT_TRUE(emptied.firstBox(u"mvhd"));
    // The box gives its size as 4, less than the 8 bytes of its own header. The error comes even
    // with no targets, so the structure is checked before anything is looked up for removal.
    EXPECT_EQ(engineError([&] { KelvoEngine::cleanQuickTime(QByteArray("\0\0\0\x04moov", 8), {}); }),
              EngineError::rewriteFailed(Detail::quickTimeOffsets));
}
