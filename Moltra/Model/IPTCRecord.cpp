/*
 * Reads IPTC datasets out of Photoshop image resources and turns them into metadata fields. The
 * resource walk yields the IPTC blocks, the parser splits each into datasets, and a table of names
 * gives those of record 2 their label and category. Damaged data ends the parsing of a block
 * quietly: the datasets collected up to that point are still returned.
 */
#include "Moltra/Model/IPTCRecord.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

namespace moltra {

const QByteArray& IPTCRecord::photoshopSignature() {
    static const QByteArray signature("8BIM", 4);
    return signature;
}

const QHash<quint8, IPTCRecord::DatasetName>& IPTCRecord::datasetNames() {
    static const QHash<quint8, DatasetName> table = [] {
        using C = MetadataCategory;
        struct Row {
            quint8 dataset;
            const char* english;
            C category;
        };
        static const Row rows[] = {
            {5, "Title", C::identity},
            {7, "Edit Status", C::software},
            {10, "Urgency", C::other},
            {15, "Category", C::other},
            {20, "Supplemental Category", C::other},
            {25, "Keywords", C::identity},
            {40, "Instructions", C::identity},
            {55, "Date Created", C::timestamps},
            {60, "Time Created", C::timestamps},
            {62, "Digital Creation Date", C::timestamps},
            {63, "Digital Creation Time", C::timestamps},
            {65, "Originating Program", C::software},
            {70, "Program Version", C::software},
            {80, "Photographer", C::identity},
            {85, "Photographer's Title", C::identity},
            {90, "City", C::location},
            {92, "Sublocation", C::location},
            {95, "State or Province", C::location},
            {100, "Country Code", C::location},
            {101, "Country", C::location},
            {103, "Transmission Reference", C::identity},
            {105, "Headline", C::identity},
            {110, "Credit", C::identity},
            {115, "Source", C::identity},
            {116, "Copyright Notice", C::identity},
            {118, "Contact", C::identity},
            {120, "Caption", C::identity},
            {122, "Caption Writer", C::identity},
        };
        QHash<quint8, DatasetName> names;
        for (const Row& row : rows)
            names.insert(
                row.dataset,
                {L10n::text(QStringLiteral("iptc.%1").arg(row.dataset), QString::fromUtf8(row.english)), row.category});
        return names;
    }();
    return table;
}

QList<IPTCRecord::Dataset> IPTCRecord::fromPhotoshopResources(const QByteArray& bytes) {
    // Read as the resources are walked for removal, so that what is listed is what can go.
    QList<Dataset> out;
    for (const PhotoshopResources::Resource& r : PhotoshopResources::walk(bytes).resources) {
        if (r.id != PhotoshopResources::iptcResource)
            continue;
        try {
            // parse catches failed reads itself, so the catch here serves a reader that cannot be
            // made over the resource's range. That resource is skipped and the next one is tried.
            ByteReader data(bytes, r.dataStart, r.dataSize);
            out.append(parse(data));
        } catch (const ByteReader::Failure&) {
        }
    }
    return out;
}

QList<IPTCRecord::Dataset> IPTCRecord::parse(const QByteArray& bytes) {
    ByteReader reader(bytes);
    return parse(reader);
}

QList<IPTCRecord::Dataset> IPTCRecord::parse(ByteReader& reader) {
    QList<Dataset> datasets;
    try {
        // Five bytes are the shortest dataset: marker, record, number and two length bytes. 1C 02
        // 05 00 03 followed by "Sky" gives record 2, dataset 5, the value "Sky" and a size of 8.
        while (reader.remaining() >= 5) {
            if (reader.readUInt8() != 0x1C)
                break;
            const quint8 record = reader.readUInt8();
            const quint8 number = reader.readUInt8();
            const quint8 b0 = reader.readUInt8();
            const quint8 b1 = reader.readUInt8();
            qint64 length = 0;
            if ((b0 & 0x80) == 0) {
                length = b0 * 256 + b1;
            } else {
                // With the top bit set, the other 15 bits count the length bytes that follow. 80
                // 04 and then 00 01 00 00 means four bytes and a length of 65536. More than eight
                // would not fit the 64-bit value.
                const int lengthBytes = (b0 & 0x7F) * 256 + b1;
                if (lengthBytes < 1 || lengthBytes > 8)
                    break;
                quint64 value = 0;
                for (quint8 byte : reader.readView(lengthBytes))
                    value = (value << 8) | byte;
                // A larger value would turn negative in the cast and slip past the check against
                // the remaining bytes.
                if (value > quint64(std::numeric_limits<qint64>::max()))
                    break;
                length = qint64(value);
            }
            // A dataset cut off by the end of the data is dropped whole, not listed in part.
            if (reader.remaining() < length)
                break;
            const QString value = Unicode::trimmed(utf8StringRepairing(reader.readView(length)),
                                                   Unicode::TrimSet::whitespacesAndNewlines);
            // Four spaces trim to nothing and are listed as "4 bytes", so the field still tells
            // that data is there.
            datasets.append({record, number,
                             value.isEmpty() ? QString::number(length) + QStringLiteral(" bytes") : value, length + 5});
        }
    } catch (const ByteReader::Failure&) {
    }
    return datasets;
}

QList<MetadataField> IPTCRecord::fields(const QList<Dataset>& datasets) {
    QList<MetadataField> out;
    out.reserve(datasets.size());
    for (const Dataset& dataset : datasets)
        out.append(field(dataset));
    return out;
}

MetadataField IPTCRecord::field(const Dataset& dataset) {
    QString label;
    MetadataCategory category = MetadataCategory::other;
    // The names hold for record 2 alone. Dataset 5 of another record must not be called a title,
    // so it is labelled with both numbers and keeps the category other.
    if (dataset.record == 2) {
        const auto& names = datasetNames();
        const auto it = names.constFind(dataset.dataset);
        if (it != names.cend()) {
            label = it->label;
            category = it->category;
        } else {
            label = L10n::format(QStringLiteral("iptc.unknownDataset"), QStringLiteral("Dataset %u"),
                                 {unsigned(dataset.dataset)});
        }
    } else {
        label = L10n::format(QStringLiteral("iptc.unknownRecord"), QStringLiteral("Record %u:%u"),
                             {unsigned(dataset.record), unsigned(dataset.dataset)});
    }
    // The identifier is made from the two numbers only, so a dataset that occurs several times,
    // such as keywords, gives several fields that share iptc.2.25.
    return {QStringLiteral("iptc.%1.%2").arg(dataset.record).arg(dataset.dataset),
            label,
            dataset.value,
            category,
            MetadataBlockKind::iptc,
            dataset.byteSize,
            std::nullopt,
            false};
}

size_t qHash(const IPTCRecord::Dataset& d, size_t seed) {
    // Covers the same four members that the equality operator compares.
    return qHashMulti(seed, d.record, d.dataset, d.value, d.byteSize);
}

} // namespace moltra
