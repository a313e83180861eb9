#pragma once

#include <QImage>

// Image work done wholly on the calling thread. Qt converts and smoothly scales a large image in
// parts on its global thread pool and waits, without a time-out, for threads that may never start
// (a limit on the user's processes), so work on a worker thread goes through these instead.
namespace moltra::ImageScaling {

// The image at most `maxPixelSize` on its longer side, its aspect kept and never enlarged: each
// pixel is the average of the pixels it covers, in 8-bit RGBA, alpha premultiplied. An image that
// already fits comes back as it is; null for a null image or a size of 0 or less.
QImage scaledToFit(const QImage& image, int maxPixelSize);

// The image in `format`, converted a row at a time.
QImage converted(const QImage& image, QImage::Format format);

} // namespace moltra::ImageScaling
