// The run screens' decisions, as plain functions of a run's outcomes.

#include "Moltra/App/Components/Symbols.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/CleanFlow/SummaryHeader.h"

#include "CleanFlow/RunOutcomeTestSupport.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Status = KelvoOutcome::Status;
using Kind = Status::Kind;
using Color = Theme::Color;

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
    const Case cases[] = {{0, 0, 1.0, "0 of 0"},
                          {3, 10, 0.3, "3 of 10"},
                          {0, 5, 0.0, "0 of 5"},
                          {10, 10, 1.0, "10 of 10"},
                          {1234, 5000, 0.2468, "1234 of 5000"}};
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
    EXPECT_EQ(namesOf(CleanResultsView::problemOutcomes(outcomes)), QStringList({"b", "d", "e"}));
    EXPECT_EQ(namesOf(CleanResultsView::doneOutcomes(outcomes)), QStringList({"a", "c", "f"}));
    EXPECT_TRUE(CleanResultsView::problemOutcomes({outcomeWith("x", Status::nothingToRemove())}).isEmpty());
}

TEST(CleanRunDecisions, VerifiedAndLosslessCounts) {
    auto with = [](Status status, std::optional<VerificationReport> report, std::optional<KelvoStrategy> strategy) {
        KelvoOutcome outcome = outcomeWith("f", std::move(status));
        outcome.verification = std::move(report);
        outcome.strategy = strategy;
        return outcome;
    };
    struct Case {
        const char* what;
        KelvoOutcome outcome;
        qint64 verified, lossless;
    };
    const Case cases[] = {
        {"passed surgery", with(Status::cleaned(), reportOf({true, true}), KelvoStrategy::containerSurgery), 1, 1},
        {"report without checks", with(Status::cleaned(), reportOf({}), KelvoStrategy::imageIOLosslessCopy), 1, 1},
        {"a failed check", with(Status::cleaned(), reportOf({true, false}), KelvoStrategy::documentRebuild), 0, 1},
        {"re-encoded", with(Status::cleaned(), reportOf({true}), KelvoStrategy::reencode), 1, 0},
        {"cleaned without strategy", with(Status::cleaned(), reportOf({true}), std::nullopt), 1, 0},
        {"already clean", with(Status::nothingToRemove(), reportOf({true}), KelvoStrategy::containerSurgery), 1, 0},
        {"skipped, no report", with(Status::skipped("RAW"), std::nullopt, std::nullopt), 0, 0},
        {"cleaned, no report", with(Status::cleaned(), std::nullopt, KelvoStrategy::containerSurgery), 0, 1},
    };
    QList<KelvoOutcome> all;
    qint64 verified = 0, lossless = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryHeader::verifiedCount({c.outcome}), c.verified) << c.what;
        EXPECT_EQ(SummaryHeader::losslessCount({c.outcome}), c.lossless) << c.what;
        all.append(c.outcome);
        verified += c.verified;
        lossless += c.lossless;
    }
    EXPECT_EQ(SummaryHeader::verifiedCount(all), verified);
    EXPECT_EQ(SummaryHeader::losslessCount(all), lossless);
}

TEST(CleanRunDecisions, SavedBytesAndMetricParts) {
    LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    using Part = OutcomeRow::MetricPart;
    KelvoOutcome surgery = cleanedOutcome("a.jpg", 2'400'000, 1'200'000, 3);
    KelvoOutcome reencoded = cleanedOutcome("b.webp", 5000, 5000, 0, KelvoStrategy::reencode);
    KelvoOutcome grew = cleanedOutcome("c.png", 1000, 1200, 1);
    KelvoOutcome raw = outcomeWith("d.dng", Status::skipped("Camera RAW files are left as they are."));
    raw.before = sizedSnapshot(9000);
    KelvoOutcome clean = outcomeWith("e.jpg", Status::nothingToRemove());
    clean.before = clean.after = sizedSnapshot(700);

    EXPECT_EQ(OutcomeRow::savedBytes(surgery), 1'200'000);
    EXPECT_EQ(OutcomeRow::savedBytes(grew), -200);
    EXPECT_EQ(OutcomeRow::savedBytes(raw), std::nullopt);
    EXPECT_EQ(OutcomeRow::savedBytes(clean), 0);

    struct Case {
        const char* what;
        KelvoOutcome outcome;
        QList<Part> parts;
    };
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
    EXPECT_EQ(SummaryHeader::statusSymbol({}), seal);
    EXPECT_EQ(SummaryHeader::statusSymbol({cleanedOutcome("a", 2, 1, 1), outcomeWith("b", Status::cancelled())}), seal);
    EXPECT_EQ(SummaryHeader::statusSymbol({cleanedOutcome("a", 2, 1, 1), outcomeWith("b", Status::skipped("r"))}),
              attention);
    EXPECT_EQ(SummaryHeader::statusSymbol({outcomeWith("b", Status::failed("r"))}), attention);

    // Reasons only with detail and only for skipped and failed; copying only with detail and a URL.
    KelvoOutcome cancelled = outcomeWith("c", Status::cancelled());
    KelvoOutcome failed = outcomeWith("f", Status::failed("The file is damaged."));
    KelvoOutcome cleaned = cleanedOutcome("a.jpg", 2, 1, 1);
    KelvoOutcome toPictures = cleanedOutcome("b.jpg", 2, 1, 1);
    toPictures.outputURL.reset(); // saved to the Pictures folder: no file URL in the outcome
    EXPECT_EQ(OutcomeRow::reason(failed, true), QStringLiteral("The file is damaged."));
    EXPECT_EQ(OutcomeRow::reason(failed, false), std::nullopt);
    EXPECT_EQ(OutcomeRow::reason(cancelled, true), std::nullopt);
    EXPECT_EQ(OutcomeRow::reason(cleaned, true), std::nullopt);
    EXPECT_TRUE(OutcomeRow::showsCopyButton(cleaned, true));
    EXPECT_FALSE(OutcomeRow::showsCopyButton(cleaned, false));
    EXPECT_FALSE(OutcomeRow::showsCopyButton(toPictures, true));
    EXPECT_EQ(OutcomeRow::copyLabel(QString::fromUtf8("a\u202Eb.jpg")),
              QString::fromUtf8("Copy cleaned file \u2068a<RLO>b.jpg\u2069"));
}
