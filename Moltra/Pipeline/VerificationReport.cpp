/*
 * Derives a verdict, the failures, a localized sentence and hash values from a report's list of
 * checks. Nothing is cached: each call walks the list again, so the answers follow the checks as
 * they stand.
 */
#include "Moltra/Pipeline/VerificationReport.h"

#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

bool VerificationReport::passed() const {
    return std::all_of(checks.begin(), checks.end(), [](const Check& check) { return check.passed; });
}

QList<VerificationReport::Check> VerificationReport::failedChecks() const {
    QList<Check> failed;
    for (const Check& check : checks)
        if (!check.passed)
            failed.append(check);
    return failed;
}

QString VerificationReport::summary() const {
    QStringList failedNames;
    for (const Check& check : checks)
        if (!check.passed)
            failedNames.append(check.name);
    // One failure decides the sentence: with two checks passed and one failed, only the failed
    // name is shown.
    if (!failedNames.isEmpty())
        return L10n::format(QStringLiteral("verify.summary.failed"), QStringLiteral("Verification failed: %@."),
                            {Formatting::list(failedNames)});
    // No check failed by here, so the list's size is the number passed, 0 for an empty report.
    return L10n::plural(QStringLiteral("verify.summary.passed"), QStringLiteral("Verified: %lld check passed."),
                        QStringLiteral("Verified: %lld checks passed."), checks.size());
}

size_t qHash(const VerificationReport::Check& check, size_t seed) {
    // Hashes the same three members the defaulted equality compares, so equal checks hash alike.
    return qHashMulti(seed, check.name, check.passed, check.detail);
}

size_t qHash(const VerificationReport& report, size_t seed) {
    // Order counts, as it does when two reports' lists are compared.
    return qHashRange(report.checks.begin(), report.checks.end(), seed);
}

} // namespace moltra
