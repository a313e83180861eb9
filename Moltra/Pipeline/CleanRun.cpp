/*
 * Holds the state of one cleaning run and derives its counts and closing sentence from it. Setters
 * store the new value before they emit, so a directly connected slot already reads the new state.
 * The counts are not stored but recomputed from the outcome list on each call, so they cannot
 * drift from it. The summary builds on those same static functions, which lets it be worked out
 * for a plain outcome list without a run object.
 */
#include "Moltra/Pipeline/CleanRun.h"

#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {
namespace {

qint64 countOf(const QList<KelvoOutcome>& outcomes, KelvoOutcome::Status::Kind kind) {
    return std::count_if(outcomes.begin(), outcomes.end(),
                         [kind](const KelvoOutcome& outcome) { return outcome.status.kind == kind; });
}

} // namespace

CleanRun::CleanRun(qint64 totalCount, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()), startedAt_(QDateTime::currentDateTimeUtc()), totalCount_(totalCount) {}

void CleanRun::setOutcomes(QList<KelvoOutcome> outcomes) {
    outcomes_ = std::move(outcomes);
    emit outcomesChanged();
}

void CleanRun::appendOutcome(KelvoOutcome outcome) {
    outcomes_.append(std::move(outcome));
    emit outcomesChanged();
}

void CleanRun::setCurrentFileName(std::optional<QString> name) {
    // An unchanged name emits nothing, so two files of the same name in a row give one
    // notification. The comparison has to come before the move, which leaves `name` unspecified.
    if (name == currentFileName_)
        return;
    currentFileName_ = std::move(name);
    emit currentFileNameChanged();
}

void CleanRun::setIsFinished(bool finished) {
    if (finished == isFinished_)
        return;
    isFinished_ = finished;
    emit isFinishedChanged();
}

void CleanRun::setWasCancelled(bool cancelled) {
    if (cancelled == wasCancelled_)
        return;
    wasCancelled_ = cancelled;
    emit wasCancelledChanged();
}

// No signal goes with this list, so it has to be in place before setIsFinished(true) notifies
// listeners who will read it.
void CleanRun::setNotReachedItemIDs(QList<QUuid> ids) { notReachedItemIDs_ = std::move(ids); }

qint64 CleanRun::cleanedCount(const QList<KelvoOutcome>& outcomes) {
    return countOf(outcomes, KelvoOutcome::Status::Kind::cleaned);
}

qint64 CleanRun::alreadyCleanCount(const QList<KelvoOutcome>& outcomes) {
    return countOf(outcomes, KelvoOutcome::Status::Kind::nothingToRemove);
}

qint64 CleanRun::skippedCount(const QList<KelvoOutcome>& outcomes) {
    return countOf(outcomes, KelvoOutcome::Status::Kind::skipped);
}

qint64 CleanRun::failedCount(const QList<KelvoOutcome>& outcomes) {
    return countOf(outcomes, KelvoOutcome::Status::Kind::failed);
}

// Each file's difference is clamped on its own, not the total: 5000 to 4200 bytes and 300 to 350
// bytes give 800 + 0 = 800, not 750.
qint64 CleanRun::bytesSaved(const QList<KelvoOutcome>& outcomes) {
    qint64 saved = 0;
    for (const KelvoOutcome& outcome : outcomes)
        if (outcome.before && outcome.after)
            saved += std::max<qint64>(0, outcome.before->byteCount - outcome.after->byteCount);
    return saved;
}

// The clamp keeps the result at 0 if a list holds more outcomes than the total.
qint64 CleanRun::notReachedCount(const QList<KelvoOutcome>& outcomes, qint64 totalCount, bool isFinished) {
    return isFinished ? std::max<qint64>(0, totalCount - outcomes.size()) : 0;
}

QString CleanRun::summary(const QList<KelvoOutcome>& outcomes, qint64 totalCount, bool wasCancelled, bool isFinished) {
    // Counts outcomes of every kind, cancelled ones too, so it can exceed the sum of the four
    // counts below.
    const qint64 done = outcomes.size();
    // Once a cancelled run has finished, this branch no longer applies and the wording depends on
    // the outcomes alone.
    if (wasCancelled && !isFinished)
        return L10n::plural(QStringLiteral("run.summary.cancelled"), QStringLiteral("Cancelled after %lld of %lld."),
                            QStringLiteral("Cancelled after %lld of %lld."), totalCount,
                            {Formatting::integer(done), Formatting::integer(totalCount)});

    struct Part {
        qint64 count;
        const char* key;
        const char* english;
    };
    // The order here is the order in the sentence; zero counts drop out below.
    const Part parts[] = {
        {cleanedCount(outcomes), "run.summary.cleaned", "%lld cleaned"},
        {alreadyCleanCount(outcomes), "run.summary.alreadyClean", "%lld already clean"},
        {skippedCount(outcomes), "run.summary.skipped", "%lld skipped"},
        {failedCount(outcomes), "run.summary.failed", "%lld failed"},
    };
    QStringList texts;
    for (const Part& part : parts) {
        // English says these alike for one and many; other languages need not.
        const QString english = QString::fromLatin1(part.english);
        if (part.count >= 1)
            texts.append(L10n::plural(QString::fromLatin1(part.key), english, english, part.count));
    }
    const QString counts = texts.isEmpty() ? QString()
                                           : L10n::format(QStringLiteral("run.summary.sentence"), QStringLiteral("%@."),
                                                          {Formatting::list(texts)});
    // A run that ended before its last file says where it stopped, whatever ended it: the files
    // it never reached are no part of the counts.
    if (notReachedCount(outcomes, totalCount, isFinished) > 0) {
        // The total picks the plural form, as the noun follows the second number: 0 of 1 reads
        // "file", 2 of 5 "files".
        const QString stopped =
            L10n::plural(QStringLiteral("run.summary.stopped"), QStringLiteral("Stopped after %lld of %lld file."),
                         QStringLiteral("Stopped after %lld of %lld files."), totalCount,
                         {Formatting::integer(done), Formatting::integer(totalCount)});
        return counts.isEmpty() ? stopped : stopped + u' ' + counts;
    }
    if (counts.isEmpty())
        return L10n::text(QStringLiteral("run.summary.nothing"), QStringLiteral("Nothing to do."));
    return counts;
}

} // namespace moltra
