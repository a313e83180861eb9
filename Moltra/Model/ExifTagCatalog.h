#pragma once

#include <QSet>
#include <QtGlobal>

namespace moltra {

// What the tags of a TIFF/EXIF block mean. Static data only: tables built once on first use.
class ExifTagCatalog {
public:
    ExifTagCatalog() = delete;

    static constexpr quint16 orientationTag = 0x0112;

    // The tags an image needs to be decoded and shown correctly, by tag number alone (whatever
    // directory holds them). The orientation is not a member; see isProtected.
    static const QSet<quint16>& structuralTags();

    // True for a structural tag and for the orientation: fields that are never removed.
    static bool isProtected(quint16 tag);
};

} // namespace moltra
