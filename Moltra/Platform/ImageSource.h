#pragma once

#include "Moltra/Platform/Enumeration.h"
#include "Moltra/Platform/Limits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace moltra {

// The encodings the image reader recognises. Everything else is not an image to it.
enum class ImageType { jpeg, png, gif, webp, tiff, bmp, heic, avif, raw };

QString rawValue(ImageType type);
template <>
std::optional<ImageType> fromRawValue<ImageType>(const QString& raw);
template <>
QList<ImageType> allCases<ImageType>();

// The image reader over bytes held in memory: what the image is, its property dictionaries,
// and its first image decoded. Nothing here throws; what cannot be read is absent or null.
//
// Properties of image 0 form a nested map: top-level "PixelWidth", "PixelHeight", "Orientation",
// "DPIWidth", "DPIHeight", "Depth", "ColorModel", "HasAlpha", "ProfileName", and dictionaries
// "{TIFF}", "{Exif}", "{ExifAux}", "{GPS}", "{IPTC}" and the format's own ("{PNG}", "{GIF}",
// "{MakerCanon}", ...). GPS "Latitude" and "Longitude" are unsigned decimal degrees beside their
// "LatitudeRef" and "LongitudeRef" letters. Values are QString, qlonglong, double, bool,
// QByteArray or QVariantList of those.
//
// A hostile file must not exhaust memory: an image whose declared size would need more than
// `pixelBudget` bytes of 8-bit RGBA (width x height x 4, in 64 bits) is not decoded; nor is a HEIF
// file whose decode would take libheif more than that, for the largest picture it declares.
class ImageSource {
public:
    explicit ImageSource(QByteArray bytes, qint64 pixelBudget = limits::maxDecodedImageBytes);
    ~ImageSource();
    ImageSource(ImageSource&&) noexcept;
    ImageSource& operator=(ImageSource&&) noexcept;

    // Absent when no reader recognises the bytes.
    std::optional<ImageType> type() const;
    bool isValid() const { return type().has_value(); }

    // Number of images (frames, pages, top-level items); 0 when not an image.
    int count() const;

    // Properties of image 0; absent when the bytes are not an image.
    std::optional<QVariantMap> properties() const;

    // Width and height of image 0 as decoded by image(), without orientation applied.
    std::optional<QSize> pixelSize() const;

    // Image 0 decoded at full size, orientation not applied. Null when it cannot be decoded
    // or would exceed the pixel budget.
    QImage image() const;

    // Image 0 at most `maxPixelSize` on its longer side, orientation applied; decoded at a
    // reduced scale where the format allows. For camera RAW it comes from the embedded preview
    // unless `fromFullImageAlways` asks for the sensor data itself: a preview can show what an
    // edit cropped away.
    QImage thumbnail(int maxPixelSize, bool fromFullImageAlways = false) const;
    // The same from a preview the file carries of image 0 rather than from image 0 itself, where one
    // is of image 0's shape as shown (sameShape) and its shorter side at least `shorterSide`: a HEIF's
    // thumbnail item of its primary image. Null where there is none, and for every other format.
    QImage previewThumbnail(int maxPixelSize, int shorterSide) const;

    // The EXIF orientation (1 to 8) image 0 is shown with; 1 when it has none.
    int orientation() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// SHA-256, lower-case hex, of the image drawn as 8-bit RGBA, alpha premultiplied and last,
// rows of exactly width x 4 bytes. Absent for a null or empty image.
std::optional<QString> pixelHash(const QImage& image);

// Whether both images hash and pixelHash gives them the same text. A pair alike in format, size,
// colour table and pixel bytes is settled without hashing, as pixelHash depends on nothing else;
// any other pair is hashed.
bool samePixelHash(const QImage& first, const QImage& second);

// The size image() decodes both files' image 0 at, when each gives its decoder the same coded
// bytes for it: then both decode alike, pixel for pixel (or fail alike), and neither is decoded
// here. The bytes are located in each file by the image layer's own walkers, which share nothing
// with the container documents that rewrite files, and the size they find must be the one the
// decoding library reads from each file's header. Absent when that cannot be shown, or when the
// image would exceed `pixelBudget`: absence says nothing about the pixels.
std::optional<QSize> sameCodedImage(const QByteArray& first, const QByteArray& second,
                                    qint64 pixelBudget = limits::maxDecodedImageBytes);

// The image turned upright for an EXIF orientation (1 to 8; other values leave it as it is).
QImage appliedOrientation(const QImage& image, int orientation);

// Whether `preview` can be `picture` scaled: some one scale brings both sides of `picture` within a
// pixel of `preview`'s. A preview of another shape shows another picture (a crop made after the
// preview, a letterboxed preview of a wide photo) and must not stand in for it.
bool sameShape(QSize picture, QSize preview);

} // namespace moltra
