#include "Moltra/Platform/ImageBackends.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// The JPEG stream as libjpeg's marker reader takes it, walked in two files at once. After the SOI
// at offset 0 it skips any bytes up to a 0xFF, every further 0xFF (fill), and a 0xFF 0x00 pair,
// and takes the next byte as a marker; the data of a scan runs up to the first 0xFF that, after
// any fill, is followed by neither 0x00 (a stuffed byte) nor a restart marker. Of APP0 to APP15
// and COM it reads their length, and of APP0 and APP14 whether they are JFIF and Adobe headers,
// which only choose the colour space the frame is taken to be in: those segments are skipped in
// each file (an Adobe header is kept by every rewrite and compared all the same), and the colour
// space is compared as libjpeg reads it from each file's header. Everything else must be the
// same bytes in both.
namespace moltra::backends {
namespace {

constexpr uchar kPrefix = 0xFF;
constexpr int kEndOfImage = 0xD9;
constexpr int kStartOfScan = 0xDA;

bool isRestart(uchar code) { return (code & 0xF8) == 0xD0; }

bool isStandalone(int code) { return code == 0x01 || code == 0xD8 || isRestart(uchar(code)); }

bool isFrame(int code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// Where a run of 0xFF bytes that starts at `at` ends: past it, at the byte after the last 0xFF.
qsizetype afterFill(const uchar* d, qsizetype n, qsizetype at) {
    while (at < n && d[at] == kPrefix)
        ++at;
    return at;
}

// Whether the 0xFF run at `at` begins a marker: it is followed by neither a stuffed zero nor a
// restart marker, or by nothing.
bool endsScan(const uchar* d, qsizetype n, qsizetype at) {
    const qsizetype q = afterFill(d, n, at);
    return q == n || (d[q] != 0x00 && !isRestart(d[q]));
}

// The first 0xFF at or after `from` that begins a marker ending entropy-coded data, or the end.
qsizetype scanEnd(const uchar* d, qsizetype n, qsizetype from) {
    for (qsizetype p = from; p < n;) {
        const void* hit = std::memchr(d + p, kPrefix, size_t(n - p));
        if (!hit)
            return n;
        p = static_cast<const uchar*>(hit) - d;
        if (endsScan(d, n, p))
            return p;
        p = afterFill(d, n, p) + 1;
    }
    return n;
}

constexpr qsizetype kWindow = 128;

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the 128 bytes at a differ from the 128 bytes at b, or hold a 0xFF followed by neither a
// stuffed zero nor a restart marker's code (a marker that may end the scan, or fill). Reads
// a[128] too. Restart markers are scan data like any other bytes here: some cameras write one
// every few blocks, and looking at each byte by byte would cost ten times the comparison.
__attribute__((target("avx2"))) inline bool windowNeedsALookAVX2(const uchar* a, const uchar* b) {
    const __m256i prefix = _mm256_set1_epi8(char(kPrefix));
    // Two chains, so that the differences and the markers are gathered side by side: the byte
    // after a 0xFF, kept where it is not zero, and the bytes that differ.
    __m256i marker = _mm256_setzero_si256();
    __m256i differs = _mm256_setzero_si256();
    for (int k = 0; k < 128; k += 32) {
        const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k + 1));
        const __m256i other = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        marker = _mm256_or_si256(marker, _mm256_and_si256(_mm256_cmpeq_epi8(current, prefix), next));
        differs = _mm256_or_si256(differs, _mm256_xor_si256(current, other));
    }
    const __m256i look = _mm256_or_si256(marker, differs);
    if (_mm256_testz_si256(look, look))
        return false;
    if (!_mm256_testz_si256(differs, differs))
        return true;
    // Only a 0xFF followed by something: the exact test, rarely needed.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i restartBits = _mm256_set1_epi8(char(0xF8));
    const __m256i restart = _mm256_set1_epi8(char(0xD0));
    __m256i exact = zero;
    for (int k = 0; k < 128; k += 32) {
        const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k + 1));
        const __m256i passes = _mm256_or_si256(_mm256_cmpeq_epi8(next, zero),
                                               _mm256_cmpeq_epi8(_mm256_and_si256(next, restartBits), restart));
        exact = _mm256_or_si256(exact, _mm256_andnot_si256(passes, _mm256_cmpeq_epi8(current, prefix)));
    }
    return !_mm256_testz_si256(exact, exact);
}

// The loop lives inside the function compiled for AVX2 so that the window test is inlined: a call
// per 128 bytes would cost as much as the test itself. Both files are megabytes read once, and
// asking for them 4 KiB ahead keeps the loop from waiting on memory.
__attribute__((target("avx2"))) qsizetype plainWindowsEndAVX2(const uchar* a, const uchar* b, qsizetype shift,
                                                              qsizetype p, qsizetype last) {
    constexpr qsizetype ahead = 4096;
    while (p <= last && !windowNeedsALookAVX2(a + p, b + p + shift)) {
        const qsizetype early = std::min(p + ahead, last); // a window there lies inside both files
        for (const uchar* line : {a + early, a + early + 64, b + early + shift, b + early + shift + 64})
            _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
        p += kWindow;
    }
    return p;
}

bool windowNeedsALookSSE2(const uchar* a, const uchar* b) {
    const __m128i prefix = _mm_set1_epi8(char(kPrefix));
    const __m128i zero = _mm_setzero_si128();
    const __m128i restartBits = _mm_set1_epi8(char(0xF8));
    const __m128i restart = _mm_set1_epi8(char(0xD0));
    __m128i look = zero;
    for (int k = 0; k < 128; k += 16) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k + 1));
        const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m128i passes =
            _mm_or_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(_mm_and_si128(next, restartBits), restart));
        look = _mm_or_si128(look, _mm_andnot_si128(passes, _mm_cmpeq_epi8(current, prefix)));
        look = _mm_or_si128(look, _mm_xor_si128(current, other));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(look, zero)) != 0xFFFF;
}
#endif

// From p, stepping a window of kWindow bytes at a time while the window's start is at most `last`,
// the first window that needs looking at byte by byte (see above); every window when no vector
// instructions are there to tell. a's byte p is b's byte p + shift.
qsizetype plainWindowsEnd(const uchar* a, const uchar* b, qsizetype shift, qsizetype p, qsizetype last) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasAVX2 = __builtin_cpu_supports("avx2");
    if (hasAVX2)
        return plainWindowsEndAVX2(a, b, shift, p, last);
    while (p <= last && !windowNeedsALookSSE2(a + p, b + p + shift))
        p += kWindow;
    return p;
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    Q_UNUSED(shift);
    Q_UNUSED(last);
    return p;
#endif
}

// The length of the scan data that starts at a[pa], when b holds the same bytes from b[pb]; nothing
// at the first byte of the scan that differs. One pass over both, as fast as a plain comparison
// where the data holds no marker.
std::optional<qsizetype> sameScanData(const uchar* a, qsizetype na, qsizetype pa, const uchar* b, qsizetype nb,
                                      qsizetype pb) {
    const qsizetype shift = pb - pa; // b's position of a's byte
    qsizetype p = pa;
    for (;;) {
        // A window reads one byte past its end in a, and must lie wholly inside b.
        p = plainWindowsEnd(a, b, shift, p, std::min(na - kWindow - 1, nb - shift - kWindow));
        const qsizetype look = std::min(na, p + kWindow); // where the next byte-by-byte look ends
        while (p < look) {
            if (a[p] == kPrefix) {
                if (endsScan(a, na, p))
                    return p - pa;
                const qsizetype data = afterFill(a, na, p) + 1; // the fill and the zero or restart after it
                if (nb - (p + shift) < data - p || std::memcmp(a + p, b + p + shift, size_t(data - p)) != 0)
                    return std::nullopt;
                p = data;
            } else {
                if (p + shift >= nb || a[p] != b[p + shift])
                    return std::nullopt;
                ++p;
            }
        }
        if (p >= na)
            return na - pa;
    }
}

// One step of one file: a marker's code and the bytes from its code to the end of its segment.
struct Unit {
    enum class Kind { compared, skipped, end, unreadable };
    Kind kind = Kind::end;
    int code = -1;
    qsizetype from = 0; // the marker code
    qsizetype to = 0;   // past the segment
};

Unit nextUnit(const uchar* d, qsizetype n, qsizetype p) {
    for (;;) {
        while (p < n && d[p] != kPrefix)
            ++p;
        while (p < n && d[p] == kPrefix)
            ++p;
        if (p >= n)
            return {Unit::Kind::end, -1, n, n}; // libjpeg supplies an EOI at the end of the data
        if (d[p] != 0x00)
            break;
        ++p;
    }
    const int code = d[p];
    if (code == kEndOfImage)
        return {Unit::Kind::end, code, p, p + 1};
    if (isStandalone(code))
        return {Unit::Kind::compared, code, p, p + 1};
    if (n - p < 3)
        return {Unit::Kind::unreadable, code, p, n};
    const qsizetype length = qFromBigEndian<quint16>(d + p + 1);
    // A length below 2 is not skipped by libjpeg but read on from, so nothing here can follow it.
    if (length < 2 || length > n - p - 1)
        return {Unit::Kind::unreadable, code, p, n};
    const qsizetype to = p + 1 + length;
    const QByteArrayView payload(d + p + 3, length - 2);
    bool compared = true;
    if (code == 0xEE)
        compared = payload.startsWith("Adobe");
    else if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE)
        compared = false;
    return {compared ? Unit::Kind::compared : Unit::Kind::skipped, code, p, to};
}

// Marks the tables a quantization table segment defines; false when it cannot be read.
bool defineQuantizationTables(QByteArrayView payload, bool (&defined)[4]) {
    qsizetype at = 0;
    while (at < payload.size()) {
        const quint8 header = quint8(payload[at]);
        const qsizetype size = 1 + ((header >> 4) == 0 ? 64 : 128);
        if ((header & 0x0F) > 3 || (header >> 4) > 1 || payload.size() - at < size)
            return false;
        defined[header & 0x0F] = true;
        at += size;
    }
    return true;
}

// Whether every component a scan names is in the frame and has its quantization table defined.
bool quantizationTablesDefined(QByteArrayView scan, QByteArrayView components, const bool (&defined)[4]) {
    if (scan.isEmpty() || scan.size() < 1 + 2 * qsizetype(quint8(scan[0])))
        return false;
    for (qsizetype i = 0; i < quint8(scan[0]); ++i) {
        bool found = false;
        for (qsizetype c = 0; c + 3 <= components.size() && !found; c += 3) {
            if (components[c] != scan[1 + 2 * i])
                continue;
            const quint8 table = quint8(components[c + 2]);
            if (table > 3 || !defined[table])
                return false;
            found = true;
        }
        if (!found)
            return false;
    }
    return true;
}

Unit nextComparedUnit(const uchar* d, qsizetype n, qsizetype& p) {
    for (;;) {
        const Unit unit = nextUnit(d, n, p);
        p = unit.to;
        if (unit.kind != Unit::Kind::skipped)
            return unit;
    }
}

} // namespace

std::optional<QSize> sameCodedJPEG(QByteArrayView first, QByteArrayView second) {
    const auto* a = reinterpret_cast<const uchar*>(first.data());
    const auto* b = reinterpret_cast<const uchar*>(second.data());
    const qsizetype na = first.size();
    const qsizetype nb = second.size();
    // libjpeg takes SOI only as the first two bytes.
    if (na < 2 || nb < 2 || a[0] != kPrefix || a[1] != 0xD8 || b[0] != kPrefix || b[1] != 0xD8)
        return std::nullopt;

    qsizetype pa = 2;
    qsizetype pb = 2;
    std::optional<QSize> frame;
    bool scanned = false;
    // libjpeg refuses, once decoding has begun, a scan of a component whose quantization table no
    // table segment defined before it: such a picture would pass its header and never decode.
    QByteArrayView components; // the frame's, three bytes each: identifier, sampling, table
    bool defined[4] = {};
    for (;;) {
        const Unit ua = nextComparedUnit(a, na, pa);
        const Unit ub = nextComparedUnit(b, nb, pb);
        if (ua.kind == Unit::Kind::unreadable || ub.kind == Unit::Kind::unreadable)
            return std::nullopt;
        if (ua.kind == Unit::Kind::end || ub.kind == Unit::Kind::end) {
            // Without a frame and a scan there is no picture, only tables.
            if (ua.kind == ub.kind && frame && scanned)
                return frame;
            return std::nullopt;
        }
        if (first.sliced(ua.from, ua.to - ua.from) != second.sliced(ub.from, ub.to - ub.from))
            return std::nullopt;
        const QByteArrayView payload = first.sliced(ua.from + 3, std::max<qsizetype>(0, ua.to - ua.from - 3));
        if (ua.code == 0xDB && !defineQuantizationTables(payload, defined))
            return std::nullopt;
        if (isFrame(ua.code) && !frame) {
            if (payload.size() < 6 || payload.size() < 6 + 3 * qsizetype(quint8(payload[5])))
                return std::nullopt;
            frame = QSize(qFromBigEndian<quint16>(payload.data() + 3), qFromBigEndian<quint16>(payload.data() + 1));
            components = payload.sliced(6, 3 * qsizetype(quint8(payload[5])));
        }
        if (ua.code != kStartOfScan)
            continue;
        if (!quantizationTablesDefined(payload, components, defined))
            return std::nullopt;
        // The scan's data ends where the first file's does; the second must hold the same bytes
        // up to there and end there too.
        const std::optional<qsizetype> length = sameScanData(a, na, pa, b, nb, pb);
        if (!length || scanEnd(b, nb, pb + *length) != pb + *length)
            return std::nullopt;
        pa += *length;
        pb += *length;
        scanned = true;
    }
}

} // namespace moltra::backends
