#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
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

    // The key exiv2 lists for one of our field identifiers: "exif.<ifd0|exif|gps|interoperability|
    // ifd1>.<tag in hex>" as "Exif.Image.Artist" (a tag exiv2 has no name for as "Exif.Image.0x1234"),
    // "iptc.<record>.<dataset>" as "Iptc.Application2.City", "xmp.<prefix>.<name>" as
    // "Xmp.<prefix>.<name>". Absent for any other identifier.
    static std::optional<QString> keyFor(const QString& identifier);
    // Every key listed, and for XMP also the property that a listed member or item belongs to
    // ("Xmp.xmpMM.History" for "Xmp.xmpMM.History[1]/stEvt:action").
    QSet<QString> listedKeys() const;
};

} // namespace moltra
