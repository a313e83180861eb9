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

qint64 CleanRun::bytesSaved(const QList<KelvoOutcome>& outcomes) {
    qint64 saved = 0;
    for (const KelvoOutcome& outcome : outcomes)
        if (outcome.before && outcome.after)
            saved += std::max<qint64>(0, outcome.before->byteCount - outcome.after->byteCount);
    return saved;
}

QString CleanRun::summary(const QList<KelvoOutcome>& outcomes, qint64 totalCount, bool wasCancelled, bool isFinished) {
    if (wasCancelled && !isFinished)
        return L10n::format(QStringLiteral("run.summary.cancelled"), QStringLiteral("Cancelled after %lld of %lld."),
                            {qint64(outcomes.size()), totalCount});

    struct Part {
        qint64 count;
        const char* key;
        const char* english;
    };
    const Part parts[] = {
        {cleanedCount(outcomes), "run.summary.cleaned", "%lld cleaned"},
        {alreadyCleanCount(outcomes), "run.summary.alreadyClean", "%lld already clean"},
        {skippedCount(outcomes), "run.summary.skipped", "%lld skipped"},
        {failedCount(outcomes), "run.summary.failed", "%lld failed"},
    };
    QStringList texts;
    for (const Part& part : parts)
        if (part.count >= 1)
            texts.append(L10n::format(QString::fromLatin1(part.key), QString::fromLatin1(part.english), {part.count}));
    if (texts.isEmpty())
        return L10n::text(QStringLiteral("run.summary.nothing"), QStringLiteral("Nothing to do."));
    return L10n::format(QStringLiteral("run.summary.sentence"), QStringLiteral("%@."), {Formatting::list(texts)});
}

} // namespace moltra
