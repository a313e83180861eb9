/*
 * Tests how images are shrunk to a pixel bound and converted between formats. The expected sizes
 * and colours are worked out by hand, while conversions are held against Qt's own convertToFormat.
 * Most pictures come from one helper that paints two flat halves, so the mean over any block of
 * pixels can be computed on paper.
 */
#include "Moltra/Platform/ImageScaling.h"

#include <gtest/gtest.h>

using namespace moltra;

namespace {

// Painting is done in ARGB32 and converted at the end, because setPixel on an indexed image takes
// a palette index and not a colour. The middle is rounded down: at width 3 only column 0 is left,
// and columns 1 and 2 are right.
QImage halves(QSize size, QRgb left, QRgb right, QImage::Format format) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x < size.width() / 2 ? left : right);
    return image.convertToFormat(format);
}

} // namespace

TEST(ImageScaling, SizesKeepTheAspectNeverEnlargeAndGiveNothingForNothing) {
    const struct {
        QSize from;
        int maxPixelSize;
        QSize to;
    } cases[] = {
        {{800, 600}, 512, {512, 384}}, {{300, 200}, 512, {300, 200}}, {{10000, 3}, 512, {512, 1}},
        {{3, 10000}, 512, {1, 512}},   {{513, 512}, 512, {512, 511}}, {{7, 5}, 1, {1, 1}},
    };
    // The short side scales with the long one and is held at 1 or more: 3 * 512 / 10000 is about
    // 0.15 and gives 1, while 512 * 512 / 513 is about 511.002 and gives 511.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height());
        QImage image(c.from, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_EQ(ImageScaling::scaledToFit(image, c.maxPixelSize).size(), c.to);
    }
    QImage image(10, 10, QImage::Format_RGB32);
    EXPECT_TRUE(ImageScaling::scaledToFit(image, 0).isNull());
    EXPECT_TRUE(ImageScaling::scaledToFit(QImage(), 512).isNull());
}

// Each pixel is the mean of those it covers, alpha premultiplied, whatever the source format.
TEST(ImageScaling, EachPixelIsTheMeanOfThePixelsItCovers) {
    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Indexed8,
                                        QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGBA64}) {
        SCOPED_TRACE(format);
        // Halves of 512 pixels each become halves of 256; a column of 3 source pixels, one red and
        // two blue, becomes one of a third red.
        const QImage half = ImageScaling::scaledToFit(halves({1024, 64}, red, blue, format), 512);
        ASSERT_EQ(half.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(half.pixel(0, 0), red);
        EXPECT_EQ(half.pixel(511, 31), blue);
        const QImage third = ImageScaling::scaledToFit(halves({3, 3}, red, blue, format), 1);
        // One red column in three gives 255 / 3 = 85, and two blue ones give 2 * 255 / 3 = 170.
        EXPECT_EQ(third.pixel(0, 0), qRgb(85, 0, 170));
    }
    // Transparent and opaque white: half covered, alpha premultiplied.
    const QImage mixed = ImageScaling::scaledToFit(
        halves({2, 2}, qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255), QImage::Format_ARGB32), 1);
    // Two of the four pixels are opaque, so alpha is 255 / 2 = 127.5, rounded to 128.
    // Premultiplied red averages to the same 128, and dividing it by alpha brings back 255; a mean
    // of plain colour values would darken the white to grey.
    EXPECT_EQ(mixed.pixelColor(0, 0).alpha(), 128);
    EXPECT_EQ(mixed.pixelColor(0, 0).red(), 255);
}

TEST(ImageScaling, ConvertingRowByRowGivesWhatQtGives) {
    QImage source = halves({300, 7}, qRgba(200, 30, 10, 128), qRgba(0, 90, 255, 255), QImage::Format_ARGB32);
    for (const QImage::Format from :
         {QImage::Format_ARGB32, QImage::Format_RGBA8888, QImage::Format_Indexed8, QImage::Format_Grayscale8}) {
        const QImage image = source.convertToFormat(from);
        for (const QImage::Format to : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGB888}) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            EXPECT_EQ(ImageScaling::converted(image, to), image.convertToFormat(to));
        }
    }
}
