/*
 * Finds the images written inline in decoded page content, between the operators BI, ID and EI.
 * inlineImages first looks for the bytes "BI" at all, then a scanner hops between significant
 * bytes, skipping strings, names and comments so that a "BI" inside them is not taken for the
 * operator. At a real BI it reads the dictionary, picks a way to find the end by the filters, and
 * goes on behind the image. Work that may repeat is charged to an allowance, and whatever makes
 * the scan lose its place abandons the whole stream.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/PDF/PDFSyntax.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moltra {

using pdf_syntax::isDelimiter;
using pdf_syntax::isWhiteSpace;

namespace {

// Inline images may use short filter names. Other names pass unchanged, long ones included, so
// later tests need one spelling.
QString expandedFilter(const QString& name) {
    if (name == u"DCT")
        return QStringLiteral("DCTDecode");
    if (name == u"Fl")
        return QStringLiteral("FlateDecode");
    if (name == u"AHx")
        return QStringLiteral("ASCIIHexDecode");
    if (name == u"A85")
        return QStringLiteral("ASCII85Decode");
    return name;
}

// The end of the bytes closes an operator too. "BI/W" holds one, "BIx" does not.
bool endsOperator(QByteArrayView bytes, qint64 position) {
    return position == bytes.size() || isWhiteSpace(bytes[position]) || isDelimiter(bytes[position]);
}

// Thrown from any depth of the scan and caught in inlineImages, where the images gathered so far
// are dropped with it.
struct ScanFailed {};

// The first byte at or after `from` that the token scan must look at: "B" (perhaps the BI
// operator) and the bytes that open a string, name, hexadecimal string, array or comment. Every
// other byte belongs to a plain token, to white-space or is a closing delimiter, which the scan
// only steps over; a delimiter always ends a token, so it never hides inside one.
inline qint64 nextSignificant(const char* data, qint64 from, qint64 n) {
    static constexpr auto significant = [] {
        std::array<bool, 256> table{};
        for (char c : {'B', '(', '<', '[', '/', '%'})
            table[quint8(c)] = true;
        return table;
    }();
    qint64 i = from;
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8('B'), open = _mm_set1_epi8('('), less = _mm_set1_epi8('<'),
                  bracket = _mm_set1_epi8('['), slash = _mm_set1_epi8('/'), percent = _mm_set1_epi8('%');
    // Compares sixteen bytes at once and stops while a full block still fits, so no load reaches
    // past the end. The loop over the table takes the remainder.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b), _mm_cmpeq_epi8(v, open)), _mm_cmpeq_epi8(v, less)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, slash)),
                         _mm_cmpeq_epi8(v, percent)));
        // The mask has one bit for each byte, the lowest for the first. Hits at 3 and 9 give
        // 0x208, whose lowest set bit is 3.
        if (const int mask = _mm_movemask_epi8(hits))
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < n; ++i)
        if (significant[quint8(data[i])])
            return i;
    return n;
}

// One scan over decoded stream bytes. Measuring values and skipping white-space after a JPEG end
// marker are charged against an allowance of bytes examined: an unclosed string, array or
// comment would otherwise be walked to the end from every byte that starts one again.
class InlineImageScanner {
public:
    // The allowance grows with the input, and the fixed slack gives short streams room. The bytes
    // are only viewed, so they must outlive the scanner.
    explicit InlineImageScanner(QByteArrayView bytes)
        : bytes_(bytes), n_(bytes.size()),
          allowance_(limits::maxPDFInlineScanMeasurePerByte * bytes.size() + limits::maxPDFInlineScanMeasureSlack) {}

    // At the head of the loop `position` is on a significant byte, and each case moves it forward
    // by at least one, so the loop ends.
    QList<PDFObjectFile::InlineImage> scan() {
        QList<PDFObjectFile::InlineImage> images;
        const char* data = bytes_.data();
        qint64 position = nextSignificant(data, 0, n_);
        while (position < n_) {
            switch (data[position]) {
            case '%':
                position = pdf_syntax::skipWhitespace(bytes_, position);
                break;
            case 'B':
                // A token starts here only after white-space, a delimiter or the start.
                if ((position == 0 || !pdf_syntax::isRegular(data[position - 1])) && position + 1 < n_
                    && data[position + 1] == 'I' && endsOperator(bytes_, position + 2)) {
                    position = readImage(position + 2, images);
                } else {
                    ++position;
                }
                break;
            case '/':
                // A name: the measure in short, for the many names of page content.
                position = nameEnd(position);
                break;
            case '<':
                // A single "<" opens a hexadecimal string, which has a quick search of its own.
                // "<<", or a "<" in last place, goes to the general measure.
                if (position + 1 < n_ && data[position + 1] != '<') {
                    position = hexStringEnd(position);
                    break;
                }
                [[fallthrough]];
            default: {
                const pdf_syntax::Measure value = measure(position);
                // When the value does not close, just its opening byte is passed, so an image
                // behind a broken string is still found.
                position = value.ok ? value.position : position + 1;
            }
            }
            position = nextSignificant(data, position, n_);
        }
        return images;
    }

private:
    // Stepping over the name whole matters for "/BI": the slash is a delimiter, so the "B" after
    // it would look like the start of an operator.
    qint64 nameEnd(qint64 slash) {
        qint64 end = slash + 1;
        while (end < n_ && pdf_syntax::isRegular(bytes_[end]))
            ++end;
        charge(end - slash);
        return end;
    }

    // Just after the ">" that closes the hexadecimal string at `open`; the next byte when none does.
    qint64 hexStringEnd(qint64 open) {
        const char* data = bytes_.data();
        qint64 end = open + 1;
        // The first 64 bytes are tried one by one, enough for a short string; beyond them memchr
        // takes over, starting with the byte at the limit, which is still untested.
        const qint64 nearLimit = std::min(n_, open + 64);
        while (end < nearLimit && data[end] != '>')
            ++end;
        if (end == nearLimit && end < n_) {
            const void* close = std::memchr(data + end, '>', size_t(n_ - end));
            end = close != nullptr ? static_cast<const char*>(close) - data : n_;
        }
        // Charged whether or not a ">" was found: many unclosed "<" would each cost a walk to the
        // end.
        charge(end - open);
        return end < n_ ? end + 1 : open + 1;
    }

    pdf_syntax::Measure measure(qint64 position) {
        const pdf_syntax::Measure value = pdf_syntax::measureValue(bytes_, position, 0);
        charge(value.position - position);
        return value;
    }

    void charge(qint64 examined) {
        // The lower bound of 0 keeps a charge from ever refilling the allowance.
        allowance_ -= std::max<qint64>(examined, 0);
        if (allowance_ < 0)
            throw ScanFailed{};
    }

    // Reads the image after "BI" at `position`; returns where the token scan goes on.
    qint64 readImage(qint64 position, QList<PDFObjectFile::InlineImage>& images) {
        // Holds positions instead of copies, under names with their "#" escapes decoded; a
        // repeated key keeps its last value.
        QHash<QString, PDFObjectFile::Range> dictionary;
        int pairs = 0;
        while (true) {
            position = pdf_syntax::skipWhitespace(bytes_, position);
            // ID is looked for before a key is expected. Anything else that is no name means the
            // scan has lost its place, and it fails.
            if (n_ - position >= 2 && bytes_[position] == 'I' && bytes_[position + 1] == 'D'
                && endsOperator(bytes_, position + 2))
                break;
            if (position >= n_ || bytes_[position] != '/')
                throw ScanFailed{};
            const pdf_syntax::Measure key = measure(position);
            if (!key.ok)
                throw ScanFailed{};
            const QString name =
                PDFObjectFile::nameValue(pdf_syntax::text(bytes_.sliced(position, key.position - position)))
                    .value_or(QString());
            const qint64 valueStart = pdf_syntax::skipWhitespace(bytes_, key.position);
            const pdf_syntax::Measure value = measure(valueStart);
            if (!value.ok)
                throw ScanFailed{};
            dictionary.insert(name, {valueStart, value.position});
            // Counts pairs as read, repeats included, so one key given over and over is bounded
            // too.
            if (++pairs > limits::maxPDFInlineImageEntries)
                throw ScanFailed{};
            position = value.position;
        }
        // The data begins after "ID" and a single byte of white-space; more white-space would be
        // data. If "ID" ends the stream there is no such byte: with 10 bytes and "ID" at 8 the
        // start would be 11, which is refused.
        const qint64 dataStart = position + 3;
        if (dataStart > n_)
            throw ScanFailed{};

        QStringList filters;
        bool filtersReadable = true;
        // The short key wins where both are present.
        auto filterValue = PDFObjectFile::entryRange(u"F", dictionary);
        if (!filterValue)
            filterValue = PDFObjectFile::entryRange(u"Filter", dictionary);
        if (filterValue) {
            const auto names = PDFObjectFile::inlineImageFilters(
                pdf_syntax::normalizedText(bytes_.sliced(filterValue->start, filterValue->length())));
            // Unreadable filters do not stop the scan: the end can still be searched for, and
            // endPlain then reports the image as unreadable.
            filtersReadable = names.has_value();
            filters = names.value_or(QStringList());
        }
        auto lengthValue = PDFObjectFile::entryRange(u"L", dictionary);
        if (!lengthValue)
            lengthValue = PDFObjectFile::entryRange(u"Length", dictionary);

        // JPEG data may hold the bytes of "EI" by chance, so its end is sought by the JPEG end
        // marker instead.
        if (filters.contains(QStringLiteral("DCTDecode")))
            return endJPEG(dataStart, filters, lengthValue, images);
        return endPlain(dataStart, filtersReadable, images);
    }

    // Looks for FF D9 followed by optional white-space and the operator EI. The stated length is
    // recorded with the image but not relied on for the end.
    qint64 endJPEG(qint64 dataStart, const QStringList& filters, const std::optional<PDFObjectFile::Range>& lengthValue,
                   QList<PDFObjectFile::InlineImage>& images) {
        if (dataStart + 1 >= n_)
            throw ScanFailed{};
        const bool plainJPEG = filters == QStringList{QStringLiteral("DCTDecode")};
        const char* data = bytes_.data();
        int candidates = 0;
        for (qint64 i = dataStart; i + 1 < n_; ++i) {
            // The last byte is left out of the search, so a found FF has a byte after it to test.
            const void* marker = std::memchr(data + i, 0xFF, size_t(n_ - 1 - i));
            if (marker == nullptr)
                break;
            i = static_cast<const char*>(marker) - data;
            // Goes on one byte further, so in FF FF D9 the second FF is tried as well.
            if (quint8(data[i + 1]) != 0xD9)
                continue;
            const qint64 after = pdf_syntax::skipWhitespace(bytes_, i + 2);
            charge(after - (i + 2));
            if (!(after + 2 <= n_ && data[after] == 'E' && data[after + 1] == 'I' && endsOperator(bytes_, after + 2)))
                continue;
            // Each candidate may cost a full parse of the image, hence the bound.
            if (++candidates > limits::maxPDFInlineJPEGEndCandidates)
                throw ScanFailed{};
            const QByteArrayView image = bytes_.sliced(dataStart, i + 2 - dataStart);
            // An end marker can also belong to a smaller JPEG embedded in this one; the cut then
            // fails to parse and the search continues. With further filters the bytes cannot be
            // parsed, so the first candidate stands and is reported unreadable.
            if (plainJPEG && !parsesAsJPEG(image))
                continue;
            const bool readable = plainJPEG && hasPrefix(image, {0xFF, 0xD8});
            images.append({{dataStart, i + 2},
                           lengthValue,
                           readable ? PDFObjectFile::ImagePayload::jpeg(image.toByteArray(), false)
                                    : PDFObjectFile::ImagePayload::unreadable()});
            // Returns to a point before "EI"; the token scan passes those letters like any plain
            // token.
            return i + 2;
        }
        throw ScanFailed{};
    }

    qint64 endPlain(qint64 dataStart, bool filtersReadable, QList<PDFObjectFile::InlineImage>& images) {
        const auto end = PDFObjectFile::inlineImageEnd(bytes_, dataStart);
        if (!end)
            throw ScanFailed{};
        const bool looksLikeJPEG = n_ - dataStart >= 3 && hasBytesAtOffset(bytes_, {0xFF, 0xD8, 0xFF}, dataStart);
        // Other images are skipped without a record. `*end` lies just after "EI", so three back is
        // the white-space before it: with that byte at 40 the end is 43, and the data stops before
        // 40.
        if (!filtersReadable || looksLikeJPEG)
            images.append({{dataStart, *end - 3}, std::nullopt, PDFObjectFile::ImagePayload::unreadable()});
        return *end;
    }

    static bool parsesAsJPEG(QByteArrayView image) {
        try {
            (void)JPEGDocument::parse(image);
            return true;
        } catch (const JPEGDocument::ParseError&) {
            return false;
        }
    }

    QByteArrayView bytes_;
    qint64 n_;
    qint64 allowance_;
};

// Whether the bytes "BI" stand anywhere: without them no image can begin.
bool holdsBI(QByteArrayView bytes) {
    const char* data = bytes.data();
    const qint64 n = bytes.size();
    for (qint64 i = 0; i + 1 < n; ++i) {
        // Leaves out the last byte, which could not be followed by an "I".
        const void* b = std::memchr(data + i, 'B', size_t(n - 1 - i));
        if (b == nullptr)
            return false;
        i = static_cast<const char*>(b) - data;
        if (data[i + 1] == 'I')
            return true;
    }
    return false;
}

} // namespace

// An empty list says there are no images to report, while no value says the stream could not be
// followed. Callers must keep the two apart.
std::optional<QList<PDFObjectFile::InlineImage>> PDFObjectFile::inlineImages(QByteArrayView stream) {
    // Most content holds no inline image; the scan is needed only where one could begin.
    if (!holdsBI(stream))
        return QList<InlineImage>();
    try {
        return InlineImageScanner(stream).scan();
    } catch (const ScanFailed&) {
        return std::nullopt;
    }
}

std::optional<QStringList> PDFObjectFile::inlineImageFilters(QStringView valueText) {
    const QByteArray utf8 = valueText.toUtf8();
    const QByteArrayView bytes(utf8);
    qint64 position = pdf_syntax::skipWhitespace(bytes, 0);
    // The opening bracket is optional, so a lone name and an array share the loop: "/DCT" gives
    // one name, "[/AHx /DCT]" gives ASCIIHexDecode and DCTDecode.
    if (position < bytes.size() && bytes[position] == '[')
        ++position;
    QStringList names;
    while (true) {
        position = pdf_syntax::skipWhitespace(bytes, position);
        if (position >= bytes.size() || bytes[position] == ']')
            return names;
        const pdf_syntax::Measure value = pdf_syntax::measureValue(bytes, position, 0);
        // A value that cannot be measured ends the list with the names read so far, while one that
        // is no name makes the whole list unreadable.
        if (!value.ok)
            return names;
        const auto name = nameValue(pdf_syntax::normalizedText(bytes.sliced(position, value.position - position)));
        if (!name)
            return std::nullopt;
        names.append(expandedFilter(*name));
        position = value.position;
    }
}

// Returns the position just after an "EI" that has white-space before it and a token end behind
// it. In "ab", LF, "EI" that is 5, the end of the bytes.
std::optional<qint64> PDFObjectFile::inlineImageEnd(QByteArrayView bytes, qint64 start) {
    const qint64 n = bytes.size();
    const char* data = bytes.data();
    for (qint64 k = std::max<qint64>(start, 0); k + 2 < n; ++k) {
        // Searches for the "E" from one past `k`, keeping a byte free before it for the
        // white-space and one after it for the "I".
        const void* e = std::memchr(data + k + 1, 'E', size_t(n - 2 - k));
        if (e == nullptr)
            return std::nullopt;
        // Puts `k` on the byte before the "E", so that after a mismatch the next search starts
        // just beyond that "E".
        k = static_cast<const char*>(e) - data - 1;
        if (isWhiteSpace(data[k]) && data[k + 2] == 'I' && endsOperator(bytes, k + 3))
            return k + 3;
    }
    return std::nullopt;
}

std::optional<PDFObjectFile::Range> PDFObjectFile::entryRange(QStringView key,
                                                              const QHash<QString, Range>& dictionary) {
    const auto found = dictionary.constFind(key.toString());
    if (found == dictionary.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace moltra
