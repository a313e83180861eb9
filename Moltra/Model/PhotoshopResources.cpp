/*
 * Reads the entries of a Photoshop resource block, lists them as metadata fields and rebuilds the
 * block without chosen ones. Both the listing and the removal start from the same walk, which
 * turns the block into byte offsets, and both name a resource by the same identifier, so what is
 * listed can be targeted. IPTC resources are not listed here, but removal opens them and drops
 * single datasets. Nothing is edited in place: removal copies the kept ranges into a new array.
 */
#include "Moltra/Model/PhotoshopResources.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QHash>
#include <limits>

namespace moltra {

namespace {

// The key selects the localized label and is not the field's identifier: both thumbnail ids share
// one key yet keep separate identifiers, photoshop.0409 and photoshop.040C.
struct Kind {
    const char* key;
    const char* label;
    MetadataCategory category;
};

// What a resource is, by id. Copies of metadata that may name people or places (EXIF, XMP,
// captions, URLs, slice names) are identity; the thumbnails are previews; the rest (print,
// display and layout settings) is other.
const QHash<quint16, Kind>& kinds() {
    using C = MetadataCategory;
    static const QHash<quint16, Kind> table = {
        {0x03F0, {"photoshop.caption", "Photoshop Caption", C::identity}},
        {0x0409, {"photoshop.thumbnail", "Photoshop Thumbnail", C::thumbnail}},
        {0x040C, {"photoshop.thumbnail", "Photoshop Thumbnail", C::thumbnail}},
        {0x040A, {"photoshop.copyrightFlag", "Copyright Flag", C::identity}},
        {0x040B, {"photoshop.url", "URL", C::identity}},
        {0x040F, {"photoshop.iccProfile", "Photoshop Colour Profile", C::colorProfile}},
        {0x041A, {"photoshop.slices", "Slices and Their Names", C::identity}},
        {0x041E, {"photoshop.urlList", "URL List", C::identity}},
        {0x0421, {"photoshop.versionInfo", "Writer and Reader Application", C::software}},
        {0x0422, {"photoshop.exif", "EXIF Copy", C::identity}},
        {0x0423, {"photoshop.exif", "EXIF Copy", C::identity}},
        {0x0424, {"photoshop.xmp", "XMP Copy", C::identity}},
        {0x0425, {"photoshop.captionDigest", "IPTC Digest", C::other}},
    };
    return table;
}

// Any other four bytes end the walk.
bool isSignature(QByteArrayView b) {
    return b == QByteArrayView("8BIM") || b == QByteArrayView("PHUT") || b == QByteArrayView("AgHg")
           || b == QByteArrayView("DCSR") || b == QByteArrayView("MeSa");
}

// The datasets of an IIM stream as byte ranges, by the rules IPTCRecord::parse reads them with.
struct DatasetRange {
    quint8 record = 0;
    quint8 dataset = 0;
    qint64 start = 0;
    qint64 end = 0;
};

// The ranges touch each other from offset 0 up to parsedEnd, so whatever follows the last whole
// dataset can be copied as one tail.
QList<DatasetRange> datasetRanges(QByteArrayView data, qint64& parsedEnd) {
    QList<DatasetRange> out;
    qint64 at = 0;
    const qint64 n = data.size();
    // Five bytes are the smallest header: marker, record, dataset and a two-byte length. The bytes
    // 1C 02 78 00 05 plus five data bytes give record 2, dataset 120 and the range 0 to 10.
    while (n - at >= 5 && quint8(data[at]) == 0x1C) {
        const quint8 record = quint8(data[at + 1]);
        const quint8 dataset = quint8(data[at + 2]);
        const quint8 b0 = quint8(data[at + 3]);
        const quint8 b1 = quint8(data[at + 4]);
        qint64 header = 5;
        quint64 length = 0;
        // With the top bit set, the other 15 bits count the length bytes that follow: 80 04 means
        // a four-byte length and a header of 9 bytes.
        if (b0 & 0x80) {
            const int k = ((b0 & 0x7F) << 8) | b1;
            if (k < 1 || k > 8 || n - at - 5 < k)
                break;
            for (int i = 0; i < k; ++i)
                length = (length << 8) | quint8(data[at + 5 + i]);
            header += k;
            // Eight length bytes can exceed the signed range, and the offsets below are signed.
            if (length > quint64(std::numeric_limits<qint64>::max()))
                break;
        } else {
            length = (quint64(b0) << 8) | b1;
        }
        // The subtraction cannot go negative, since the header was already found to fit. A dataset
        // that claims more than is left ends the reading and falls into the tail.
        if (quint64(n - at - header) < length)
            break;
        out.append({record, dataset, at, at + header + qint64(length)});
        at += header + qint64(length);
    }
    parsedEnd = at;
    return out;
}

// Record 2, dataset 120 becomes iptc.2.120. Repeated datasets share one identifier, so targeting
// it removes them all.
QString datasetIdentifier(const DatasetRange& d) { return QStringLiteral("iptc.%1.%2").arg(d.record).arg(d.dataset); }

// The IIM stream without the targeted datasets; nothing when none of them is in it.
std::optional<QByteArray> iimWithout(QByteArrayView data, const QSet<QString>& targets) {
    qint64 parsedEnd = 0;
    const QList<DatasetRange> datasets = datasetRanges(data, parsedEnd);
    QByteArray out;
    bool changed = false;
    for (const DatasetRange& d : datasets) {
        if (targets.contains(datasetIdentifier(d)))
            changed = true;
        else
            out.append(data.sliced(d.start, d.end - d.start));
    }
    if (!changed)
        return std::nullopt;
    // Bytes that could not be read as datasets are kept, so the result is empty only when every
    // dataset went and no tail was left.
    out.append(data.sliced(parsedEnd));
    return out;
}

void appendResource(QByteArray& out, QByteArrayView block, const PhotoshopResources::Resource& r, QByteArrayView data) {
    // Stops 4 bytes before the data to leave out the old size, which is written anew. The new data
    // is a subset of the old, so it still fits 32 bits.
    out.append(block.sliced(r.start, r.dataStart - 4 - r.start)); // signature, id and name
    appendUInt32BE(out, quint32(data.size()));
    out.append(data);
    if (data.size() % 2)
        out.append('\0');
}

} // namespace

PhotoshopResources::Walk PhotoshopResources::walk(QByteArrayView block) {
    Walk walk;
    const qint64 n = block.size();
    qint64 at = 0;
    // Twelve bytes are the smallest entry: signature 4, id 2, empty name 2, size 4.
    while (n - at >= 12 && isSignature(block.sliced(at, 4))) {
        const quint16 id = quint16((quint8(block[at + 4]) << 8) | quint8(block[at + 5]));
        // An empty name takes 2 bytes and puts the size at offset 8; a name of 3 takes 4 bytes and
        // puts it at offset 10.
        const qint64 nameLength = quint8(block[at + 6]);
        // The name with its length byte is padded to an even size.
        const qint64 sizeAt = at + 6 + ((nameLength + 2) & ~qint64(1));
        // A long name can reach past the block, which makes this difference negative and ends the
        // walk too.
        if (n - sizeAt < 4)
            break;
        const qint64 size = loadUInt32BE(block.constData() + sizeAt);
        const qint64 dataStart = sizeAt + 4;
        if (n - dataStart < size)
            break;
        // Data of 5 bytes takes 6 with its padding; the minimum covers a last entry whose padding
        // byte is absent.
        const qint64 end = std::min(n, dataStart + size + (size % 2));
        walk.resources.append({id, at, end, dataStart, size});
        at = end;
    }
    walk.end = at;
    return walk;
}

QString PhotoshopResources::identifier(quint16 id) {
    // Upper-casing applies to the digits alone, so the prefix stays lower case. Targets are
    // compared as exact strings, so this form must not vary.
    return QStringLiteral("photoshop.") + QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

QList<MetadataField> PhotoshopResources::fields(QByteArrayView block) {
    QList<MetadataField> out;
    for (const Resource& r : walk(block).resources) {
        // An entry without data gets no field, and removing applies the same condition.
        if (r.id == iptcResource || r.dataSize == 0)
            continue;
        MetadataField field;
        field.identifier = identifier(r.id);
        const auto kind = kinds().constFind(r.id);
        if (kind != kinds().cend()) {
            field.label = L10n::text(QString::fromLatin1(kind->key), QString::fromLatin1(kind->label));
            field.category = kind->category;
        } else {
            field.label = L10n::format(
                QStringLiteral("photoshop.resource"), QStringLiteral("Photoshop Resource %@"),
                {QStringLiteral("0x") + QStringLiteral("%1").arg(r.id, 4, 16, QLatin1Char('0')).toUpper()});
            field.category = MetadataCategory::other;
        }
        const QByteArrayView data = block.sliced(r.dataStart, r.dataSize);
        // Just the URL and the caption are shown as text; other resources, and texts that are
        // blank after trimming, show their data size.
        if (r.id == 0x040B || r.id == 0x03F0)
            field.displayValue = utf8StringRepairing(data).trimmed();
        if (field.displayValue.isEmpty())
            field.displayValue = Formatting::byteCount(r.dataSize);
        field.block = r.id == 0x040F ? MetadataBlockKind::icc : MetadataBlockKind::containerOther;
        // Counts the whole entry, not just the data: 5 bytes under an empty name make 12 + 6 = 18.
        field.byteSize = r.end - r.start;
        out.append(field);
    }
    return out;
}

std::optional<QByteArray> PhotoshopResources::removing(QByteArrayView block, const QSet<QString>& targets) {
    if (targets.isEmpty())
        return std::nullopt;
    const Walk w = walk(block);
    // The IPTC resources first: whether any changes decides the digest's fate.
    QHash<qsizetype, QByteArray> newIPTC;
    // Keyed by position, not id, because a block may hold several IPTC resources. Both loops use
    // the same walk, so the positions agree.
    for (qsizetype i = 0; i < w.resources.size(); ++i) {
        const Resource& r = w.resources[i];
        if (r.id == iptcResource) {
            if (std::optional<QByteArray> data = iimWithout(block.sliced(r.dataStart, r.dataSize), targets))
                newIPTC.insert(i, std::move(*data));
        }
    }
    QByteArray out;
    bool changed = !newIPTC.isEmpty();
    // A second pass is needed because the digest may stand before the IPTC resource it depends on.
    for (qsizetype i = 0; i < w.resources.size(); ++i) {
        const Resource& r = w.resources[i];
        if (r.id == iptcResource) {
            const auto rewritten = newIPTC.constFind(i);
            // Three outcomes: an untouched resource is copied as it was, a rewritten one gets a
            // new size, and one left with no bytes is dropped along with its header.
            if (rewritten == newIPTC.cend())
                out.append(block.sliced(r.start, r.end - r.start));
            else if (!rewritten->isEmpty())
                appendResource(out, block, r, *rewritten);
            continue;
        }
        const bool targeted = r.dataSize > 0 && targets.contains(identifier(r.id));
        // The digest of datasets that changed would name a caption that is no longer there.
        const bool staleDigest = r.id == iptcDigestResource && !newIPTC.isEmpty();
        if (targeted || staleDigest) {
            changed = true;
            continue;
        }
        out.append(block.sliced(r.start, r.end - r.start));
    }
    if (!changed)
        return std::nullopt;
    // Bytes after the last whole entry are carried over unchanged.
    out.append(block.sliced(w.end));
    return out;
}

} // namespace moltra
