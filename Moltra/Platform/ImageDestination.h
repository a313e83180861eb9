#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace moltra {

// The image writer: the lossless metadata copy of TIFF files and re-encoding in the same format.
class ImageDestination {
public:
    struct FailureCase {
        // The bytes are not an image the reader can open.
        struct Unopenable : NoPayload {};
        // Nothing can write this format.
        struct NoWriter : NoPayload {};
        // The library refused; `description` says why when it said.
        struct WriteFailed {
            QString description;
            bool operator==(const WriteFailed&) const = default;
        };
    };

    class Failure
        : public ErrorCases<Failure, FailureCase::Unopenable, FailureCase::NoWriter, FailureCase::WriteFailed>,
          public FailureCase {
    public:
        enum class Kind { unopenable, noWriter, writeFailed };
        using ErrorCases::ErrorCases;

        static Failure unopenable() { return Unopenable{}; }
        static Failure noWriter() { return NoWriter{}; }
        static Failure writeFailed(QString description) { return WriteFailed{std::move(description)}; }

        QString localizedDescription() const override;
    };

    // Which property dictionaries the copy drops, each whole.
    struct MetadataRemoval {
        bool gps = false;  // the GPS directory
        bool exif = false; // the Exif directory with its maker note and interoperability directory
        // The descriptive tags of the first directory, with the XMP packet, IPTC datasets and
        // Photoshop image resources it carries; layout, orientation and colour stay.
        bool tiff = false;
        bool iptc = false; // the IPTC datasets, in their tag and in the image resources
        bool operator==(const MetadataRemoval&) const = default;
    };

    // Single entries, erased one by one beside the dictionaries, every other tag kept.
    struct EntryRemoval {
        enum class Directory { ifd0, exif, gps, interoperability };
        struct Tag {
            Directory directory = Directory::ifd0;
            quint16 tag = 0;
            bool operator==(const Tag&) const = default;
        };
        QList<Tag> tags;                               // an Exif maker note (0x927C) goes with all read from it
        bool thumbnail = false;                        // the first directory's thumbnail
        QList<std::pair<quint8, quint8>> iptcDatasets; // (record, dataset)
        std::optional<QByteArray> xmpPacket;           // written instead of the file's; empty: none
        std::optional<QByteArray> imageResources;      // Photoshop resources written instead; empty: none
        bool operator==(const EntryRemoval&) const = default;
    };

    // A TIFF (or DNG) with the chosen dictionaries and entries removed and everything else, pixel
    // data and tags unknown to us included, carried over unchanged. Throws Failure.
    static QByteArray copyRemovingMetadata(const QByteArray& bytes, const MetadataRemoval& removal,
                                           const EntryRemoval& entries);
    static QByteArray copyRemovingMetadata(const QByteArray& bytes, const MetadataRemoval& removal);
    // Whether the copy keeps a first-directory tag of a TIFF file even when the descriptive tags go.
    static bool keepsTIFFTag(quint16 tag);

    // Image 0 encoded again in its own format, lossy formats at `quality` (0 to 1), keeping the
    // orientation and nothing else of the metadata. GIF and camera RAW have no writer. Throws Failure.
    static QByteArray reencode(const QByteArray& bytes, double quality);
};

} // namespace moltra
