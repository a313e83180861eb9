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
struct heif_context;

namespace moltra::backends {

// libjpeg-turbo. `handled` is false when the file needs the general reader (CMYK, damage
// the library refuses outright); otherwise the result is final, null when over the budget.
// A positive maxPixelSize decodes at the smallest scale whose longer side still reaches it.
std::optional<QSize> jpegSize(const QByteArray& bytes);
// The frame's size, and the colour space libjpeg takes it to be coded in (from its components and
// the JFIF and Adobe headers), as a TurboJPEG colour space.
struct JPEGHeader {
    QSize size;
    int colorSpace = 0;
    bool operator==(const JPEGHeader&) const = default;
};
std::optional<JPEGHeader> jpegHeader(const QByteArray& bytes);
QImage decodeJPEG(const QByteArray& bytes, qint64 budget, int maxPixelSize, bool* handled);
void addJPEGProperties(QVariantMap& properties, const QByteArray& bytes);

// libheif.
std::optional<ImageType> heifType(const QByteArray& bytes);
// The primary item and its declared size ("ispe", before any transformation), as libheif reads them.
struct HEIFPrimary {
    quint32 item = 0;
    QSize size;
    bool operator==(const HEIFPrimary&) const = default;
};
std::optional<HEIFPrimary> heifPrimary(const QByteArray& bytes);
// Whether libheif has a decoder for an item coding ("hvc1", "av01").
bool heifDecodes(QByteArrayView coding);
int heifImageCount(const QByteArray& bytes);
std::optional<QSize> heifSize(const QByteArray& bytes); // before rotation and mirroring
int heifOrientation(const QByteArray& bytes);           // irot and imir of the primary item as EXIF 1-8
QImage decodeHEIF(const QByteArray& bytes, qint64 budget, bool applyTransformations);
// The smallest thumbnail item of the primary image whose shorter side is at least `shorterSide` and
// whose shape is the primary's as shown (sameShape), decoded and turned as shown; null without one.
QImage heifThumbnail(const QByteArray& bytes, qint64 budget, int shorterSide);
void addHEIFProperties(QVariantMap& properties, const QByteArray& bytes);
// The primary item's EXIF block as a bare TIFF stream; empty without one.
QByteArray heifExif(const QByteArray& bytes);
// Encodes pixels as stored, with an EXIF orientation (1-8) recorded as rotation and mirroring.
QByteArray encodeHEIF(const QImage& image, ImageType type, double quality, int orientation);
// A libheif context written out as a file; empty when libheif fails.
QByteArray heifFileBytes(heif_context* context);

// LibRaw. Never rotated: flip is reported as the orientation instead. Each of these gives LibRaw up
// when its work on the file passes limits::maxRAWMilliseconds.
// Whether LibRaw may be given the file as far as boxes go: true for a file not built of boxes; for one
// that is, only a CR3 (brand "crx ") whose every box list LibRaw's reader descends into is boxes from
// end to end (its reader goes round for ever on a box it cannot step over). A movie or HEIF file is
// never a camera file to it.
bool rawBoxesReadable(QByteArrayView bytes);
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

// The image layer's own walkers over each format's layout (CodedImage<Format>.cpp), kept apart from
// the container documents the rewriters use so that they can check their output. Each answers
// whether two files give image 0's decoder the same bytes, located in each file separately and
// compared; and if so, the size the file declares for image 0. Nothing when that cannot be shown.
std::optional<QSize> sameCodedJPEG(QByteArrayView first, QByteArrayView second);
std::optional<QSize> sameCodedPNG(QByteArrayView first, QByteArrayView second);
std::optional<QSize> sameCodedGIF(QByteArrayView first, QByteArrayView second);
std::optional<QSize> sameCodedWebP(QByteArrayView first, QByteArrayView second);
std::optional<QSize> sameCodedTIFF(QByteArrayView first, QByteArrayView second);
// Also asks libheif for the primary item and its size in both, and for a decoder of each coding.
std::optional<QSize> sameCodedHEIF(const QByteArray& first, const QByteArray& second);

// The size and sample depth a coded picture's own sequence header declares: what its decoder
// allocates, whatever the item's "ispe" says. Nothing when the header cannot be read.
struct CodedPictureHeader {
    qint64 width = 0;
    qint64 height = 0;
    int bitDepth = 8;
};
// An HEVC sequence parameter set unit, from its two-byte header, emulation prevention bytes in place.
std::optional<CodedPictureHeader> hevcSequenceHeader(QByteArrayView unit);
// The payload of an AV1 sequence header unit.
std::optional<CodedPictureHeader> av1SequenceHeader(QByteArrayView payload);

// What decoding a HEIF file may cost libheif at most: the largest picture the file declares anywhere
// (an item's "ispe", a sequence header, a grid's or overlay's output), whether any sample is deeper
// than 8 bits, whether any image has an auxiliary (alpha) image, and the most pictures one item
// codes (its decoder may hold each). Nothing when the item structure cannot be read with
// certainty; such a file is not decoded.
struct HEIFDecodeDemand {
    qint64 pixels = 0;
    bool highBitDepth = false;
    bool alpha = false;
    qint64 pictures = 1;
    // libheif's peak working memory for such a decode to 8-bit RGBA, the result included.
    qint64 bytes() const;
};
std::optional<HEIFDecodeDemand> heifDecodeDemand(QByteArrayView file);

// One PNG chunk: its type and, when the chunk fits in the file (`complete`), its data and the whole
// chunk from its length to its checksum. Nothing when fewer than 8 bytes remain at `at`.
struct PNGChunk {
    QByteArrayView type;
    QByteArrayView data;
    QByteArrayView whole;
    bool complete = false;
};
std::optional<PNGChunk> pngChunkAt(QByteArrayView bytes, qsizetype at);

// One ISO-BMFF box: its type, its body, and the whole box.
struct ImageLayerBox {
    QByteArrayView type;
    QByteArrayView body;
    QByteArrayView whole;
};
// The boxes of a list, at most maxImageLayerBoxesPerList; reading stops at a box that does not fit.
// `complete` says whether the boxes read fill the list exactly.
QList<ImageLayerBox> imageLayerBoxes(QByteArrayView data, bool* complete = nullptr);

// exiv2: the EXIF, GPS, TIFF, IPTC and maker dictionaries, "Orientation", DPI and "ProfileName".
QVariantMap metadataProperties(const QByteArray& bytes, ImageType type);
// PNG tEXt, zTXt and iTXt texts by keyword, in file order, the XMP packet left out.
QList<std::pair<QString, QString>> pngTexts(const QByteArray& bytes);
// What Qt's reader tells without decoding: depth, colour model, alpha, the format's dictionary.
void addQtProperties(QVariantMap& properties, QImageReader& reader, ImageType type, const QByteArray& bytes);

} // namespace moltra::backends
