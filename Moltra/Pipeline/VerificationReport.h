#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace moltra {

// The checks a cleaned result ran through before anything was written, in the order they ran.
struct VerificationReport {
    // One named check. Within a report every check has a different name.
    struct Check {
        QString name;  // localized, such as "Image decodes"
        bool passed = false;
        QString detail;  // localized sentence saying what was found

        bool operator==(const Check&) const = default;
        const QString& id() const { return name; }
    };

    QList<Check> checks;

    bool operator==(const VerificationReport&) const = default;

    // True when every check passed; a report without checks passes.
    bool passed() const;
    // The checks that did not pass, in report order.
    QList<Check> failedChecks() const;
    // "Verified: 3 checks passed." or "Verification failed: Pixels identical."
    QString summary() const;
};

size_t qHash(const VerificationReport::Check& check, size_t seed = 0);
size_t qHash(const VerificationReport& report, size_t seed = 0);

} // namespace moltra
