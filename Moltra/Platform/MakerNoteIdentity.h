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

    // How much of a note `read` could see. Only a note read whole is known to name no one beyond
    // the fields read from it; any other may hold an owner's name or a serial number unseen.
    enum class Coverage {
        whole,           // decoded, or a directory behind a known header, or holding nothing at all
        unread,          // not decoded at all: it ends past the stream bound, or the stream is damaged
        undecoded,       // a maker whose notes exiv2 has no table for, behind no header we know
        undecodedBlocks, // decoded, but holding a block exiv2 leaves undecoded that names the camera
    };

    struct Reading; // below: it holds a list of this type, complete only there

    // The identity fields of the maker note in a TIFF stream (an EXIF block or a whole TIFF file),
    // and how much of the note they cover. `makerNote`, the note's own bytes, lets a note exiv2
    // does not decode be read too where it is a directory behind a known header (Motorola's);
    // without it a note exiv2 does not decode is not known to be there, and counts as whole. A
    // field whose value is empty or blank names no one and is left out. A stream longer than
    // limits::maxMakerNoteStreamBytes is read only up to the end of `makerNote`, which must then
    // be a slice of it; a note ending past that bound is unread.
    static Reading read(const QByteArray& tiff, const QByteArray& makerNote = {});
    // The kind of field an identifier of `read` names; absent for any other identifier.
    static std::optional<Kind> kindOf(const QString& identifier);
};

struct MakerNoteIdentity::Reading {
    QList<MakerNoteIdentity> fields;
    Coverage coverage = Coverage::whole;

    bool operator==(const Reading&) const = default;
};

size_t qHash(const MakerNoteIdentity& field, size_t seed = 0);

} // namespace moltra
