/*
 * Reads JPEG headers, decodes JPEG pixels to RGBA and fills in the JPEG part of an image's
 * properties, through TurboJPEG. Each public function opens a decompressor of its own, so calls
 * share no state, and reads the header first. decodeJPEG then checks the budget, picks a scale and
 * decodes; its handled flag tells a file this decoder leaves alone from one it took on but gave no
 * picture for, such as one over the budget.
 */
#include "Moltra/Platform/ImageBackends.h"

#include <turbojpeg.h>

#include <memory>

namespace moltra::backends {
namespace {

struct Header {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
};

using Handle = std::unique_ptr<void, int (*)(tjhandle)>;

Handle decompressor() { return Handle(tjInitDecompress(), tjDestroy); }

// A warning from the header parse counts as failure here, whereas jpegHeader lets it pass; both
// refuse sides that aren't positive.
std::optional<Header> readHeader(tjhandle handle, const QByteArray& bytes) {
    Header h;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.constData()),
                            (unsigned long)bytes.size(), &h.width, &h.height, &h.subsampling, &h.colorspace)
        != 0)
        return std::nullopt;
    if (h.width <= 0 || h.height <= 0)
        return std::nullopt;
    return h;
}

// The smallest of the library's DCT scales whose longer side still reaches maxPixelSize.
tjscalingfactor scaleFor(const Header& h, int maxPixelSize) {
    tjscalingfactor best{1, 1};
    if (maxPixelSize <= 0)
        return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Starting from the full longer side rules out the library's enlarging factors, and an image
    // already shorter than maxPixelSize keeps 1/1.
    int bestSide = std::max(h.width, h.height);
    for (int i = 0; factors && i < count; ++i) {
        const int w = TJSCALED(h.width, factors[i]);
        const int hh = TJSCALED(h.height, factors[i]);
        const int side = std::max(w, hh);
        // For 4000 x 3000 and a maxPixelSize of 1000, 1/4 gives exactly 1000 and is accepted,
        // while 1/8 gives 500 and falls short, so 1/4 wins. With 1100 the choice is a larger
        // factor, so the result can be longer than asked.
        if (side >= maxPixelSize && side < bestSide) {
            best = factors[i];
            bestSide = side;
        }
    }
    return best;
}

// The quint8 casts keep a byte of 0x80 or more from being sign-extended; 0x01 0x2C gives 300.
quint16 bigEndian16(const char* p) { return quint16((quint8(p[0]) << 8) | quint8(p[1])); }

} // namespace

std::optional<QSize> jpegSize(const QByteArray& bytes) {
    Handle handle = decompressor();
    if (!handle)
        return std::nullopt;
    const auto h = readHeader(handle.get(), bytes);
    if (!h)
        return std::nullopt;
    return QSize(h->width, h->height);
}

std::optional<JPEGHeader> jpegHeader(const QByteArray& bytes) {
    Handle handle = decompressor();
    if (!handle)
        return std::nullopt;
    // A warning (bytes skipped between segments, say) leaves the header read, as decoders take it.
    Header h;
    if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                            (unsigned long)bytes.size(), &h.width, &h.height, &h.subsampling, &h.colorspace)
            != 0
        && tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return std::nullopt;
    if (h.width <= 0 || h.height <= 0)
        return std::nullopt;
    return JPEGHeader{QSize(h.width, h.height), h.colorspace};
}

QImage decodeJPEG(const QByteArray& bytes, qint64 budget, int maxPixelSize, bool* handled) {
    *handled = false;
    Handle handle = decompressor();
    if (!handle)
        return {};
    const auto h = readHeader(handle.get(), bytes);
    // TurboJPEG doesn't convert CMYK or YCCK to RGBA, so these return with handled still false.
    if (!h || h->colorspace == TJCS_CMYK || h->colorspace == TJCS_YCCK)
        return {};
    *handled = true;
    // The full declared size bounds the library's own buffers (a progressive file keeps every
    // coefficient), even when only a scaled image is asked for.
    if (qint64(h->width) * h->height * 4 > budget)
        return {};
    const tjscalingfactor scale = scaleFor(*h, maxPixelSize);
    // TJSCALED rounds up, as the library does (4001 at 1/4 is 1001), so the buffer matches what
    // tjDecompress2 writes.
    const int width = TJSCALED(h->width, scale);
    const int height = TJSCALED(h->height, scale);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied); // opaque, so premultiplied as is
    if (image.isNull())
        return {};
    // The pitch is QImage's own row length. TJFLAG_LIMITSCANS makes a progressive file with an
    // excessive number of scans fail instead of keeping the decoder busy with them.
    const int result = tjDecompress2(handle.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     (unsigned long)bytes.size(), image.bits(), width, int(image.bytesPerLine()),
                                     height, TJPF_RGBA, TJFLAG_LIMITSCANS);
    // A warning (a truncated or slightly damaged stream) still leaves a decoded image, as other readers show it.
    if (result != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        *handled = false;
        return {};
    }
    return image;
}

void addJPEGProperties(QVariantMap& properties, const QByteArray& bytes) {
    Handle handle = decompressor();
    if (handle) {
        if (const auto h = readHeader(handle.get(), bytes)) {
            const bool cmyk = h->colorspace == TJCS_CMYK || h->colorspace == TJCS_YCCK;
            properties.insert(QStringLiteral("ColorModel"), h->colorspace == TJCS_GRAY ? QStringLiteral("Gray")
                                                            : cmyk                     ? QStringLiteral("CMYK")
                                                                                       : QStringLiteral("RGB"));
        }
    }
    // Set even when the header can't be read; only ColorModel is left out then.
    properties.insert(QStringLiteral("Depth"), qlonglong(8));
    properties.insert(QStringLiteral("HasAlpha"), false);

    // The JFIF header: version and density, when the file starts with one.
    const char* p = bytes.constData();
    // The last field read below ends at offset 17, within the 20 bytes required. The explicit
    // length of 5 takes in the zero that ends the identifier.
    if (bytes.size() >= 20 && quint8(p[2]) == 0xFF && quint8(p[3]) == 0xE0
        && QByteArrayView(p + 6, 5) == QByteArrayView("JFIF\0", 5)) {
        QVariantMap jfif;
        jfif.insert(QStringLiteral("JFIFVersion"), QVariantList{qlonglong(quint8(p[11])), qlonglong(quint8(p[12]))});
        const int unit = quint8(p[13]);
        const int x = bigEndian16(p + 14);
        const int y = bigEndian16(p + 16);
        jfif.insert(QStringLiteral("DensityUnit"), qlonglong(unit));
        jfif.insert(QStringLiteral("XDensity"), qlonglong(x));
        jfif.insert(QStringLiteral("YDensity"), qlonglong(y));
        properties.insert(QStringLiteral("{JFIF}"), jfif);
        // A DPIWidth already in the map wins, so whatever else supplies one has to run before
        // this. Unit 1 is dots per inch and unit 2 dots per centimetre: 118 becomes 118 x 2.54 =
        // 299.72. Unit 0 gives only an aspect ratio, hence no DPI entries.
        if (!properties.contains(QStringLiteral("DPIWidth")) && (unit == 1 || unit == 2) && x > 0 && y > 0) {
            const double factor = unit == 2 ? 2.54 : 1.0;
            properties.insert(QStringLiteral("DPIWidth"), x * factor);
            properties.insert(QStringLiteral("DPIHeight"), y * factor);
        }
    }
}

} // namespace moltra::backends
