#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/PDFObjectReader.h"

#include <algorithm>

namespace moltra {
namespace {

using Detail = KelvoEngine::EngineError::Detail;

// The plan's own decision on an identifier: its override when it has one, else the category rule.
bool decides(const KelvoPlan& plan, const QString& identifier, MetadataCategory category) {
    const auto it = plan.fieldOverrides.constFind(identifier);
    return it != plan.fieldOverrides.cend() ? it.value() : plan.categories.contains(category);
}

bool removesAnything(const KelvoPlan& plan) {
    return !plan.categories.isEmpty()
           || std::any_of(plan.fieldOverrides.cbegin(), plan.fieldOverrides.cend(), [](bool remove) { return remove; });
}

// The plan removes the location, unless the user chose to keep one of this file's location
// fields: then a position left in the output is what was asked for, not a failure.
bool locationRequested(const KelvoPlan& plan, const MetadataSnapshot& before) {
    if (!plan.categories.contains(MetadataCategory::location))
        return false;
    return std::none_of(before.fields.cbegin(), before.fields.cend(), [&](const MetadataField& field) {
        return field.category == MetadataCategory::location
               && plan.fieldOverrides.value(field.identifier, true) == false;
    });
}

// Whether a PDF with nothing targeted still gets the rebuild: it may find hidden data, photo
// metadata or comment fields that the snapshot lists under one summary field or not at all.
bool earlyPDFPassRuns(const KelvoPlan& plan) {
    if (decides(plan, QStringLiteral("pdf.objectData"), MetadataCategory::software))
        return true;
    if (plan.categories.contains(MetadataCategory::identity) || plan.categories.contains(MetadataCategory::timestamps))
        return true;
    const QList<MetadataCategory> categories = allCases<MetadataCategory>();
    return std::any_of(categories.cbegin(), categories.cend(), [&](MetadataCategory category) {
        return decides(plan, QStringLiteral("pdf.imageMetadata.") + rawValue(category), category);
    });
}

QStringList failureDetails(const VerificationReport& report) {
    QStringList details;
    for (const VerificationReport::Check& check : report.failedChecks())
        details.append(check.detail);
    return details;
}

// The output of a clean that changes nothing: the original bytes, or for a movie the whole of
// them as one range, so that its media is never compared or copied in memory.
KelvoEngine::Product unchanged(const QByteArray& data, ContainerKind kind, const MetadataSnapshot& before,
                               VerificationReport report) {
    KelvoEngine::Product product{{}, KelvoStrategy::containerSurgery, before, before, {}, {}, {}, std::move(report), {},
                                 {}};
    if (kind == ContainerKind::quickTime) {
        product.spliced = SplicedBytes::over(data);
        product.spliced->appendSourceRange(0, data.size());
    } else {
        product.data = data;
    }
    return product;
}

VerificationReport nothingToRemoveReport() {
    return {{{L10n::text(QStringLiteral("verify.nothingToRemove.name"), QStringLiteral("Nothing to remove")), true,
              L10n::text(QStringLiteral("verify.nothingToRemove.detail"),
                         QStringLiteral("This file contains none of the metadata the plan targets."))}}};
}

// Every field the output no longer carries, targeted or not: a field that had to go with its block
// (or with a re-encoding) is gone all the same, and the user is told. Then what a PDF rebuild
// reports removed beyond the snapshot's fields.
QList<MetadataField> removedFields(const MetadataSnapshot& before, const MetadataSnapshot& after,
                                   const QList<MetadataField>& rebuilt) {
    QSet<QString> remaining;
    for (const MetadataField& field : after.fields)
        remaining.insert(field.identifier);
    QList<MetadataField> removed;
    QSet<QString> listed;
    for (const MetadataField& field : before.fields) {
        if (!remaining.contains(field.identifier)) {
            removed.append(field);
            listed.insert(field.identifier);
        }
    }
    for (const MetadataField& field : rebuilt) {
        if (!listed.contains(field.identifier) && !remaining.contains(field.identifier))
            removed.append(field);
    }
    return removed;
}

// The removed fields no target named: they went with the block, directory or packet that held
// them, or with a re-encoding.
QList<MetadataField> removedAlongside(const QList<MetadataField>& removed, const QSet<QString>& targets) {
    QList<MetadataField> alongside;
    for (const MetadataField& field : removed)
        if (!targets.contains(field.identifier))
            alongside.append(field);
    return alongside;
}

// A maker note cannot be edited inside: when the plan removes an owner's name or a serial number
// read from it, the whole note goes (plan_rule::removesField), and the reason says which.
QHash<QString, QString> removeMakerNotesHoldingTargets(const KelvoPlan& plan, const MetadataSnapshot& before,
                                                       QSet<QString>& targets) {
    QList<QString> held;
    QList<QString> notes;
    for (const MetadataField& field : before.fields) {
        if (field.block != MetadataBlockKind::makerNote || field.isProtected)
            continue;
        const bool goes = plan_rule::removesField(field, before.fields, plan.categories, plan.fieldOverrides);
        if (!goes) {
            targets.remove(field.identifier);
        } else if (MetadataSnapshot::isMakerNoteField(field.identifier)) {
            held.append(field.identifier);
        } else if (!targets.contains(field.identifier)) {
            notes.append(field.identifier);
        }
        if (goes)
            targets.insert(field.identifier);
    }
    QHash<QString, QString> reasons;
    if (const std::optional<QString> reason = MetadataSnapshot::makerNoteRemovalReason(held))
        for (const QString& note : std::as_const(notes))
            reasons.insert(note, *reason);
    return reasons;
}

} // namespace

KelvoEngine::Product KelvoEngine::clean(const QByteArray& data, ContainerKind kind, const KelvoPlan& plan,
                                        const Options& options) {
    // A JPEG's structure is read once, for its snapshot and its surgery: each read walks all of
    // its scan data.
    std::optional<JPEGDocument> jpeg = kind == ContainerKind::jpeg ? JPEGDocument::tryParse(data) : std::nullopt;
    MetadataSnapshot before =
        kind == ContainerKind::jpeg ? MetadataSnapshot::fromJPEG(data, jpeg ? &*jpeg : nullptr) : snapshot(data, kind);
    before.byteCount = data.size();
    if (!before.pixelWidth && kind != ContainerKind::pdf && kind != ContainerKind::quickTime) {
        if (const std::optional<QSize> size = pixelSize(data)) {
            before.pixelWidth = size->width();
            before.pixelHeight = size->height();
        }
    }

    // What a damaged file holds cannot all be read, so no plan can be said to have cleaned it.
    if (before.damage)
        throw EngineError::damaged(*before.damage);
    if (before.capability == RemovalCapability::protectedFormat || kind == ContainerKind::raw)
        throw EngineError::protectedFormat();
    if (kind == ContainerKind::pdf && before.capability != RemovalCapability::rebuilt)
        throw EngineError::rewriteFailed(before.pageCount                         ? Detail::pdfEncrypted
                                         : PDFInspection::readingTimedOut(before) ? Detail::pdfReadTimedOut
                                                                                  : Detail::pdfUnreadable);
    // Any rebuild breaks a signature, and what a rebuild would find cannot be known without one: a
    // signed PDF is refused whenever the plan removes anything, never changed silently.
    if (kind == ContainerKind::pdf && removesAnything(plan)) {
        const PDFObjectReader reader(data, QDeadlineTimer(limits::maxPDFSnapshotMilliseconds));
        const bool signedPDF = !PDFInspection::signatures(reader).isEmpty();
        if (reader.ranOutOfTime())
            throw EngineError::rewriteFailed(Detail::pdfReadTimedOut);
        if (signedPDF)
            throw EngineError::rewriteFailed(Detail::pdfSigned);
    }

    QSet<QString> targets = plan.fieldsToRemove(before);
    QHash<QString, QString> reasons = removeMakerNotesHoldingTargets(plan, before, targets);
    const bool location = locationRequested(plan, before);
    const VerificationReport::Removes removes = [&plan](const QString& identifier, MetadataCategory category) {
        return plan_rule::removes(identifier, category, plan.categories, plan.fieldOverrides);
    };

    // A file our parsers could not read shows few or no fields, so an empty target set says
    // nothing about what it carries: it is re-encoded or refused, never called clean.
    const bool neverRead = kind == ContainerKind::unknown
                           || (kind != ContainerKind::pdf
                               && (before.capability == RemovalCapability::reencodeOnly
                                   || before.capability == RemovalCapability::unsupported));
    const bool reencodeOnly = neverRead && removesAnything(plan);
    if (reencodeOnly) {
        if (kind == ContainerKind::quickTime)
            throw EngineError::rewriteFailed(Detail::movieUnreadable);
        if (!ImageSource(data).isValid())
            throw EngineError::rewriteFailed(Detail::imageUnopenable);
    }

    std::optional<RebuiltPDF> rebuilt;
    if (kind == ContainerKind::pdf && targets.isEmpty() && earlyPDFPassRuns(plan)) {
        RebuiltPDF early = rebuildPDF(data, before, targets, plan.categories, plan.fieldOverrides);
        if (!early.removedFields.isEmpty())
            rebuilt = std::move(early);
    }

    if (targets.isEmpty() && !rebuilt && !reencodeOnly) {
        // Our parsers may miss a position (a block they cannot read, a chunk they do not look
        // in); exiv2 must not see one either before the file is called clean.
        const bool hiddenPosition =
            location && isImageKind(kind) && before.capability == RemovalCapability::lossless
            && ImageSource(data).properties().value_or(QVariantMap()).contains(QStringLiteral("{GPS}"));
        if (!hiddenPosition)
            return unchanged(data, kind, before, nothingToRemoveReport());
        if (!options.allowReencoding) {
            const VerificationReport::Check check = VerificationReport::systemParserCheck(data, targets, before, true);
            throw EngineError::verificationFailed({check.detail});
        }
        QByteArray reencoded = reencode(data, options.reencodeQuality);
        auto [report, after] = VerificationReport::verify(data, reencoded, kind, targets, false, location, removes);
        if (!report.passed())
            throw EngineError::verificationFailed(failureDetails(report));
        QList<MetadataField> removed = removedFields(before, after, {});
        QList<MetadataField> alongside = removedAlongside(removed, targets);
        return {std::move(reencoded),
                KelvoStrategy::reencode,
                before,
                std::move(after),
                std::move(removed),
                std::move(alongside),
                {},
                std::move(report),
                {},
                {}};
    }

    QList<RetainedField> retained;
    QByteArray output;
    std::optional<SplicedBytes> spliced;
    KelvoStrategy strategy = KelvoStrategy::containerSurgery;
    if (reencodeOnly) {
        if (!options.allowReencoding)
            throw EngineError::reencodingRequired();
        output = reencode(data, options.reencodeQuality);
        strategy = KelvoStrategy::reencode;
    } else {
        switch (kind) {
        case ContainerKind::jpeg:
            output = jpeg ? JPEGDocument::serialize(cleanJPEGImage(data, *jpeg, targets, retained, true))
                          : cleanJPEG(data, targets, retained);
            break;
        case ContainerKind::png:
            output = cleanPNG(data, targets);
            break;
        case ContainerKind::tiff:
            output = imageIOCopy(data, targets);
            strategy = KelvoStrategy::imageIOLosslessCopy;
            break;
        case ContainerKind::webp:
            output = cleanWebP(data, targets);
            break;
        case ContainerKind::gif:
            output = cleanGIF(data, targets);
            break;
        case ContainerKind::heif:
            output = cleanHEIF(data, targets);
            break;
        case ContainerKind::quickTime:
            spliced = cleanQuickTime(data, targets);
            break;
        case ContainerKind::raw:
            throw EngineError::protectedFormat();
        case ContainerKind::pdf:
            if (!rebuilt)
                rebuilt = rebuildPDF(data, before, targets, plan.categories, plan.fieldOverrides);
            output = rebuilt->data;
            strategy = KelvoStrategy::documentRebuild;
            for (const MetadataField& field : std::as_const(rebuilt->removedFields))
                targets.insert(field.identifier);
            break;
        case ContainerKind::unknown:
            break; // never read: re-encoded above, or nothing to remove
        }
    }
    jpeg.reset(); // it may hold a copy of the original

    auto [report, after] = VerificationReport::verify(data, spliced ? *spliced : SplicedBytes(output), kind, targets,
                                                      strategy != KelvoStrategy::reencode, location, removes);
    if (!report.passed()) {
        if (!options.allowReencoding || kind == ContainerKind::quickTime || kind == ContainerKind::pdf)
            throw EngineError::verificationFailed(failureDetails(report));
        output = reencode(data, options.reencodeQuality);
        std::tie(report, after) = VerificationReport::verify(data, output, kind, targets, false, location, removes);
        if (!report.passed())
            throw EngineError::verificationFailed(failureDetails(report));
        strategy = KelvoStrategy::reencode;
    }

    QList<MetadataField> removed =
        removedFields(before, after, rebuilt ? rebuilt->removedFields : QList<MetadataField>());
    // A reason is told only for a field that did go.
    for (auto it = reasons.begin(); it != reasons.end();) {
        const bool went = std::any_of(removed.cbegin(), removed.cend(),
                                      [&](const MetadataField& field) { return field.identifier == it.key(); });
        it = went ? std::next(it) : reasons.erase(it);
    }
    QList<MetadataField> alongside = removedAlongside(removed, targets);
    return {std::move(output),   strategy,           std::move(before),
            std::move(after),    std::move(removed), std::move(alongside),
            std::move(retained), std::move(report),  std::move(spliced),
            std::move(reasons)};
}

} // namespace moltra
