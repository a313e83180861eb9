#pragma once

#include "Moltra/Model/GeoCoordinate.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <optional>

namespace moltra::PDFInspection {

// What a PDF hides outside its properties and its XMP: private data that layout programs attach to
// pages and images, and the camera metadata of photos placed in it. Two walks fill it (the platform
// reader's and the object file's) and `merged` combines them.
struct EmbeddedFindings {
    qint64 objectDataCount = 0; // /PieceInfo dictionaries and /Metadata streams outside the catalog
    qint64 images = 0;          // photos that showed a field, and images that could not be read
    QMap<MetadataCategory, QStringList> imageLabels; // per category, distinct labels, first seen first
    std::optional<GeoCoordinate> coordinate;         // the first position a photo showed

    bool operator==(const EmbeddedFindings&) const = default;

    // Counts a JPEG that shows at least one field (imageFindings) and takes its labels, and its
    // position when none is known yet; a JPEG that shows nothing changes nothing.
    void addImage(const QByteArray& jpeg);
    // Counts an image that could not be read, under every category a photo can reveal.
    void addUnreadableImage();
    // Counts by the larger, labels of both (this one's first), this one's position first.
    EmbeddedFindings merged(const EmbeddedFindings& other) const;
    // "pdf.objectData" when anything was attached, then one "pdf.imageMetadata.<category>" per
    // category with labels, in display order.
    QList<MetadataField> fields() const;
};

} // namespace moltra::PDFInspection
