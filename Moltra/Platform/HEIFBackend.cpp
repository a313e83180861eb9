#include "Moltra/Platform/ImageBackends.h"

#include "Moltra/Platform/ImageScaling.h"
#include "Moltra/Platform/Limits.h"

#include <libheif/heif.h>

#include <QtEndian>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace moltra::backends {
namespace {

// Once for the process, before any thread makes a context: it registers the decoders.
void initializeLibheif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct Context {
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;

    explicit Context(const QByteArray& bytes) {
        initializeLibheif();
        context = heif_context_alloc();
        if (!context)
            return;
        heif_context_set_maximum_image_size_limit(context, limits::maxHEIFImageSide);
        // Tiles decode on the calling thread: the library's own threads fail to start under a
        // process or memory limit, and it then throws or waits for them for ever.
        heif_context_set_max_decoding_threads(context, 0);
        // The bytes outlive the context: every Context is local to a call that holds them.
        heif_error error =
            heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr);
        if (error.code != heif_error_Ok)
            return;
        if (heif_context_get_primary_image_handle(context, &primary).code != heif_error_Ok)
            primary = nullptr;
    }
    ~Context() {
        if (primary)
            heif_image_handle_release(primary);
        if (context)
            heif_context_free(context);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    bool ok() const { return primary != nullptr; }
};

// The HEVC decoder waits, without a timeout, for one worker thread of its own; when that thread
// cannot start (a process or memory limit) the decode never returns. A thread that starts and ends
// just before the decode shows that one can start now.
bool threadCanStart() {
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// Decodes `handle` as 8-bit interleaved RGBA (the decoder fills it opaque without alpha) into a
// picture that owns the decoder's buffer and releases it with its last copy, or a null picture.
// Its format says what the alpha is: Format_RGBA8888 where the decoder left it straight, else
// Format_RGBA8888_Premultiplied. Throws what libheif throws.
QImage decodedRGBA(const heif_image_handle* handle, bool applyTransformations) {
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                     heif_decoding_options_free);
    if (!options)
        return {};
    options->ignore_transformations = applyTransformations ? 0 : 1;
    options->convert_hdr_to_8bit = 1;
    if (!threadCanStart())
        return {};
    heif_image* raw = nullptr;
    const heif_error error =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    std::unique_ptr<heif_image, ImageDeleter> decoded(raw);
    if (error.code != heif_error_Ok || !decoded)
        return {};
    const int w = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || w <= 0 || h <= 0 || stride < w * 4)
        return {};
    const bool straightAlpha =
        heif_image_handle_has_alpha_channel(handle) != 0 && heif_image_is_premultiplied_alpha(decoded.get()) == 0;
    heif_image* owned = decoded.release();
    return QImage(
        plane, w, h, stride, straightAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied,
        [](void* info) { heif_image_release(static_cast<heif_image*>(info)); }, owned);
}

// Premultiplies what decodedRGBA left straight.
QImage premultiplied(const QImage& image) {
    return image.format() == QImage::Format_RGBA8888
               ? ImageScaling::converted(image, QImage::Format_RGBA8888_Premultiplied)
               : image;
}

std::optional<ImageLayerBox> child(QByteArrayView data, const char* type) {
    for (const ImageLayerBox& box : imageLayerBoxes(data))
        if (box.type == QByteArrayView(type, 4))
            return box;
    return std::nullopt;
}

// Composes the transformations listed for the primary item, in order, into an EXIF orientation,
// by applying them to a small asymmetric probe and matching the result.
int orientationFromTransforms(const QList<std::pair<char, int>>& transforms) {
    QImage probe(2, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            probe.setPixel(x, y, qRgb(x * 100, y * 80, 7));
    QImage shown = probe;
    for (const auto& [kind, value] : transforms) {
        if (kind == 'r') // anticlockwise quarter turns
            shown = shown.transformed(QTransform().rotate(-90.0 * value));
        else
            // Axis 0 flips top to bottom and 1 left to right, as the decoder (libheif) reads them;
            // the thumbnails it turns must agree with the orientation reported here.
            shown = value == 0 ? shown.mirrored(false, true) : shown.mirrored(true, false);
    }
    for (int o = 1; o <= 8; ++o)
        if (appliedOrientation(probe, o) == shown)
            return o;
    return 1;
}

} // namespace

// Every libheif call is guarded: the library throws C++ exceptions through its C interface
// (std::system_error when a thread fails to start, std::bad_alloc), and none may leave the layer.

std::optional<ImageType> heifType(const QByteArray& bytes) try {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const int length = int(std::min<qint64>(bytes.size(), limits::maxHEIFBrandCheckBytes));
    const heif_filetype_result result = heif_check_filetype(data, length);
    if (result != heif_filetype_yes_supported && result != heif_filetype_maybe)
        return std::nullopt;
    const heif_brand brand = heif_main_brand(data, length);
    if (brand == heif_avif || brand == heif_avis)
        return ImageType::avif;
    if (brand == heif_unknown_brand) {
        // A generic brand ("mif1", "msf1"): the primary item's coding decides.
        Context context(bytes);
        if (!context.ok())
            return std::nullopt;
        return ImageType::heic;
    }
    return ImageType::heic;
} catch (...) {
    return std::nullopt;
}

int heifImageCount(const QByteArray& bytes) try {
    Context context(bytes);
    if (!context.ok())
        return 0;
    return heif_context_get_number_of_top_level_images(context.context);
} catch (...) {
    return 0;
}

std::optional<QSize> heifSize(const QByteArray& bytes) try {
    Context context(bytes);
    if (!context.ok())
        return std::nullopt;
    int width = heif_image_handle_get_ispe_width(context.primary);
    int height = heif_image_handle_get_ispe_height(context.primary);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // libheif reports the size after a quarter turn; the stored picture is the other way round.
    if (heifOrientation(bytes) >= 5)
        std::swap(width, height);
    return QSize(width, height);
} catch (...) {
    return std::nullopt;
}

int heifOrientation(const QByteArray& bytes) {
    const auto meta = child(QByteArrayView(bytes), "meta");
    if (!meta || meta->body.size() < 4)
        return 1;
    const QByteArrayView metaBody = meta->body.sliced(4);
    const auto pitm = child(metaBody, "pitm");
    const auto iprp = child(metaBody, "iprp");
    if (!pitm || !iprp || pitm->body.size() < 6)
        return 1;
    const quint32 primary = pitm->body.at(0) == 0
                                ? qFromBigEndian<quint16>(pitm->body.data() + 4)
                                : (pitm->body.size() >= 8 ? qFromBigEndian<quint32>(pitm->body.data() + 4) : 0);
    const auto ipco = child(iprp->body, "ipco");
    const auto ipma = child(iprp->body, "ipma");
    if (!ipco || !ipma || ipma->body.size() < 8)
        return 1;
    const QList<ImageLayerBox> properties = imageLayerBoxes(ipco->body);

    const QByteArrayView b = ipma->body;
    const int version = quint8(b.at(0));
    const bool wideIndex = (quint8(b.at(3)) & 1) != 0;
    const quint32 entries = qFromBigEndian<quint32>(b.data() + 4);
    qsizetype at = 8;
    for (quint32 e = 0; e < entries && at < b.size(); ++e) {
        const qsizetype idSize = version < 1 ? 2 : 4;
        if (b.size() - at < idSize + 1)
            break;
        const quint32 item =
            idSize == 2 ? qFromBigEndian<quint16>(b.data() + at) : qFromBigEndian<quint32>(b.data() + at);
        at += idSize;
        const int associations = quint8(b.at(at));
        at += 1;
        const qsizetype span = qsizetype(associations) * (wideIndex ? 2 : 1);
        if (b.size() - at < span)
            break;
        if (item != primary) {
            at += span;
            continue;
        }
        QList<std::pair<char, int>> transforms;
        for (int a = 0; a < associations; ++a) {
            const int index = wideIndex ? (qFromBigEndian<quint16>(b.data() + at) & 0x7FFF) : (quint8(b.at(at)) & 0x7F);
            at += wideIndex ? 2 : 1;
            if (index < 1 || index > properties.size())
                continue;
            const ImageLayerBox& property = properties.at(index - 1);
            if (property.type == "irot" && !property.body.isEmpty())
                transforms.append({'r', quint8(property.body.at(0)) & 3});
            else if (property.type == "imir" && !property.body.isEmpty())
                transforms.append({'m', quint8(property.body.at(0)) & 1});
        }
        return orientationFromTransforms(transforms);
    }
    return 1;
}

QImage decodeHEIF(const QByteArray& bytes, qint64 budget, bool applyTransformations) try {
    // The decoders allocate by what the coded data declares, so the budget is checked against the
    // largest picture the file declares anywhere, not the primary item's "ispe" alone.
    std::optional<HEIFDecodeDemand> demand = heifDecodeDemand(bytes);
    if (!demand)
        return {};
    Context context(bytes);
    if (!context.ok())
        return {};
    const qint64 width = heif_image_handle_get_ispe_width(context.primary);
    const qint64 height = heif_image_handle_get_ispe_height(context.primary);
    const bool alpha = heif_image_handle_has_alpha_channel(context.primary) != 0;
    demand->pixels = std::max(demand->pixels, width * height);
    demand->highBitDepth = demand->highBitDepth || heif_image_handle_get_luma_bits_per_pixel(context.primary) > 8
                           || heif_image_handle_get_chroma_bits_per_pixel(context.primary) > 8;
    demand->alpha = demand->alpha || alpha;
    if (width <= 0 || height <= 0 || demand->bytes() > budget)
        return {};
    // RGBA even without alpha, so the plane is already the layout the pixel hash reads and needs
    // no copy.
    const QImage image = decodedRGBA(context.primary, applyTransformations);
    if (image.isNull() || qint64(image.width()) * image.height() * 4 > budget)
        return {};
    return premultiplied(image);
} catch (...) {
    return {};
}

void addHEIFProperties(QVariantMap& properties, const QByteArray& bytes) try {
    Context context(bytes);
    if (!context.ok())
        return;
    const int luma = heif_image_handle_get_luma_bits_per_pixel(context.primary);
    properties.insert(QStringLiteral("Depth"), qlonglong(luma > 0 ? luma : 8));
    properties.insert(QStringLiteral("HasAlpha"), heif_image_handle_has_alpha_channel(context.primary) != 0);
    properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    const int orientation = heifOrientation(bytes);
    // HEIF readers turn the picture by its rotation and mirroring properties, not by EXIF.
    properties.insert(QStringLiteral("Orientation"), qlonglong(orientation));
} catch (...) {
}

std::optional<HEIFPrimary> heifPrimary(const QByteArray& bytes) try {
    Context context(bytes);
    if (!context.ok())
        return std::nullopt;
    heif_item_id item = 0;
    if (heif_context_get_primary_image_ID(context.context, &item).code != heif_error_Ok)
        return std::nullopt;
    return HEIFPrimary{quint32(item), QSize(heif_image_handle_get_ispe_width(context.primary),
                                            heif_image_handle_get_ispe_height(context.primary))};
} catch (...) {
    return std::nullopt;
}

bool heifDecodes(QByteArrayView coding) try {
    initializeLibheif();
    if (coding == "hvc1")
        return heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    if (coding == "av01")
        return heif_have_decoder_for_format(heif_compression_AV1) != 0;
    return false;
} catch (...) {
    return false;
}

QByteArray heifExif(const QByteArray& bytes) try {
    Context context(bytes);
    if (!context.ok())
        return {};
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(context.primary, "Exif", &id, 1) != 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(context.primary, id);
    if (size < 4 || size > size_t(bytes.size()))
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(context.primary, id, block.data()).code != heif_error_Ok)
        return {};
    // The block starts with the offset of the TIFF header past its own four bytes.
    const quint32 skip = qFromBigEndian<quint32>(block.constData());
    if (skip > quint32(block.size() - 4))
        return {};
    return block.mid(4 + qsizetype(skip));
} catch (...) {
    return {};
}

QImage heifThumbnail(const QByteArray& bytes, qint64 budget, int shorterSide) try {
    // Within the budget of the largest picture the file declares, thumbnails included.
    const std::optional<HEIFDecodeDemand> demand = heifDecodeDemand(bytes);
    if (!demand || demand->bytes() > budget || shorterSide <= 0)
        return {};
    Context context(bytes);
    if (!context.ok())
        return {};
    const QSize shown(heif_image_handle_get_width(context.primary), heif_image_handle_get_height(context.primary));
    const int count = heif_image_handle_get_number_of_thumbnails(context.primary);
    if (count <= 0 || shown.isEmpty())
        return {};
    QList<heif_item_id> ids(std::min(count, 16));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(context.primary, ids.data(), int(ids.size()));
    // The smallest that is large enough: decoding costs what it holds.
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> chosen(nullptr, heif_image_handle_release);
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(context.primary, ids[i], &raw).code != heif_error_Ok || !raw)
            continue;
        std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> thumbnail(raw,
                                                                                         heif_image_handle_release);
        const QSize size(heif_image_handle_get_width(raw), heif_image_handle_get_height(raw));
        if (std::min(size.width(), size.height()) < shorterSide || !sameShape(shown, size))
            continue;
        if (!chosen
            || qint64(size.width()) * size.height()
                   < qint64(heif_image_handle_get_width(chosen.get())) * heif_image_handle_get_height(chosen.get()))
            chosen = std::move(thumbnail);
    }
    if (!chosen)
        return {};
    return premultiplied(decodedRGBA(chosen.get(), /*applyTransformations=*/true));
} catch (...) {
    return {};
}

QByteArray heifFileBytes(heif_context* context) {
    QByteArray out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    if (heif_context_write(context, &writer, &out).code != heif_error_Ok)
        return {};
    return out;
}

QByteArray encodeHEIF(const QImage& source, ImageType type, double quality, int orientation) try {
    const heif_compression_format format = type == ImageType::avif ? heif_compression_AV1 : heif_compression_HEVC;
    const bool alpha = source.hasAlphaChannel();
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        return {};

    heif_context* context = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context*)> contextOwner(context, heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok || !encoder)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwner(encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, std::clamp(int(quality * 100 + 0.5), 0, 100));

    heif_image* raw = nullptr;
    if (heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw)
            .code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, ImageDeleter> image(raw);
    if (heif_image_add_plane(raw, heif_channel_interleaved, pixels.width(), pixels.height(), 8).code != heif_error_Ok)
        return {};
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    const qsizetype row = qsizetype(pixels.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < pixels.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(row));

    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                     heif_encoding_options_free);
    options->save_alpha_channel = alpha ? 1 : 0;
    options->image_orientation = heif_orientation(std::clamp(orientation, 1, 8));
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context, raw, encoder, options.get(), &handle).code != heif_error_Ok)
        return {};
    heif_image_handle_release(handle);

    return heifFileBytes(context);
} catch (...) {
    return {};
}

} // namespace moltra::backends
