#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Platform/Limits.h"

#include <QMap>

namespace moltra {

namespace {

using Detail = KelvoEngine::EngineError::Detail;

bool anyWithPrefix(const QSet<QString>& targets, QLatin1StringView prefix) {
    return std::any_of(targets.cbegin(), targets.cend(),
                       [&](const QString& target) { return target.startsWith(prefix); });
}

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
    QSet<QString> codes;
    if (anyWithPrefix(targets, QLatin1StringView("exif.")))
        codes.insert(QStringLiteral("EXIF"));
    if (anyWithPrefix(targets, QLatin1StringView("xmp.")))
        codes.insert(QStringLiteral("XMP "));
    if (targets.contains(QStringLiteral("icc.profile")))
        codes.insert(QStringLiteral("ICCP"));
    return document.removingChunks(codes).serialize();
}

QByteArray KelvoEngine::cleanGIF(const QByteArray& data, const QSet<QString>& targets) {
    GIFDocument document;
    try {
        document = GIFDocument::parse(data);
    } catch (const GIFDocument::ParseError&) {
        throw EngineError::rewriteFailed(Detail::gifUnreadable);
    }
    // The colour profile lives in an application extension of its own, kept unless targeted.
    const bool profile = targets.contains(QStringLiteral("icc.profile"));
    if (!profile && !anyWithPrefix(targets, QLatin1StringView("gif.")))
        return data;
    GIFDocument stripped;
    stripped.blocks = document.strippedBlocks(profile);
    return stripped.serialize();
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
    const std::optional<XMPDecision> xmp = xmpDecision(document->heifXMPPacket(data), targets);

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
            if (xmp && xmp->kind == XMPDecision::Kind::replace)
                replacements.insert(item.id, xmp->text.toUtf8());
            else
                removals.insert(item.id);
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

QByteArray KelvoEngine::cleanQuickTime(const QByteArray& data, const QSet<QString>& targets) {
    const bool userData = anyWithPrefix(targets, QLatin1StringView("qt.udta."));
    const bool metadata = anyWithPrefix(targets, QLatin1StringView("qt.ilst."));
    const bool headerTimes = targets.contains(QStringLiteral("qt.headerTimes"));
    try {
        return ISOBMFFDocument::removingMovieMetadata(userData, metadata, true, headerTimes, data);
    } catch (const Error&) {
        throw EngineError::rewriteFailed(Detail::quickTimeOffsets);
    }
}

} // namespace moltra
