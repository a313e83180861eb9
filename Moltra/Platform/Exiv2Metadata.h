#pragma once

#include "Moltra/Platform/MakerNoteIdentity.h"

#include <QByteArray>
#include <QHash>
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
    // The owner's names and serial numbers exiv2 decodes in the maker note.
    QList<MakerNoteIdentity> makerNoteIdentity;
    // The namespace URI of each XMP prefix exiv2 lists keys under.
    QHash<QString, QString> xmpNamespaces;

    // Absent when exiv2 does not recognise the bytes as an image or fails to read them.
    static std::optional<Exiv2Metadata> read(const QByteArray& bytes);

    // The key exiv2 lists for one of our field identifiers: "exif.<ifd0|exif|gps|interoperability|
    // ifd1>.<tag in hex>" as "Exif.Image.Artist" (a tag exiv2 has no name for as "Exif.Image.0x1234"),
    // "iptc.<record>.<dataset>" as "Iptc.Application2.City", "xmp.<prefix>.<name>" as
    // "Xmp.<prefix>.<name>", "makernote.<family>.<tag in hex>" as "Exif.<family>.<tag name>".
    // Absent for any other identifier.
    static std::optional<QString> keyFor(const QString& identifier);
    // The other way: our identifier for one of exiv2's EXIF, IPTC and XMP keys ("Exif.Photo.
    // BodySerialNumber" as "exif.exif.A431", "Iptc.Application2.City" as "iptc.2.90",
    // "Xmp.dc.creator[1]" as "xmp.dc.creator"); absent for the groups we list no fields of (maker
    // notes, sub-images). An XMP identifier carries exiv2's prefix, which may not be the packet's.
    static std::optional<QString> identifierFor(const QString& key);
    // Every key listed, and for XMP also the property that a listed member or item belongs to
    // ("Xmp.xmpMM.History" for "Xmp.xmpMM.History[1]/stEvt:action").
    QSet<QString> listedKeys() const;
};

} // namespace moltra
