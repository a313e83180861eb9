#pragma once

#include <QSize>
#include <QtGlobal>

namespace moltra::MovieFrameTesting {

// Converts a picture of `size` in ffmpeg's `pixelFormat` ("yuv420p", "nv12", ...), laid out as a
// decoder lays out its pictures, the way a movie's first picture is turned into its thumbnail, into
// `destination`, whose rows are `bytesPerLine` apart. False when it cannot be converted.
bool convertSyntheticFrame(QSize size, const char* pixelFormat, uchar* destination, qsizetype bytesPerLine);

} // namespace moltra::MovieFrameTesting
