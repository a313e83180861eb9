/*
 * Checks how outcome statuses compare and how statuses and strategies are put into words. Equality
 * is tried on pairs from one list, while titles and one explanation are matched against literal
 * text, so a change of wording has to be repeated here.
 */
#include "Moltra/Pipeline/KelvoOutcome.h"

#include <gtest/gtest.h>

using namespace moltra;
using Status = KelvoOutcome::Status;

TEST(KelvoOutcomeStatus, EqualWhenCaseAndReasonAgree) {
    const Status statuses[] = {
        Status::skipped(QStringLiteral("RAW")),
        Status::skipped(QStringLiteral("other")),
        Status::failed(QStringLiteral("RAW")),
        Status::cleaned(),
        Status::nothingToRemove(),
        Status::cancelled(),
    };
    // Every pair is compared in both orders, and every status with itself. Index 0, skipped for
    // "RAW", differs from index 2 by its case alone and from index 1 by its reason alone, so
    // ignoring either part would fail.
    for (size_t i = 0; i < std::size(statuses); ++i)
        for (size_t j = 0; j < std::size(statuses); ++j)
            EXPECT_EQ(statuses[i] == statuses[j], i == j) << i << " vs " << j;
    EXPECT_EQ(Status::skipped(QStringLiteral("RAW")), Status::skipped(QStringLiteral("RAW")));
    // A stray reason on a case without payload does not split it.
    EXPECT_EQ((Status{Status::Kind::cleaned, QStringLiteral("x")}), Status::cleaned());
}

TEST(KelvoOutcomeStatus, TitlesIgnoreTheReason) {
    EXPECT_EQ(title(Status::nothingToRemove()), QStringLiteral("Already clean"));
    EXPECT_EQ(title(Status::skipped(QStringLiteral("why"))), QStringLiteral("Skipped"));
    EXPECT_EQ(title(Status::failed(QStringLiteral("why"))), QStringLiteral("Failed"));
    EXPECT_EQ(title(Status::cleaned()), QStringLiteral("Cleaned"));
    EXPECT_EQ(title(Status::cancelled()), QStringLiteral("Cancelled"));
}

TEST(KelvoStrategy, ExplanationsNameWhatRewroteTheFile) {
    EXPECT_EQ(explanation(KelvoStrategy::imageIOLosslessCopy),
              QStringLiteral("A lossless metadata writer was used. The image data was not re-compressed."));
    EXPECT_TRUE(explanation(KelvoStrategy::containerSurgery).contains(QStringLiteral("byte-for-byte identical")));
    EXPECT_EQ(allCases<KelvoStrategy>().size(), 4);
}
