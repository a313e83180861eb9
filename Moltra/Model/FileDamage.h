#pragma once

#include <QString>

// What a file cut short, or lacking what every file of its kind holds, is missing: the phrase that
// follows "This file is damaged or incomplete:" (MetadataSnapshot::damaged), made of a part of the
// file and where the file ends. One vocabulary, so that every kind says it alike.

namespace moltra::file_damage {

// Parts of a file.
QString header();                   // "its header"
QString imageData();                // "its image data"
QString mediaData();                // "its media data"
QString movieHeader();              // "its movie header (the “moov” box)"
QString imageDirectory();           // "the directory that describes its image"
QString endMarker();                // "its end-of-file marker (“%%EOF”)"
QString extensionBlock();           // "an extension block"
QString chunk(const QString& type); // "its “tEXt” chunk"
QString anyChunk();                 // "a chunk"
QString box(const QString& type);   // "its “meta” box"
QString anyBox();                   // "a box"
QString item(const QString& type);  // "its “Exif” item"

// "it ends at byte 57, before its image data"
QString endsBefore(qint64 end, const QString& part);
// "it ends at byte 500, in the middle of its image data"
QString endsInside(qint64 end, const QString& part);
// "it ends at byte 500, before the end its header declares (byte 664)"
QString endsBeforeDeclaredEnd(qint64 end, qint64 declaredEnd);
// "its image data is missing"
QString missing(const QString& part);

} // namespace moltra::file_damage
