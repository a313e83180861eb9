#pragma once

// Reading exiftool's JSON (-a -G3:1 -D: keys "group:tag" after "DocN:" for an embedded document,
// values {"id", "val"}) against our fields: which tags belong to a removed field, and which tags
// fall in a category a plan removes, classified by exiftool's group and the tag's own id with our
// category rules.

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/ImageDestination.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <optional>

namespace moltra::test_support {

inline QString exiftoolGroup(const QString& key) { return key.section(u':', -2, -2); }

inline QString exiftoolId(const QJsonObject& tags, const QString& key) {
    return tags.value(key).toObject().value("id").toVariant().toString();
}

// exiftool's group for each of our EXIF directories.
inline const QHash<QString, QString>& exiftoolExifGroups() {
    static const QHash<QString, QString> groups = {
        {"ifd0", "IFD0"}, {"exif", "ExifIFD"}, {"gps", "GPS"}, {"interoperability", "InteropIFD"}, {"ifd1", "IFD1"}};
    return groups;
}

// The prefix our category rules name a namespace by, from exiftool's XMP group ("XMP-iptcExt"),
// which follows the namespace, not the packet's spelling.
inline QString rulePrefixOfXMPGroup(const QString& group) {
    static const QHash<QString, QString> renamed = {{"iptccore", "iptc4xmpcore"},
                                                    {"iptcext", "iptc4xmpext"},
                                                    {"xap", "xmp"},
                                                    {"xapmm", "xmpmm"},
                                                    {"xaprights", "xmprights"}};
    const QString lower = group.sliced(4).toLower();
    return renamed.value(lower, lower);
}

// A QuickTime code as exiftool's id shows it: the © byte comes out as "?".
inline bool sameAtomCode(const QString& ours, const QString& exiftools) {
    if (ours.size() != 4 || exiftools.size() != 4)
        return false;
    return ours == exiftools
           || (ours.front() == QChar(0xA9) && exiftools.front() == u'?' && ours.sliced(1) == exiftools.sliced(1));
}

// Record 1 (the envelope) shares dataset numbers with record 2; exiftool tells them apart by name.
inline bool isIPTCEnvelopeTag(const QString& name) {
    static const QSet<QString> envelope = {
        "CodedCharacterSet", "EnvelopeRecordVersion", "Destination",   "FileFormat",       "FileVersion",
        "ServiceIdentifier", "EnvelopeNumber",        "ProductID",     "EnvelopePriority", "DateSent",
        "TimeSent",          "UniqueObjectName",      "ARMIdentifier", "ARMVersion"};
    return envelope.contains(name);
}

// The tags of one file that belong to a removed field, as "identifier as key".
inline QStringList tagsOfRemovedFields(const QJsonObject& tags, const QList<MetadataField>& removed) {
    QStringList found;
    for (const MetadataField& field : removed) {
        const QStringList parts = field.identifier.split(u'.');
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const QString group = exiftoolGroup(it.key());
            const QString id = exiftoolId(tags, it.key());
            bool matches = false;
            if (parts.size() == 3 && parts[0] == u"exif" && exiftoolExifGroups().contains(parts[1])) {
                bool ok = false;
                const int tag = parts[2].toInt(&ok, 16);
                matches = ok && group == exiftoolExifGroups().value(parts[1]) && id == QString::number(tag);
            } else if (parts.size() == 3 && parts[0] == u"xmp") {
                matches = group.startsWith(u"XMP-")
                          && rulePrefixOfXMPGroup(group) == rulePrefixOfXMPGroup("XMP-" + parts[1]) && id == parts[2];
            } else if (parts.size() == 3 && parts[0] == u"iptc") {
                matches = group == u"IPTC" && id == parts[2]
                          && isIPTCEnvelopeTag(it.key().section(u':', -1)) == (parts[1] == u"1");
            } else if (field.identifier.startsWith(u"qt.udta.")) {
                matches = group == u"UserData" && sameAtomCode(field.identifier.sliced(8), id);
            } else if (field.identifier.startsWith(u"qt.ilst.")) {
                const QString name = field.identifier.sliced(8);
                matches = (group == u"ItemList" && sameAtomCode(name, id))
                          || (group == u"Keys" && !id.isEmpty() && (name == id || name.endsWith(u'.' + id)));
            } else if (parts.size() == 3 && parts[0] == u"pdf" && parts[1] == u"info") {
                matches = group == u"PDF" && id == parts[2]; // the information key
            }
            if (matches)
                found.append(field.identifier + " as " + it.key());
        }
    }
    return found;
}

// The category our rules give a tag exiftool reads, for the groups our snapshots list fields of;
// nothing for the rest (file and image structure, composite values, maker notes, groups we do not
// read) and for what a clean never removes (the structural tags and the orientation).
inline std::optional<MetadataCategory> categoryOfExiftoolTag(const QString& key, const QString& id) {
    const QString group = exiftoolGroup(key);
    const QString name = key.section(u':', -1);
    static const QHash<QString, TIFFStructure::DirectoryKind> directories = {
        {"IFD0", TIFFStructure::DirectoryKind::ifd0},
        {"ExifIFD", TIFFStructure::DirectoryKind::exif},
        {"GPS", TIFFStructure::DirectoryKind::gps},
        {"InteropIFD", TIFFStructure::DirectoryKind::interoperability}};
    if (directories.contains(group)) {
        bool ok = false;
        const uint tag = id.toUInt(&ok);
        if (!ok || tag > 0xFFFF || ExifTagCatalog::isProtected(quint16(tag)))
            return std::nullopt;
        // How a TIFF file's image is stored: its copy keeps these, and its snapshot protects them.
        if (group == u"IFD0" && ImageDestination::keepsTIFFTag(quint16(tag)))
            return std::nullopt;
        return ExifTagCatalog::definition(quint16(tag), directories.value(group)).category;
    }
    if (group.startsWith(u"XMP-")) {
        const QString prefix = rulePrefixOfXMPGroup(group);
        if (XMPPacket::isStructural(prefix))
            return std::nullopt;
        return XMPPacket::Property{prefix, id, {}, {}, false}.category();
    }
    if (group == u"IPTC") {
        if (isIPTCEnvelopeTag(name))
            return MetadataCategory::other;
        bool ok = false;
        const uint dataset = id.toUInt(&ok);
        if (!ok || dataset > 0xFF)
            return std::nullopt;
        return IPTCRecord::field({2, quint8(dataset), QStringLiteral("x"), 6}).category;
    }
    if (group == u"UserData" || group == u"ItemList") {
        QString type = id;
        if (type.size() == 4 && type.front() == u'?')
            type[0] = QChar(0xA9);
        const auto atom = ISOBMFFDocument::quickTimeAtomTable().constFind(type);
        if (atom != ISOBMFFDocument::quickTimeAtomTable().cend())
            return atom->category;
        return group == u"UserData" ? MetadataCategory::other : ISOBMFFDocument::metadataKeyCategory(id);
    }
    if (group == u"Keys")
        return ISOBMFFDocument::metadataKeyCategory(id);
    if (group == u"Ducky")
        return MetadataCategory::identity;
    // The first directory's thumbnail and the FlashPix streams are previews.
    if (group == u"IFD1" || group == u"FlashPix")
        return MetadataCategory::thumbnail;
    if (group == u"Photoshop") {
        // exiftool's id is the resource's; our table answers for a resource of that id.
        bool ok = false;
        const uint resource = id.toUInt(&ok);
        if (!ok || resource > 0xFFFF || resource == PhotoshopResources::iptcResource)
            return std::nullopt;
        const QByteArray block =
            "8BIM" + QByteArray(1, char(resource >> 8)) + char(resource & 0xFF) + QByteArray("\0\0\0\0\0\x02xx", 8);
        const QList<MetadataField> fields = PhotoshopResources::fields(block);
        return fields.isEmpty() ? std::nullopt : std::optional(fields.first().category);
    }
    return std::nullopt;
}

} // namespace moltra::test_support
