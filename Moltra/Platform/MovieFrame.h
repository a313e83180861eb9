#pragma once

#include "Moltra/Platform/Limits.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace moltra {

// The picture of a movie for its thumbnail: the frame shown at time zero of its first video
// track, turned upright by the track's display matrix and scaled to at most `maxPixelSize` on its
// longer side (never enlarged). Null when there is none: no video track a decoder can read, a
// frame over `pixelBudget` bytes of 8-bit RGBA, or no picture within
// limits::maxMovieFrameInputBytes of input and limits::maxMovieFramePacketsWithoutPicture
// packets. Nothing here throws, blocks on a special file or opens anything but the movie itself
// (no protocol, no external data reference). Safe to call from several threads at once.
class MovieFrame {
public:
    MovieFrame() = delete;

    // Reads the file at `path` itself, so a large movie is never held in memory.
    static QImage fromFile(const QString& path, int maxPixelSize, qint64 pixelBudget = limits::maxDecodedImageBytes);
    // Reads a movie already in memory.
    static QImage fromBytes(const QByteArray& bytes, int maxPixelSize,
                            qint64 pixelBudget = limits::maxDecodedImageBytes);
};

} // namespace moltra
