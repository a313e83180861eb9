#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace moltra {

// The metadata of an image as exiv2 reads it: an independent second reader, to compare our
// own parsers with. Nothing here throws.
class Exiv2Metadata {
public:
    // exiv2's keys ("Exif.Image.Make", "Iptc.Application2.City", "Xmp.dc.creator"), in its order.
    QStringList exifKeys;
    QStringList iptcKeys;
    QStringList xmpKeys;
    QString comment;

    // Absent when exiv2 does not recognise the bytes as an image or fails to read them.
    static std::optional<Exiv2Metadata> read(const QByteArray& bytes);
};

} // namespace moltra
