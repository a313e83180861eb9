#pragma once

// Internal to the image reader and writer: one small set of functions per decoding library,
// each taking the file's bytes. Only Qt types cross this boundary.

#include "Moltra/Platform/ImageSource.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QVariantMap>
#include <optional>

class QImageReader;

namespace moltra::backends {

// libjpeg-turbo. `handled` is false when the file needs the general reader (CMYK, damage
// the library refuses outright); otherwise the result is final, null when over the budget.
// A positive maxPixelSize decodes at the smallest scale whose longer side still reaches it.
std::optional<QSize> jpegSize(const QByteArray& bytes);
QImage decodeJPEG(const QByteArray& bytes, qint64 budget, int maxPixelSize, bool* handled);
void addJPEGProperties(QVariantMap& properties, const QByteArray& bytes);

// libheif.
std::optional<ImageType> heifType(const QByteArray& bytes);
int heifImageCount(const QByteArray& bytes);
std::optional<QSize> heifSize(const QByteArray& bytes); // before rotation and mirroring
int heifOrientation(const QByteArray& bytes);           // irot and imir of the primary item as EXIF 1-8
QImage decodeHEIF(const QByteArray& bytes, qint64 budget, bool applyTransformations);
void addHEIFProperties(QVariantMap& properties, const QByteArray& bytes);
// The primary item's EXIF block as a bare TIFF stream; empty without one.
QByteArray heifExif(const QByteArray& bytes);
// Encodes pixels as stored, with an EXIF orientation (1-8) recorded as rotation and mirroring.
QByteArray encodeHEIF(const QImage& image, ImageType type, double quality, int orientation);

// LibRaw. Never rotated: flip is reported as the orientation instead.
bool rawRecognises(const QByteArray& bytes);
std::optional<QSize> rawSize(const QByteArray& bytes);
// Half size skips demosaicing, for thumbnails of files without a preview. Null when the decoder
// reports the sensor data damaged; data cut short reads as zeros.
QImage decodeRAW(const QByteArray& bytes, qint64 budget, bool halfSize = false);
// The embedded preview (JPEG or bitmap) decoded, scaled down towards maxPixelSize; null without one.
QImage rawPreview(const QByteArray& bytes, qint64 budget, int maxPixelSize);
// Orientation, depth and colour model; and when exiv2 read no EXIF dictionary (formats it does not
// know), LibRaw's reading of the camera, the capture and the position in those dictionaries.
void addRAWProperties(QVariantMap& properties, const QByteArray& bytes);

// exiv2: the EXIF, GPS, TIFF, IPTC and maker dictionaries, "Orientation", DPI and "ProfileName".
QVariantMap metadataProperties(const QByteArray& bytes, ImageType type);
// PNG tEXt, zTXt and iTXt texts by keyword, in file order, the XMP packet left out.
QList<std::pair<QString, QString>> pngTexts(const QByteArray& bytes);
// What Qt's reader tells without decoding: depth, colour model, alpha, the format's dictionary.
void addQtProperties(QVariantMap& properties, QImageReader& reader, ImageType type, const QByteArray& bytes);

} // namespace moltra::backends
