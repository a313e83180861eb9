/*
 * Checks how CleanRun turns per-file outcomes into counts, bytes saved and a summary sentence, and
 * when it signals a change. The summary test passes plain lists and flags to static functions, so
 * no run object is needed there. The other two tests build a run and feed it outcomes or property
 * values. A small helper builds these outcomes from a status and optional byte counts.
 */
#include "Moltra/Pipeline/CleanRun.h"

#include "Support/Support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace moltra;
using Status = KelvoOutcome::Status;

namespace {

// Leaving out a size leaves that snapshot unset, which is different from a snapshot of zero bytes:
// the byte tests need outcomes with one side missing.
KelvoOutcome outcome(Status status, std::optional<qint64> beforeBytes = {}, std::optional<qint64> afterBytes = {}) {
    KelvoOutcome o;
    o.sourceName = QStringLiteral("photo.jpg");
    o.status = std::move(status);
    if (beforeBytes) {
        o.before = MetadataSnapshot{};
        o.before->byteCount = *beforeBytes;
    }
    if (afterBytes) {
        o.after = MetadataSnapshot{};
        o.after->byteCount = *afterBytes;
    }
    return o;
}

const Status cleaned = Status::cleaned();
const Status clean = Status::nothingToRemove();
const Status cancelled = Status::cancelled();
const Status failed = Status::failed(QStringLiteral("broken"));
const Status skipped = Status::skipped(QStringLiteral("RAW"));

} // namespace

TEST(CleanRun, SummaryFromCountsOrCancellation) {
    // The expected sentences hold English words and comma-grouped numbers, so this scope has to
    // cover all the summary calls below.
    test_support::LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        QList<Status> statuses;
        // May exceed the number of statuses: the difference is the files the run did not reach.
        qint64 total;
        bool wasCancelled;
        bool isFinished;
        const char* expected;
    };
    const Case cases[] = {
        {"no outcomes", {}, 3, false, false, "Nothing to do."},
        {"only cancelled outcomes", {cancelled, cancelled}, 2, false, true, "Nothing to do."},
        {"cancelled, not finished", {cleaned, failed}, 5, true, false, "Cancelled after 2 of 5."},
        // A finished run that did not reach every file says where it stopped, beside its counts.
        {"stopped, with a failure",
         {cleaned, failed},
         5,
         true,
         true,
         "Stopped after 2 of 5 files. 1 cleaned and 1 failed."},
        {"stopped before its first file", {}, 1, true, true, "Stopped after 0 of 1 file."},
        {"cut short without a stop", {clean}, 2, false, true, "Stopped after 1 of 2 files. 1 already clean."},
        {"stopped during its last file: every file reached", {cleaned, cleaned}, 2, true, true, "2 cleaned."},
        {"two cleaned, one failed", {cleaned, failed, cleaned}, 3, false, true, "2 cleaned and 1 failed."},
        {"every part, in fixed order",
         {failed, skipped, clean, cleaned, cancelled, skipped},
         6,
         false,
         true,
         "1 cleaned, 1 already clean, 2 skipped, and 1 failed."},
        {"one part", {clean}, 1, false, false, "1 already clean."},
    };
    for (const Case& c : cases) {
        QList<KelvoOutcome> outcomes;
        for (const Status& s : c.statuses)
            outcomes.append(outcome(s));
        EXPECT_EQ(CleanRun::summary(outcomes, c.total, c.wasCancelled, c.isFinished), QString::fromUtf8(c.expected))
            << c.name;
        // Cancelled outcomes still count as reached. For 5 files and 2 outcomes a finished run
        // gives 3; an unfinished run gives 0, since its remaining files may still come.
        EXPECT_EQ(CleanRun::notReachedCount(outcomes, c.total, c.isFinished),
                  c.isFinished ? c.total - outcomes.size() : 0)
            << c.name;
    }
    // Counts are written in the locale.
    const QList<KelvoOutcome> many(1200, outcome(cleaned));
    // The same counts give two sentences: a finished run adds its parts after the stop, an
    // unfinished one ends at the total.
    EXPECT_EQ(CleanRun::summary(many, 10000, true, true), "Stopped after 1,200 of 10,000 files. 1,200 cleaned.");
    EXPECT_EQ(CleanRun::summary(many, 10000, true, false), "Cancelled after 1,200 of 10,000.");
}

TEST(CleanRun, CountsAndBytesSavedFollowTheOutcomes) {
    CleanRun run(6);
    run.appendOutcome(outcome(cleaned, 1000, 400)); // saves 600
    run.appendOutcome(outcome(clean, 500, 500));    // saves nothing
    run.appendOutcome(outcome(cleaned, 300, 350));  // grew: adds nothing
    run.appendOutcome(outcome(skipped, 9000));      // RAW, before only
    run.appendOutcome(outcome(failed));
    run.appendOutcome(outcome(cancelled, {}, 100)); // after only
    // Four outcomes of the six are counted here besides one more clean file; the cancelled one
    // falls in none of these counts.
    EXPECT_EQ(run.cleanedCount(), 2);
    EXPECT_EQ(run.alreadyCleanCount(), 1);
    EXPECT_EQ(run.skippedCount(), 1);
    EXPECT_EQ(run.failedCount(), 1);
    // Files that grew are left out of the sum, not subtracted: netting the 300 to 350 file would
    // give 550. An outcome with one size missing adds nothing.
    EXPECT_EQ(run.bytesSaved(), 600);
    EXPECT_EQ(run.totalCount(), 6);
    EXPECT_FALSE(run.id().isNull());
    EXPECT_EQ(run.startedAt().timeSpec(), Qt::UTC);
}

TEST(CleanRun, NotifiesOnlyOnChangeExceptForOutcomes) {
    CleanRun run(2);
    // The spies are attached before the first setter, as a spy records just the signals sent after
    // it exists.
    QSignalSpy finished(&run, &CleanRun::isFinishedChanged);
    QSignalSpy cancelledSpy(&run, &CleanRun::wasCancelledChanged);
    QSignalSpy name(&run, &CleanRun::currentFileNameChanged);
    QSignalSpy outcomes(&run, &CleanRun::outcomesChanged);

    run.setIsFinished(true);
    run.setIsFinished(true);
    EXPECT_EQ(finished.count(), 1);
    run.setWasCancelled(false);
    EXPECT_EQ(cancelledSpy.count(), 0);
    run.setCurrentFileName(QStringLiteral("a.jpg"));
    run.setCurrentFileName(QStringLiteral("a.jpg"));
    run.setCurrentFileName(std::nullopt);
    // One signal for the name and one for clearing it; the repeated name sends none.
    EXPECT_EQ(name.count(), 2);
    run.setOutcomes({});
    run.setOutcomes({});
    run.appendOutcome(outcome(cleaned));
    // Replacing an empty list by an empty list signals too, so two sets and one append make three.
    EXPECT_EQ(outcomes.count(), 3);
}
