#pragma once

#include "Moltra/Model/MetadataField.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace moltra {

// The image resources of a Photoshop block (a JPEG's APP13 after "Photoshop 3.0\0", a TIFF's tag
// 0x8649): a run of entries, each a signature ("8BIM" and a few older ones), a 16-bit id, an even
// padded Pascal name, a 32-bit size and the data, padded to an even length. Besides the IPTC
// datasets (resource 0x0404, listed by IPTCRecord) they hold a thumbnail, URLs, a copyright flag,
// slice names and settings; each resource that carries something is one field, so a clean can
// drop a thumbnail and keep the capture date beside it.
class PhotoshopResources {
public:
    PhotoshopResources() = delete;

    static constexpr quint16 iptcResource = 0x0404;
    static constexpr quint16 iptcDigestResource = 0x0425;

    // One entry; positions are offsets into the block.
    struct Resource {
        quint16 id = 0;
        qint64 start = 0;     // the signature
        qint64 end = 0;       // after the data's padding (or the block's end when it is missing)
        qint64 dataStart = 0; // the data
        qint64 dataSize = 0;
        bool operator==(const Resource&) const = default;
    };
    // The entries in block order, read up to the first one that is not whole; `end` is where the
    // walk stopped (bytes after it are no resource). Every entry takes at least 12 bytes, so the
    // walk costs no more than the block's length. Never fails.
    struct Walk {
        QList<Resource> resources;
        qint64 end = 0;
    };
    static Walk walk(QByteArrayView block);

    // "photoshop." and the id in four upper-case hexadecimal digits.
    static QString identifier(quint16 id);
    // One field per resource with data, the IPTC resource excepted.
    static QList<MetadataField> fields(QByteArrayView block);

    // The block without the resources whose field is targeted and without the targeted IPTC
    // datasets ("iptc." identifiers, every IPTC resource rewritten dataset by dataset); every
    // other resource and dataset stays byte for byte, and the IPTC digest goes when the IPTC
    // changes. Nothing when nothing is targeted in it; an empty block when no resource is left.
    static std::optional<QByteArray> removing(QByteArrayView block, const QSet<QString>& targets);
};

} // namespace moltra
