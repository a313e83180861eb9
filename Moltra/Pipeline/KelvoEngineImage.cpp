/*
 * Copies an image without the metadata fields named in a target set, and offers plain re-encoding,
 * size and pixel hash calls beside that. Targets are dotted identifiers; entryRemoval sorts them
 * into lists of tags, datasets and rewritten blocks, and imageIOCopy hands these to the platform
 * writer. If the TIFF directories cannot be parsed, whole dictionaries are dropped instead.
 * Failures of the platform writer leave here as EngineError.
 */
#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/ImageDestination.h"
#include "Moltra/Platform/ImageSource.h"

#include <algorithm>

namespace moltra {

namespace {

using Removal = ImageDestination::EntryRemoval;

constexpr quint16 xmpTag = 0x02BC;
constexpr quint16 imageResourcesTag = 0x8649;

// "ifd1" is not matched here because entryRemoval handles it before asking. An unknown name gives
// nothing, and the target is then skipped.
std::optional<Removal::Directory> directoryNamed(QStringView name) {
    if (name == u"ifd0")
        return Removal::Directory::ifd0;
    if (name == u"exif")
        return Removal::Directory::exif;
    if (name == u"gps")
        return Removal::Directory::gps;
    if (name == u"interoperability")
        return Removal::Directory::interoperability;
    return std::nullopt;
}

// The targets as single entries of the file's directories, datasets, XMP properties and image
// resources; nothing when the file's directories cannot be read by us, whose snapshot then
// offered them only as one opaque field.
std::optional<Removal> entryRemoval(const QByteArray& data, const QSet<QString>& targets) {
    TIFFStructure structure;
    try {
        // A parse error is the only way to an empty result. A readable file in which no target
        // matches still gives a Removal, so the caller stays on the entry-by-entry path.
        structure = TIFFStructure::parse(data);
    } catch (const Error&) {
        return std::nullopt;
    }
    Removal removal;
    QSet<QString> xmpTargets;
    for (const QString& target : targets) {
        const QStringList parts = target.split(u'.');
        if (parts.size() == 3 && parts[0] == u"exif") {
            bool ok = false;
            // The last part is a hexadecimal tag: "exif.ifd0.0112" splits into exif, ifd0 and
            // 0112, which reads as 0x0112, decimal 274. Text that is no number, or a value above
            // 0xFFFF, adds no tag.
            const uint tag = parts[2].toUInt(&ok, 16);
            // One target in ifd1 is enough to drop the whole thumbnail; its tag number plays no
            // part.
            if (parts[1] == u"ifd1")
                removal.thumbnail = true;
            else if (const auto directory = directoryNamed(parts[1]); directory && ok && tag <= 0xFFFF)
                removal.tags.append({*directory, quint16(tag)});
        } else if (parts.size() == 3 && parts[0] == u"iptc") {
            bool recordOK = false;
            bool datasetOK = false;
            // These numbers are decimal, unlike the Exif tags: "iptc.2.80" is record 2, dataset
            // 80. The range check comes before the casts, as 256 would otherwise wrap to 0 and
            // name another record.
            const uint record = parts[1].toUInt(&recordOK);
            const uint dataset = parts[2].toUInt(&datasetOK);
            if (recordOK && datasetOK && record <= 0xFF && dataset <= 0xFF)
                removal.iptcDatasets.append({quint8(record), quint8(dataset)});
        } else if (target.startsWith(QLatin1StringView("xmp."))) {
            xmpTargets.insert(target);
        }
    }
    if (const std::optional<TIFFStructure::Entry> xmp = structure.ifd0.entry(xmpTag); xmp && !xmpTargets.isEmpty()) {
        const XMPPacket packet = XMPPacket::parse(XMPPacket::decode(xmp->value));
        // The packet is rewritten once with all XMP targets together. The result is parsed again:
        // without any property left, an empty array stands for the packet, otherwise the text goes
        // back in the encoding of the original bytes.
        if (const std::optional<QString> text = packet.removing(xmpTargets)) {
            removal.xmpPacket = XMPPacket::parse(*text).properties.isEmpty()
                                    ? QByteArray()
                                    : XMPPacket::encode(*text, XMPPacket::encodingOf(xmp->value));
        }
    }
    if (const std::optional<TIFFStructure::Entry> resources = structure.ifd0.entry(imageResourcesTag))
        removal.imageResources = PhotoshopResources::removing(resources->value, targets);
    return removal;
}

} // namespace

QByteArray KelvoEngine::imageIOCopy(const QByteArray& data, const QSet<QString>& targets) {
    const auto anyStartsWith = [&](QLatin1StringView prefix) {
        return std::any_of(targets.cbegin(), targets.cend(), [&](const QString& id) { return id.startsWith(prefix); });
    };
    // Tag by tag, so what the plan keeps (the camera, the capture date) stays; only a file whose
    // directories we cannot read loses each dictionary that holds a target.
    const std::optional<ImageDestination::EntryRemoval> entries = entryRemoval(data, targets);
    ImageDestination::MetadataRemoval removal;
    // Only one of the two instructions is filled in: these flags when the directories were
    // unreadable, or the entry list otherwise.
    if (!entries) {
        // A single target such as "exif.gps.0002" matches the prefix and takes the whole GPS
        // dictionary with it.
        removal.gps = anyStartsWith(QLatin1StringView("exif.gps"));
        removal.exif = anyStartsWith(QLatin1StringView("exif.exif"));
        removal.tiff = anyStartsWith(QLatin1StringView("exif.ifd0"));
        removal.iptc = anyStartsWith(QLatin1StringView("iptc."));
    }
    try {
        return ImageDestination::copyRemovingMetadata(data, removal,
                                                      entries.value_or(ImageDestination::EntryRemoval()));
    } catch (const ImageDestination::Failure& failure) {
        // The first two kinds map to fixed details. A failed write leaves the switch, so that the
        // throw below can carry the writer's text.
        switch (failure.kind()) {
        case ImageDestination::Failure::Kind::unopenable:
            throw EngineError::rewriteFailed(EngineError::Detail::imageUnopenable);
        case ImageDestination::Failure::Kind::noWriter:
            throw EngineError::rewriteFailed(EngineError::Detail::noWriter);
        case ImageDestination::Failure::Kind::writeFailed:
            break;
        }
        // The writer's own sentence, or "unknown reason" when it gave none.
        throw EngineError(EngineErrorCase::RewriteFailed{failure.localizedDescription()});
    }
}

QByteArray KelvoEngine::reencode(const QByteArray& data, double quality) {
    try {
        // Whatever the kind of failure, the caller gets the same error, without the writer's
        // reason.
        return ImageDestination::reencode(data, quality);
    } catch (const ImageDestination::Failure&) {
        throw EngineError::reencodingFailed();
    }
}

std::optional<QSize> KelvoEngine::pixelSize(const QByteArray& data) { return ImageSource(data).pixelSize(); }

// The namespace must be spelled out: inside the class the bare name finds this member first, and
// the call would recurse without end. The same holds for samePixelHash.
std::optional<QString> KelvoEngine::pixelHash(const QImage& image) { return moltra::pixelHash(image); }

bool KelvoEngine::samePixelHash(const QImage& first, const QImage& second) {
    return moltra::samePixelHash(first, second);
}

} // namespace moltra
