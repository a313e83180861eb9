/*
 * Checks when the prompter decides to ask the user and what it writes to the settings store. Each
 * case fills an in-memory store, records a finished run and compares the running count, the
 * decision and the stored values. recordRun() comes before shouldAsk(), so the files of the run
 * itself help to reach the five needed. The clock is fixed, which makes the waiting time exact to
 * the second.
 */
#include "Moltra/App/ReviewPrompter.h"

#include "AppTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <variant>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Status = KelvoOutcome::Status;
using Check = VerificationReport::Check;

// Without a second argument the outcome has no report at all, which differs from an empty report:
// the empty one counts as passed.
KelvoOutcome outcome(Status status, std::optional<VerificationReport> verification = {}) {
    KelvoOutcome o;
    o.status = std::move(status);
    o.verification = std::move(verification);
    return o;
}

const VerificationReport kPassed{{Check{"Image decodes", true, ""}, Check{"Metadata removed", true, ""}}};
// Differs from kPassed in one check only, which is enough to spoil the report.
const VerificationReport kOneFailed{{Check{"Image decodes", true, ""}, Check{"Metadata removed", false, ""}}};

QList<KelvoOutcome> times(int count, const KelvoOutcome& o) { return QList<KelvoOutcome>(count, o); }

// Builds a run that has already ended, without a coordinator or real files.
std::unique_ptr<CleanRun> runOf(const QList<KelvoOutcome>& outcomes) {
    auto run = std::make_unique<CleanRun>(outcomes.size());
    run->setOutcomes(outcomes);
    run->setIsFinished(true);
    return run;
}

} // namespace

TEST(ReviewPrompter, AsksOnlyAfterACleanVerifiedRunOnceFiveFilesAreDoneAndNotWithin120Days) {
    const KelvoOutcome verified = outcome(Status::cleaned(), kPassed);
    using Stored = std::variant<std::monostate, qint64, QString>; // nothing, seconds ago, a text
    // One case: the run, what the store holds beforehand, and the expected count and answer. Only
    // cleaned and already clean files add to the count, so 3 stored and one of each give 5, while
    // 7 stored and three cancelled stay at 7. The wait is 120 × 86,400 = 10,368,000 seconds, and
    // asking is allowed from exactly that point.
    struct Row {
        const char* name;
        QList<KelvoOutcome> outcomes;
        std::optional<qint64> storedCount;
        Stored lastAsked;
        qint64 count;
        bool ask;
    };
    const QList<Row> rows = {
        {"a first run of five verified files", times(5, verified), {}, {}, 5, true},
        {"four files are not yet enough", times(4, verified), {}, {}, 4, false},
        {"a failed file", times(5, verified) << outcome(Status::failed("disk full")), {}, {}, 5, false},
        {"a skipped file", times(5, verified) << outcome(Status::skipped("RAW")), {}, {}, 5, false},
        {"no outcome carries a report", times(5, outcome(Status::cleaned())), {}, {}, 5, false},
        {"a report with a failed check is no pass", {outcome(Status::cleaned(), kOneFailed)}, 10, {}, 11, false},
        {"one passed report is enough, an empty one too",
         {outcome(Status::cleaned()), outcome(Status::nothingToRemove(), VerificationReport{})},
         3,
         {},
         5,
         true},
        {"already clean files count", times(5, outcome(Status::nothingToRemove(), kPassed)), {}, {}, 5, true},
        {"cancelled files count nothing", times(3, outcome(Status::cancelled())), 7, {}, 7, false},
        {"asked 119 days ago", {verified}, 10, qint64(119) * 86400, 11, false},
        {"asked one second short of 120 days ago", {verified}, 10, qint64(10'367'999), 11, false},
        {"asked exactly 10,368,000 s ago", {verified}, 10, qint64(10'368'000), 11, true},
        {"asked in the future", {verified}, 10, qint64(-60), 11, false},
        {"a text under the date key is never asked", {verified}, 10, QString("last spring"), 11, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        // Left out when empty, so that a store without the key is tested too; the count then
        // starts from 0.
        if (row.storedCount)
            defaults->setInteger(ReviewPrompter::lifetimeFilesCleanedKey, *row.storedCount);
        // The value is seconds ago, so it is subtracted: -60 gives a date one minute ahead of the
        // clock.
        if (const auto* ago = std::get_if<qint64>(&row.lastAsked))
            defaults->setDate(ReviewPrompter::lastAskedAtKey, fixedNow().addSecs(-*ago));
        // A text that is no date takes the place of the date, and the prompter must treat it as
        // never having asked.
        if (const auto* text = std::get_if<QString>(&row.lastAsked))
            defaults->setText(ReviewPrompter::lastAskedAtKey, *text);
        // Taken before the prompter exists, so a write by its constructor would show as well.
        const QHash<QString, QString> before = defaults->values();

        ReviewPrompter prompter(defaults, &fixedNow);
        const std::unique_ptr<CleanRun> run = runOf(row.outcomes);
        // Must come before shouldAsk(): a first run of five files reaches the minimum only once it
        // is recorded.
        prompter.recordRun(*run);
        EXPECT_EQ(prompter.lifetimeFilesCleaned(), row.count);
        EXPECT_EQ(prompter.shouldAsk(*run), row.ask);

        // The count is written only when it grew; nothing else is ever written.
        QHash<QString, QString> expected = before;
        if (row.count != row.storedCount.value_or(0))
            expected.insert(ReviewPrompter::lifetimeFilesCleanedKey, QString::number(row.count));
        // Comparing the whole store also shows that shouldAsk() does not set the date of the last
        // request, even when it answers yes.
        EXPECT_EQ(defaults->values(), expected);
    }
}

TEST(ReviewPrompter, StartsFromTheStoredCountAndCountsARunRecordedTwiceTwice) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    defaults->setInteger(ReviewPrompter::lifetimeFilesCleanedKey, 2);
    ReviewPrompter prompter(defaults, &fixedNow);
    EXPECT_EQ(prompter.lifetimeFilesCleaned(), 2);
    // Attached after construction, so only changes made from here on are counted.
    QSignalSpy changed(&prompter, &ReviewPrompter::lifetimeFilesCleanedChanged);

    const std::unique_ptr<CleanRun> run = runOf(times(2, outcome(Status::cleaned(), kPassed)));
    prompter.recordRun(*run);
    // The prompter does not recognise a run it has seen, so the count goes 2 + 2 + 2 = 6, with one
    // signal for each call. Callers must record a run once.
    prompter.recordRun(*run);
    EXPECT_EQ(prompter.lifetimeFilesCleaned(), 6);
    EXPECT_EQ(defaults->integer(ReviewPrompter::lifetimeFilesCleanedKey), 6);
    EXPECT_EQ(changed.count(), 2);
    // Setting the value it already has sends no signal, so the count of signals stays at two.
    prompter.setLifetimeFilesCleaned(6);
    EXPECT_EQ(changed.count(), 2);
}
