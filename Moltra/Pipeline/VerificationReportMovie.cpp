#include "Moltra/Pipeline/VerificationReport.h"

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>
#include <new>

namespace moltra {
namespace {

using Box = ISOBMFFDocument::Box;

// Bytes compared at every chunk offset: enough to tell a shifted chunk from the right one.
constexpr qint64 kComparedChunkBytes = 16;

QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

std::optional<ISOBMFFDocument> parsed(const QByteArray& bytes) {
    try {
        return ISOBMFFDocument(bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Every box the parser made from the file carries its source range.
QList<const Box*> topLevelMediaData(const ISOBMFFDocument& document) {
    QList<const Box*> boxes;
    for (const Box& box : document.boxes)
        if (box.type == u"mdat" && box.sourceRange && box.sourcePayloadStart)
            boxes.append(&box);
    return boxes;
}

void collectTracks(const QList<Box>& boxes, QList<const Box*>& tracks) {
    for (const Box& box : boxes) {
        if (box.type == u"trak")
            tracks.append(&box);
        else if (box.children)
            collectTracks(*box.children, tracks);
    }
}

const Box* firstOffsetTable(const Box& box) {
    if (!box.children)
        return nullptr;
    for (const Box& child : *box.children) {
        if (child.type == u"stco" || child.type == u"co64")
            return &child;
        if (const Box* found = firstOffsetTable(child))
            return found;
    }
    return nullptr;
}

// The chunk offsets of each track, in track and entry order; nothing when a table is cut short.
std::optional<QList<QList<quint64>>> chunkOffsets(const ISOBMFFDocument& document) {
    QList<const Box*> tracks;
    collectTracks(document.boxes, tracks);
    QList<QList<quint64>> result;
    for (const Box* track : tracks) {
        QList<quint64> offsets;
        if (const Box* table = firstOffsetTable(*track)) {
            const QByteArray& payload = table->payload;
            const int width = table->type == u"co64" ? 8 : 4;
            if (payload.size() < 8)
                return std::nullopt;
            const qint64 count = loadUInt32BE(payload.constData() + 4);
            if (count > (payload.size() - 8) / width)
                return std::nullopt;
            offsets.reserve(count);
            for (qint64 i = 0; i < count; ++i) {
                const char* p = payload.constData() + 8 + i * width;
                offsets.append(width == 8 ? (quint64(loadUInt32BE(p)) << 32) | loadUInt32BE(p + 4) : loadUInt32BE(p));
            }
        }
        result.append(offsets);
    }
    return result;
}

// How many bytes from `offset` lie inside the media data box holding it, or inside the file
// when no top-level media data box does; 0 past the end.
qint64 bytesAvailable(qint64 fileSize, const QList<const Box*>& mediaData, quint64 offset) {
    if (offset >= quint64(fileSize))
        return 0;
    const qint64 at = qint64(offset);
    // Top-level boxes follow each other in file order, so the last one starting at or before
    // the offset is the only one that can hold it; a fragmented movie has thousands.
    const auto next = std::upper_bound(mediaData.cbegin(), mediaData.cend(), at,
                                       [](qint64 value, const Box* box) { return value < box->sourceRange->lower; });
    if (next != mediaData.cbegin()) {
        const Box* box = *std::prev(next);
        if (at >= *box->sourcePayloadStart && at < box->sourceRange->upper)
            return box->sourceRange->upper - at;
    }
    return fileSize - at;
}

// `rewritten` is the output's tree, parsed from its view: positions in it are positions in `output`.
bool sameMedia(const QByteArray& original, const SplicedBytes& output, const ISOBMFFDocument& rewritten) {
    const std::optional<ISOBMFFDocument> source = parsed(original);
    if (!source)
        return false;
    const QList<const Box*> before = topLevelMediaData(*source);
    const QList<const Box*> after = topLevelMediaData(rewritten);
    if (before.size() != after.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const qint64 length = before[i]->payload.size();
        if (after[i]->payload.size() != length
            || !output.sameBytes(*after[i]->sourcePayloadStart, length, original, *before[i]->sourcePayloadStart))
            return false;
    }

    const auto beforeOffsets = chunkOffsets(*source);
    const auto afterOffsets = chunkOffsets(rewritten);
    if (!beforeOffsets || !afterOffsets || beforeOffsets->size() != afterOffsets->size())
        return false;
    for (qsizetype track = 0; track < beforeOffsets->size(); ++track) {
        const QList<quint64>& from = beforeOffsets->at(track);
        const QList<quint64>& to = afterOffsets->at(track);
        if (from.size() != to.size())
            return false;
        for (qsizetype i = 0; i < from.size(); ++i) {
            const qint64 length = std::min(kComparedChunkBytes, bytesAvailable(original.size(), before, from[i]));
            if (length == 0)
                continue; // the original's chunk pointed nowhere; nothing to keep
            if (bytesAvailable(output.size(), after, to[i]) < length
                || !output.sameBytes(qint64(to[i]), length, original, qint64(from[i])))
                return false;
        }
    }
    return true;
}

} // namespace

VerificationReport::Check VerificationReport::movieCheck(const QByteArray& original, const SplicedBytes& output) {
    const std::optional<SplicedBytes::View> view = output.viewWithRangesZeroed();
    if (!view)
        throw std::bad_alloc();
    return movieCheck(original, output, view->bytes);
}

VerificationReport::Check VerificationReport::movieCheck(const QByteArray& original, const SplicedBytes& output,
                                                         const QByteArray& view) {
    const QString name = text("verify.movie.name", "Movie structure valid");
    const std::optional<ISOBMFFDocument> document = parsed(view);
    if (!document)
        return {name, false, text("verify.movie.unparseable", "The rewritten movie could not be parsed.")};
    if (!document->firstBox(u"moov"))
        return {name, false, text("verify.movie.missingHeader", "The rewritten movie is missing its movie header.")};
    if (topLevelMediaData(*document).isEmpty())
        return {name, false, text("verify.movie.missingMedia", "The rewritten movie is missing its media data.")};
    // A chunk offset remapped one byte off still parses; only the media bytes show it.
    if (!sameMedia(original, output, *document))
        return {name, false,
                text("verify.movie.mediaChanged", "The rewritten movie's media data no longer matches the original.")};
    return {
        name, true,
        text("verify.movie.passed", "Movie header and media data are both present and the box tree parses cleanly.")};
}

} // namespace moltra
