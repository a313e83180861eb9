#include "Moltra/Pipeline/VerificationReport.h"

#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/VerificationReportTesting.h"
#include "Moltra/Platform/Exiv2Metadata.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/ImageDestination.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/Localization.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <new>

namespace moltra {
namespace {

std::atomic<bool> codedImageProof{true};

using Check = VerificationReport::Check;

QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

QString format(const char* key, const char* english, std::initializer_list<L10n::Arg> args) {
    return L10n::format(QString::fromLatin1(key), QString::fromUtf8(english), args);
}

// At most this many labels are named in one sentence; the rest are counted, not listed.
constexpr qsizetype kNamedLeftovers = 4;

// Location is targeted by identifier: GPS directory entries, and any field named after GPS.
bool locationTargeted(const QSet<QString>& targets) {
    return std::any_of(targets.cbegin(), targets.cend(), [](const QString& id) {
        return id.startsWith(QLatin1StringView("exif.gps")) || id.contains(QLatin1StringView("GPS"));
    });
}

constexpr QLatin1StringView kOpaqueEXIF("exif.opaque");

bool hasOpaqueEXIF(const MetadataSnapshot& snapshot) {
    return std::any_of(snapshot.fields.cbegin(), snapshot.fields.cend(),
                       [](const MetadataField& field) { return field.identifier == kOpaqueEXIF; });
}

// Targets inside an EXIF block that was read entry by entry.
bool targetsEXIFFields(const QSet<QString>& targets) {
    return std::any_of(targets.cbegin(), targets.cend(), [](const QString& id) {
        return id.startsWith(QLatin1StringView("exif.")) && id != kOpaqueEXIF;
    });
}

// The label our own builders give a field, from its identifier alone: an output field that
// only the independent reader still sees has no field of ours to take it from.
QString labelFor(const QString& identifier) {
    const QStringList parts = identifier.split(u'.');
    if (parts.size() == 3 && parts[0] == u"exif") {
        bool ok = false;
        const uint tag = parts[2].toUInt(&ok, 16);
        const auto directory = fromRawValue<TIFFStructure::DirectoryKind>(parts[1]);
        if (ok && tag <= 0xFFFF && directory)
            return ExifTagCatalog::definition(quint16(tag), *directory).label;
    } else if (parts.size() == 3 && parts[0] == u"iptc") {
        bool recordOk = false;
        bool datasetOk = false;
        const uint record = parts[1].toUInt(&recordOk);
        const uint dataset = parts[2].toUInt(&datasetOk);
        if (recordOk && datasetOk && record <= 255 && dataset <= 255)
            return IPTCRecord::field(IPTCRecord::Dataset{quint8(record), quint8(dataset), {}, 0}).label;
    } else if (parts.size() >= 3 && parts[0] == u"xmp") {
        return parts[1] + u':' + identifier.sliced(parts[0].size() + parts[1].size() + 2);
    }
    return identifier;
}

// Tags that point at other directories, and tags that carry a block whose entries are read as
// fields of their own (IPTC, XMP, Photoshop resources).
bool isPointerOrBlockTag(quint16 tag) {
    switch (tag) {
    case TIFFStructure::exifPointerTag:
    case TIFFStructure::gpsPointerTag:
    case TIFFStructure::interoperabilityPointerTag:
    case TIFFStructure::subIFDsTag:
    case 0x83BB: // IPTC/NAA
    case 0x02BC: // XMP
    case 0x8649: // Photoshop resources
        return true;
    default:
        return false;
    }
}

// The fields exiv2 reads in an image output that `after` does not list and the plan removes, by
// label: what our own readers missed. A field `after` lists was judged by the targets already (a
// field kept by choice stays listed). An XMP property is matched by name and category, since
// exiv2 names namespaces by its own prefixes.
QStringList independentLeftovers(const QByteArray& output, ContainerKind kind, const MetadataSnapshot& after,
                                 const VerificationReport::Removes& removes) {
    const std::optional<Exiv2Metadata> exiv2 = Exiv2Metadata::read(output);
    if (!exiv2)
        return {};
    QSet<QString> listed;
    QSet<std::pair<QString, MetadataCategory>> listedXMP;
    for (const MetadataField& field : after.fields) {
        listed.insert(field.identifier);
        if (field.block == MetadataBlockKind::xmp)
            listedXMP.insert({field.identifier.section(u'.', 2), field.category});
    }
    QStringList labels;
    const auto consider = [&](const QString& identifier, MetadataCategory category, const QString& label) {
        if (!listed.contains(identifier) && removes(identifier, category) && !labels.contains(label))
            labels.append(label);
    };
    for (const QString& key : exiv2->exifKeys) {
        const std::optional<QString> identifier = Exiv2Metadata::identifierFor(key);
        if (!identifier)
            continue;
        const QStringList parts = identifier->split(u'.');
        const quint16 tag = quint16(parts[2].toUInt(nullptr, 16));
        const auto directory = fromRawValue<TIFFStructure::DirectoryKind>(parts[1]);
        // What keeps an image displayable, and how a TIFF stores its image, is never removed.
        if (!directory || ExifTagCatalog::isProtected(tag) || isPointerOrBlockTag(tag)
            || (kind == ContainerKind::tiff && *directory == TIFFStructure::DirectoryKind::ifd0
                && ImageDestination::keepsTIFFTag(tag)))
            continue;
        const ExifTagCatalog::Definition definition = ExifTagCatalog::definition(tag, *directory);
        consider(*identifier, definition.category, definition.label);
    }
    for (const QString& key : exiv2->iptcKeys) {
        const std::optional<QString> identifier = Exiv2Metadata::identifierFor(key);
        if (!identifier)
            continue;
        const QStringList parts = identifier->split(u'.');
        const MetadataField field = IPTCRecord::field(
            IPTCRecord::Dataset{quint8(parts[1].toUInt()), quint8(parts[2].toUInt()), QStringLiteral("x"), 1});
        consider(*identifier, field.category, field.label);
    }
    XMPPacket namespaces;
    for (auto it = exiv2->xmpNamespaces.cbegin(); it != exiv2->xmpNamespaces.cend(); ++it)
        namespaces.namespaces.insert(it.key(), it.value());
    for (const QString& key : exiv2->xmpKeys) {
        const std::optional<QString> identifier = Exiv2Metadata::identifierFor(key);
        if (!identifier)
            continue;
        const QString prefix = identifier->section(u'.', 1, 1);
        const QString name = identifier->section(u'.', 2);
        // exiv2's XMP toolkit reports a packet's "rdf:about" UUID as this property, which the
        // packet does not hold.
        if (XMPPacket::isStructural(prefix.toLower()) || *identifier == u"xmp.xmpMM.InstanceID")
            continue;
        const MetadataCategory category = namespaces.category(XMPPacket::Property{prefix, name, {}, {}, false});
        if (!listedXMP.contains({name, category}))
            consider(*identifier, category, prefix + u':' + name);
    }
    for (const MakerNoteIdentity& identity : exiv2->makerNoteIdentity)
        consider(identity.identifier, MetadataCategory::identity, MetadataSnapshot::makerNoteField(identity).label);
    return labels;
}

// The further images a JPEG's multi-picture index addresses, each cut off where the next one
// starts, so that together they never span more than the file however the index overlaps them.
QList<QByteArray> multiPictureImages(const QByteArray& file, const JPEGDocument& document) {
    qint64 position = 0;
    const JPEGDocument::Element* index = nullptr;
    for (const JPEGDocument::Element& element : document.elements) {
        if (element.kind == JPEGDocument::Element::Kind::segment
            && JPEGDocument::segmentKind(element.marker, element.bytes).kind == JPEGDocument::SegmentKind::Kind::mpf) {
            index = &element;
            break;
        }
        position += element.serializedSize();
    }
    if (!index)
        return {};
    // Offsets in the index count from its byte-order mark, after the marker, length and "MPF\0".
    const qint64 base = position + 4 + JPEGDocument::mpfSignature().size();
    const QList<JPEGDocument::MultiPictureEntry> entries =
        JPEGDocument::multiPictureEntries(index->bytes).value_or(QList<JPEGDocument::MultiPictureEntry>{});

    QList<std::pair<qint64, qint64>> ranges; // start, end in the file
    for (const JPEGDocument::MultiPictureEntry& entry : entries) {
        if (entry.offset == 0)
            continue; // the primary image: the file itself
        const qint64 start = base + qint64(entry.offset);
        if (start >= file.size())
            continue;
        ranges.append({start, std::min<qint64>(file.size(), start + qint64(entry.size))});
    }
    std::sort(ranges.begin(), ranges.end());
    QList<QByteArray> images;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i > 0 && ranges[i].first == ranges[i - 1].first)
            continue;
        const qint64 end = i + 1 < ranges.size() ? std::min(ranges[i].second, ranges[i + 1].first) : ranges[i].second;
        if (end > ranges[i].first)
            images.append(QByteArray::fromRawData(file.constData() + ranges[i].first, end - ranges[i].first));
    }
    return images;
}

} // namespace

std::pair<VerificationReport, MetadataSnapshot> VerificationReport::verify(
    const QByteArray& original, const SplicedBytes& contents, ContainerKind kind, const QSet<QString>& targets,
    bool comparePixels, bool locationRequested, const Removes& removes) {
    // A movie's media ranges read as zeros here: the snapshot never looks inside them, and the
    // movie check compares them as ranges.
    std::optional<SplicedBytes::View> view = contents.viewWithRangesZeroed();
    if (!view)
        throw std::bad_alloc();
    const QByteArray& output = view->bytes;

    // A JPEG output's structure is read once, for its snapshot and for the images its
    // multi-picture index addresses.
    const std::optional<JPEGDocument> jpeg =
        kind == ContainerKind::jpeg ? JPEGDocument::tryParse(output) : std::nullopt;
    MetadataSnapshot after = kind == ContainerKind::jpeg ? MetadataSnapshot::fromJPEG(output, jpeg ? &*jpeg : nullptr)
                                                         : KelvoEngine::snapshot(output, kind);
    after.byteCount = contents.size();
    if (!after.pixelWidth && kind != ContainerKind::quickTime && kind != ContainerKind::pdf) {
        if (const std::optional<QSize> size = KelvoEngine::pixelSize(output)) {
            after.pixelWidth = size->width();
            after.pixelHeight = size->height();
        }
    }

    VerificationReport report;
    switch (kind) {
    case ContainerKind::quickTime:
        report.checks.append(movieCheck(original, contents, output));
        break;
    case ContainerKind::pdf:
        report.checks.append(pdfChecks(original, output, after, targets));
        break;
    default:
        report.checks.append(imageChecks(original, output, comparePixels));
        break;
    }
    report.checks.append(
        metadataRemovedCheck(output, kind, targets, after, comparePixels, jpeg ? &*jpeg : nullptr, removes));
    if (kind != ContainerKind::quickTime && kind != ContainerKind::pdf)
        report.checks.append(systemParserCheck(output, targets, after, locationRequested));
    return {std::move(report), std::move(after)};
}

QList<Check> VerificationReport::imageChecks(const QByteArray& original, const QByteArray& output, bool comparePixels) {
    const QString decodesName = text("verify.imageDecodes.name", "Image decodes");
    const auto decodes = [&](QSize size) {
        return Check{decodesName, true,
                     format("verify.imageDecodes.passed", "The output opens as a valid %lld × %lld image.",
                            {qint64(size.width()), qint64(size.height())})};
    };
    const auto dimensions = [](QSize originalSize, QSize outputSize) {
        const QString name = text("verify.dimensions.name", "Dimensions unchanged");
        if (originalSize == outputSize)
            return Check{name, true,
                         format("verify.dimensions.passed", "%lld × %lld, same as the original.",
                                {qint64(outputSize.width()), qint64(outputSize.height())})};
        return Check{name, false,
                     format("verify.dimensions.failed", "The original was %lld × %lld but the output is %lld × %lld.",
                            {qint64(originalSize.width()), qint64(originalSize.height()), qint64(outputSize.width()),
                             qint64(outputSize.height())})};
    };
    const auto pixels = [](bool same) {
        return Check{
            text("verify.pixels.name", "Pixels identical"), same,
            same ? text("verify.pixels.passed", "Every pixel hashes the same as the original (SHA-256).")
                 : text("verify.pixels.failed", "The decoded image does not match the original pixel-for-pixel.")};
    };

    // Where the output gives its decoder the original's coded bytes, it draws the original's
    // pixels: nothing needs decoding.
    if (codedImageProof) {
        if (const std::optional<QSize> size = sameCodedImage(original, output)) {
            QList<Check> checks{decodes(*size), dimensions(*size, *size)};
            if (comparePixels)
                checks.append(pixels(true));
            return checks;
        }
    }

    QImage outputImage = ImageSource(output).image();
    if (outputImage.isNull())
        return {{decodesName, false,
                 text("verify.imageDecodes.failed", "The rewritten file could not be decoded as an image.")}};
    const QSize outputSize = outputImage.size();
    QList<Check> checks{decodes(outputSize)};

    // Both images are held together, so that alike pixels need no hashing, only while the pair
    // fits the budget of one image; a larger pair is hashed one image at a time.
    const ImageSource source(original);
    const std::optional<QSize> declared = source.pixelSize();
    const bool together = comparePixels && declared
                          && qint64(declared->width()) * declared->height() * 4
                                 <= limits::maxDecodedImageBytes - outputImage.sizeInBytes();
    std::optional<QString> outputHash;
    if (!together) {
        if (comparePixels)
            outputHash = KelvoEngine::pixelHash(outputImage);
        outputImage = QImage();
    }
    const QImage image = source.image();
    if (image.isNull())
        return checks;

    const QSize originalSize = image.size();
    checks.append(dimensions(originalSize, outputSize));
    if (comparePixels) {
        // The hash covers the RGBA bytes only: an image turned on its side can give the same bytes.
        bool same = originalSize == outputSize;
        if (same && together) {
            same = KelvoEngine::samePixelHash(image, outputImage);
        } else if (same) {
            const std::optional<QString> originalHash = KelvoEngine::pixelHash(image);
            same = originalHash && outputHash && *originalHash == *outputHash;
        }
        checks.append(pixels(same));
    }
    return checks;
}

Check VerificationReport::metadataRemovedCheck(const QByteArray& output, ContainerKind kind,
                                               const QSet<QString>& targets, const MetadataSnapshot& after,
                                               bool comparePixels, const JPEGDocument* parsedOutput,
                                               const Removes& removes) {
    const QString name = text("verify.metadataRemoved.name", "Metadata removed");
    // A container our parser could not read back is listed by the image reader under other
    // identifiers, so no target could ever be found in it: absence proves nothing there. The
    // same holds for an EXIF block that reads back only as one opaque field.
    const bool readBack = after.capability != RemovalCapability::reencodeOnly
                          && after.capability != RemovalCapability::unsupported
                          && !(hasOpaqueEXIF(after) && targetsEXIFFields(targets));
    if (comparePixels && kind != ContainerKind::unknown && !readBack)
        return {name, false,
                text("verify.metadataRemoved.unreadable",
                     "Moltra could not read the output's metadata back, so their removal could not be confirmed.")};

    qint64 count = 0;
    QStringList labels;
    QSet<QString> found;
    bool photosInPDF = false;
    const auto consider = [&](const MetadataField& field, bool oncePerIdentifier) {
        // A kept field can take over an identifier a removed one freed (a GIF's animation block
        // moving up to the first application index); it is no leftover.
        if (field.isProtected || !targets.contains(field.identifier))
            return;
        if (oncePerIdentifier && found.contains(field.identifier))
            return;
        found.insert(field.identifier);
        // The photos inside a PDF show one field per category, all with one label: they are
        // counted as photos in a sentence of their own.
        if (kind == ContainerKind::pdf && field.identifier.startsWith(QLatin1StringView("pdf.imageMetadata."))) {
            photosInPDF = true;
            return;
        }
        ++count;
        if (labels.size() < kNamedLeftovers)
            labels.append(field.label);
    };
    for (const MetadataField& field : after.fields)
        consider(field, false);
    // The further pictures of a multi-picture JPEG (gain maps, depth maps, previews) carry their
    // own EXIF; a position left in one of them is still in the file.
    if (kind == ContainerKind::jpeg && !targets.isEmpty()) {
        std::optional<JPEGDocument> parsed;
        if (!parsedOutput) {
            parsed = JPEGDocument::tryParse(output);
            parsedOutput = parsed ? &*parsed : nullptr;
        }
        if (parsedOutput) {
            for (const QByteArray& image : multiPictureImages(output, *parsedOutput))
                for (const MetadataField& field : MetadataSnapshot::fromJPEG(image).fields)
                    consider(field, true);
        }
    }

    const QStringList independent =
        removes && isImageKind(kind) ? independentLeftovers(output, kind, after, removes) : QStringList();

    if (count == 0 && !photosInPDF && independent.isEmpty())
        return {name, true,
                L10n::plural(QStringLiteral("verify.metadataRemoved.passed"),
                             QStringLiteral("The targeted field does not remain in the output."),
                             QStringLiteral("None of the %lld targeted fields remain in the output."), targets.size())};
    QStringList sentences;
    if (count > 0)
        sentences.append(L10n::plural(QStringLiteral("verify.metadataRemoved.failed"),
                                      QStringLiteral("%lld targeted field is still present: %@"),
                                      QStringLiteral("%lld targeted fields are still present: %@"), count,
                                      {Formatting::integer(count), Formatting::list(labels)}));
    if (photosInPDF)
        sentences.append(L10n::plural(QStringLiteral("verify.metadataRemoved.photos"),
                                      QStringLiteral("%lld photo inside the PDF still carries metadata that could "
                                                     "not be removed."),
                                      QStringLiteral("%lld photos inside the PDF still carry metadata that could not "
                                                     "be removed."),
                                      std::max<qint64>(1, PDFInspection::embeddedFindings(output).images)));
    if (!independent.isEmpty())
        sentences.append(format("verify.metadataRemoved.independent", "An independent reader still finds %@",
                                {Formatting::list(independent.first(std::min(independent.size(), kNamedLeftovers)))}));
    // The list that ends the first sentence has no full stop of its own.
    return {name, false, sentences.join(QStringLiteral(". "))};
}

Check VerificationReport::systemParserCheck(const QByteArray& output, const QSet<QString>& targets,
                                            const MetadataSnapshot& after, bool locationRequested) {
    const QString name = text("verify.systemParser.name", "System parser agrees");
    const std::optional<QVariantMap> properties = ImageSource(output).properties();
    if (!properties)
        return {name, false,
                text("verify.systemParser.unreadable", "The system could not read properties from the output.")};

    QStringList problems;
    if (locationRequested || locationTargeted(targets)) {
        if (properties->contains(QStringLiteral("{GPS}")))
            problems.append(text("verify.problem.gpsPresent", "the system still reports GPS data"));
        if (after.coordinate)
            problems.append(text("verify.problem.coordinateReadable", "a coordinate is still readable"));
    }

    if (!targets.isEmpty()) {
        if (const std::optional<Exiv2Metadata> exiv2 = Exiv2Metadata::read(output)) {
            const QSet<QString> listed = exiv2->listedKeys();
            QStringList ordered(targets.cbegin(), targets.cend());
            ordered.sort();
            QStringList labels;
            for (const QString& identifier : ordered) {
                const std::optional<QString> key = Exiv2Metadata::keyFor(identifier);
                if (!key || !listed.contains(*key))
                    continue;
                const QString label = labelFor(identifier);
                if (!labels.contains(label))
                    labels.append(label);
                if (labels.size() == kNamedLeftovers)
                    break;
            }
            if (!labels.isEmpty())
                problems.append(format("verify.problem.fieldsPresent", "an independent reader still finds %@",
                                       {Formatting::list(labels)}));
        }
    }

    if (problems.isEmpty())
        return {name, true,
                text("verify.systemParser.passed", "An independent image parser reads the output as clean.")};
    return {name, false, format("verify.systemParser.failed", "Cross-check failed: %@.", {Formatting::list(problems)})};
}

void VerificationReportTesting::setCodedImageProof(bool enabled) { codedImageProof = enabled; }

} // namespace moltra
