#include "Moltra/Platform/ImageBackends.h"

#include <libraw.h>

#include <memory>

namespace moltra::backends {
namespace {

struct Processed {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// A LibRaw instance is large (hundreds of kilobytes), so it lives on the heap.
std::unique_ptr<LibRaw> open(const QByteArray& bytes) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    raw->imgdata.params.user_flip = 0;  // never turned: the orientation is reported instead
    // LibRaw only reads the buffer; it lives as long as the caller's bytes.
    if (raw->open_buffer(const_cast<char*>(bytes.constData()), size_t(bytes.size())) != LIBRAW_SUCCESS)
        return nullptr;
    if (raw->imgdata.sizes.width == 0 || raw->imgdata.sizes.height == 0)
        return nullptr;
    return raw;
}

// LibRaw's flip (0 none, 3 half turn, 5 quarter turn anticlockwise, 6 clockwise) as EXIF.
int exifOrientation(int flip) {
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

QImage fromProcessed(const libraw_processed_image_t* image) {
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1))
        return {};
    const qint64 row = qint64(image->width) * image->colors;
    if (qint64(image->data_size) < row * image->height)
        return {};
    QImage out(image->width, image->height, image->colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (out.isNull())
        return {};
    for (int y = 0; y < image->height; ++y)
        memcpy(out.scanLine(y), image->data + row * y, size_t(row));
    return out.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

bool rawRecognises(const QByteArray& bytes) { return open(bytes) != nullptr; }

std::optional<QSize> rawSize(const QByteArray& bytes) {
    auto raw = open(bytes);
    if (!raw)
        return std::nullopt;
    return QSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}

QImage decodeRAW(const QByteArray& bytes, qint64 budget, bool halfSize) {
    auto raw = open(bytes);
    if (!raw)
        return {};
    raw->imgdata.params.half_size = halfSize ? 1 : 0;
    const auto& sizes = raw->imgdata.sizes;
    // The sensor data (2 bytes a photosite), the working image (8 bytes a pixel) and the
    // result (4 bytes a pixel) are all held at once.
    const qint64 need = qint64(sizes.raw_width) * sizes.raw_height * 2 + qint64(sizes.width) * sizes.height * 12;
    if (need > budget)
        return {};
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, Processed> image(raw->dcraw_make_mem_image(&error));
    return fromProcessed(image.get());
}

QImage rawPreview(const QByteArray& bytes, qint64 budget, int maxPixelSize) {
    auto raw = open(bytes);
    if (!raw || raw->unpack_thumb() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, Processed> thumb(raw->dcraw_make_mem_thumb(&error));
    if (!thumb)
        return {};
    if (thumb->type == LIBRAW_IMAGE_JPEG) {
        const QByteArray jpeg(reinterpret_cast<const char*>(thumb->data), qsizetype(thumb->data_size));
        bool handled = false;
        QImage image = decodeJPEG(jpeg, budget, maxPixelSize, &handled);
        if (!handled)
            image = QImage::fromData(jpeg, "jpeg");
        return image;
    }
    return fromProcessed(thumb.get());
}

void addRAWProperties(QVariantMap& properties, const QByteArray& bytes) {
    auto raw = open(bytes);
    if (!raw)
        return;
    if (!properties.contains(QStringLiteral("Orientation")))
        properties.insert(QStringLiteral("Orientation"), qlonglong(exifOrientation(raw->imgdata.sizes.flip)));
    properties.insert(QStringLiteral("Depth"), qlonglong(16));
    properties.insert(QStringLiteral("HasAlpha"), false);
    properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
}

} // namespace moltra::backends
