/*
 * Shrinks images and changes their pixel format one row at a time, so that Qt is handed single-row
 * images to convert. Both public functions wrap a source row without copying it, convert that row
 * and go on to the next. Scaling is an area average: the source is cut into whole-pixel blocks,
 * one for each output pixel, and each block is summed per channel and divided by its pixel count.
 * A failed allocation or row conversion gives a null image, not a partly filled one.
 */
#include "Moltra/Platform/ImageScaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace moltra::ImageScaling {
namespace {

// Row `y` of `image` as an image of its own. Qt never splits the conversion of a single row.
QImage row(const QImage& image, int y) {
    // The new image borrows the source's memory, so it must not outlive `image`.
    QImage line(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
    // In these formats a pixel is an index into the colour table, which is not part of the row's
    // bytes and has to be carried over for the conversion to find the colours.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB)
        line.setColorTable(image.colorTable());
    return line;
}

// Where each of `to` parts of `from` starts, and where the last one ends: each part at least one.
std::vector<int> boundaries(int from, int to) {
    std::vector<int> bounds(size_t(to) + 1);
    // Multiplying before dividing, in 64 bits, spreads the remainder: 10 into 4 gives 0, 2, 5, 7,
    // 10. No part is empty as long as `from` is at least `to`, which holds for a reduction.
    for (int i = 0; i <= to; ++i)
        bounds[size_t(i)] = int(qint64(i) * from / to);
    return bounds;
}

} // namespace

QImage converted(const QImage& image, QImage::Format format) {
    if (image.isNull() || image.format() == format)
        return image;
    QImage out(image.size(), format);
    if (out.isNull())
        return {};
    out.setDevicePixelRatio(image.devicePixelRatio());
    // Bits are rounded up to whole bytes: 10 pixels of 1 bit take 17 / 8 = 2 bytes. Padding at the
    // end of the row is not copied.
    const size_t bytes = size_t(qsizetype(out.width()) * out.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y) {
        const QImage line = row(image, y).convertToFormat(format);
        if (line.isNull())
            return {};
        std::memcpy(out.scanLine(y), line.constScanLine(0), bytes);
    }
    return out;
}

QImage scaledToFit(const QImage& image, int maxPixelSize) {
    if (image.isNull() || maxPixelSize <= 0)
        return {};
    const int width = image.width();
    const int height = image.height();
    if (std::max(width, height) <= maxPixelSize)
        return image;
    const double scale = double(maxPixelSize) / std::max(width, height);
    // Rounding can reach 0 for a very thin image: 4000 by 3 at 100 has a scale of 0.025 and a
    // height of 0.075, which is raised to 1.
    const int outWidth = std::clamp(int(std::lround(width * scale)), 1, maxPixelSize);
    const int outHeight = std::clamp(int(std::lround(height * scale)), 1, maxPixelSize);
    QImage out(outWidth, outHeight, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};

    constexpr QImage::Format summed = QImage::Format_RGBA8888_Premultiplied;
    const std::vector<int> columns = boundaries(width, outWidth);
    const std::vector<int> rows = boundaries(height, outHeight);
    // One running total per channel of each output pixel, for a single output row; it has to be
    // cleared before the next.
    std::vector<quint64> sums(size_t(outWidth) * 4);
    for (int outY = 0; outY < outHeight; ++outY) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = rows[size_t(outY)]; y < rows[size_t(outY) + 1]; ++y) {
            const QImage line = image.format() == summed ? row(image, y) : row(image, y).convertToFormat(summed);
            if (line.isNull())
                return {};
            const uchar* pixel = line.constScanLine(0);
            for (int outX = 0; outX < outWidth; ++outX) {
                quint64* sum = &sums[size_t(outX) * 4];
                // The columns run from 0 to the full width without gaps, so `pixel` walks the row
                // once and needs no repositioning.
                for (int x = columns[size_t(outX)]; x < columns[size_t(outX) + 1]; ++x, pixel += 4) {
                    sum[0] += pixel[0];
                    sum[1] += pixel[1];
                    sum[2] += pixel[2];
                    sum[3] += pixel[3];
                }
            }
        }
        const quint64 rowCount = quint64(rows[size_t(outY) + 1] - rows[size_t(outY)]);
        uchar* target = out.scanLine(outY);
        for (int outX = 0; outX < outWidth; ++outX) {
            const quint64 count = rowCount * quint64(columns[size_t(outX) + 1] - columns[size_t(outX)]);
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            for (int channel = 0; channel < 4; ++channel)
                *target++ = uchar((sums[size_t(outX) * 4 + size_t(channel)] + count / 2) / count);
        }
    }
    return out;
}

} // namespace moltra::ImageScaling
