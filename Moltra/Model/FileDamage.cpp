/*
 * Builds the phrases that say what a cut-short file lacks. The first group names a part of a file;
 * the second puts such a name, or byte positions, into a sentence fragment. Both get their wording
 * through two small helpers, which pair a key with its English default.
 */
#include "Moltra/Model/FileDamage.h"

#include "Moltra/Platform/Localization.h"

namespace moltra::file_damage {

namespace {

QString text(const char* key, const char* english) {
    // The keys are plain ASCII, but some English texts have curly quotes and must be decoded as
    // UTF-8; Latin-1 would garble them.
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

QString format(const char* key, const char* english, std::initializer_list<L10n::Arg> arguments) {
    return L10n::format(QString::fromLatin1(key), QString::fromUtf8(english), arguments);
}

} // namespace

QString header() { return text("damage.part.header", "its header"); }

QString imageData() { return text("damage.part.imageData", "its image data"); }

QString mediaData() { return text("damage.part.mediaData", "its media data"); }

QString movieHeader() { return text("damage.part.movieHeader", "its movie header (the “moov” box)"); }

QString imageDirectory() { return text("damage.part.imageDirectory", "the directory that describes its image"); }

// Fetched as plain text and not as a format, so both percent signs belong to the phrase.
QString endMarker() { return text("damage.part.endMarker", "its end-of-file marker (“%%EOF”)"); }

QString extensionBlock() { return text("damage.part.extensionBlock", "an extension block"); }

QString chunk(const QString& type) { return format("damage.part.chunk", "its “%@” chunk", {type}); }

QString anyChunk() { return text("damage.part.anyChunk", "a chunk"); }

QString box(const QString& type) { return format("damage.part.box", "its “%@” box", {type}); }

QString anyBox() { return text("damage.part.anyBox", "a box"); }

QString item(const QString& type) { return format("damage.part.item", "its “%@” item", {type}); }

QString endsBefore(qint64 end, const QString& part) {
    // The arguments must follow the placeholders: the number for %lld, then the part for %@.
    return format("damage.endsBefore", "it ends at byte %lld, before %@", {end, part});
}

QString endsInside(qint64 end, const QString& part) {
    return format("damage.endsInside", "it ends at byte %lld, in the middle of %@", {end, part});
}

QString endsBeforeDeclaredEnd(qint64 end, qint64 declaredEnd) {
    return format("damage.endsBeforeDeclaredEnd",
                  "it ends at byte %lld, before the end its header declares (byte %lld)", {end, declaredEnd});
}

QString missing(const QString& part) { return format("damage.missing", "%@ is missing", {part}); }

} // namespace moltra::file_damage
