/*
 * Keeps a lifetime count of handled files and answers whether a review request may be made after a
 * run. recordRun has to come before shouldAsk for the run's own files to count towards the
 * threshold.
 */
#include "Moltra/App/ReviewPrompter.h"

#include <algorithm>

namespace moltra {

ReviewPrompter::ReviewPrompter(std::shared_ptr<UserDefaults> defaults, Clock now, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), now_(std::move(now)),
      lifetimeFilesCleaned_(defaults_->integer(lifetimeFilesCleanedKey).value_or(0)) {}

void ReviewPrompter::setLifetimeFilesCleaned(qint64 count) {
    if (count == lifetimeFilesCleaned_)
        return;
    // Changes memory and signals only; recordRun does the storing.
    lifetimeFilesCleaned_ = count;
    emit lifetimeFilesCleanedChanged();
}

void ReviewPrompter::recordRun(const CleanRun& run) {
    const qint64 handled = run.cleanedCount() + run.alreadyCleanCount();
    if (handled == 0)
        return;
    // With 4 stored, a run of 1 cleaned and 1 already clean file gives 6.
    setLifetimeFilesCleaned(lifetimeFilesCleaned_ + handled);
    defaults_->setInteger(lifetimeFilesCleanedKey, lifetimeFilesCleaned_);
}

bool ReviewPrompter::shouldAsk(const CleanRun& run) const {
    if (run.failedCount() > 0 || run.skippedCount() > 0)
        return false;
    const QList<KelvoOutcome>& outcomes = run.outcomes();
    const bool someFileVerified = std::any_of(outcomes.begin(), outcomes.end(), [](const KelvoOutcome& outcome) {
        return outcome.verification && outcome.verification->passed();
    });
    if (!someFileVerified || lifetimeFilesCleaned_ < lifetimeThreshold)
        return false;
    const std::optional<QDateTime> lastAsked = defaults_->date(lastAskedAtKey);
    if (!lastAsked)
        return true;
    // The limit is 10,368,000,000 ms, beyond 32 bits. A stored time in the future gives a negative
    // span, so the answer is no.
    return lastAsked->msecsTo(now()) >= minimumSecondsBetweenRequests * 1000;
}

} // namespace moltra
