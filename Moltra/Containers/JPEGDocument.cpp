#include "Moltra/Containers/JPEGDocument.h"

#include "Moltra/Containers/VendorBlocks.h"
#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace moltra {

namespace {

constexpr quint8 markerPrefix = 0xFF;
constexpr quint8 startOfScan = 0xDA;
constexpr quint8 endOfImage = 0xD9;

bool isStandaloneMarker(quint8 c) { return c == 0x01 || c == 0xD8 || (c >= 0xD0 && c <= 0xD7); }

} // namespace

QString JPEGDocument::ParseError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const Truncated& c) {
                return L10n::format(QStringLiteral("error.jpeg.truncated"),
                                    QStringLiteral("The JPEG data ends inside a marker at offset %lld."), {c.at});
            },
            [](const MalformedSegment& c) {
                return L10n::format(
                    QStringLiteral("error.jpeg.malformedSegment"),
                    QStringLiteral("The JPEG segment with marker %u has an invalid length at offset %lld."),
                    {unsigned(c.marker), c.at});
            },
            [](const NotJPEG&) {
                return L10n::text(QStringLiteral("error.jpeg.notJPEG"),
                                  QStringLiteral("The data is not a JPEG image."));
            },
        },
        payload());
}

QString JPEGDocument::WriteError::localizedDescription() const {
    const PayloadTooLarge& c = *as<PayloadTooLarge>();
    return L10n::format(QStringLiteral("error.jpeg.payloadTooLarge"),
                        QStringLiteral("A JPEG segment with marker %u cannot hold %lld bytes."),
                        {unsigned(c.marker), c.size});
}

qint64 JPEGDocument::Element::serializedSize() const {
    switch (kind) {
    case Kind::segment:
        return bytes.size() + 4;
    case Kind::standalone:
        return 2;
    case Kind::entropy:
    case Kind::trailing:
    case Kind::stray:
        break;
    }
    return bytes.size();
}

QByteArrayView JPEGDocument::exifSignature() { return QByteArrayView("Exif\0\0", 6); }
QByteArrayView JPEGDocument::xmpSignature() { return QByteArrayView("http://ns.adobe.com/xap/1.0/\0", 29); }
QByteArrayView JPEGDocument::extendedXMPSignature() {
    return QByteArrayView("http://ns.adobe.com/xmp/extension/\0", 35);
}
QByteArrayView JPEGDocument::iccSignature() { return QByteArrayView("ICC_PROFILE\0", 12); }
QByteArrayView JPEGDocument::photoshopSignature() { return QByteArrayView("Photoshop 3.0\0", 14); }
QByteArrayView JPEGDocument::mpfSignature() { return QByteArrayView("MPF\0", 4); }
QByteArrayView JPEGDocument::jfifSignature() { return QByteArrayView("JFIF\0", 5); }
QByteArrayView JPEGDocument::jfxxSignature() { return QByteArrayView("JFXX\0", 5); }
QByteArrayView JPEGDocument::adobeSignature() { return QByteArrayView("Adobe", 5); }

namespace {

bool endsScan(const uchar* d, qint64 at) {
    const quint8 next = d[at + 1];
    return next != 0x00 && next != markerPrefix && (next < 0xD0 || next > 0xD7);
}

// Where a block scan stopped: the answer when `found`, otherwise the offset to go on from.
struct BlockScan {
    qint64 at;
    bool found;
};

// Scan data is megabytes long with a 0xFF every few hundred bytes, so where the processor allows,
// the test of the byte after each 0xFF is done for 32 bytes at once, without a branch per 0xFF. A block ends one byte
// before the end of the data, so that the byte after each of its bytes is inside the data.
#if defined(__x86_64__) && defined(__GNUC__)
// The 0xFF bytes of d[0..32) that begin a marker, as a byte mask.
__attribute__((target("avx2"))) inline __m256i markerBytesAVX2(const uchar* d) {
    const __m256i prefix = _mm256_set1_epi8(char(markerPrefix));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i restartBits = _mm256_set1_epi8(char(0xF8));
    const __m256i restart = _mm256_set1_epi8(char(0xD0));
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 1));
    const __m256i inScan =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, zero), _mm256_cmpeq_epi8(next, prefix)),
                        _mm256_cmpeq_epi8(_mm256_and_si256(next, restartBits), restart));
    return _mm256_andnot_si256(inScan, _mm256_cmpeq_epi8(current, prefix));
}

// The 0xFF bytes of d[0..32) not followed by a stuffed zero: every marker, and the rare restart
// marker or fill byte. Half the work of the exact test.
__attribute__((target("avx2"))) inline __m256i unstuffedPrefixesAVX2(const uchar* d) {
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 1));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_setzero_si256()),
                               _mm256_cmpeq_epi8(current, _mm256_set1_epi8(char(markerPrefix))));
}

__attribute__((target("avx2"))) BlockScan scanBlocksAVX2(const uchar* d, qint64 i, qint64 n) {
    // Four blocks a step through the cheap test, with one branch; only a step that holds an
    // unstuffed 0xFF gets the exact test. This keeps the loop close to the speed of reading memory,
    // with the data asked for 4 KiB ahead so that it is there when the loop gets to it.
    while (i + 128 < n) {
        const qint64 early = std::min<qint64>(i + 4096, n - 128);
        _mm_prefetch(reinterpret_cast<const char*>(d + early), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(d + early + 64), _MM_HINT_T0);
        const __m256i candidates =
            _mm256_or_si256(_mm256_or_si256(unstuffedPrefixesAVX2(d + i), unstuffedPrefixesAVX2(d + i + 32)),
                            _mm256_or_si256(unstuffedPrefixesAVX2(d + i + 64), unstuffedPrefixesAVX2(d + i + 96)));
        if (!_mm256_testz_si256(candidates, candidates)) [[unlikely]] {
            for (qint64 block = i; block < i + 128; block += 32) {
                if (const quint32 mask = quint32(_mm256_movemask_epi8(markerBytesAVX2(d + block))))
                    return {block + std::countr_zero(mask), true};
            }
        }
        i += 128;
    }
    while (i + 32 < n) {
        if (const quint32 mask = quint32(_mm256_movemask_epi8(markerBytesAVX2(d + i))))
            return {i + std::countr_zero(mask), true};
        i += 32;
    }
    return {i, false};
}
#endif

BlockScan scanBlocks(const uchar* d, qint64 i, qint64 n) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasAVX2 = __builtin_cpu_supports("avx2");
    if (hasAVX2)
        return scanBlocksAVX2(d, i, n);
#endif
    return {i, false};
}

} // namespace

// Stepping over stuffed zeros and restart markers two bytes at a time, and over fill bytes one at
// a time, never skips a 0xFF; so the scan ends at the first 0xFF whose next byte is a marker byte.
qint64 JPEGDocument::nextMarkerOffset(QByteArrayView bytes, qint64 start) {
    const qint64 n = bytes.size();
    const auto* d = reinterpret_cast<const uchar*>(bytes.data());
    const BlockScan blocks = scanBlocks(d, std::max<qint64>(start, 0), n);
    if (blocks.found)
        return blocks.at;
    qint64 i = blocks.at;
    while (i + 1 < n) {
        // A 0xFF in the last byte cannot start a marker, so the search stops one short of the end.
        const void* hit = std::memchr(d + i, markerPrefix, size_t(n - 1 - i));
        if (!hit)
            return n;
        i = static_cast<const uchar*>(hit) - d;
        if (endsScan(d, i))
            return i;
        ++i;
    }
    return n;
}

namespace {

// Where stray bytes that start at `from` end: at the first 0xFF followed, after any further 0xFF
// bytes, by a byte other than 0x00 (decoders skip to the same place), or at the end of the data.
qint64 strayEnd(const uchar* d, qint64 from, qint64 n) {
    qint64 i = from;
    while (i < n) {
        const void* hit = std::memchr(d + i, markerPrefix, size_t(n - i));
        if (!hit)
            return n;
        const qint64 prefix = static_cast<const uchar*>(hit) - d;
        qint64 m = prefix;
        while (m < n && d[m] == markerPrefix)
            ++m;
        if (m == n)
            return n;
        if (d[m] != 0x00)
            return prefix;
        i = m + 1;
    }
    return n;
}

} // namespace

JPEGDocument JPEGDocument::parse(QByteArrayView bytes) { return parse(bytes.toByteArray()); }

std::optional<JPEGDocument> JPEGDocument::tryParse(const QByteArray& bytes) {
    try {
        return parse(bytes);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

JPEGDocument JPEGDocument::parse(const QByteArray& input) {
    // Raw data (QByteArray::fromRawData) belongs to the caller and may go away: own a copy of it.
    QByteArray owner = input;
    if (!owner.data_ptr().d)
        owner = QByteArray(input.constData(), input.size());
    const QByteArrayView bytes(owner);
    const qint64 n = bytes.size();
    const auto* d = reinterpret_cast<const uchar*>(bytes.data());
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        throw ParseError::notJPEG();

    JPEGDocument document;
    qint64 p = 0;
    while (p < n) {
        if (d[p] != markerPrefix) {
            // Before the end of the image this is not data after it: a segment whose length was a
            // few bytes short. Only EOI ends the image.
            const qint64 end = strayEnd(d, p, n);
            document.elements.append(Element::stray(sharedSlice(owner, p, end - p)));
            p = end;
            continue;
        }
        qint64 m = p;
        while (m < n && d[m] == markerPrefix)
            ++m;
        if (m == n)
            throw ParseError::truncated(p);
        const quint8 c = d[m];
        if (c == 0x00) {
            // A stuffed zero is no marker, and decoders skip it with what follows to the next
            // marker. Read as a length, it would hide the segments it covers, and after scan data
            // it would read as part of that data once the elements between them are dropped.
            const qint64 end = strayEnd(d, p, n);
            document.elements.append(Element::stray(sharedSlice(owner, p, end - p)));
            p = end;
            continue;
        }
        if (isStandaloneMarker(c)) {
            document.elements.append(Element::standalone(c));
            p = m + 1;
            continue;
        }
        if (c == endOfImage) {
            document.elements.append(Element::standalone(c));
            if (m + 1 < n)
                document.elements.append(Element::trailing(sharedSlice(owner, m + 1, n - (m + 1))));
            break;
        }
        if (m + 3 > n)
            throw ParseError::truncated(m + 1);
        const qint64 length = loadUInt16BE(reinterpret_cast<const char*>(d + m + 1));
        const qint64 end = m + 1 + length;
        if (length < 2 || end > n)
            throw ParseError::malformedSegment(c, m + 1);
        document.elements.append(Element::segment(c, sharedSlice(owner, m + 3, end - (m + 3))));
        p = end;
        if (c == startOfScan) {
            const qint64 q = nextMarkerOffset(bytes, end);
            if (q > end)
                document.elements.append(Element::entropy(sharedSlice(owner, end, q - end)));
            p = q;
        }
    }
    return document;
}

qint64 JPEGDocument::serializedSize(const JPEGDocument& document) {
    qint64 total = 0;
    for (const Element& element : document.elements)
        total += element.serializedSize();
    return total;
}

QByteArray JPEGDocument::serialize(const JPEGDocument& document) {
    qint64 total = 0;
    for (const Element& element : document.elements) {
        if (element.kind == Element::Kind::segment && element.bytes.size() > maximumPayloadSize)
            throw WriteError::payloadTooLarge(element.marker, element.bytes.size());
        total += element.serializedSize();
    }
    QByteArray out;
    out.reserve(total);
    for (const Element& element : document.elements) {
        switch (element.kind) {
        case Element::Kind::segment:
            out.append(char(markerPrefix));
            out.append(char(element.marker));
            appendUInt16BE(out, quint16(element.bytes.size() + 2));
            out.append(element.bytes);
            break;
        case Element::Kind::standalone:
            out.append(char(markerPrefix));
            out.append(char(element.marker));
            break;
        case Element::Kind::entropy:
        case Element::Kind::trailing:
        case Element::Kind::stray:
            out.append(element.bytes);
            break;
        }
    }
    return out;
}

JPEGDocument::SegmentKind JPEGDocument::segmentKind(quint8 marker, QByteArrayView payload) {
    using K = SegmentKind::Kind;
    switch (marker) {
    case 0xE0:
        if (hasPrefix(payload, jfxxSignature()))
            return SegmentKind::of(K::jfxx);
        if (hasPrefix(payload, jfifSignature()))
            return SegmentKind::of(K::jfif);
        break;
    case 0xE1:
        if (hasPrefix(payload, exifSignature()))
            return SegmentKind::of(K::exif);
        if (hasPrefix(payload, xmpSignature()))
            return SegmentKind::of(K::xmp);
        if (hasPrefix(payload, extendedXMPSignature()))
            return SegmentKind::of(K::extendedXMP);
        break;
    case 0xE2:
        if (hasPrefix(payload, iccSignature()))
            return SegmentKind::of(K::icc);
        if (hasPrefix(payload, mpfSignature()))
            return SegmentKind::of(K::mpf);
        break;
    case 0xED:
        if (hasPrefix(payload, photoshopSignature()))
            return SegmentKind::of(K::photoshop);
        break;
    case 0xEE:
        if (hasPrefix(payload, adobeSignature()))
            return SegmentKind::of(K::adobe);
        break;
    case 0xFE:
        return SegmentKind::of(K::comment);
    default:
        break;
    }
    if (marker >= 0xE0 && marker <= 0xEF)
        return SegmentKind::app(marker);
    return SegmentKind::of(K::other);
}

namespace {

const JPEGDocument::Element* firstSegmentOfKind(const JPEGDocument& document, JPEGDocument::SegmentKind::Kind kind) {
    for (const JPEGDocument::Element& element : document.elements) {
        if (element.kind == JPEGDocument::Element::Kind::segment
            && JPEGDocument::segmentKind(element.marker, element.bytes).kind == kind)
            return &element;
    }
    return nullptr;
}

} // namespace

std::optional<QByteArray> JPEGDocument::exifPayload(const JPEGDocument& document) {
    const Element* segment = firstSegmentOfKind(document, SegmentKind::Kind::exif);
    if (!segment)
        return std::nullopt;
    return segment->bytes.sliced(exifSignature().size());
}

std::optional<QString> JPEGDocument::xmpPacket(const JPEGDocument& document) {
    const Element* segment = firstSegmentOfKind(document, SegmentKind::Kind::xmp);
    if (!segment)
        return std::nullopt;
    return XMPPacket::decode(QByteArrayView(segment->bytes).sliced(xmpSignature().size()));
}

JPEGDocument::ApplicationSegment JPEGDocument::applicationSegment(quint8 marker, QByteArrayView payload) {
    const unsigned number = marker - 0xE0u;
    const QString plain = QStringLiteral("jpeg.app%1").arg(number);
    const auto named = [&](const char* name, const char* key, const char* label, MetadataCategory category) {
        return ApplicationSegment{plain + u'.' + QLatin1StringView(name),
                                  L10n::text(QString::fromLatin1(key), QString::fromLatin1(label)), category};
    };
    // Comment and copyright text of the "Save for Web" writers.
    if (marker == 0xEC && hasPrefix(payload, QByteArrayView("Ducky")))
        return named("ducky", "field.appSegment.ducky", "Comment and Copyright (Ducky)", MetadataCategory::identity);
    // FlashPix streams, which hold a preview image of the photo.
    if (marker == 0xE2 && hasPrefix(payload, QByteArrayView("FPXR\0")))
        return named("flashpix", "field.appSegment.flashpix", "FlashPix Preview Data", MetadataCategory::thumbnail);
    // A comment in UTF-16.
    if (marker == 0xEA && hasPrefix(payload, QByteArrayView("UNICODE\0")))
        return named("comment", "field.appSegment.unicodeComment", "Comment (Unicode)", MetadataCategory::identity);
    // JUMBF boxes ("JP", an instance number, a sequence number, then the boxes); content
    // credentials name the tools, the edits and often the people behind a picture. A manifest too
    // large for one segment goes on in segments that repeat only the box header, so those go with
    // it: every JUMBF segment is removed with the software that made the picture.
    if (marker == 0xEB && hasPrefix(payload, QByteArrayView("JP"))) {
        if (payload.first(std::min<qsizetype>(payload.size(), 256)).contains(QByteArrayView("c2pa")))
            return named("c2pa", "field.appSegment.contentCredentials", "Content Credentials (Edit History)",
                         MetadataCategory::software);
        return named("jumbf", "field.appSegment.jumbf", "JUMBF Data", MetadataCategory::software);
    }
    // Vendor blocks that name the camera or its owner are identity as a whole; they cannot be
    // edited inside. A thermal camera's record stream always holds its camera and lens serial
    // numbers, in whichever of its segments.
    if (marker == 0xE1 && hasPrefix(payload, QByteArrayView("FLIR\0", 5)))
        return named("flir", "field.appSegment.flir", "FLIR Thermal Data", MetadataCategory::identity);
    if (marker == 0xE6 && hasPrefix(payload, QByteArrayView("GoPro\0", 6)))
        return named("gopro", "field.appSegment.gopro", "GoPro Metadata",
                     vendor_blocks::gpmfHoldsSerialNumber(payload) ? MetadataCategory::identity
                                                                   : MetadataCategory::other);
    if (marker == 0xEC && payload.first(std::min<qsizetype>(payload.size(), 64)).contains("[picture info]"))
        return named("pictureInfo", "field.appSegment.pictureInfo", "Picture Info",
                     vendor_blocks::textNamesSerialOrOwner(payload) ? MetadataCategory::identity
                                                                    : MetadataCategory::other);
    return {plain, L10n::format(QStringLiteral("field.appSegment.label"), QStringLiteral("APP%u Segment"), {number}),
            MetadataCategory::other};
}

std::optional<QByteArray> JPEGDocument::photoshopPayload(const JPEGDocument& document) {
    // A block too large for one segment goes on in the next, cut anywhere; readers join them.
    std::optional<QByteArray> out;
    for (const Element& element : document.elements) {
        if (element.kind == Element::Kind::segment
            && segmentKind(element.marker, element.bytes).kind == SegmentKind::Kind::photoshop) {
            if (!out)
                out.emplace();
            out->append(QByteArrayView(element.bytes).sliced(photoshopSignature().size()));
        }
    }
    return out;
}

// The rewrite and the multi-picture index fix-up.

namespace {

bool isMPFSegment(const JPEGDocument::Element& element) {
    return element.kind == JPEGDocument::Element::Kind::segment
           && JPEGDocument::segmentKind(element.marker, element.bytes).kind == JPEGDocument::SegmentKind::Kind::mpf;
}

// Multi-byte numbers of the index in its own byte order.
struct IndexByteOrder {
    bool bigEndian;

    quint32 combine(QByteArrayView b) const {
        quint32 value = 0;
        for (qsizetype i = 0; i < b.size(); ++i) {
            const quint32 byte = quint8(b[bigEndian ? i : b.size() - 1 - i]);
            value = (value << 8) | byte;
        }
        return value;
    }
    quint32 uint16(ByteReader& reader) const { return combine(reader.readView(2)); }
    quint32 uint32(ByteReader& reader) const { return combine(reader.readView(4)); }
    quint32 uint32At(QByteArrayView bytes, qint64 at) const { return combine(bytes.sliced(at, 4)); }
    void storeUInt32(QByteArray& bytes, qint64 at, quint32 value) const {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            bytes[at + i] = char((value >> shift) & 0xFF);
        }
    }
};

} // namespace

JPEGDocument JPEGDocument::rewritingSegments(const JPEGDocument& document, const SegmentAction& action) {
    qsizetype mpfIndex = -1;
    for (qsizetype j = 0; j < document.elements.size(); ++j) {
        if (isMPFSegment(document.elements[j])) {
            mpfIndex = j;
            break;
        }
    }

    JPEGDocument result;
    result.elements.reserve(document.elements.size());
    bool changed = false;
    qint64 removedAfter = 0;
    for (qsizetype j = 0; j < document.elements.size(); ++j) {
        const Element& element = document.elements[j];
        std::optional<Element> replacement = action(element);
        const qint64 oldSize = element.serializedSize();
        const qint64 newSize = replacement ? replacement->serializedSize() : 0;
        if (newSize != oldSize)
            changed = true;
        if (mpfIndex >= 0 && j > mpfIndex)
            removedAfter += oldSize - newSize;
        if (replacement)
            result.elements.append(std::move(*replacement));
    }
    if (mpfIndex < 0 || !changed)
        return result;

    qsizetype newMPF = -1;
    qint64 primarySize = 0;
    bool beforeTrailing = true;
    for (qsizetype j = 0; j < result.elements.size(); ++j) {
        const Element& element = result.elements[j];
        if (element.kind == Element::Kind::trailing)
            beforeTrailing = false;
        if (beforeTrailing)
            primarySize += element.serializedSize();
        if (newMPF < 0 && isMPFSegment(element))
            newMPF = j;
    }
    if (newMPF < 0)
        return result;

    Element& mpf = result.elements[newMPF];
    if (std::optional<QByteArray> repaired = rewriteMPFIndex(mpf.bytes, primarySize, removedAfter))
        mpf = Element::segment(mpf.marker, std::move(*repaired));
    return result;
}

namespace {

// Where an index's MP Entry array lies in the APP2 payload, and how its numbers are stored.
struct EntryArray {
    IndexByteOrder order;
    qint64 start; // of the first entry, in the payload
    qint64 count; // whole entries
};

constexpr qint64 mpfBodyStart = 4; // after "MPF\0"; every offset in the index counts from here
constexpr qint64 mpEntrySize = 16;

std::optional<EntryArray> locateEntryArray(QByteArrayView payload) {
    constexpr quint16 mpEntryTag = 0xB002;
    constexpr quint16 undefinedType = 7;

    if (payload.size() <= 12 || !hasPrefix(payload, JPEGDocument::mpfSignature()))
        return std::nullopt;
    const QByteArrayView body = payload.sliced(mpfBodyStart);
    IndexByteOrder order{true};
    if (hasPrefix(body, QByteArrayView("MM")))
        order.bigEndian = true;
    else if (hasPrefix(body, QByteArrayView("II")))
        order.bigEndian = false;
    else
        return std::nullopt;

    qint64 arrayCount = 0;
    qint64 arrayOffset = 0;
    try {
        // The reader borrows the body: it does not outlive this call.
        ByteReader reader(QByteArray::fromRawData(body.data(), body.size()), 4);
        const qint64 ifdOffset = order.uint32(reader);
        if (ifdOffset < 8 || body.size() < ifdOffset + 2)
            return std::nullopt;
        reader.seek(ifdOffset);
        const qint64 entryCount = order.uint16(reader);
        if (entryCount == 0 || entryCount > limits::maxMPFEntries)
            return std::nullopt;
        bool found = false;
        for (qint64 k = 0; k < entryCount; ++k) {
            const quint32 tag = order.uint16(reader);
            const quint32 type = order.uint16(reader);
            const qint64 count = order.uint32(reader);
            const qint64 value = order.uint32(reader);
            if (tag != mpEntryTag)
                continue;
            if (type != undefinedType || count < mpEntrySize)
                return std::nullopt;
            found = true;
            arrayCount = count;
            arrayOffset = value;
        }
        if (!found || body.size() < arrayOffset + arrayCount)
            return std::nullopt;
    } catch (const ByteReader::Failure&) {
        return std::nullopt;
    }
    return EntryArray{order, mpfBodyStart + arrayOffset, arrayCount / mpEntrySize};
}

JPEGDocument::MultiPictureEntry readEntry(QByteArrayView payload, const EntryArray& array, qint64 k) {
    const qint64 s = array.start + mpEntrySize * k;
    const auto u16 = [&](qint64 at) { return quint16(array.order.combine(payload.sliced(at, 2))); };
    return {array.order.uint32At(payload, s), array.order.uint32At(payload, s + 4),
            array.order.uint32At(payload, s + 8), u16(s + 12), u16(s + 14)};
}

} // namespace

std::optional<QByteArray> JPEGDocument::rewriteMPFIndex(QByteArrayView payload, qint64 primarySize,
                                                        qint64 removedAfter) {
    constexpr qint64 maximumOffset = 0xFFFFFFFFLL;
    const std::optional<EntryArray> array = locateEntryArray(payload);
    if (!array)
        return std::nullopt;

    const qint64 clampedPrimary = std::clamp<qint64>(primarySize, 0, maximumOffset);
    std::optional<QByteArray> out;
    const auto writable = [&]() -> QByteArray& {
        if (!out)
            out = payload.toByteArray();
        return *out;
    };
    for (qint64 k = 0; k < array->count; ++k) {
        const qint64 s = array->start + mpEntrySize * k;
        const qint64 dataOffset = array->order.uint32At(payload, s + 8);
        if (dataOffset != 0) {
            const qint64 shifted = dataOffset - removedAfter;
            if (shifted < 1 || shifted > maximumOffset)
                return std::nullopt;
            array->order.storeUInt32(writable(), s + 8, quint32(shifted));
        } else {
            array->order.storeUInt32(writable(), s + 4, quint32(clampedPrimary));
        }
    }
    return out;
}

std::optional<QList<JPEGDocument::MultiPictureEntry>> JPEGDocument::multiPictureEntries(QByteArrayView payload) {
    const std::optional<EntryArray> array = locateEntryArray(payload);
    if (!array)
        return std::nullopt;
    QList<MultiPictureEntry> entries;
    entries.reserve(array->count);
    for (qint64 k = 0; k < array->count; ++k)
        entries.append(readEntry(payload, *array, k));
    return entries;
}

std::optional<QByteArray> JPEGDocument::rewritingMPFEntries(QByteArrayView payload,
                                                            const QList<MultiPictureEntry>& entries) {
    const std::optional<EntryArray> array = locateEntryArray(payload);
    if (!array || array->count != entries.size())
        return std::nullopt;
    QByteArray out = payload.toByteArray();
    const auto store16 = [&](qint64 at, quint16 value) {
        out[at + (array->order.bigEndian ? 0 : 1)] = char(value >> 8);
        out[at + (array->order.bigEndian ? 1 : 0)] = char(value & 0xFF);
    };
    for (qint64 k = 0; k < array->count; ++k) {
        const MultiPictureEntry& entry = entries[k];
        const qint64 s = array->start + mpEntrySize * k;
        array->order.storeUInt32(out, s, entry.attribute);
        array->order.storeUInt32(out, s + 4, entry.size);
        array->order.storeUInt32(out, s + 8, entry.offset);
        store16(s + 12, entry.dependent1);
        store16(s + 14, entry.dependent2);
    }
    return out;
}

namespace {

// Where the element's bytes start in `file`. A parse shares the file's buffer, or one copy of it,
// so the bytes are found where the pointer says or where the written layout puts them; either
// guess is checked against the file.
std::optional<qint64> payloadOffset(const JPEGDocument& document, qsizetype element, QByteArrayView file) {
    const QByteArray& payload = document.elements[element].bytes;
    const auto holds = [&](qint64 at) {
        return at >= 0 && at <= file.size() - payload.size() && file.sliced(at, payload.size()) == payload;
    };
    const qint64 shared = qint64(quintptr(payload.constData()) - quintptr(file.data()));
    if (holds(shared))
        return shared;
    qint64 written = 0;
    for (qsizetype j = 0; j < element; ++j)
        written += document.elements[j].serializedSize();
    written += 4;
    if (holds(written))
        return written;
    return std::nullopt;
}

} // namespace

std::optional<JPEGDocument::MultiPicture> JPEGDocument::multiPicture(const JPEGDocument& document,
                                                                     QByteArrayView file) {
    // Only a primary image that ends with EOI has images after it; without one, an image placed
    // right after it would read as its continuation.
    const qsizetype count = document.elements.size();
    if (count < 2 || document.elements[count - 1].kind != Element::Kind::trailing
        || document.elements[count - 2] != Element::standalone(endOfImage))
        return std::nullopt;
    const QByteArray& trailing = document.elements.last().bytes;
    const qint64 trailingStart = file.size() - trailing.size();

    MultiPicture result;
    result.indexElement = -1;
    for (qsizetype j = 0; j + 1 < document.elements.size(); ++j) {
        if (isMPFSegment(document.elements[j])) {
            result.indexElement = j;
            break;
        }
    }
    if (result.indexElement < 0 || trailingStart < 0)
        return std::nullopt;
    const QByteArray& payload = document.elements[result.indexElement].bytes;
    std::optional<QList<MultiPictureEntry>> entries = multiPictureEntries(payload);
    const std::optional<qint64> at = payloadOffset(document, result.indexElement, file);
    if (!entries || !at)
        return std::nullopt;
    result.entries = std::move(*entries);

    const qint64 bodyStart = *at + mpfBodyStart;
    for (qsizetype k = 0; k < result.entries.size(); ++k) {
        const MultiPictureEntry& entry = result.entries[k];
        if (entry.offset == 0 || entry.size == 0)
            continue;
        const qint64 start = bodyStart + entry.offset - trailingStart;
        if (start < 0 || start > trailing.size() - qint64(entry.size)
            || !hasBytesAtOffset(trailing, {0xFF, 0xD8}, start))
            continue;
        result.images.append({k, start, qint64(entry.size)});
    }
    if (result.images.isEmpty())
        return std::nullopt;
    std::stable_sort(result.images.begin(), result.images.end(),
                     [](const MultiPicture::Image& a, const MultiPicture::Image& b) { return a.start < b.start; });
    return result;
}

} // namespace moltra
