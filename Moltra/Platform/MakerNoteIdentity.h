#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace moltra {

// One field of a camera maker's private block (the EXIF maker note) that names a person or one
// device instance: the owner's name or a serial number. exiv2 decodes the notes of the common
// makers (Canon, Nikon, Sony, Panasonic, Olympus, Pentax, Fujifilm, Samsung, Sigma, ...); only
// these fields are read from them. Nothing here throws.
struct MakerNoteIdentity {
    enum class Kind { ownerName, serialNumber, internalSerialNumber, lensSerialNumber, accessorySerialNumber };

    // "makernote." + the note's family as exiv2 names it + "." + the tag in four upper-case hex
    // digits ("makernote.Canon.0009"): stable whatever name exiv2 gives the tag.
    QString identifier;
    Kind kind = Kind::serialNumber;
    QString value; // never empty
    qint64 byteSize = 0;

    bool operator==(const MakerNoteIdentity&) const = default;

    // The identity fields of the maker note in a TIFF stream (an EXIF block or a whole TIFF file).
    // `makerNote`, the note's own bytes, lets a note exiv2 does not decode be read too where it
    // is a directory behind a known header (Motorola's). A field whose value is empty or blank
    // names no one and is left out. A stream longer than limits::maxMakerNoteStreamBytes is read
    // only up to the end of `makerNote`, which must then be a slice of it.
    static QList<MakerNoteIdentity> read(const QByteArray& tiff, const QByteArray& makerNote = {});
    // The kind of field an identifier of `read` names; absent for any other identifier.
    static std::optional<Kind> kindOf(const QString& identifier);
};

size_t qHash(const MakerNoteIdentity& field, size_t seed = 0);

} // namespace moltra
