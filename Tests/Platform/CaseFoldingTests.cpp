/*
 * Checks that the search for a text within a file name compares case-folded forms, takes spaces
 * literally and follows the current locale in how it folds the letter I.
 */
#include "Moltra/Platform/Unicode.h"

#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

TEST(ContainsIgnoringCase, ComparesCaseFoldedTextsWithoutTrimming) {
    struct Row {
        QString text;
        QString query;
        bool found;
    };
    // Both sides are folded, so Straße and STRASSE both become strasse and match despite their
    // different lengths. An empty query is found in every text, even an empty one.
    const QList<Row> rows = {
        {"Beach Day.JPG", "beach", true},
        {"beach day.jpg", "BEACH DAY", true},
        {"Beach Day.JPG", " ", true},
        {"BeachDay.JPG", " ", false},
        {"Beach Day.JPG", " beach", false}, // not trimmed
        {"Beach Day.JPG", "", true},
        {"", "", true},
        {"", "a", false},
        {"Straße.jpg", "STRASSE", true},        // full folding: ß is ss
        {"ΟΔΥΣΣΕΥΣ.png", "οδυσσευς", true},     // a final sigma folds like any other
        {"\U0001D400.jpg", "\U0001D400", true}, // outside the BMP
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.text + " / " + row.query).toStdString());
        EXPECT_EQ(Unicode::containsIgnoringCase(row.text, row.query), row.found);
    }
}

TEST(ContainsIgnoringCase, FollowsTheDottedAndDotlessIOfATurkishLocale) {
    {
        LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(Unicode::containsIgnoringCase(u"IZMIR.jpg", u"izmir"));
        // Outside Turkish, İ folds to i plus a combining dot, which breaks up the plain izmir.
        EXPECT_FALSE(Unicode::containsIgnoringCase(u"İZMİR.jpg", u"izmir"));
    }
    LocaleScope turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_TRUE(Unicode::containsIgnoringCase(u"İZMİR.jpg", u"izmir"));
    EXPECT_FALSE(Unicode::containsIgnoringCase(u"IZMIR.jpg", u"izmir"));
    EXPECT_TRUE(Unicode::containsIgnoringCase(u"IŞIK.jpg", u"ışık"));
}
