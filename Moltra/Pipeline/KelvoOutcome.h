#pragma once

#include "Moltra/Model/MetadataField.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/KelvoStrategy.h"
#include "Moltra/Pipeline/RetainedField.h"
#include "Moltra/Pipeline/VerificationReport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace moltra {

// The result of cleaning one file in a run. Made once when the file is finished, never changed.
// Only cleaned and nothingToRemove outcomes carry an `after` snapshot.
struct KelvoOutcome {
    // What happened. Only skipped and failed carry a reason, the sentence shown to the user.
    struct Status {
        enum class Kind { skipped, failed, cleaned, nothingToRemove, cancelled };

        Kind kind = Kind::cancelled;
        QString reason;

        static Status skipped(QString reason) { return {Kind::skipped, std::move(reason)}; }
        static Status failed(QString reason) { return {Kind::failed, std::move(reason)}; }
        static Status cleaned() { return {Kind::cleaned, {}}; }
        static Status nothingToRemove() { return {Kind::nothingToRemove, {}}; }
        static Status cancelled() { return {Kind::cancelled, {}}; }

        // Same case and, for skipped and failed, the same reason.
        bool operator==(const Status& other) const;
    };

    QUuid id = QUuid::createUuid();
    QString sourceName;
    Status status;
    std::optional<MetadataSnapshot> before;
    std::optional<MetadataSnapshot> after;
    QList<MetadataField> removedFields;
    // The removed fields the plan did not target: they went with what held them (a thumbnail
    // directory, a digest, a block or packet removed whole, a re-encoding). Also in removedFields.
    QList<MetadataField> removedAlongside;
    QList<RetainedField> retainedFields;
    // Why a removed field went beyond what the plan said of it, by identifier (a maker note that
    // held the owner's name).
    QHash<QString, QString> removalReasons;
    std::optional<KelvoStrategy> strategy;
    std::optional<QUrl> outputURL;
    std::optional<VerificationReport> verification;

    // Every member, the identifier included.
    bool operator==(const KelvoOutcome&) const = default;
};

// "Skipped", "Failed", "Cleaned", "Already clean", "Cancelled"; the reason is not part of it.
QString title(const KelvoOutcome::Status& status);

} // namespace moltra
