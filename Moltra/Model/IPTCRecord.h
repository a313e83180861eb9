#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"

#include <QByteArray>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>

namespace moltra {

class ByteReader;

// IPTC-IIM datasets read from a Photoshop image-resource block. Read-only, and nothing here fails:
// a damaged block gives what could be read before the damage, or nothing.
class IPTCRecord {
public:
    struct Dataset {
        quint8 record = 0;
        quint8 dataset = 0;
        QString value;       // the data as UTF-8, trimmed; "<n> bytes" when nothing is left
        qint64 byteSize = 0; // data length + 5

        bool operator==(const Dataset&) const = default;
    };

    struct DatasetName {
        QString label;
        MetadataCategory category = MetadataCategory::other;
    };

    IPTCRecord() = delete;

    static const QByteArray& photoshopSignature(); // "8BIM"
    // Record 2's dataset numbers with their labels (looked up once, when first used) and categories.
    static const QHash<quint8, DatasetName>& datasetNames();

    // The datasets of every IPTC resource (id 0x0404) of a resource block, in order, as far as
    // its resources can be walked.
    static QList<Dataset> fromPhotoshopResources(const QByteArray& bytes);
    // The datasets of an IIM stream, in order, up to the first that cannot be read.
    static QList<Dataset> parse(const QByteArray& bytes);

    static QList<MetadataField> fields(const QList<Dataset>& datasets);
    static MetadataField field(const Dataset& dataset);

private:
    static QList<Dataset> parse(ByteReader& reader);
};

size_t qHash(const IPTCRecord::Dataset& dataset, size_t seed = 0);

} // namespace moltra
