#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QString>

namespace moltra {

// The image writer: the lossless metadata copy of TIFF files and re-encoding in the same format.
class ImageDestination {
public:
    class Failure : public Error {
    public:
        enum class Kind {
            unopenable,   // the bytes are not an image the reader can open
            noWriter,     // nothing can write this format
            writeFailed,  // the library refused; description() says why when it said
        };
        static Failure unopenable() { return Failure(Kind::unopenable, {}); }
        static Failure noWriter() { return Failure(Kind::noWriter, {}); }
        static Failure writeFailed(QString description) { return Failure(Kind::writeFailed, std::move(description)); }

        Kind kind() const { return kind_; }
        const QString& description() const { return description_; }
        QString localizedDescription() const override;
        bool operator==(const Failure& other) const { return kind_ == other.kind_ && description_ == other.description_; }

    private:
        Failure(Kind kind, QString description) : kind_(kind), description_(std::move(description)) {}
        Kind kind_;
        QString description_;
    };

    // Which property dictionaries the copy drops, each whole.
    struct MetadataRemoval {
        bool gps = false;   // the GPS directory
        bool exif = false;  // the Exif directory with its maker note and interoperability directory
        bool tiff = false;  // the descriptive tags of the first directory; layout, orientation and colour stay
        bool iptc = false;  // the IPTC datasets
        bool operator==(const MetadataRemoval&) const = default;
    };

    // A TIFF (or DNG) with the chosen dictionaries removed and everything else, pixel data and
    // tags unknown to us included, carried over unchanged. Throws Failure.
    static QByteArray copyRemovingMetadata(const QByteArray& bytes, const MetadataRemoval& removal);

    // Image 0 encoded again in its own format, lossy formats at `quality` (0 to 1), keeping the
    // orientation and nothing else of the metadata. GIF and camera RAW have no writer. Throws Failure.
    static QByteArray reencode(const QByteArray& bytes, double quality);
};

} // namespace moltra
