/*
 * Compares outcome statuses and gives each one its localized title. Neither function treats the
 * reason as meaningful for every kind.
 */
#include "Moltra/Pipeline/KelvoOutcome.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {

bool KelvoOutcome::Status::operator==(const Status& other) const {
    if (kind != other.kind)
        return false;
    // Two skipped statuses with different reasons differ, while two cleaned ones are equal
    // whatever their reason holds.
    return (kind != Kind::skipped && kind != Kind::failed) || reason == other.reason;
}

QString title(const KelvoOutcome::Status& status) {
    using Kind = KelvoOutcome::Status::Kind;
    switch (status.kind) {
    case Kind::skipped:
        return L10n::text(QStringLiteral("status.skipped.title"), QStringLiteral("Skipped"));
    case Kind::failed:
        return L10n::text(QStringLiteral("status.failed.title"), QStringLiteral("Failed"));
    case Kind::cleaned:
        return L10n::text(QStringLiteral("status.cleaned.title"), QStringLiteral("Cleaned"));
    case Kind::nothingToRemove:
        return L10n::text(QStringLiteral("status.nothingToRemove.title"), QStringLiteral("Already clean"));
    case Kind::cancelled:
        // Leaves the switch for the return below it, which also gives a value outside the enum a
        // title.
        break;
    }
    return L10n::text(QStringLiteral("status.cancelled.title"), QStringLiteral("Cancelled"));
}

} // namespace moltra
