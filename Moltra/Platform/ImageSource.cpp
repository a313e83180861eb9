/*
 * Recognises an encoded image by its bytes and reads its size, metadata, pixels and thumbnails
 * from them. The constructor settles the type once, and the methods then choose by that type
 * between the backends and a Qt reader opened afresh over the same bytes. Decodes are given a
 * pixel budget, and orientation is left out of the full image but applied to thumbnails. The free
 * functions turn images by orientation and compare two pictures, either as coded files or by their
 * pixels.
 */
#include "Moltra/Platform/ImageSource.h"

#include "Moltra/Platform/Hashing.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageScaling.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>
#include <cstring>

#include <array>
#include <mutex>

namespace moltra {
namespace {

constexpr EnumNames<ImageType::raw> kTypeNames{{"jpeg", "png", "gif", "webp", "tiff", "bmp", "heic", "avif", "raw"}};

// The length is tested first because sliced() requires its range to lie inside the view.
bool hasSignature(QByteArrayView bytes, qsizetype at, QByteArrayView signature) {
    return bytes.size() >= at + signature.size() && bytes.sliced(at, signature.size()) == signature;
}

// The encoding by its leading bytes. Camera RAW files built on TIFF or ISO-BMFF are told apart
// from plain TIFF and HEIF by asking the RAW and HEIF decoders.
std::optional<ImageType> sniffType(const QByteArray& bytes) {
    const QByteArrayView b(bytes);
    if (hasSignature(b, 0, "\xFF\xD8\xFF"))
        return ImageType::jpeg;
    if (hasSignature(b, 0, "\x89PNG\r\n\x1A\n"))
        return ImageType::png;
    if (hasSignature(b, 0, "GIF87a") || hasSignature(b, 0, "GIF89a"))
        return ImageType::gif;
    if (hasSignature(b, 0, "RIFF") && hasSignature(b, 8, "WEBP"))
        return ImageType::webp;
    // Two letters alone are weak evidence, so a minimum length is asked for as well.
    if (hasSignature(b, 0, "BM") && b.size() >= 26)
        return ImageType::bmp;
    // An ISO-BMFF file that the HEIF backend does not claim falls through to the RAW test at the
    // end.
    if (hasSignature(b, 4, "ftyp")) {
        if (auto heif = backends::heifType(bytes))
            return heif;
    }
    if (hasSignature(b, 0, "II*\0") || hasSignature(b, 0, "MM\0*")) {
        // Canon's CR2 marks itself; other TIFF-based RAW files need the RAW decoder's judgement.
        if (hasSignature(b, 8, "CR\x02") || backends::rawRecognises(bytes))
            return ImageType::raw;
        return ImageType::tiff;
    }
    if (backends::rawRecognises(bytes))
        return ImageType::raw;
    return std::nullopt;
}

// Null marks the types that Qt is not asked to read here (HEIC, AVIF and RAW); qtReader() then
// returns no reader.
const char* qtFormat(ImageType type) {
    switch (type) {
    case ImageType::jpeg:
        return "jpeg";
    case ImageType::png:
        return "png";
    case ImageType::gif:
        return "gif";
    case ImageType::webp:
        return "webp";
    case ImageType::tiff:
        return "tiff";
    case ImageType::bmp:
        return "bmp";
    default:
        return nullptr;
    }
}

// Reckons four bytes to a pixel, whatever the file's own depth: 4000 by 3000 needs 48,000,000
// bytes. An empty or negative side is refused.
bool withinBudget(qint64 width, qint64 height, qint64 budget) {
    if (width <= 0 || height <= 0 || width > (qint64(1) << 31) || height > (qint64(1) << 31))
        return false;
    return width * height * 4 <= budget;
}

// Qt refuses images above its allocation limit (128 MB by default); raise it once, only as far
// as our own budget, which is checked against the declared size before every decode.
void raiseQtAllocationLimit() {
    // The limit is one setting for the whole process and Qt takes it in megabytes, hence the
    // division. call_once lets decodes on several threads arrive here together.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(int(limits::maxDecodedImageBytes / limits::MiB)); });
}

// Gives full images and hashes one common pixel layout. An image already in it, or a null one, is
// passed back unconverted.
QImage toPremultipliedRGBA(QImage image) {
    if (image.isNull() || image.format() == QImage::Format_RGBA8888_Premultiplied)
        return image;
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

// Tells whether `preview` can be a scaled copy of `picture` when each side may be off by a pixel.
// For 4000 by 3000, a preview of 160 by 120 passes: 159 * 3000 = 477000 is at most 121 * 4000 =
// 484000, and 119 * 4000 = 476000 is at most 161 * 3000 = 483000. One of 160 by 90 fails, as
// 477000 exceeds 91 * 4000 = 364000.
bool sameShape(QSize picture, QSize preview) {
    if (picture.isEmpty() || preview.isEmpty())
        return false;
    // Scales within a pixel of each side are [(p - 1) / P, (p + 1) / P]; the two ranges must meet.
    const qint64 pw = picture.width(), ph = picture.height(), w = preview.width(), h = preview.height();
    return (w - 1) * ph <= (h + 1) * pw && (h - 1) * pw <= (w + 1) * ph;
}

QString rawValue(ImageType type) { return kTypeNames.rawValue(type); }

template <>
std::optional<ImageType> fromRawValue<ImageType>(const QString& raw) {
    return kTypeNames.fromRawValue(raw);
}

template <>
QList<ImageType> allCases<ImageType>() {
    return kTypeNames.all();
}

// libpng allocates and clears every chunk before the image data at its declared length, so a
// PNG of a few hundred bytes can declare a 2 GB text chunk and cost seconds before failing to
// read it. Such a chunk can never be read, so the file is refused before libpng sees it.
bool pngChunksBeforeImageDataFit(QByteArrayView bytes) {
    // The first chunk follows the 8-byte signature.
    qsizetype at = 8;
    while (const std::optional<backends::PNGChunk> chunk = backends::pngChunkAt(bytes, at)) {
        // Tested before completeness, so a file cut off inside its image data still goes to the
        // decoder.
        if (chunk->type == "IDAT")
            return true;
        if (!chunk->complete)
            return false;
        at += chunk->whole.size();
    }
    // The chunks ended without image data. Nothing oversized was found, so the verdict on the file
    // is left to the reader.
    return true;
}

// The state behind an ImageSource. The bytes, budget and type are set by the constructor; the two
// mutable members are a cache that properties() fills from a const method without a lock, so calls
// on one object from several threads need outside locking.
struct ImageSource::Private {
    QByteArray bytes;
    qint64 budget = 0;
    std::optional<ImageType> type;
    mutable std::optional<QVariantMap> properties;
    mutable bool propertiesRead = false;

    // A Qt reader over the bytes, orientation not applied; null for types Qt does not decode.
    std::unique_ptr<QImageReader> qtReader(QBuffer& buffer) const {
        const char* format = type ? qtFormat(*type) : nullptr;
        if (!format || (*type == ImageType::png && !pngChunksBeforeImageDataFit(bytes)))
            return nullptr;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // The reader keeps a pointer to the buffer. Callers therefore declare the buffer first, so
        // that it is destroyed after the reader.
        auto reader = std::make_unique<QImageReader>(&buffer, format);
        // thumbnail() applies the orientation itself; with Qt's own transform left on, the picture
        // would be turned twice.
        reader->setAutoTransform(false);
        return reader;
    }

    // Decodes the first image Qt finds, or returns null. A `maxPixelSize` of 0 asks for full size;
    // above 0 it is only a hint, since types other than WebP still come back at full size and the
    // caller has to scale them.
    QImage decodeWithQt(int maxPixelSize) const {
        raiseQtAllocationLimit();
        QBuffer buffer;
        auto reader = qtReader(buffer);
        if (!reader)
            return {};
        const QSize size = reader->size();
        // The declared size is tested before any pixels are decoded. If the reader cannot tell the
        // size, the test after read() is the one that applies.
        if (size.isValid() && !withinBudget(size.width(), size.height(), budget))
            return {};
        // Only libwebp scales as it decodes; Qt's JPEG reader finishes a reduced decode with Qt's
        // smooth scaling, which waits on Qt's thread pool (see ImageScaling).
        if (maxPixelSize > 0 && size.isValid() && *type == ImageType::webp
            && reader->supportsOption(QImageIOHandler::ScaledSize)
            && std::max(size.width(), size.height()) > maxPixelSize) {
            // The longer side becomes the limit: 4000 by 3000 at 400 is decoded as 400 by 300. The
            // condition above keeps smaller pictures from being enlarged.
            reader->setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
        }
        QImage image = reader->read();
        if (image.isNull() || !withinBudget(image.width(), image.height(), budget))
            return {};
        return image;
    }
};

ImageSource::ImageSource(QByteArray bytes, qint64 pixelBudget) : d(std::make_unique<Private>()) {
    // The parameter is empty after this move, so the type has to be sniffed from the stored copy.
    d->bytes = std::move(bytes);
    d->budget = pixelBudget;
    d->type = sniffType(d->bytes);
}

// Defaulted here, below the definition of Private, because destroying it needs the complete type.
// A moved-from source has no Private left and may only be destroyed or assigned to.
ImageSource::~ImageSource() = default;
ImageSource::ImageSource(ImageSource&&) noexcept = default;
ImageSource& ImageSource::operator=(ImageSource&&) noexcept = default;

std::optional<ImageType> ImageSource::type() const { return d->type; }

// An unrecognised file has 0 images. For GIF, WebP and TIFF a missing reader or a count of 0,
// which Qt gives when it cannot tell, is reported as 1; HEIC and AVIF pass on the backend's count
// as it is.
int ImageSource::count() const {
    if (!d->type)
        return 0;
    switch (*d->type) {
    case ImageType::heic:
    case ImageType::avif:
        return backends::heifImageCount(d->bytes);
    case ImageType::jpeg:
    case ImageType::png:
    case ImageType::bmp:
    case ImageType::raw:
        return 1;
    default: {
        QBuffer buffer;
        auto reader = d->qtReader(buffer);
        const int n = reader ? reader->imageCount() : 0;
        return n > 0 ? n : 1;
    }
    }
}

std::optional<QSize> ImageSource::pixelSize() const {
    if (!d->type)
        return std::nullopt;
    switch (*d->type) {
    case ImageType::jpeg:
        // When the backend finds no size, the Qt reader below gets a try; the HEIF and RAW answers
        // are final.
        if (auto size = backends::jpegSize(d->bytes))
            return size;
        break;
    case ImageType::heic:
    case ImageType::avif:
        return backends::heifSize(d->bytes);
    case ImageType::raw:
        return backends::rawSize(d->bytes);
    default:
        break;
    }
    QBuffer buffer;
    auto reader = d->qtReader(buffer);
    if (!reader)
        return std::nullopt;
    const QSize size = reader->size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

// The first call gathers the metadata and later calls return the stored map. An empty optional
// means an unrecognised type, while a known type with no metadata still gives a map.
std::optional<QVariantMap> ImageSource::properties() const {
    if (!d->type)
        return std::nullopt;
    if (!d->propertiesRead) {
        d->propertiesRead = true;
        QVariantMap properties = backends::metadataProperties(d->bytes, *d->type);
        // Goes in after the general metadata, so the size found here replaces any entry of the
        // same name. pixelSize() must not call properties() in turn, as the flag is already set
        // and the map is not yet stored.
        if (auto size = pixelSize()) {
            properties.insert(QStringLiteral("PixelWidth"), qlonglong(size->width()));
            properties.insert(QStringLiteral("PixelHeight"), qlonglong(size->height()));
        }
        switch (*d->type) {
        case ImageType::jpeg:
            backends::addJPEGProperties(properties, d->bytes);
            break;
        case ImageType::heic:
        case ImageType::avif:
            backends::addHEIFProperties(properties, d->bytes);
            break;
        case ImageType::raw:
            backends::addRAWProperties(properties, d->bytes);
            break;
        default: {
            QBuffer buffer;
            if (auto reader = d->qtReader(buffer))
                backends::addQtProperties(properties, *reader, *d->type, d->bytes);
            break;
        }
        }
        d->properties = std::move(properties);
    }
    return d->properties;
}

// Always returns 1 to 8, the range appliedOrientation() acts on. A missing value, or one outside
// the range such as 0 or 9, counts as 1, upright. HEIC and AVIF ask their backend and bypass the
// property map.
int ImageSource::orientation() const {
    if (!d->type)
        return 1;
    if (*d->type == ImageType::heic || *d->type == ImageType::avif)
        return backends::heifOrientation(d->bytes);
    const auto props = properties();
    const int value = props ? props->value(QStringLiteral("Orientation"), 1).toInt() : 1;
    return value >= 1 && value <= 8 ? value : 1;
}

// The full picture as stored, without its orientation applied; callers who want it upright combine
// it with orientation() and appliedOrientation().
QImage ImageSource::image() const {
    if (!d->type)
        return {};
    switch (*d->type) {
    case ImageType::jpeg: {
        bool handled = false;
        QImage image = backends::decodeJPEG(d->bytes, d->budget, 0, &handled);
        // `handled` separates a final answer from a refusal to try: when it is set, even a null
        // image is returned, and Qt is asked only when it is not.
        if (handled)
            return image;
        return toPremultipliedRGBA(d->decodeWithQt(0));
    }
    case ImageType::heic:
    case ImageType::avif:
        return backends::decodeHEIF(d->bytes, d->budget, /*applyTransformations=*/false);
    case ImageType::raw:
        return backends::decodeRAW(d->bytes, d->budget);
    default:
        return toPremultipliedRGBA(d->decodeWithQt(0));
    }
}

// The picture upright and at most `maxPixelSize` on its longer side. Each branch may deliver a
// larger image; the last line brings it to size and turns it.
QImage ImageSource::thumbnail(int maxPixelSize, bool fromFullImageAlways) const {
    if (!d->type || maxPixelSize <= 0)
        return {};
    QImage image;
    int turn = orientation();
    switch (*d->type) {
    case ImageType::jpeg: {
        bool handled = false;
        image = backends::decodeJPEG(d->bytes, d->budget, maxPixelSize, &handled);
        if (!handled)
            image = d->decodeWithQt(maxPixelSize);
        break;
    }
    case ImageType::heic:
    case ImageType::avif:
        image = backends::decodeHEIF(d->bytes, d->budget, /*applyTransformations=*/true);
        turn = 1; // the decoder already turned it
        break;
    case ImageType::raw: {
        // The embedded preview is the cheaper source. With `fromFullImageAlways`, or when there is
        // no usable preview, the RAW data is decoded at half size instead.
        if (!fromFullImageAlways)
            image = backends::rawPreview(d->bytes, d->budget, maxPixelSize);
        if (image.isNull())
            image = backends::decodeRAW(d->bytes, d->budget, /*halfSize=*/true);
        break;
    }
    default:
        image = d->decodeWithQt(maxPixelSize);
        break;
    }
    // Scaling first leaves fewer pixels to turn, and a quarter turn only swaps the sides, so the
    // limit still holds: 4000 by 3000 with orientation 6 at 400 becomes 400 by 300, then 300 by
    // 400.
    return appliedOrientation(ImageScaling::scaledToFit(image, maxPixelSize), turn);
}

// Uses the thumbnail stored in a HEIC or AVIF file and does not fall back to decoding the main
// picture. Null therefore also covers the other types, and callers need thumbnail() for those.
QImage ImageSource::previewThumbnail(int maxPixelSize, int shorterSide) const {
    if (!d->type || maxPixelSize <= 0)
        return {};
    switch (*d->type) {
    case ImageType::heic:
    case ImageType::avif:
        // Turned by the decoder, as the primary item is shown.
        return ImageScaling::scaledToFit(backends::heifThumbnail(d->bytes, d->budget, shorterSide), maxPixelSize);
    default:
        return {};
    }
}

// Returns the shared pixel size when both files hold the same coded picture, and nothing when they
// differ or it cannot be told. The backend comparison comes first, then the budget, then a check
// that both files' headers agree with the size found.
std::optional<QSize> sameCodedImage(const QByteArray& first, const QByteArray& second, qint64 pixelBudget) {
    const ImageSource a(first, pixelBudget);
    const ImageSource b(second, pixelBudget);
    const std::optional<ImageType> type = a.type();
    if (!type || b.type() != type)
        return std::nullopt;
    std::optional<QSize> size;
    switch (*type) {
    case ImageType::jpeg:
        size = backends::sameCodedJPEG(first, second);
        break;
    case ImageType::png:
        size = backends::sameCodedPNG(first, second);
        break;
    case ImageType::gif:
        size = backends::sameCodedGIF(first, second);
        break;
    case ImageType::webp:
        size = backends::sameCodedWebP(first, second);
        break;
    case ImageType::tiff:
        size = backends::sameCodedTIFF(first, second);
        break;
    case ImageType::heic:
    case ImageType::avif:
        // libheif's reading of both files is part of the comparison there.
        size = backends::sameCodedHEIF(first, second);
        break;
    // These have no coded comparison; `size` stays empty and the next test returns nothing.
    case ImageType::bmp:
    case ImageType::raw:
        break;
    }
    if (!size || !withinBudget(size->width(), size->height(), pixelBudget))
        return std::nullopt;
    switch (*type) {
    case ImageType::jpeg: {
        // A JFIF or Adobe header, skipped above, may change the colour space the frame is read in.
        const std::optional<backends::JPEGHeader> header = backends::jpegHeader(first);
        if (!header || header->size != *size || backends::jpegHeader(second) != header)
            return std::nullopt;
        break;
    }
    case ImageType::heic:
    case ImageType::avif:
        break;
    default:
        // A size that cannot be read is an empty optional, which differs from `size`, so it counts
        // as a mismatch.
        if (a.pixelSize() != size || b.pixelSize() != size)
            return std::nullopt;
        break;
    }
    return size;
}

// Turns a stored picture upright by its EXIF orientation. With rows "ab" and "cd", 6 gives "ca"
// and "db", and 8 gives "bd" and "ac". 5 mirrors the result of 6 into "ac" and "bd", and 7 flips
// it into "db" and "ca". Values 5 to 8 swap width and height; 1 and unknown values change nothing.
QImage appliedOrientation(const QImage& image, int orientation) {
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

// The SHA-256 of the pixels in premultiplied RGBA, so pictures stored in different formats can be
// compared. There is no hash for a null image or a failed conversion.
std::optional<QString> pixelHash(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QImage rgba = toPremultipliedRGBA(image);
    if (rgba.isNull())
        return std::nullopt;
    const qsizetype row = qsizetype(rgba.width()) * 4;
    Hashing::SHA256 hash;
    // Without padding the whole image is hashed in one go. Otherwise each row is fed alone: at 3
    // pixels wide with 16 bytes per line, 12 are hashed and 4 skipped. Both ways feed the same
    // bytes and give the same hash.
    if (rgba.bytesPerLine() == row) {
        hash.update(QByteArrayView(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes()));
    } else {
        for (int y = 0; y < rgba.height(); ++y)
            hash.update(QByteArrayView(reinterpret_cast<const char*>(rgba.constScanLine(y)), row));
    }
    return hash.finalizeHex();
}

// Compares raw rows first, which spares the conversion and hashing when they match. A null image
// equals nothing, not even another null one.
bool samePixelHash(const QImage& first, const QImage& second) {
    if (first.isNull() || second.isNull())
        return false;
    if (first.format() == second.format() && first.size() == second.size()
        && first.colorTable() == second.colorTable()) {
        // Row padding is no pixel: only the bytes of the row's pixels are compared.
        const size_t row = size_t((qsizetype(first.width()) * first.depth() + 7) / 8);
        bool alike = true;
        for (int y = 0; y < first.height() && alike; ++y)
            alike = std::memcmp(first.constScanLine(y), second.constScanLine(y), row) == 0;
        // Differing bytes do not settle it: fully transparent ARGB32 pixels may hold different
        // colours and still become equal once premultiplied. The hashes decide such cases, and
        // also images of different formats.
        if (alike)
            return true;
    }
    const std::optional<QString> firstHash = pixelHash(first);
    const std::optional<QString> secondHash = pixelHash(second);
    return firstHash && secondHash && *firstHash == *secondHash;
}

} // namespace moltra
