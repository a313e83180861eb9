/*
 * Pins down how VerificationReport turns a list of checks into a verdict, a summary sentence and a
 * hash. The checks are written by hand as name, result and detail, so no image is decoded.
 */
#include "Moltra/Pipeline/VerificationReport.h"

#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using Check = VerificationReport::Check;

TEST(VerificationReport, PassesWhenEveryCheckPassedAndSummarises) {
    const VerificationReport empty;
    // With no checks nothing has failed, so an empty report passes, and its sentence takes the
    // plural.
    EXPECT_TRUE(empty.passed());
    EXPECT_EQ(empty.summary(), QStringLiteral("Verified: 0 checks passed."));
    const VerificationReport one{{{"Image decodes", true, "a"}}};
    EXPECT_EQ(one.summary(), QStringLiteral("Verified: 1 check passed."));

    const VerificationReport three{
        {{"Image decodes", true, "a"}, {"Metadata removed", true, "b"}, {"System parser agrees", true, "c"}}};
    EXPECT_TRUE(three.passed());
    EXPECT_TRUE(three.failedChecks().isEmpty());
    EXPECT_EQ(three.summary(), QStringLiteral("Verified: 3 checks passed."));
}

TEST(VerificationReport, NamesTheFailedChecksInOrder) {
    // The summary joins names as the locale writes lists, so the "and" expected below needs
    // English for the whole test.
    test_support::LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const VerificationReport onePixel{{{"Image decodes", true, "a"},
                                       {"Pixels identical", false, "The decoded image does not match."},
                                       {"Metadata removed", true, "b"}}};
    EXPECT_FALSE(onePixel.passed());
    EXPECT_EQ(onePixel.failedChecks(), QList<Check>{onePixel.checks[1]});
    EXPECT_EQ(onePixel.summary(), QStringLiteral("Verification failed: Pixels identical."));

    const VerificationReport two{
        {{"Metadata removed", false, "x"}, {"Image decodes", true, "a"}, {"System parser agrees", false, "y"}}};
    // Names follow the order of the checks, with the passed one between them left out.
    EXPECT_EQ(two.summary(), QStringLiteral("Verification failed: Metadata removed and System parser agrees."));
}

TEST(VerificationReport, EqualAndHashedByEveryMemberOfEveryCheck) {
    const VerificationReport report{{{"Image decodes", true, "fine"}}};
    const VerificationReport otherDetail{{{"Image decodes", true, "other"}}};
    const VerificationReport otherFlag{{{"Image decodes", false, "fine"}}};
    EXPECT_EQ(report, VerificationReport{report.checks});
    EXPECT_EQ(qHash(report, 1), qHash(VerificationReport{report.checks}, 1));
    EXPECT_NE(report, otherDetail);
    EXPECT_NE(report, otherFlag);
    // Unequal values may share a hash in general; the fixed seed makes this comparison repeatable.
    EXPECT_NE(qHash(report, 1), qHash(otherFlag, 1));
}
