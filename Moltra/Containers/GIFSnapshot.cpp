#include "Moltra/Containers/GIFSnapshot.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

namespace {

constexpr qint64 kHeaderBytes = 13; // signature, version and logical screen descriptor
constexpr quint8 kImageSeparator = 0x2C;

bool holdsImage(const GIFDocument& document) {
    return std::any_of(document.blocks.cbegin(), document.blocks.cend(),
                       [](const GIFDocument::Block& block) { return block.as<GIFDocument::Block::Image>(); });
}

// What a GIF that did not parse lacks: every failure is the file ending inside its header (and
// the colour table after it) or inside a block (truncated names where that block begins).
QString damageOf(const QByteArray& bytes, const GIFDocument::ParseError& error) {
    const qint64 size = bytes.size();
    const auto* cut = std::get_if<GIFDocument::ParseError::Truncated>(&error.payload());
    if (size < kHeaderBytes)
        return file_damage::endsInside(size, file_damage::header());
    const quint8 screen = quint8(bytes.at(10));
    const qint64 headerEnd = kHeaderBytes + ((screen & 0x80) != 0 ? 3 << ((screen & 7) + 1) : 0);
    if (size < headerEnd)
        return file_damage::endsInside(size, file_damage::header());
    if (!cut || cut->at >= size)
        return file_damage::endsBefore(size, file_damage::imageData());
    if (quint8(bytes.at(cut->at)) == kImageSeparator)
        return file_damage::endsInside(size, file_damage::imageData());
    // An extension block: what is missing depends on whether an image came before it.
    bool imageBefore = false;
    try {
        imageBefore = holdsImage(GIFDocument::parse(bytes.first(cut->at)));
    } catch (const GIFDocument::ParseError&) {
        // The blocks before it are whole: a prefix of them always parses.
    }
    return imageBefore ? file_damage::endsInside(size, file_damage::extensionBlock())
                       : file_damage::endsBefore(size, file_damage::imageData());
}

} // namespace

QString GIFSnapshot::fieldIdentifier(quint8 label, const std::optional<QString>& applicationIdentifier) {
    if (label == 0xFE)
        return QStringLiteral("gif.comment");
    return applicationIdentifier ? QStringLiteral("gif.application.") + *applicationIdentifier
                                 : QStringLiteral("gif.application");
}

std::optional<GIFSnapshot::XMPExtension> GIFSnapshot::xmpExtension(const GIFDocument& document) {
    for (const GIFDocument::Block& block : document.blocks) {
        const auto* e = block.as<GIFDocument::Block::ExtensionBlock>();
        const std::optional<QByteArray> packet = e ? GIFDocument::xmpPacketBytes(*e) : std::nullopt;
        if (!packet)
            continue;
        QString text = XMPPacket::decode(*packet);
        if (!XMPPacket::parse(text).properties.isEmpty())
            return XMPExtension{e, std::move(text)};
    }
    return std::nullopt;
}

MetadataField GIFSnapshot::gifField(const GIFDocument::Annotation& annotation) {
    MetadataField field;
    field.identifier = fieldIdentifier(annotation.label, annotation.identifier);
    if (annotation.label == 0xFE) {
        field.label = L10n::text(QStringLiteral("gif.comment.label"), QStringLiteral("Comment"));
    } else {
        const QString application = annotation.identifier.value_or(
            L10n::text(QStringLiteral("gif.application.unknown"), QStringLiteral("unknown")));
        field.label =
            L10n::format(QStringLiteral("gif.application.label"), QStringLiteral("Application: %@"), {application});
    }
    field.displayValue = annotation.text;
    field.category = MetadataCategory::identity;
    field.block = MetadataBlockKind::comment;
    field.byteSize = annotation.byteSize;
    if (GIFDocument::isAnimationAnnotation(annotation)) {
        // The cleaning keeps the loop block of an animation, so offering it for removal would
        // make every cleaned animation fail its own check; it tells nothing about anyone.
        field.category = MetadataCategory::other;
        field.note = L10n::text(QStringLiteral("gif.animation.note"),
                                QStringLiteral("Controls how the animation plays, so Moltra always keeps it. "
                                               "It discloses nothing about you."));
        field.isProtected = true;
    }
    return field;
}

MetadataSnapshot MetadataSnapshot::fromGIF(const QByteArray& bytes) {
    GIFDocument document;
    try {
        document = GIFDocument::parse(bytes);
    } catch (const GIFDocument::ParseError& error) {
        if (!hasPrefix(bytes, QByteArrayView("GIF8")))
            return fromImageIO(bytes, ContainerKind::gif, RemovalCapability::reencodeOnly, std::nullopt);
        return damaged(ContainerKind::gif, bytes.size(), damageOf(bytes, error));
    }
    if (!holdsImage(document))
        return damaged(ContainerKind::gif, bytes.size(), file_damage::missing(file_damage::imageData()));

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::gif;
    snapshot.byteCount = bytes.size();
    // The comment and application extensions, in the order of their annotations.
    QList<const GIFDocument::Block::ExtensionBlock*> extensions;
    for (const GIFDocument::Block& block : document.blocks)
        if (const auto* e = block.as<GIFDocument::Block::ExtensionBlock>(); e && (e->label == 0xFE || e->label == 0xFF))
            extensions.append(e);
    const QList<GIFDocument::Annotation> annotations = document.annotations();
    const std::optional<GIFSnapshot::XMPExtension> xmp = GIFSnapshot::xmpExtension(document);
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        // A colour profile is the profile field of every format, removed only when it is targeted.
        if (GIFDocument::isColorProfileExtension(*extensions.at(i)))
            snapshot.fields.append(iccField(GIFDocument::applicationData(*extensions.at(i)).size()));
        else if (xmp && xmp->block == extensions.at(i))
            snapshot.fields.append(XMPPacket::parse(xmp->text).fields());
        else
            snapshot.fields.append(GIFSnapshot::gifField(annotations[i]));
    }
    snapshot.capability = RemovalCapability::lossless;
    return snapshot;
}

} // namespace moltra
