#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/TIFFStructure.h"

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <optional>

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

    // What a tag means in one directory (ExifTagCatalogTables.cpp). Label and note are finished
    // texts, looked up when the tables were built.
    struct Definition {
        QString label;
        MetadataCategory category = MetadataCategory::other;
        std::optional<QString> note;

        bool operator==(const Definition&) const = default;
    };

    // IFD0 and IFD1 consult the image table, then the Exif table; the Exif directory the other
    // way round; GPS and Interoperability only their own. A tag none of them holds gets the
    // generic label, in `location` for GPS and `other` elsewhere.
    static Definition definition(quint16 tag, TIFFStructure::DirectoryKind directory);
    // "Tag 0x" and the tag in four hexadecimal digits, looked up at each call.
    static QString unknownLabel(quint16 tag);
};

} // namespace moltra
