#pragma once

// Outcomes as a run makes them, built by hand for the run screens' tests and screen states.

#include "Moltra/Pipeline/KelvoOutcome.h"

#include <QUrl>

namespace moltra::test_support {

inline MetadataSnapshot sizedSnapshot(qint64 byteCount) {
    MetadataSnapshot snapshot;
    snapshot.byteCount = byteCount;
    return snapshot;
}

inline VerificationReport reportOf(std::initializer_list<bool> passed) {
    VerificationReport report;
    int n = 0;
    for (bool p : passed)
        report.checks.append({QStringLiteral("Check %1").arg(++n), p, {}});
    return report;
}

// A cleaned file written beside its original: before and after sizes, the removed fields, the
// strategy, a passed report.
inline KelvoOutcome cleanedOutcome(const QString& name, qint64 before, qint64 after, int removed,
                                   KelvoStrategy strategy = KelvoStrategy::containerSurgery) {
    KelvoOutcome outcome;
    outcome.sourceName = name;
    outcome.status = KelvoOutcome::Status::cleaned();
    outcome.before = sizedSnapshot(before);
    outcome.after = sizedSnapshot(after);
    for (int i = 0; i < removed; ++i) {
        MetadataField field;
        field.identifier = QStringLiteral("exif.field%1").arg(i);
        outcome.removedFields.append(field);
    }
    outcome.strategy = strategy;
    outcome.outputURL = QUrl::fromLocalFile(QStringLiteral("/photos/") + name);
    outcome.verification = reportOf({true, true});
    return outcome;
}

inline KelvoOutcome outcomeWith(const QString& name, KelvoOutcome::Status status) {
    KelvoOutcome outcome;
    outcome.sourceName = name;
    outcome.status = std::move(status);
    return outcome;
}

} // namespace moltra::test_support
