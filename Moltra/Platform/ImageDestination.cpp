/*
 * Writes image bytes in two ways: copying a TIFF or camera raw file with chosen metadata removed,
 * and encoding an image's pixels again in its own format. The copy has exiv2 read the metadata
 * sets, filters them through shouldErase and the XMP and IPTC steps, and reads the rewritten file
 * back out of exiv2's buffer. The re-encoding takes decoded pixels from ImageSource, hands them to
 * the encoder for the format and adds back only the orientation. The encoding helpers signal
 * failure with an empty array, which reencode turns into a Failure; the copy does the same with
 * exiv2's exceptions.
 */
#include "Moltra/Platform/ImageDestination.h"

#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Exiv2Initialization.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/Localization.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // exiv2 0.27 still uses std::auto_ptr
#include <exiv2/exiv2.hpp>

#include <turbojpeg.h>

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

namespace moltra {
namespace {

// First-directory tags an image needs to be decoded and shown as it was: the layout, the
// orientation, the colour description, the pointers to other directories, and the DNG
// rendering tags other than the camera's serial number, file name and private maker data.
// exiv2 also writes back every tag it counts as part of a TIFF file's image, erased or not.
// The blocks editors add (XMP 700, IPTC 33723, Photoshop resources 34377) are not among them.
bool isKeptTIFFTag(uint16_t tag) {
    // The tags read as a table.
    // clang-format off
    switch (tag) {
    case 0x00FE: case 0x00FF: case 0x0100: case 0x0101: case 0x0102: case 0x0103: case 0x0106:
    case 0x0107: case 0x010A: case 0x0111: case 0x0112: case 0x0115: case 0x0116: case 0x0117:
    case 0x0118: case 0x0119: case 0x011A: case 0x011B: case 0x011C: case 0x0122: case 0x0123:
    case 0x0124: case 0x0125: case 0x0128: case 0x0129: case 0x012D: case 0x013D: case 0x013E:
    case 0x013F: case 0x0140: case 0x0141: case 0x0142: case 0x0143: case 0x0144: case 0x0145:
    case 0x014A: case 0x014C: case 0x014D: case 0x014E: case 0x0150: case 0x0151: case 0x0152:
    case 0x0153: case 0x0154: case 0x0155: case 0x0156: case 0x0157: case 0x0158: case 0x0159:
    case 0x015A: case 0x015B: case 0x0200: case 0x0201: case 0x0202: case 0x0203: case 0x0205:
    case 0x0206: case 0x0207: case 0x0208: case 0x0209: case 0x0211: case 0x0212: case 0x0213:
    case 0x0214: case 0x828D: case 0x828E: case 0x8769: case 0x8773: case 0x8824: case 0x8825:
    case 0x8828: case 0x9102: case 0x9217:
        return true;
    // These four lie inside the DNG range that the default case keeps, so they have to be named
    // here to be dropped.
    case 0xC62F: case 0xC634: case 0xC68B: case 0xC68C:
        return false;
    default:
        // Tag 0x010E, for example, is in neither list and below 0xC612, so it is erased with the
        // descriptive tags.
        return tag >= 0xC612 && tag <= 0xCFFF;
    }
    // clang-format on
}

// Decides for one exiv2 entry whether the copy drops it: a match with a single entry or with a
// whole dictionary is enough. Groups tested nowhere here stay, and the Thumbnail group goes only
// through `entries.thumbnail`, not with the tiff flag.
bool shouldErase(const Exiv2::Exifdatum& datum, const ImageDestination::MetadataRemoval& removal,
                 const ImageDestination::EntryRemoval& entries) {
    const std::string group = datum.groupName();
    using Directory = ImageDestination::EntryRemoval::Directory;
    const auto tagged = [&](Directory directory, uint16_t tag) {
        return std::any_of(entries.tags.cbegin(), entries.tags.cend(),
                           [&](const auto& t) { return t.directory == directory && t.tag == tag; });
    };
    if ((group == "Image" && tagged(Directory::ifd0, datum.tag()))
        || (group == "Photo" && tagged(Directory::exif, datum.tag()))
        || (group == "GPSInfo" && tagged(Directory::gps, datum.tag()))
        || (group == "Iop" && tagged(Directory::interoperability, datum.tag())))
        return true;
    // exiv2 lists what it decodes from a maker note in groups of their own, so erasing only the
    // Photo entry 0x927C would leave those behind.
    if ((group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group)) && tagged(Directory::exif, 0x927C))
        return true;
    if (entries.thumbnail && group == "Thumbnail")
        return true;
    // A new block of image resources is written below, in place of this one.
    if (entries.imageResources && group == "Image" && datum.tag() == 0x8649)
        return true;
    if (removal.gps && group == "GPSInfo")
        return true;
    if (removal.exif
        && (group == "Photo" || group == "Iop" || group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group)))
        return true;
    if (removal.tiff && group == "Image" && !isKeptTIFFTag(datum.tag()))
        return true;
    if (removal.iptc && group == "Image" && datum.tag() == 0x83BB)
        return true;
    return false;
}

// A minimal big-endian TIFF stream holding only the orientation, as an APP1 or eXIf payload.
QByteArray orientationTIFF(int orientation) {
    // The header gives the first directory's offset as 8, right behind itself. The 18 bytes that
    // follow are a count of one, the entry (tag 0x0112, type SHORT, one value) and a zero offset
    // for the next directory, 26 bytes in all. A SHORT sits in the first two of the four value
    // bytes, hence the padding after the orientation.
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    const char entry[] = {0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, char(orientation), 0, 0, 0, 0, 0, 0};
    tiff.append(entry, sizeof entry);
    return tiff;
}

QByteArray encodeJPEG(const QImage& image, double quality, std::optional<int> orientation) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    tjhandle handle = tjInitCompress();
    if (!handle)
        return {};
    // Starting from a null buffer lets TurboJPEG allocate the output itself, which is why it is
    // copied out and then released with tjFree.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The quality is rounded to a percentage, 0.85 giving 85, and kept at 1 or more because
    // TurboJPEG accepts 1 to 100.
    const int result =
        tjCompress2(handle, rgba.constBits(), rgba.width(), int(rgba.bytesPerLine()), rgba.height(), TJPF_RGBA, &buffer,
                    &size, TJSAMP_420, std::clamp(int(quality * 100 + 0.5), 1, 100), 0);
    QByteArray out;
    if (result == 0 && buffer)
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    tjFree(buffer);
    tjDestroy(handle);
    if (out.size() < 4)
        return {};
    // The encoder always writes a JFIF header; the copy carries no metadata but the orientation.
    if (out.size() > 11 && quint8(out[2]) == 0xFF && quint8(out[3]) == 0xE0 && out.mid(6, 5) == QByteArray("JFIF\0", 5))
        out.remove(2, 2 + qFromBigEndian<quint16>(out.constData() + 4));
    // The segment goes right after the two-byte start marker. Its length field counts itself but
    // not the FF E1 marker: 6 bytes of Exif header and 26 of TIFF make 32, so 34 is written, as 00
    // 22.
    if (orientation) {
        const QByteArray payload = QByteArray("Exif\0\0", 6) + orientationTIFF(*orientation);
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
        out.insert(2, segment);
    }
    return out;
}

// PNG gets the orientation as an eXIf chunk right after the header chunk.
QByteArray withPNGOrientation(QByteArray png, int orientation) {
    if (png.size() < 33)
        return png;
    const QByteArray body = QByteArray("eXIf") + orientationTIFF(orientation);
    QByteArray chunk(4, Qt::Uninitialized);
    // A PNG chunk's length counts the data alone, here 26, while the checksum below covers the
    // type and the data; `body` therefore starts with the type.
    qToBigEndian<quint32>(quint32(body.size() - 4), chunk.data());
    chunk.append(body);
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian<quint32>(Compression::crc32(body), crc.data());
    chunk.append(crc);
    png.insert(33, chunk); // signature (8) + IHDR (25)
    return png;
}

// WebP gets the orientation as an EXIF chunk, which needs the extended layout's VP8X header.
QByteArray withWebPOrientation(const QByteArray& webp, int orientation, QSize size) {
    if (webp.size() < 20 || !webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP")
        return webp;
    QByteArray chunks = webp.mid(12);
    if (chunks.startsWith("VP8X")) {
        // Byte 8 is the flags byte, behind the chunk's name and its size; 0x08 announces an EXIF
        // chunk.
        chunks[8] = char(quint8(chunks[8]) | 0x08);
    } else {
        // The header chunk has a 10-byte body: the flags, three reserved bytes, then width and
        // height less one as 24-bit little-endian numbers. A width of 1000 is stored as 999, or E7
        // 03 00.
        QByteArray header("VP8X\x0A\0\0\0\x08\0\0\0", 12);
        for (int value : {size.width() - 1, size.height() - 1})
            header.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF)).append(char((value >> 16) & 0xFF));
        chunks.prepend(header);
    }
    const QByteArray tiff = orientationTIFF(orientation);
    QByteArray length(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(tiff.size()), length.data());
    chunks.append("EXIF").append(length).append(tiff);
    // RIFF chunks start at even offsets; the padding byte is not counted in the chunk's own
    // length.
    if (tiff.size() % 2)
        chunks.append('\0');
    QByteArray riffSize(4, Qt::Uninitialized);
    // The RIFF size covers the WEBP name, 4 bytes, and all chunks, so it is worked out only after
    // the last one is appended.
    qToLittleEndian<quint32>(quint32(chunks.size() + 4), riffSize.data());
    return QByteArray("RIFF") + riffSize + QByteArray("WEBP") + chunks;
}

// A copy of the pixels alone: no text, no colour space, no resolution from the source.
QImage pixelsOnly(const QImage& image) {
    // A null result, from a null source or a failed allocation, makes the write in writeWithQt
    // fail and so ends as an empty array.
    QImage copy(image.size(), image.format());
    if (copy.isNull())
        return copy;
    for (int y = 0; y < image.height(); ++y)
        memcpy(copy.scanLine(y), image.constScanLine(y), size_t(std::min(copy.bytesPerLine(), image.bytesPerLine())));
    return copy;
}

// A negative quality leaves the writer's default in place, and orientation 1 means that no
// transformation is set. An orientation above 1 must be 2 to 8, since the last branch takes
// whatever the others did not.
QByteArray writeWithQt(const QImage& image, const char* format, int quality, int orientation) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (orientation != 1 && writer.supportsOption(QImageIOHandler::ImageTransformation))
        writer.setTransformation(
            QImageIOHandler::Transformations(orientation == 2   ? QImageIOHandler::TransformationMirror
                                             : orientation == 3 ? QImageIOHandler::TransformationRotate180
                                             : orientation == 4 ? QImageIOHandler::TransformationFlip
                                             : orientation == 5 ? QImageIOHandler::TransformationFlipAndRotate90
                                             : orientation == 6 ? QImageIOHandler::TransformationRotate90
                                             : orientation == 7 ? QImageIOHandler::TransformationMirrorAndRotate90
                                                                : QImageIOHandler::TransformationRotate270));
    if (!writer.write(pixelsOnly(image)))
        return {};
    return out;
}

} // namespace

// Answers from the same table shouldErase uses, so a caller's forecast and the actual copy agree.
bool ImageDestination::keepsTIFFTag(quint16 tag) { return isKeptTIFFTag(tag); }

QString ImageDestination::Failure::localizedDescription() const {
    return std::visit(Overloaded{
                          [](const Unopenable&) {
                              return L10n::text(QStringLiteral("error.detail.imageUnopenable"),
                                                QStringLiteral("the image could not be opened"));
                          },
                          [](const NoWriter&) {
                              return L10n::text(QStringLiteral("error.detail.noWriter"),
                                                QStringLiteral("no writer is available for this format"));
                          },
                          [](const WriteFailed& c) {
                              // The library's own wording wins; an empty description, as from
                              // `writeFailed({})`, falls back to the general text.
                              if (!c.description.isEmpty())
                                  return c.description;
                              return L10n::text(QStringLiteral("error.detail.unknown"),
                                                QStringLiteral("unknown reason"));
                          },
                      },
                      payload());
}

QByteArray ImageDestination::copyRemovingMetadata(const QByteArray& bytes, const MetadataRemoval& removal) {
    return copyRemovingMetadata(bytes, removal, EntryRemoval());
}

QByteArray ImageDestination::copyRemovingMetadata(const QByteArray& bytes, const MetadataRemoval& removal,
                                                  const EntryRemoval& entries) {
    ImageSource source(bytes);
    if (!source.type())
        throw Failure::unopenable();
    if (source.type() != ImageType::tiff && source.type() != ImageType::raw)
        throw Failure::noWriter();
    if (!backends::exiv2ReadsAsImage(bytes))
        throw Failure::unopenable();
    try {
        // exiv2 may edit a TIFF in place, through the buffer it was opened on: it gets a copy of
        // its own, never the caller's bytes, which other holders share.
        const QByteArray own(bytes.constData(), bytes.size());
        // exiv2 works on the memory of `own`, which is declared first so that it outlives the
        // image.
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(own.constData()), long(own.size()));
        if (!image.get())
            throw Failure::unopenable();
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        for (auto it = exif.begin(); it != exif.end();) {
            if (shouldErase(*it, removal, entries))
                it = exif.erase(it);
            else
                ++it;
        }
        // This has to follow the loop, where shouldErase would drop the new block along with the
        // old one. A present but empty value only removes.
        if (entries.imageResources && !entries.imageResources->isEmpty()) {
            const Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(entries.imageResources->constData()),
                                         long(entries.imageResources->size()), Exiv2::invalidByteOrder,
                                         Exiv2::undefined);
            exif["Exif.Image.ImageResources"] = value;
        }
        // exiv2 writes its XMP and IPTC readings back into their tags unless they are cleared too.
        if (removal.tiff || (entries.xmpPacket && entries.xmpPacket->isEmpty())) {
            image->clearXmpPacket();
            image->clearXmpData();
        } else if (entries.xmpPacket) {
            // The packet as our own removal cut it, written as it is rather than regenerated.
            image->setXmpPacket(entries.xmpPacket->toStdString());
            // By default exiv2 would build a new packet from its parsed properties.
            image->writeXmpFromPacket(true);
        }
        // The tiff flag counts here as well, because the IPTC tag 0x83BB is not one that
        // isKeptTIFFTag keeps.
        if (removal.iptc || removal.tiff) {
            image->clearIptcData();
        } else if (!entries.iptcDatasets.isEmpty()) {
            Exiv2::IptcData& iptc = image->iptcData();
            for (auto it = iptc.begin(); it != iptc.end();) {
                // A dataset may occur several times, as keywords (2, 25) do; the pair removes each
                // occurrence.
                const std::pair<quint8, quint8> key{quint8(it->record()), quint8(it->tag())};
                if (entries.iptcDatasets.contains(key))
                    it = iptc.erase(it);
                else
                    ++it;
            }
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // writeMetadata leaves the new file in the image's own storage, which is reopened and read
        // from the start. A short read counts as a failure, since the rest of `out` would be
        // uninitialized.
        if (io.open() != 0)
            throw Failure::writeFailed({});
        const long size = long(io.size());
        QByteArray out(size, Qt::Uninitialized);
        io.seek(0, Exiv2::BasicIo::beg);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), size);
        io.close();
        if (read != size)
            throw Failure::writeFailed({});
        return out;
    } catch (const Failure&) {
        // Rethrown first, so that a Failure raised inside the block keeps its case whatever the
        // handlers below would accept.
        throw;
    } catch (const Exiv2::AnyError& error) {
        throw Failure::writeFailed(QString::fromStdString(error.what()));
    } catch (const std::exception& error) {
        throw Failure::writeFailed(QString::fromUtf8(error.what()));
    }
}

QByteArray ImageDestination::reencode(const QByteArray& bytes, double quality) {
    ImageSource source(bytes);
    const auto type = source.type();
    if (!type)
        throw Failure::unopenable();
    if (*type == ImageType::gif || *type == ImageType::raw)
        throw Failure::noWriter();
    const QImage image = source.image();
    if (image.isNull())
        throw Failure::unopenable();
    const auto properties = source.properties();
    std::optional<int> orientation;
    if (properties && properties->contains(QStringLiteral("Orientation"))) {
        const int value = properties->value(QStringLiteral("Orientation")).toInt();
        // Values outside 1 to 8 are treated as if the image had no orientation.
        if (value >= 1 && value <= 8)
            orientation = value;
    }
    const int qualityPercent = std::clamp(int(quality * 100 + 0.5), 0, 100);
    QByteArray out;
    switch (*type) {
    case ImageType::jpeg:
        out = encodeJPEG(image, quality, orientation);
        break;
    case ImageType::png:
        // PNG and WebP are written with orientation 1 and get the real one as a chunk afterwards;
        // TIFF leaves it to the writer's transformation.
        out = writeWithQt(image, "png", -1, 1);
        if (!out.isEmpty() && orientation)
            out = withPNGOrientation(out, *orientation);
        break;
    case ImageType::webp:
        out = writeWithQt(image, "webp", qualityPercent, 1);
        if (!out.isEmpty() && orientation)
            out = withWebPOrientation(out, *orientation, image.size());
        break;
    case ImageType::tiff:
        out = writeWithQt(image, "tiff", -1, orientation.value_or(1));
        break;
    case ImageType::bmp:
        out = writeWithQt(image, "bmp", -1, 1);
        break;
    case ImageType::heic:
    case ImageType::avif:
        // For these two the orientation is taken from the file's bytes, not from the properties
        // read above.
        out = backends::encodeHEIF(image, *type, quality, backends::heifOrientation(bytes));
        break;
    case ImageType::gif:
    case ImageType::raw:
        break;
    }
    if (out.isEmpty())
        throw Failure::writeFailed({});
    return out;
}

} // namespace moltra

#pragma GCC diagnostic pop
