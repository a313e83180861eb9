#include "Moltra/Pipeline/MediaLoader.h"

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/ImageScaling.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/MovieFrame.h"
#include "Moltra/Platform/PDFDocument.h"

#include <algorithm>

// Which picture a thumbnail is made from, and at what size. Every picture is made for a shorter side
// (a view fills a square with it, cropping the longer side), from the largest preview the file
// carries that is at least that large and of the picture's own shape, else from the picture itself.
namespace moltra {
namespace {

constexpr quint16 kOrientationTag = 274;

// Multi-picture type codes of the large-thumbnail class (0x010001 VGA, 0x010002 full HD, ...): a
// preview of the primary image. Other classes are other pictures: panoramas, disparity, gain maps.
constexpr quint32 kMultiPictureTypeMask = 0x00FFFFFF;
constexpr quint32 kLargeThumbnailClass = 0x010000;

// The longer side a picture of `size` has once its shorter side is `side`: its own where its shorter
// side is no more than `side`, and at most maximumAspect times `side` either way. Without a size,
// the most any shape may need.
int longerSideFor(QSize size, int side) {
    const int most = side * MediaLoader::maximumAspect;
    if (size.isEmpty())
        return most;
    const qint64 shorter = std::min(size.width(), size.height());
    const qint64 longer = std::max(size.width(), size.height());
    if (shorter <= side)
        return int(std::min<qint64>(longer, most));
    return int(std::min<qint64>((longer * side + shorter - 1) / shorter, most));
}

QImage fitted(const QImage& image, int side) {
    return ImageScaling::scaledToFit(image, longerSideFor(image.size(), side));
}

// The previews a JPEG carries of its primary image: the EXIF thumbnail (IFD1's JPEG) and the images
// of its multi-picture index that are large thumbnails. `orientation` gets the primary's EXIF
// orientation, which turns the previews as it turns the primary.
QList<QByteArray> jpegPreviews(const JPEGDocument& document, const QByteArray& file, int& orientation) {
    QList<QByteArray> previews;
    orientation = 1;
    if (const std::optional<QByteArray> exif = JPEGDocument::exifPayload(document)) {
        try {
            const TIFFStructure structure = TIFFStructure::parse(*exif);
            if (const std::optional<TIFFStructure::Entry> turn = structure.ifd0.entry(kOrientationTag))
                orientation = int(turn->integerValue(structure.isBigEndian).value_or(1));
            if (structure.thumbnail && structure.thumbnail->jpegData)
                previews.append(*structure.thumbnail->jpegData);
        } catch (const Error&) {
        }
    }
    if (const std::optional<JPEGDocument::MultiPicture> pictures = JPEGDocument::multiPicture(document, file)) {
        const QByteArray& trailing = document.elements.last().bytes;
        for (const JPEGDocument::MultiPicture::Image& image : pictures->images) {
            const quint32 type = pictures->entries[image.entry].attribute & kMultiPictureTypeMask;
            if ((type & 0xFF0000) == kLargeThumbnailClass)
                previews.append(sharedSlice(trailing, image.start, image.size));
        }
    }
    return previews;
}

// From the smallest preview of the primary's shape whose shorter side is at least `side`; null when
// none is. A preview with an orientation of its own other than the primary's is passed over: it
// could not be told whether its pixels are stored turned.
QImage jpegPreviewPicture(const JPEGDocument& document, const QByteArray& file, QSize size, int side) {
    int orientation = 1;
    std::optional<std::pair<qint64, QImage>> best;
    for (const QByteArray& bytes : jpegPreviews(document, file, orientation)) {
        const ImageSource preview(bytes);
        const std::optional<QSize> previewSize = preview.pixelSize();
        if (!previewSize || std::min(previewSize->width(), previewSize->height()) < side
            || !sameShape(size, *previewSize))
            continue;
        const qint64 area = qint64(previewSize->width()) * previewSize->height();
        if (best && best->first <= area)
            continue;
        const int own = preview.orientation();
        if (own != 1 && own != orientation)
            continue;
        QImage picture = preview.thumbnail(longerSideFor(*previewSize, side));
        if (picture.isNull())
            continue;
        best.emplace(area, own == 1 ? appliedOrientation(picture, orientation) : std::move(picture));
    }
    return best ? best->second : QImage();
}

// From the EXIF thumbnail (IFD1's JPEG) of a HEIF's primary image, where it is at least `side` on its
// shorter side and of the shape of the picture as coded (`size`), turned as the picture is shown
// (`orientation`, from its rotation and mirror properties); null otherwise. Many phones write no
// thumbnail item, and the whole picture would be decoded instead. An EXIF orientation of its own other
// than 1 or the picture's leaves it unclear how the preview is stored: passed over.
QImage heifEXIFPreviewPicture(const QByteArray& file, QSize size, int side, int orientation) {
    std::optional<QByteArray> exif;
    try {
        exif = ISOBMFFDocument(file).heifExifPayload(file);
    } catch (const Error&) {
        return {};
    }
    if (!exif)
        return {};
    try {
        const TIFFStructure structure = TIFFStructure::parse(*exif);
        if (!structure.thumbnail || !structure.thumbnail->jpegData)
            return {};
        if (const std::optional<TIFFStructure::Entry> turn = structure.ifd0.entry(kOrientationTag)) {
            const qint64 own = turn->integerValue(structure.isBigEndian).value_or(1);
            if (own != 1 && own != orientation)
                return {};
        }
        const ImageSource preview(*structure.thumbnail->jpegData);
        const std::optional<QSize> previewSize = preview.pixelSize();
        if (!previewSize || std::min(previewSize->width(), previewSize->height()) < side
            || !sameShape(size, *previewSize) || preview.orientation() != 1)
            return {};
        return appliedOrientation(preview.thumbnail(longerSideFor(*previewSize, side)), orientation);
    } catch (const Error&) {
        return {};
    }
}

QImage pdfPicture(const QByteArray& bytes, int side) {
    const std::optional<PDFDocument> document = PDFDocument::open(bytes);
    if (!document || document->isLocked())
        return {};
    const std::optional<PDFDocument::Page> first = document->page(0);
    if (!first)
        return {};
    const QSize points = first->size().toSize();
    return PDFInspection::renderPage(*first, longerSideFor(points, side), true);
}

} // namespace

QImage MediaLoader::movieFrame(const std::optional<QString>& file, const QByteArray& bytes, int side) {
    // The frame fits a square; the most any shape needs, then brought to the shorter side.
    const int most = side * maximumAspect;
    return fitted(file ? MovieFrame::fromFile(*file, most) : MovieFrame::fromBytes(bytes, most), side);
}

QImage MediaLoader::pictureOf(const QByteArray& bytes, ContainerKind kind, int side) {
    if (side <= 0 || kind == ContainerKind::quickTime)
        return {};
    if (kind == ContainerKind::pdf)
        return fitted(pdfPicture(bytes, side), side);
    const ImageSource source(bytes);
    if (!source.isValid())
        return {};
    const QSize size = source.pixelSize().value_or(QSize());
    const int longer = longerSideFor(size, side);
    QImage picture;
    switch (*source.type()) {
    case ImageType::jpeg:
        if (const std::optional<JPEGDocument> document = JPEGDocument::tryParse(bytes))
            picture = jpegPreviewPicture(*document, bytes, size, side);
        break;
    case ImageType::heic:
    case ImageType::avif:
        picture = source.previewThumbnail(longer, side);
        if (picture.isNull())
            picture = heifEXIFPreviewPicture(bytes, size, side, source.orientation());
        break;
    default:
        break;
    }
    // A camera file's from the camera's preview whatever its size: its sensor data keeps everything
    // the preview shows, and decoding that data costs many times more.
    if (picture.isNull())
        picture = source.thumbnail(longer, source.type() != ImageType::raw);
    return fitted(picture, side);
}

} // namespace moltra
