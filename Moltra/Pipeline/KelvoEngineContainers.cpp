#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/GIFSnapshot.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Limits.h"

#include <QMap>

namespace moltra {

namespace {

using Detail = KelvoEngine::EngineError::Detail;

bool isTextChunk(const QString& type) { return type == u"tEXt" || type == u"zTXt" || type == u"iTXt"; }

} // namespace

QByteArray KelvoEngine::cleanPNG(const QByteArray& data, const QSet<QString>& targets) {
    PNGDocument document;
    try {
        document = PNGDocument::parse(data);
    } catch (const PNGDocument::ParseError&) {
        throw EngineError::rewriteFailed(Detail::pngUnreadable);
    }

    const std::optional<QByteArray> exif = document.exifData();
    const std::optional<QByteArray> newExif = exif ? rewriteExifBlock(*exif, targets, nullptr) : std::nullopt;
    PNGDocument cleaned;
    for (const PNGDocument::Chunk& chunk : std::as_const(document.chunks)) {
        QString identifier;
        if (chunk.type == u"eXIf") {
            if (newExif)
                cleaned.chunks.append({chunk.type, *newExif});
            continue;
        }
        if (isTextChunk(chunk.type)) {
            const qsizetype end = chunk.data.indexOf('\0');
            identifier = QStringLiteral("png.text.")
                         + (end < 0 ? QString() : PNGDocument::latin1String(QByteArrayView(chunk.data).first(end)));
        } else if (chunk.type == u"tIME") {
            identifier = QStringLiteral("png.tIME");
        } else if (chunk.type == u"iCCP") {
            identifier = QStringLiteral("icc.profile");
        } else if (chunk.type == u"dSIG") {
            identifier = QStringLiteral("png.dSIG");
        }
        if (identifier.isEmpty() || !targets.contains(identifier))
            cleaned.chunks.append(chunk);
    }
    return cleaned.serialize();
}

QByteArray KelvoEngine::cleanWebP(const QByteArray& data, const QSet<QString>& targets) {
    RIFFDocument document;
    try {
        document = RIFFDocument::parse(data);
    } catch (const RIFFDocument::ParseError&) {
        throw EngineError::rewriteFailed(Detail::webpUnreadable);
    }
    // The EXIF chunk is a TIFF stream and the XMP chunk a packet, so both lose only their targeted
    // fields, as a JPEG's blocks do; a chunk goes whole only when nothing of it is left.
    QSet<QString> codes;
    const std::optional<QByteArray> exif = document.exifPayload();
    const std::optional<QByteArray> newExif = exif ? rewriteExifBlock(*exif, targets, nullptr) : std::nullopt;
    if (exif && !newExif)
        codes.insert(QStringLiteral("EXIF"));
    const std::optional<QString> packet = document.xmpText();
    const std::optional<XMPDecision> xmp = xmpDecision(packet, targets);
    if (xmp && xmp->kind == XMPDecision::Kind::drop)
        codes.insert(QStringLiteral("XMP "));
    if (targets.contains(QStringLiteral("icc.profile")))
        codes.insert(QStringLiteral("ICCP"));
    RIFFDocument cleaned = document.removingChunks(codes);
    // Only the first chunk of each kind is listed, so every later one takes its result, as a JPEG's
    // later segments do: nothing a reader would show of them stays unlisted.
    for (RIFFDocument::Chunk& chunk : cleaned.chunks) {
        if (chunk.fourCC == u"EXIF" && newExif) {
            // Keeps the JPEG-style header some writers put before the stream.
            static constexpr QByteArrayView jpegHeader("Exif\0\0", 6);
            const QByteArray header = hasPrefix(chunk.payload, jpegHeader) ? jpegHeader.toByteArray() : QByteArray();
            if (QByteArrayView(chunk.payload).sliced(header.size()) != *newExif)
                chunk.payload = header + *newExif;
        } else if (chunk.fourCC == u"XMP " && xmp && xmp->kind == XMPDecision::Kind::replace
                   && XMPPacket::decode(chunk.payload) != xmp->text) {
            chunk.payload = XMPPacket::encode(xmp->text, XMPPacket::encodingOf(chunk.payload));
        }
    }
    return cleaned.serialize();
}

QByteArray KelvoEngine::cleanGIF(const QByteArray& data, const QSet<QString>& targets) {
    GIFDocument document;
    try {
        document = GIFDocument::parse(data);
    } catch (const GIFDocument::ParseError&) {
        throw EngineError::rewriteFailed(Detail::gifUnreadable);
    }
    // Each comment and application extension goes by its own field; the XMP packet loses only
    // its targeted properties, and the animation's loop block always stays.
    const std::optional<GIFSnapshot::XMPExtension> xmpBlock = GIFSnapshot::xmpExtension(document);
    const std::optional<XMPDecision> xmp =
        xmpBlock ? xmpDecision(xmpBlock->text, targets) : std::optional<XMPDecision>();
    bool changed = false;
    GIFDocument cleaned;
    for (const GIFDocument::Block& block : std::as_const(document.blocks)) {
        const auto* e = block.as<GIFDocument::Block::ExtensionBlock>();
        if (!e || (e->label != 0xFE && e->label != 0xFF) || GIFDocument::isAnimationExtension(*e)) {
            cleaned.blocks.append(block);
            continue;
        }
        if (xmpBlock && xmpBlock->block == e) {
            if (xmp->kind == XMPDecision::Kind::replace && xmp->text == xmpBlock->text) {
                cleaned.blocks.append(block);
            } else if (const std::optional<GIFDocument::Block::ExtensionBlock> replaced =
                           xmp->kind == XMPDecision::Kind::replace
                               ? GIFDocument::replacingXMPPacket(*e, xmp->text.toUtf8())
                               : std::nullopt) {
                cleaned.blocks.append(*replaced);
                changed = true;
            } else {
                changed = true;
            }
            continue;
        }
        const QString identifier = GIFDocument::isColorProfileExtension(*e)
                                       ? QStringLiteral("icc.profile")
                                       : GIFSnapshot::fieldIdentifier(e->label, e->identifier);
        if (targets.contains(identifier))
            changed = true;
        else
            cleaned.blocks.append(block);
    }
    return changed ? cleaned.serialize() : data;
}

QByteArray KelvoEngine::cleanHEIF(const QByteArray& data, const QSet<QString>& targets) {
    std::optional<ISOBMFFDocument> document;
    QList<ISOBMFFDocument::HEIFItem> items;
    try {
        document.emplace(data);
        items = document->heifItems();
    } catch (const Error&) {
        throw EngineError::rewriteFailed(Detail::heifUnreadable);
    }

    const std::optional<QByteArray> exif = document->heifExifPayload(data);
    const std::optional<QByteArray> newExif = exif ? rewriteExifBlock(*exif, targets, nullptr) : std::nullopt;

    QSet<quint32> removals;
    QMap<quint32, QByteArray> replacements;
    for (const ISOBMFFDocument::HEIFItem& item : std::as_const(items)) {
        if (item.type == u"Exif") {
            if (!exif)
                continue;
            if (newExif)
                replacements.insert(item.id, QByteArray(4, '\0') + *newExif);
            else
                removals.insert(item.id);
        } else if (item.type == u"mime" && item.contentType && item.contentType->contains(u"rdf+xml")) {
            // Each packet is cleaned on its own: a gain map's packet holds its own settings, which
            // the photo's packet must not overwrite.
            const std::optional<QByteArray> bytes = document->heifItemData(item, data);
            const std::optional<QString> packet = bytes ? std::optional(utf8StringRepairing(*bytes)) : std::nullopt;
            const std::optional<XMPDecision> xmp = xmpDecision(packet, targets);
            if (xmp && xmp->kind == XMPDecision::Kind::replace) {
                if (QByteArray text = xmp->text.toUtf8(); text != *bytes)
                    replacements.insert(item.id, std::move(text));
            } else {
                removals.insert(item.id);
            }
        }
    }

    // Each replacement parses and writes the whole file once, so a file of thousands of Exif
    // items would cost thousands of copies; past a few, items are removed in one pass instead.
    QByteArray current = data;
    qint64 rewrites = 0;
    for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
        if (++rewrites > limits::maxHEIFItemRewrites) {
            removals.insert(it.key());
            continue;
        }
        try {
            current = ISOBMFFDocument::replacingHEIFItemPayload(it.key(), it.value(), current);
        } catch (const Error&) {
            removals.insert(it.key());
        }
    }
    // Unrecognised top-level boxes go by their type, in the same pass.
    QSet<QString> boxTypes;
    for (const QString& target : targets) {
        if (target.startsWith(QLatin1StringView("heif.box.")))
            boxTypes.insert(target.sliced(9));
    }
    if (removals.isEmpty() && boxTypes.isEmpty())
        return current;
    try {
        return ISOBMFFDocument::removingHEIFItems(removals, current, boxTypes);
    } catch (const ISOBMFFDocument::HEIFError&) {
        throw;
    } catch (const Error&) {
        throw EngineError::rewriteFailed(Detail::heifUnreadable);
    }
}

SplicedBytes KelvoEngine::cleanQuickTime(const QByteArray& data, const QSet<QString>& targets) {
    // Atoms, items and XMP properties go one by one: the ones the plan keeps (the camera, the
    // recording date, an album) stay byte for byte.
    ISOBMFFDocument::MovieEntryTargets entries;
    for (const QString& target : targets) {
        if (target.startsWith(QLatin1StringView("qt.udta.")))
            entries.userDataAtoms.insert(target.sliced(8));
        else if (target.startsWith(QLatin1StringView("qt.ilst.")))
            entries.itemKeys.insert(target);
        else if (target.startsWith(QLatin1StringView("xmp.")))
            entries.xmpIdentifiers.insert(target);
    }
    entries.headerTimes = targets.contains(QStringLiteral("qt.headerTimes"));
    try {
        return ISOBMFFDocument::removingMovieEntries(entries, data);
    } catch (const Error&) {
        throw EngineError::rewriteFailed(Detail::quickTimeOffsets);
    }
}

} // namespace moltra
