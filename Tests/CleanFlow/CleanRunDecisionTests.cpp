// The run screens' decisions, as plain functions of a run's outcomes.

#include "Moltra/App/Components/Symbols.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/CleanFlow/SummaryHeader.h"

#include "CleanFlow/RunOutcomeTestSupport.h"
#include "Moltra/Pipeline/CleanRun.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Status = KelvoOutcome::Status;
using Kind = Status::Kind;
using Color = Theme::Color;

// Reduces outcomes to their names, so one comparison covers both which files were picked and in
// what order.
QStringList namesOf(const QList<KelvoOutcome>& outcomes) {
    QStringList names;
    for (const KelvoOutcome& outcome : outcomes)
        names.append(outcome.sourceName);
    return names;
}

} // namespace

TEST(CleanRunDecisions, FractionAndCount) {
    struct Case {
        qint64 done, total;
        double fraction;
        const char* count;
    };
    // A run of no files counts as complete, 1.0, which also avoids dividing zero by zero. The
    // count has no group separators, even in a locale that uses them: 1234 stays "1234".
    const Case cases[] = {{0, 0, 1.0, "0 of 0"},
                          {3, 10, 0.3, "3 of 10"},
                          {0, 5, 0.0, "0 of 5"},
                          {10, 10, 1.0, "10 of 10"},
                          {1234, 5000, 0.2468, "1234 of 5000"},
                          {1, 1, 1.0, "1 of 1"}};
    // Pins the locale so the expected texts do not depend on the machine's settings.
    LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CleanProgressView::fraction(c.done, c.total), c.fraction) << c.done << "/" << c.total;
        EXPECT_EQ(CleanProgressView::countText(c.done, c.total), QString::fromUtf8(c.count));
    }
}

TEST(CleanRunDecisions, ProblemAndDoneOutcomesKeepRunOrder) {
    const QList<KelvoOutcome> outcomes{
        outcomeWith("a", Status::cleaned()),         outcomeWith("b", Status::skipped("RAW")),
        outcomeWith("c", Status::nothingToRemove()), outcomeWith("d", Status::failed("broken")),
        outcomeWith("e", Status::cancelled()),       outcomeWith("f", Status::cleaned()),
    };
    // Skipped, failed and cancelled files are problems; cleaned ones and those with nothing to
    // remove are done. Both lists keep the order of the run and do not sort by status.
    EXPECT_EQ(namesOf(CleanResultsView::problemOutcomes(outcomes)), QStringList({"b", "d", "e"}));
    EXPECT_EQ(namesOf(CleanResultsView::doneOutcomes(outcomes)), QStringList({"a", "c", "f"}));
    EXPECT_TRUE(CleanResultsView::problemOutcomes({outcomeWith("x", Status::nothingToRemove())}).isEmpty());
}

// "Verified after writing" counts written files only, and each proof sentence says what was
// proven for its kind of file: pixels for images cleaned without re-encoding, pages for rebuilt
// PDFs, media data for movies.
TEST(CleanRunDecisions, VerifiedCountsWrittenFilesAndEachProofFitsItsKind) {
    using Proof = SummaryHeader::Proof;
    // Builds an outcome that differs only in what the two functions are tested on. The snapshot
    // has to be assigned to before first, because the kind and the page count are then set through
    // it.
    auto with = [](Status status, std::optional<VerificationReport> report, std::optional<KelvoStrategy> strategy,
                   ContainerKind kind = ContainerKind::jpeg, std::optional<qint64> pages = {}) {
        KelvoOutcome outcome = outcomeWith("f", std::move(status));
        outcome.verification = std::move(report);
        outcome.strategy = strategy;
        outcome.before = sizedSnapshot(100);
        outcome.before->kind = kind;
        outcome.before->pageCount = pages;
        return outcome;
    };
    struct Case {
        const char* what;
        KelvoOutcome outcome;
        qint64 verified;
        std::optional<Proof> proof;
    };
    // The two columns are independent. A file is verified when it was cleaned and has a report in
    // which no check failed, so an empty report passes. The proof follows from the status, the
    // strategy and the kind of file without looking at the report, which is why the failed check
    // has 0 verified and still the pixels proof.
    const Case cases[] = {
        {"an image by surgery", with(Status::cleaned(), reportOf({true, true}), KelvoStrategy::containerSurgery), 1,
         Proof::pixels},
        {"a TIFF copied, a report without checks",
         with(Status::cleaned(), reportOf({}), KelvoStrategy::imageIOLosslessCopy, ContainerKind::tiff), 1,
         Proof::pixels},
        {"a movie by surgery: its media, not its pixels",
         with(Status::cleaned(), reportOf({true}), KelvoStrategy::containerSurgery, ContainerKind::quickTime), 1,
         Proof::media},
        {"a rebuilt PDF: its pages",
         with(Status::cleaned(), reportOf({true}), KelvoStrategy::documentRebuild, ContainerKind::pdf, 3), 1,
         Proof::pages},
        {"a failed check", with(Status::cleaned(), reportOf({true, false}), KelvoStrategy::containerSurgery), 0,
         Proof::pixels},
        {"re-encoded: verified, nothing proven unchanged",
         with(Status::cleaned(), reportOf({true}), KelvoStrategy::reencode), 1, std::nullopt},
        {"cleaned without strategy", with(Status::cleaned(), reportOf({true}), std::nullopt), 1, std::nullopt},
        {"already clean: verified, but nothing was written",
         with(Status::nothingToRemove(), reportOf({true}), KelvoStrategy::containerSurgery), 0, std::nullopt},
        {"skipped, no report", with(Status::skipped("RAW"), std::nullopt, std::nullopt), 0, std::nullopt},
        {"cleaned, no report", with(Status::cleaned(), std::nullopt, KelvoStrategy::containerSurgery), 0,
         Proof::pixels},
    };
    QList<KelvoOutcome> all;
    qint64 verified = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryHeader::verifiedCount({c.outcome}), c.verified) << c.what;
        EXPECT_EQ(SummaryHeader::proofOf(c.outcome), c.proof) << c.what;
        all.append(c.outcome);
        // The rows add up to 6. Counting the whole list at once must give the same number as
        // counting file by file.
        verified += c.verified;
    }
    EXPECT_EQ(SummaryHeader::verifiedCount(all), verified);

    LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    using Line = SummaryHeader::ProofLine;
    // The four images are the surgery, the TIFF, the failed check and the one without a report.
    // The lines come in the fixed order pixels, pages, media, although the movie stands before the
    // PDF in the list.
    EXPECT_EQ(SummaryHeader::proofLines(all),
              (QList<Line>{{Proof::pixels, 4, "wand.and.sparkles", "4 images cleaned without touching a single pixel"},
                           {Proof::pages, 1, "doc.text", "1 PDF rebuilt, every page drawing the same as before"},
                           {Proof::media, 1, "film", "1 movie cleaned with its media data byte for byte the same"}}));
    // A PDF longer than the pages the check draws: the sentence says how far the proof goes.
    const QList<KelvoOutcome> pdfs{
        with(Status::cleaned(), reportOf({true}), KelvoStrategy::documentRebuild, ContainerKind::pdf, 3),
        with(Status::cleaned(), reportOf({true}), KelvoStrategy::documentRebuild, ContainerKind::pdf, 61)};
    // One long file is enough to change the sentence for the whole group: of the two PDFs, only
    // the one with 61 pages goes past the 60th.
    EXPECT_EQ(SummaryHeader::proofLines(pdfs),
              (QList<Line>{{Proof::pages, 2, "doc.text",
                            "2 PDFs rebuilt, every page up to the 60th drawing the same as before"}}));
    // Without a file that has a proof there is no line at all, not one with a count of zero.
    EXPECT_TRUE(
        SummaryHeader::proofLines({with(Status::nothingToRemove(), reportOf({true}), KelvoStrategy::containerSurgery)})
            .isEmpty());
}

// The results header of a finished run, a stopped one with and without failures, and one of only
// files that were already clean: only a run that reached every file without a problem has the
// green seal, and a stopped one says where it stopped and how many files it never reached.
TEST(CleanRunDecisions, ResultsHeaderOfAFinishedStoppedOrAlreadyCleanRun) {
    LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const KelvoOutcome cleaned = cleanedOutcome("a.jpg", 5000, 4000, 2);
    KelvoOutcome clean = outcomeWith("b.jpg", Status::nothingToRemove());
    // Given a passing report on purpose, so that a verified count of 0 comes from nothing having
    // been written and not from a missing report.
    clean.verification = reportOf({true});
    const KelvoOutcome failed = outcomeWith("c.jpg", Status::failed("The file is damaged."));
    using Mark = OutcomeRow::StatusMark;
    // The three marks have an order of precedence: a failed or skipped file gives attention,
    // otherwise files not reached give stop, otherwise it is the seal.
    const Mark seal{"checkmark.seal.fill", Color::green};
    const Mark attention{"exclamationmark.circle.fill", Color::orange};
    const Mark stop{"stop.circle.fill", Color::secondary};
    struct Case {
        const char* what;
        QList<KelvoOutcome> outcomes;
        qint64 total;
        bool cancelled;
        Mark mark;
        const char* summary;
        qint64 notReached;
        qint64 verified;
    };
    // What makes a run "stopped" is the files it did not reach, not the cancelled flag. With 2
    // outcomes of 20 files, 18 are not reached and the summary says so. With 2 of 2 nothing is
    // left, so a cancelled run still gets the seal and the plain summary.
    const Case cases[] = {
        {"finished", {cleaned, cleaned, clean}, 3, false, seal, "2 cleaned and 1 already clean.", 0, 2},
        {"stopped", {cleaned, cleaned}, 20, true, stop, "Stopped after 2 of 20 files. 2 cleaned.", 18, 2},
        {"stopped with a failure",
         {cleaned, failed},
         20,
         true,
         attention,
         "Stopped after 2 of 20 files. 1 cleaned and 1 failed.",
         18,
         1},
        {"stopped during the last file", {cleaned, cleaned}, 2, true, seal, "2 cleaned.", 0, 2},
        {"only already clean", {clean, clean}, 2, false, seal, "2 already clean.", 0, 0},
        {"finished with a failure", {failed}, 1, false, attention, "1 failed.", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No files are processed here: the run is filled by hand into the state it would have at
        // its end. The total goes in at construction, and the number not reached is that total
        // less the outcomes.
        CleanRun run(c.total);
        run.setOutcomes(c.outcomes);
        run.setWasCancelled(c.cancelled);
        run.setIsFinished(true);
        // Takes the number of files not reached, not the cancelled flag, which is how a run
        // stopped during its last file keeps the seal.
        EXPECT_EQ(SummaryHeader::statusSymbol(run.outcomes(), run.notReachedCount()), c.mark);
        EXPECT_EQ(run.summary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(run.notReachedCount(), c.notReached);
        EXPECT_EQ(SummaryHeader::verifiedCount(run.outcomes()), c.verified);
    }
    // The singular has its own wording, and this count does use the locale's group separator,
    // unlike the progress count.
    EXPECT_EQ(SummaryHeader::notReachedText(1), "1 file not reached");
    EXPECT_EQ(SummaryHeader::notReachedText(9219), "9,219 files not reached");
}

TEST(CleanRunDecisions, SavedBytesAndMetricParts) {
    LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    using Part = OutcomeRow::MetricPart;
    // The arguments after the name are the bytes before, the bytes after and the number of removed
    // fields.
    KelvoOutcome surgery = cleanedOutcome("a.jpg", 2'400'000, 1'200'000, 3);
    KelvoOutcome reencoded = cleanedOutcome("b.webp", 5000, 5000, 0, KelvoStrategy::reencode);
    KelvoOutcome grew = cleanedOutcome("c.png", 1000, 1200, 1);
    KelvoOutcome raw = outcomeWith("d.dng", Status::skipped("Camera RAW files are left as they are."));
    // Only the size before is filled in, as a skipped file has no result to compare it with.
    raw.before = sizedSnapshot(9000);
    KelvoOutcome clean = outcomeWith("e.jpg", Status::nothingToRemove());
    clean.before = clean.after = sizedSnapshot(700);

    // The size before less the size after: 2,400,000 - 1,200,000 = 1,200,000, and 1000 - 1200 =
    // -200 for a file that grew. A missing size gives no value, which is different from the 0 of a
    // file that kept its 700 bytes.
    EXPECT_EQ(OutcomeRow::savedBytes(surgery), 1'200'000);
    EXPECT_EQ(OutcomeRow::savedBytes(grew), -200);
    EXPECT_EQ(OutcomeRow::savedBytes(raw), std::nullopt);
    EXPECT_EQ(OutcomeRow::savedBytes(clean), 0);

    struct Case {
        const char* what;
        KelvoOutcome outcome;
        QList<Part> parts;
    };
    // A part has a short text for the row, a fuller wording and an optional colour. The first part
    // names the status. The number of bytes appears only for a real saving, so the file that grew
    // by 200 bytes shows its removed field and no size. Units are decimal, 1,200,000 bytes being
    // 1.2 MB, and the sign in the short text is a true minus, not a hyphen.
    const Case cases[] = {
        {"surgery",
         surgery,
         {{"Cleaned", "Cleaned", std::nullopt},
          {"· 3 removed", "Removed 3 fields", std::nullopt},
          {QString::fromUtf8("· −1.2 MB"), "1.2 MB of metadata removed", std::nullopt}}},
        {"re-encoded, same size",
         reencoded,
         {{"Cleaned", "Cleaned", std::nullopt}, {"· re-encoded", "Re-encoded", Color::orange}}},
        {"grew: no bytes",
         grew,
         {{"Cleaned", "Cleaned", std::nullopt}, {"· 1 removed", "Removed 1 field", std::nullopt}}},
        {"skipped RAW", raw, {{"Skipped", "Skipped", std::nullopt}}},
        {"already clean", clean, {{"Already clean", "Already clean", std::nullopt}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutcomeRow::metricParts(c.outcome), c.parts) << c.what;
}

TEST(CleanRunDecisions, SymbolsReasonsAndCopy) {
    struct Case {
        Kind kind;
        Color color;
    };
    // The symbol's name is taken from the shared statusSymbol function, so this table fixes just
    // the colours and the fact that the row uses that function.
    const Case cases[] = {{Kind::skipped, Color::orange},
                          {Kind::failed, Color::red},
                          {Kind::cleaned, Color::green},
                          {Kind::nothingToRemove, Color::green},
                          {Kind::cancelled, Color::secondary}};
    for (const Case& c : cases)
        EXPECT_EQ(OutcomeRow::statusSymbol(c.kind), (OutcomeRow::StatusMark{statusSymbol(c.kind), c.color}))
            << int(c.kind);

    // The header: orange for a failed or skipped file; cancelled files leave the seal green.
    const OutcomeRow::StatusMark seal{"checkmark.seal.fill", Color::green};
    const OutcomeRow::StatusMark attention{"exclamationmark.circle.fill", Color::orange};
    // With 0 files not reached the outcomes alone decide. An empty list has no problem in it and
    // therefore gets the seal.
    EXPECT_EQ(SummaryHeader::statusSymbol({}, 0), seal);
    EXPECT_EQ(SummaryHeader::statusSymbol({cleanedOutcome("a", 2, 1, 1), outcomeWith("b", Status::cancelled())}, 0),
              seal);
    EXPECT_EQ(SummaryHeader::statusSymbol({cleanedOutcome("a", 2, 1, 1), outcomeWith("b", Status::skipped("r"))}, 0),
              attention);
    EXPECT_EQ(SummaryHeader::statusSymbol({outcomeWith("b", Status::failed("r"))}, 0), attention);

    // Reasons only with detail and only for skipped and failed; copying only with detail and a URL.
    KelvoOutcome cancelled = outcomeWith("c", Status::cancelled());
    KelvoOutcome failed = outcomeWith("f", Status::failed("The file is damaged."));
    KelvoOutcome cleaned = cleanedOutcome("a.jpg", 2, 1, 1);
    KelvoOutcome toPictures = cleanedOutcome("b.jpg", 2, 1, 1);
    toPictures.outputURL.reset(); // saved to the Pictures folder: no file URL in the outcome
    // The reason is wrapped in the Unicode characters for a first strong isolate and its end,
    // U+2068 and U+2069, so its text direction cannot reorder what stands around it.
    EXPECT_EQ(OutcomeRow::reason(failed, true), QStringLiteral("\u2068The file is damaged.\u2069"));
    // Reasons name files: a name that turns text around shows as the inspector shows it.
    EXPECT_EQ(OutcomeRow::reason(outcomeWith("g", Status::skipped("\u201Cphoto\u202Egpj.png\u201D is locked.")), true),
              QStringLiteral("\u2068\u201Cphoto<RLO>gpj.png\u201D is locked.\u2069"));
    EXPECT_EQ(OutcomeRow::reason(failed, false), std::nullopt);
    EXPECT_EQ(OutcomeRow::reason(cancelled, true), std::nullopt);
    EXPECT_EQ(OutcomeRow::reason(cleaned, true), std::nullopt);
    // Of these two outcomes only the first still has an output URL, so the third check fails on
    // the URL alone, with details on.
    EXPECT_TRUE(OutcomeRow::showsCopyButton(cleaned, true));
    EXPECT_FALSE(OutcomeRow::showsCopyButton(cleaned, false));
    EXPECT_FALSE(OutcomeRow::showsCopyButton(toPictures, true));
    // The label treats the name as a reason does: the override becomes visible, and the isolate
    // goes around the name only, not around the words before it.
    EXPECT_EQ(OutcomeRow::copyLabel(QString::fromUtf8("a\u202Eb.jpg")),
              QString::fromUtf8("Copy cleaned file \u2068a<RLO>b.jpg\u2069"));
}

// Every file a run was given is in one group: the results list each group that has files, the
// header names each count, and the groups with the files not reached add up to the run's number.
TEST(CleanRunDecisions, TheResultsGroupsAndTheHeaderAccountForEveryFile) {
    LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    using RowKind = OutcomeListModel::RowKind;
    struct Case {
        const char* what;
        // The number of outcomes to make of each status. Cancelled outcomes do not occur in this
        // table, so these four and the files not reached make up the total.
        int cleaned, alreadyClean, skipped, failed;
        qint64 total; // the files the run was given; those without an outcome were not reached
        const char* summary;
        QList<std::pair<RowKind, int>> groups;
    };
    // In the stopped case 3 + 2 + 1 + 1 = 7 of 10 files have an outcome: 2 problems, 5 done and 3
    // not reached. A group without files has no header, so the run stopped before its first file
    // shows no groups and has 3 files not reached.
    const Case cases[] = {
        {"95 named, two of them unreadable",
         93,
         0,
         0,
         2,
         95,
         "93 cleaned and 2 failed.",
         {{RowKind::problemsHeader, 2}, {RowKind::doneHeader, 93}}},
        {"21 selected, 19 of them already clean",
         2,
         19,
         0,
         0,
         21,
         "2 cleaned and 19 already clean.",
         {{RowKind::doneHeader, 21}}},
        {"every group, stopped",
         3,
         2,
         1,
         1,
         10,
         "Stopped after 7 of 10 files. 3 cleaned, 2 already clean, 1 skipped, and 1 failed.",
         {{RowKind::problemsHeader, 2}, {RowKind::doneHeader, 5}}},
        {"only failures", 0, 0, 0, 4, 4, "4 failed.", {{RowKind::problemsHeader, 4}}},
        {"stopped before the first file", 0, 0, 0, 0, 3, "Stopped after 0 of 3 files.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Outcomes are added status by status, with the problems last, while the expected groups
        // put the problems first. The list has to do that sorting itself.
        QList<KelvoOutcome> outcomes;
        for (int i = 0; i < c.cleaned; ++i)
            outcomes.append(cleanedOutcome(QStringLiteral("c%1.jpg").arg(i), 10, 5, 1));
        for (int i = 0; i < c.alreadyClean; ++i)
            outcomes.append(outcomeWith(QStringLiteral("a%1.jpg").arg(i), Status::nothingToRemove()));
        for (int i = 0; i < c.skipped; ++i)
            outcomes.append(outcomeWith(QStringLiteral("s%1.dng").arg(i), Status::skipped("RAW")));
        for (int i = 0; i < c.failed; ++i)
            outcomes.append(outcomeWith(QStringLiteral("f%1.jpg").arg(i), Status::failed("unreadable")));
        auto run = std::make_shared<CleanRun>(c.total);
        run->setOutcomes(outcomes);
        // Derived from the numbers, so a case counts as cancelled exactly when some of its files
        // have no outcome.
        run->setWasCancelled(outcomes.size() < c.total);
        run->setIsFinished(true);
        EXPECT_EQ(run->summary(), QString::fromUtf8(c.summary));

        // Made after the run is filled and finished, so the rows have to come from the state it
        // finds and not from later change signals.
        const OutcomeListModel list(run, OutcomeListModel::Arrangement::sections);
        QList<std::pair<RowKind, int>> groups;
        // Rebuilds the groups from the flat rows: a header opens a group at 0 and each outcome row
        // below it adds one to the latest group. An outcome above the first header is not counted,
        // so it would make the comparison with the expected groups fail.
        for (int row = 0; row < list.rowCount(); ++row) {
            const OutcomeListModel::Row shown = list.rowAt(row);
            if (shown.kind != RowKind::outcome)
                groups.append({shown.kind, 0});
            else if (!groups.isEmpty())
                ++groups.last().second;
        }
        EXPECT_EQ(groups, c.groups);
        // First the files are counted as the list shows them, for example 3 + 2 + 5 = 10 in the
        // stopped case.
        qint64 accounted = run->notReachedCount();
        for (const auto& [kind, files] : groups)
            accounted += files;
        EXPECT_EQ(accounted, c.total);
        // Then the same total from the run's own counts, 3 + 2 + 1 + 1 + 3 = 10, so the list and
        // the header cannot disagree about a file without one of the two sums failing.
        EXPECT_EQ(run->cleanedCount() + run->alreadyCleanCount() + run->skippedCount() + run->failedCount()
                      + run->notReachedCount(),
                  c.total);
    }
}
