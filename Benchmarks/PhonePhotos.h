#pragma once

#include "GainMapPhoto.h"
#include "GeneratedPhoto.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// Photos as a phone's camera writes them, for the batch benchmarks, made once per run in memory:
// 12-megapixel JPEGs (photo-like pixels at quality 90 with 4:2:0 chroma, 3 to 4 MB, with the
// fixture photo's EXIF: camera, author, GPS), and 12-megapixel HEICs laid out as an iPhone writes
// them (GainMapPhoto.h: a grid of 48 tiles, Exif with the same fields, XMP, a gain map), one with a
// thumbnail item and one without, as many phones write them.
namespace moltra::bench {

// The TIFF stream of the fixture photo's EXIF block.
inline QByteArray fixtureEXIFStream() {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.jpg"));
    file.open(QIODevice::ReadOnly);
    const QByteArray photo = file.readAll();
    const qsizetype at = photo.indexOf("\xFF\xE1");
    const qsizetype length = (quint8(photo[at + 2]) << 8) | quint8(photo[at + 3]);
    return photo.mid(at + 4 + 6, length - 2 - 6); // after "Exif\0\0"
}

struct PhonePhoto {
    QString extension;
    QByteArray bytes;
};

// The distinct photos, which a batch repeats under new names.
inline const QList<PhonePhoto>& phonePhotos() {
    static const QList<PhonePhoto> photos = [] {
        QList<PhonePhoto> made;
        for (quint32 seed : {1u, 2u})
            made.append({QStringLiteral("jpg"),
                         withFixtureEXIF(turboJPEG(photoLikePixels(4032, 3024, seed * 7919, int(seed) * 40)))});
        const QByteArray tiff = fixtureEXIFStream();
        made.append({QStringLiteral("heic"), makeGainMapPhoto(false, 1, tiff)});
        made.append({QStringLiteral("heic"), makeGainMapPhoto(true, 1, tiff)});
        made.append({QStringLiteral("heic"), makeGainMapPhoto(false, 2, tiff)});
        return made;
    }();
    return photos;
}

} // namespace moltra::bench
