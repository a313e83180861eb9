#pragma once

#include <QByteArray>
#include <QList>

namespace Exiv2 {
class ExifData;
}

// Internal to the image layer: the one place exiv2 is set up for the process.

namespace moltra::backends {

// Mutes exiv2's log, turns on its ISO-BMFF reader (HEIF, AVIF, CR3) and gives its XMP toolkit
// a lock, so that the loader's and the run's threads may parse at the same time. Call before any
// other exiv2 call; cheap after the first.
void initializeExiv2();

// Whether exiv2 would read these bytes with one of its still-image readers. Its movie readers
// (QuickTime, RIFF, Matroska, ASF) walk declared sizes rather than the bytes there are, so a movie
// header of a few bytes keeps them busy for minutes; movies are read by our own parser, never by
// exiv2, and a file they would claim is given to exiv2 not at all.
bool exiv2ReadsAsImage(const QByteArray& bytes);

} // namespace moltra::backends

namespace moltra {
struct MakerNoteIdentity;
}

namespace moltra::backends {

// The owner's names and serial numbers among the maker-note entries exiv2 decoded (MakerNoteIdentity).
QList<MakerNoteIdentity> makerNoteIdentity(const Exiv2::ExifData& data);

} // namespace moltra::backends
