/*
 * Splits a GIF into a prologue, extensions, images and a trailer, and joins such blocks back into
 * a file. Each block but the trailer keeps its own bytes, from its introducer to its terminator,
 * so blocks that are kept are written out unchanged. Removing metadata means leaving blocks out
 * between parse and serialize. Reading the content of an extension relies on that layout:
 * introducer, label, then sub-blocks that each start with their size. XMP is the exception, as its
 * packet is stored raw and only its trailer makes it pass for sub-blocks.
 */
#include "Moltra/Containers/GIFDocument.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

namespace moltra {

namespace {

// The first three are the byte that opens a block; the labels are the second byte of an extension
// and tell its kind.
constexpr quint8 extensionIntroducer = 0x21;
constexpr quint8 imageSeparator = 0x2C;
constexpr quint8 trailerByte = 0x3B;
constexpr quint8 commentLabel = 0xFE;
constexpr quint8 applicationLabel = 0xFF;

// Plain char may be signed, and a size of 0xFF would then read as -1. The index is not checked
// here, so callers compare it with the size first.
quint8 byteAt(QByteArrayView bytes, qint64 index) { return quint8(bytes[index]); }

// The high bit says whether a table follows, and the low three bits n give 2^(n+1) colours of
// three bytes. So 0x80 gives 6 bytes, 0xF7 gives 768, and 0x77 gives none.
qint64 colourTableSize(quint8 packed) { return (packed & 0x80) ? 3 * (qint64(2) << (packed & 7)) : 0; }

bool hasAnimationIdentifier(const std::optional<QString>& identifier) {
    return identifier
           && (identifier->startsWith(QLatin1String("NETSCAPE")) || identifier->startsWith(QLatin1String("ANIMEXTS")));
}

// 01, then FF down to 00, then the chain's terminator: wherever a chain of sizes read from the
// packet's bytes enters it, the chain ends at its last byte.
const QByteArray& xmpMagicTrailer() {
    // In these 258 bytes the value v stands at offset 256 - v, so skipping v + 1 bytes leads to
    // offset 257, the terminator. A packet's last byte can reach offset 255 at most, which holds 1
    // and leads there too.
    static const QByteArray trailer = [] {
        QByteArray bytes(1, '\x01');
        for (int value = 0xFF; value >= 0; --value)
            bytes.append(char(value));
        return bytes.append('\0');
    }();
    return trailer;
}

// The packet of an XMP extension laid out as XMP in GIF is: after the identifier, up to the trailer.
std::optional<QByteArrayView> xmpPacket(const GIFDocument::Block::ExtensionBlock& extension) {
    // The identifier's size is the third byte, so the packet starts at 14 for the 11 characters of
    // "XMP DataXMP". The size check keeps the trailer from overlapping the head. The view points
    // into the extension's data and must not outlive it.
    const QByteArrayView b(extension.data);
    const qint64 start = 3 + qint64(b.size() >= 3 ? byteAt(b, 2) : 0);
    const QByteArray& trailer = xmpMagicTrailer();
    if (extension.label != applicationLabel || extension.identifier != QLatin1String("XMP DataXMP")
        || b.size() < start + trailer.size() || !b.endsWith(trailer))
        return std::nullopt;
    return b.sliced(start, b.size() - trailer.size() - start);
}

// The data sub-blocks from `i` joined, up to the terminator or the first that does not fit.
QByteArray subBlockData(QByteArrayView b, qint64 i) {
    // Joins 02 41 42 01 43 00 to 41 42 43. Unlike skipSubBlocks it does not throw on a chain cut
    // short, but returns what it has so far.
    QByteArray data;
    while (i < b.size()) {
        const qint64 n = byteAt(b, i);
        if (n == 0 || i + 1 + n > b.size())
            break;
        data.append(b.sliced(i + 1, n));
        i += 1 + n;
    }
    return data;
}

} // namespace

QString GIFDocument::ParseError::localizedDescription() const {
    return std::visit(Overloaded{
                          [](const Truncated& c) {
                              return L10n::format(QStringLiteral("error.gif.truncated"),
                                                  QStringLiteral("The GIF file ends early, at byte %lld."), {c.at});
                          },
                          [](const NotGIF&) {
                              return L10n::text(QStringLiteral("error.gif.notGIF"),
                                                QStringLiteral("This is not a GIF file."));
                          },
                      },
                      payload());
}

// Returns the position just after the terminator: a chain 03 with three bytes and 00, starting at
// 2, gives 7. If the bytes run out first, the error names the start of the enclosing block, not
// the place where they ended.
qint64 GIFDocument::skipSubBlocks(QByteArrayView bytes, qint64 start, qint64 blockStart) {
    const qint64 count = bytes.size();
    qint64 i = start;
    while (i >= 0 && i < count) {
        const qint64 n = byteAt(bytes, i);
        if (n == 0)
            return i + 1;
        if (i + 1 + n > count)
            break;
        i += 1 + n;
    }
    throw ParseError::truncated(blockStart);
}

GIFDocument GIFDocument::parse(const QByteArray& bytes) {
    const qint64 count = bytes.size();
    // The signature and screen descriptor take 13 bytes, and at least one more must follow.
    // Checking only "GIF8" admits both 87a and 89a.
    if (count < 14 || !hasPrefix(bytes, QByteArrayView("GIF8")))
        throw ParseError::notGIF();

    const qint64 prologueEnd = 13 + colourTableSize(byteAt(bytes, 10));
    if (prologueEnd > count)
        throw ParseError::truncated(13);

    GIFDocument document;
    document.blocks.append(Block::prologue(sharedSlice(bytes, 0, prologueEnd)));
    qint64 pos = prologueEnd;
    while (pos < count) {
        const quint8 introducer = byteAt(bytes, pos);
        if (introducer == extensionIntroducer) {
            if (pos + 2 > count)
                throw ParseError::truncated(pos);
            const quint8 label = byteAt(bytes, pos + 1);
            std::optional<QString> identifier;
            // Only a first sub-block of at least 8 bytes that fits is taken as the identifier.
            // Otherwise it stays unset, and the extension counts as neither animation, colour
            // profile nor XMP.
            if (label == applicationLabel && pos + 2 < count) {
                const qint64 n = byteAt(bytes, pos + 2);
                if (n >= 8 && pos + 3 + n <= count)
                    identifier = utf8StringRepairing(QByteArrayView(bytes).sliced(pos + 3, n));
            }
            // The identifier is a sub-block like the others, so the chain starts right after the
            // label for each kind of extension.
            const qint64 next = skipSubBlocks(bytes, pos + 2, pos);
            document.blocks.append(
                Block::extensionBlock(label, std::move(identifier), sharedSlice(bytes, pos, next - pos)));
            pos = next;
        } else if (introducer == imageSeparator) {
            if (pos + 10 > count)
                throw ParseError::truncated(pos);
            // After the 10-byte descriptor and the local colour table comes one byte with the LZW
            // code size, which is no sub-block; the chain starts behind it.
            const qint64 p = pos + 10 + colourTableSize(byteAt(bytes, pos + 9));
            if (p >= count)
                throw ParseError::truncated(pos);
            const qint64 next = skipSubBlocks(bytes, p + 1, pos);
            document.blocks.append(Block::image(sharedSlice(bytes, pos, next - pos)));
            pos = next;
        } else if (introducer == trailerByte) {
            // Bytes after the trailer are dropped. A file that ends without one gets no trailer
            // block, so serialize adds none.
            document.blocks.append(Block::trailer());
            break;
        } else {
            // With an unknown introducer the end of the block cannot be found, so the whole rest
            // is kept as one image block and is written back as it was.
            document.blocks.append(Block::image(sharedSlice(bytes, pos, count - pos)));
            break;
        }
    }
    return document;
}

// Adds up the sizes first so that the output is allocated once. A trailer has no stored bytes and
// counts as one.
QByteArray GIFDocument::serialize() const {
    qint64 total = 0;
    for (const Block& block : blocks) {
        if (const auto* p = block.as<Block::Prologue>())
            total += p->bytes.size();
        else if (const auto* e = block.as<Block::ExtensionBlock>())
            total += e->data.size();
        else if (const auto* i = block.as<Block::Image>())
            total += i->bytes.size();
        else
            total += 1;
    }
    QByteArray out;
    out.reserve(total);
    for (const Block& block : blocks) {
        if (const auto* p = block.as<Block::Prologue>())
            out.append(p->bytes);
        else if (const auto* e = block.as<Block::ExtensionBlock>())
            out.append(e->data);
        else if (const auto* i = block.as<Block::Image>())
            out.append(i->bytes);
        else
            out.append(char(trailerByte));
    }
    return out;
}

bool GIFDocument::isAnimationExtension(const Block::ExtensionBlock& extension) {
    return extension.label == applicationLabel && hasAnimationIdentifier(extension.identifier);
}

bool GIFDocument::isAnimationAnnotation(const Annotation& annotation) {
    return annotation.label == applicationLabel && hasAnimationIdentifier(annotation.identifier);
}

// The whole identifier must match here, while for animation its first eight characters are enough.
bool GIFDocument::isColorProfileExtension(const Block::ExtensionBlock& extension) {
    return extension.label == applicationLabel && extension.identifier == QLatin1String("ICCRGBG1012");
}

// An XMP packet must be taken raw, since reading it as sub-blocks would swallow some of its
// characters as sizes. Other extensions are joined from behind the identifier.
QByteArray GIFDocument::applicationData(const Block::ExtensionBlock& extension) {
    if (const std::optional<QByteArrayView> packet = xmpPacket(extension))
        return packet->toByteArray();
    const QByteArrayView b(extension.data);
    return subBlockData(b, b.size() >= 3 ? 3 + qint64(byteAt(b, 2)) : 2);
}

std::optional<QByteArray> GIFDocument::xmpPacketBytes(const Block::ExtensionBlock& extension) {
    const std::optional<QByteArrayView> packet = xmpPacket(extension);
    return packet ? std::optional(packet->toByteArray()) : std::nullopt;
}

// Keeps the head with the identifier, and puts the new packet and a fresh trailer behind it. A NUL
// in the packet is refused because it could be read as a terminator, and the rest of the packet
// would then be parsed as new blocks.
std::optional<GIFDocument::Block::ExtensionBlock> GIFDocument::replacingXMPPacket(
    const Block::ExtensionBlock& extension, const QByteArrayView packet) {
    const std::optional<QByteArrayView> old = xmpPacket(extension);
    if (!old || packet.contains('\0'))
        return std::nullopt;
    const qint64 start = old->data() - extension.data.constData();
    Block::ExtensionBlock replaced = extension;
    replaced.data = extension.data.first(start) + packet.toByteArray() + xmpMagicTrailer();
    return replaced;
}

// Returns a filtered copy and leaves the document as it is. Extensions with other labels, such as
// the graphic control that times the frames, are kept.
QList<GIFDocument::Block> GIFDocument::strippedBlocks(bool removeColorProfile) const {
    QList<Block> kept;
    for (const Block& block : blocks) {
        if (const auto* e = block.as<Block::ExtensionBlock>()) {
            if (e->label == commentLabel)
                continue;
            // "NETSCAPE2.0" stays in either case, "ICCRGBG1012" stays unless the profile is to be
            // removed, and XMP or an application extension without identifier goes.
            if (e->label == applicationLabel && !isAnimationExtension(*e)
                && (removeColorProfile || !isColorProfileExtension(*e)))
                continue;
        }
        kept.append(block);
    }
    return kept;
}

// Lists animation and colour profile extensions too; isAnimationAnnotation tells the former apart.
QList<GIFDocument::Annotation> GIFDocument::annotations() const {
    QList<Annotation> result;
    for (const Block& block : blocks) {
        const auto* e = block.as<Block::ExtensionBlock>();
        if (!e || (e->label != commentLabel && e->label != applicationLabel))
            continue;
        const QByteArrayView b(e->data);
        const qint64 count = b.size();
        QString joined;
        if (const std::optional<QByteArrayView> packet = xmpPacket(*e)) {
            // The size bytes of the chain are the packet's own characters.
            joined = utf8StringRepairing(*packet);
        } else {
            // A comment's text starts right after the label, while an application extension has
            // its identifier to skip first.
            qint64 i = 2;
            if (e->label == applicationLabel && count >= 3)
                i = 3 + qint64(byteAt(b, 2));
            while (i < count) {
                const qint64 n = byteAt(b, i);
                if (n == 0 || i + 1 + n > count)
                    break;
                // Each sub-block alone: a character split across two sub-blocks is not mended.
                joined += utf8StringRepairing(b.sliced(i + 1, n));
                i += 1 + n;
            }
        }
        QString text = Unicode::trimmed(joined, Unicode::TrimSet::whitespacesAndNewlines);
        // Falls back to the size of the whole extension, framing included, so an empty comment 21
        // FE 00 shows "3 bytes".
        if (text.isEmpty())
            text = QString::number(count) + QStringLiteral(" bytes");
        result.append(Annotation{e->label, e->identifier, text, count});
    }
    return result;
}

} // namespace moltra
