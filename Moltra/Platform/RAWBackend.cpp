#include "Moltra/Platform/ImageBackends.h"

#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Unicode.h"

#include <libraw.h>

#include <cstdio> // before jpeglib.h, which needs FILE
#include <jpeglib.h>

#include <QDateTime>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace moltra::backends {
namespace {

struct Processed {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

using Clock = std::chrono::steady_clock;

// When LibRaw's work on one opened file is given up (limits::maxRAWMilliseconds): it is asked at
// every stage it reports and at every read it makes, so a reader that goes round in circles over
// the same bytes is stopped too. Cancelling unwinds LibRaw by its own exception, which every entry
// point catches.
class WorkDeadline {
public:
    WorkDeadline() : end_(Clock::now() + std::chrono::milliseconds(limits::maxRAWMilliseconds)) {}
    bool passed() const { return Clock::now() >= end_; }
    // At every read; the clock is looked at once every few hundred, a read being a few bytes.
    void check() {
        if (++reads_ % 256 == 0 && passed())
            throw LIBRAW_EXCEPTION_CANCELLED_BY_CALLBACK;
    }

private:
    Clock::time_point end_;
    quint32 reads_ = 0;
};

int cancelPastDeadline(void* deadline, LibRaw_progress, int, int) {
    return static_cast<WorkDeadline*>(deadline)->passed() ? 1 : 0;
}

// The file's bytes as LibRaw reads them, where a read past the end gives zeros. LibRaw's decoders
// read whole blocks into buffers of their own that nothing clears (the Panasonic one lives inside
// the LibRaw object) and go on decoding after a short read, so a file whose sensor data is cut
// short would otherwise decode whatever an earlier decode left in that memory.
class ZeroFilledStream final : public LibRaw_buffer_datastream {
public:
    explicit ZeroFilledStream(const QByteArray& bytes)
        : LibRaw_buffer_datastream(const_cast<char*>(bytes.constData()), size_t(bytes.size())) {}

    // Set when LibRaw reports damaged data: a decoder may then have stopped without filling the
    // sensor image, which LibRaw allocates without clearing.
    bool sensorDataDamaged = false;
    WorkDeadline deadline;

    // LibRaw 0.20 throws out of its lossy DNG decoder past its JPEG decompressor when libjpeg fails
    // reading a header, and the decompressor stays allocated (about 2 KB a decode). It is released
    // when libjpeg fails, before LibRaw's exception is thrown; where LibRaw releases it itself
    // afterwards, nothing is left to release. The handler is in place before the source is set up:
    // libjpeg already fails there when a tile's data starts at or past the end of the file.
    // libjpeg's warnings are not printed.
    int jpeg_src(void* decompressor) override {
        jpeg_error_mgr* errors = static_cast<j_decompress_ptr>(decompressor)->err;
        errors->error_exit = [](j_common_ptr jpeg) {
            jpeg_destroy(jpeg);
            throw LIBRAW_EXCEPTION_DECODE_JPEG;
        };
        errors->output_message = [](j_common_ptr) {};
        return LibRaw_buffer_datastream::jpeg_src(decompressor);
    }

    int seek(INT64 offset, int whence) override {
        deadline.check();
        return LibRaw_buffer_datastream::seek(offset, whence);
    }

    int read(void* destination, size_t elementSize, size_t count) override {
        deadline.check();
        const INT64 position = tell();
        const int result = LibRaw_buffer_datastream::read(destination, elementSize, count);
        if (elementSize != 0 && count <= SIZE_MAX / elementSize) {
            const size_t wanted = elementSize * count;
            const size_t left = position < size() ? size_t(size() - position) : 0;
            if (left < wanted)
                std::memset(static_cast<char*>(destination) + left, 0, wanted - left);
        }
        return result;
    }
};

// An open file: LibRaw reads through the stream, which it does not own.
struct OpenRAW {
    std::unique_ptr<ZeroFilledStream> stream;
    std::unique_ptr<LibRaw> raw; // large (hundreds of kilobytes), so on the heap

    LibRaw* operator->() const { return raw.get(); }
    explicit operator bool() const { return raw != nullptr; }
};

void noteDamage(void* stream, const char*, int) { static_cast<ZeroFilledStream*>(stream)->sensorDataDamaged = true; }

// LibRaw 0.20 reads far outside its own arrays when a TIFF entry gives a colour filter pattern
// (CFAPattern, or the Kodak tag of the same role) 36 entries, the 6×6 of an X-Trans sensor, without
// the entry before it setting the 6×6 repeat (CFARepeatPatternDim): a few changed bytes of any DNG
// crash the process. Such an entry is looked for wherever it may stand, in either byte order; an
// X-Trans DNG keeps its 6×6 repeat right before its pattern, as TIFF orders entries by tag.
bool holdsAPatternLibRawMisreads(QByteArrayView bytes) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    if (n < 8)
        return false;
    const auto matches = [&](qsizetype at, std::initializer_list<int> pattern) {
        if (at < 0 || at + qsizetype(pattern.size()) > n)
            return false;
        for (int expected : pattern)
            if (d[at++] != expected)
                return false;
        return true;
    };
    // An entry is tag, type, count and value; the count's byte 36 is looked for with memchr, then
    // the entry around it, little-endian (count's first byte) and big-endian (its last).
    for (const uchar* hit = d; (hit = static_cast<const uchar*>(std::memchr(hit, 36, size_t(d + n - hit)))); ++hit) {
        const qsizetype j = hit - d;
        const qsizetype little = j - 4;
        if (matches(j + 1, {0, 0, 0}) && (matches(little, {0x8E, 0x82}) || matches(little, {0x09, 0xFD}))
            && !matches(little - 12, {0x8D, 0x82, 3, 0, 2, 0, 0, 0, 6, 0, 6, 0}))
            return true;
        const qsizetype big = j - 7;
        if (matches(j - 3, {0, 0, 0}) && (matches(big, {0x82, 0x8E}) || matches(big, {0xFD, 0x09}))
            && !matches(big - 12, {0x82, 0x8D, 0, 3, 0, 0, 0, 2, 0, 6, 0, 6}))
            return true;
        if (hit + 1 >= d + n)
            break;
    }
    return false;
}

// The system's LibRaw decodes parts of some files (CR3, Fuji's compressed data, demosaicing) on
// OpenMP threads, and its OpenMP runtime ends the whole process when a thread cannot start (a
// limit on the user's processes). LibRaw's work on the calling thread asks for no other thread:
// the runtime's thread count is per calling thread, and LibRaw brings the runtime, so it is looked
// up rather than linked.
void decodeOnTheCallingThreadOnly() {
    using SetThreadCount = void (*)(int);
    static const auto setThreadCount = reinterpret_cast<SetThreadCount>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setThreadCount)
        setThreadCount(1);
}

// Box lists LibRaw's CR3 reader descends into, and the bytes of the box's body before its list.
struct BoxList {
    char type[5];
    qsizetype skip;
};
constexpr BoxList kCR3Lists[] = {
    {"moov", 0},
    {"trak", 0},
    {"mdia", 0},
    {"minf", 0},
    {"dinf", 0},
    {"stbl", 0},
    {"edts", 0},
    {"mvex", 0},
    {"moof", 0},
    {"traf", 0},
    {"mfra", 0},
    {"meco", 0},
    {"mere", 0},
    {"paen", 0},
    {"fiin", 0},
    {"ipro", 0},
    {"iprp", 0},
    {"schi", 0},
    {"sinf", 0},
    {"strk", 0},
    {"tapt", 0},
    {"stsd", 8},
    {"dref", 8},  // version, flags and
                  // entry count
    {"CCTP", 12}, // Canon's own header
    {"CRAW", 82}, // a visual sample entry and Canon's fields
};
// Canon's metadata box: a "uuid" box of this identifier holds a box list.
constexpr char kCanonUUID[] = "\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48";

// Where in a box's body its list starts, or -1 when LibRaw does not read one there.
qsizetype listStart(QByteArrayView type, QByteArrayView body) {
    if (type == "uuid")
        return body.size() >= 16 && body.first(16) == QByteArrayView(kCanonUUID, 16) ? 16 : -1;
    for (const BoxList& list : kCR3Lists)
        if (type == QByteArrayView(list.type, 4))
            return list.skip;
    return -1;
}

// Whether `list` is boxes from end to end, and so is every list LibRaw descends into below it. At
// the top level the last box may run past the end, cut short, unless a list is read in it.
bool boxListReadable(QByteArrayView list, int level) {
    if (level > limits::maxBoxNestingLevels)
        return false;
    qsizetype at = 0;
    while (at < list.size()) {
        if (list.size() - at < 8)
            return false;
        quint64 size = qFromBigEndian<quint32>(list.data() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (list.size() - at < 16)
                return false;
            size = qFromBigEndian<quint64>(list.data() + at + 8);
            header = 16;
        }
        // LibRaw's reader never moves past a box smaller than its header, however it says so
        // (a size of 0 included): it reads the same box for ever.
        if (size < quint64(header))
            return false;
        const QByteArrayView type = list.sliced(at + 4, 4);
        const bool cut = size > quint64(list.size() - at);
        const QByteArrayView body =
            list.sliced(at + header, cut ? list.size() - at - header : qsizetype(size) - header);
        const qsizetype start = listStart(type, body);
        if (start >= 0 && (cut || start > body.size() || !boxListReadable(body.sliced(start), level + 1)))
            return false;
        if (cut)
            return level == 0;
        at += qsizetype(size);
    }
    return true;
}

} // namespace

bool rawBoxesReadable(QByteArrayView bytes) {
    if (bytes.size() < 12 || bytes.sliced(4, 4) != "ftyp")
        return true;
    // Of the files built of boxes LibRaw reads only Canon's CR3: a movie is nothing to it.
    return bytes.sliced(8, 4) == "crx " && boxListReadable(bytes, 0);
}

namespace {

// LibRaw only reads the bytes; they live as long as the caller's.
OpenRAW open(const QByteArray& bytes) {
    if (holdsAPatternLibRawMisreads(bytes) || !rawBoxesReadable(bytes))
        return {};
    decodeOnTheCallingThreadOnly();
    OpenRAW file{std::make_unique<ZeroFilledStream>(bytes),
                 std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK)};
    file->imgdata.params.user_flip = 0; // never turned: the orientation is reported instead
    file->set_dataerror_handler(noteDamage, file.stream.get());
    file->set_progress_handler(cancelPastDeadline, &file.stream->deadline);
    if (!file.stream->valid() || file->open_datastream(file.stream.get()) != LIBRAW_SUCCESS)
        return {};
    if (file->imgdata.sizes.width == 0 || file->imgdata.sizes.height == 0)
        return {};
    return file;
}

// LibRaw's flip (0 none, 3 half turn, 5 quarter turn anticlockwise, 6 clockwise) as EXIF.
int exifOrientation(int flip) {
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

QImage fromProcessed(const libraw_processed_image_t* image) {
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1))
        return {};
    const qint64 row = qint64(image->width) * image->colors;
    if (qint64(image->data_size) < row * image->height)
        return {};
    // Filled here rather than converted by Qt, which would convert a large image on its thread pool.
    QImage out(image->width, image->height, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    const int step = image->colors;
    for (int y = 0; y < image->height; ++y) {
        const uchar* from = image->data + row * y;
        uchar* to = out.scanLine(y);
        for (int x = 0; x < image->width; ++x, from += step, to += 4) {
            to[0] = from[0];
            to[1] = from[step == 3 ? 1 : 0];
            to[2] = from[step == 3 ? 2 : 0];
            to[3] = 0xFF;
        }
    }
    return out;
}

// A text LibRaw read from the file, or nothing when it is empty.
std::optional<QString> rawText(const char* text, size_t capacity) {
    const QString value = Unicode::trimmed(Unicode::decodeUTF8Repairing(QByteArrayView(text, qstrnlen(text, capacity))),
                                           Unicode::TrimSet::whitespacesAndNewlines, /*alsoNul=*/true);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// What LibRaw read of the camera, the capture and the position, in the dictionaries exiv2 fills,
// for the RAW formats exiv2 0.27 cannot read (CR3 among them).
void addLibRawReading(QVariantMap& properties, const LibRaw& raw) {
    const libraw_data_t& data = raw.imgdata;
    QVariantMap tiff;
    QVariantMap exif;
    QVariantMap auxiliary;
    auto text = [](QVariantMap& dictionary, const char* key, const char* value, size_t capacity) {
        if (const std::optional<QString> t = rawText(value, capacity))
            dictionary.insert(QString::fromLatin1(key), *t);
    };
    auto number = [](QVariantMap& dictionary, const char* key, double value) {
        if (std::isfinite(value) && value > 0)
            dictionary.insert(QString::fromLatin1(key), value);
    };
    text(tiff, "Make", data.idata.make, sizeof data.idata.make);
    text(tiff, "Model", data.idata.model, sizeof data.idata.model);
    text(tiff, "Artist", data.other.artist, sizeof data.other.artist);
    text(tiff, "ImageDescription", data.other.desc, sizeof data.other.desc);
    if (data.other.timestamp > 0)
        // LibRaw turned the file's wall-clock text into a time through the local zone; this turns it back.
        exif.insert(QStringLiteral("DateTimeOriginal"), QDateTime::fromSecsSinceEpoch(qint64(data.other.timestamp))
                                                            .toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    number(exif, "ExposureTime", data.other.shutter);
    number(exif, "FNumber", data.other.aperture);
    number(exif, "FocalLength", data.other.focal_len);
    if (std::isfinite(data.other.iso_speed) && data.other.iso_speed >= 1)
        exif.insert(QStringLiteral("ISOSpeedRatings"), qlonglong(std::lround(data.other.iso_speed)));
    text(exif, "LensModel", data.lens.Lens, sizeof data.lens.Lens);
    text(auxiliary, "SerialNumber", data.shootinginfo.BodySerial, sizeof data.shootinginfo.BodySerial);

    // LibRaw marks a GPS directory as read even when it held no position; the references show one.
    const libraw_gps_info_t& gps = data.other.parsed_gps;
    QVariantMap position;
    if (gps.gpsparsed && gps.latref && gps.longref) {
        auto degrees = [](const float(&dms)[3]) {
            return double(dms[0]) + double(dms[1]) / 60 + double(dms[2]) / 3600;
        };
        position.insert(QStringLiteral("Latitude"), degrees(gps.latitude));
        position.insert(QStringLiteral("LatitudeRef"), QString(QChar(char16_t(quint8(gps.latref)))));
        position.insert(QStringLiteral("Longitude"), degrees(gps.longitude));
        position.insert(QStringLiteral("LongitudeRef"), QString(QChar(char16_t(quint8(gps.longref)))));
        if (gps.altitude != 0 && std::isfinite(gps.altitude)) {
            position.insert(QStringLiteral("Altitude"), double(gps.altitude));
            position.insert(QStringLiteral("AltitudeRef"), qlonglong(gps.altref == 1 ? 1 : 0));
        }
    }
    const std::pair<const char*, const QVariantMap*> dictionaries[] = {
        {"{TIFF}", &tiff}, {"{Exif}", &exif}, {"{ExifAux}", &auxiliary}, {"{GPS}", &position}};
    for (const auto& [name, dictionary] : dictionaries)
        if (!dictionary->isEmpty())
            properties.insert(QString::fromLatin1(name), *dictionary);
}

} // namespace

bool rawRecognises(const QByteArray& bytes) { return bool(open(bytes)); }

std::optional<QSize> rawSize(const QByteArray& bytes) {
    auto raw = open(bytes);
    if (!raw)
        return std::nullopt;
    return QSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}

QImage decodeRAW(const QByteArray& bytes, qint64 budget, bool halfSize) {
    auto raw = open(bytes);
    if (!raw)
        return {};
    raw->imgdata.params.half_size = halfSize ? 1 : 0;
    const auto& sizes = raw->imgdata.sizes;
    // The sensor data (2 bytes a photosite), the working image (8 bytes a pixel) and the
    // result (4 bytes a pixel) are all held at once.
    const qint64 need = qint64(sizes.raw_width) * sizes.raw_height * 2 + qint64(sizes.width) * sizes.height * 12;
    if (need > budget)
        return {};
    raw.stream->sensorDataDamaged = false;
    if (raw->unpack() != LIBRAW_SUCCESS || raw.stream->sensorDataDamaged || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, Processed> image(raw->dcraw_make_mem_image(&error));
    return fromProcessed(image.get());
}

QImage rawPreview(const QByteArray& bytes, qint64 budget, int maxPixelSize) {
    auto raw = open(bytes);
    if (!raw || raw->unpack_thumb() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, Processed> thumb(raw->dcraw_make_mem_thumb(&error));
    if (!thumb)
        return {};
    if (thumb->type == LIBRAW_IMAGE_JPEG) {
        const QByteArray jpeg(reinterpret_cast<const char*>(thumb->data), qsizetype(thumb->data_size));
        bool handled = false;
        QImage image = decodeJPEG(jpeg, budget, maxPixelSize, &handled);
        if (!handled)
            image = QImage::fromData(jpeg, "jpeg");
        return image;
    }
    return fromProcessed(thumb.get());
}

void addRAWProperties(QVariantMap& properties, const QByteArray& bytes) {
    auto raw = open(bytes);
    if (!raw)
        return;
    if (!properties.contains(QStringLiteral("Orientation")))
        properties.insert(QStringLiteral("Orientation"), qlonglong(exifOrientation(raw->imgdata.sizes.flip)));
    properties.insert(QStringLiteral("Depth"), qlonglong(16));
    properties.insert(QStringLiteral("HasAlpha"), false);
    properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    const bool exiv2ReadNothing = !properties.contains(QStringLiteral("{TIFF}"))
                                  && !properties.contains(QStringLiteral("{Exif}"))
                                  && !properties.contains(QStringLiteral("{GPS}"));
    if (exiv2ReadNothing)
        addLibRawReading(properties, *raw.raw);
}

} // namespace moltra::backends
