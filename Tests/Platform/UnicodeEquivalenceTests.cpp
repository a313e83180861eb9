#include "Moltra/Platform/Unicode.h"

#include <gtest/gtest.h>

using namespace moltra;

TEST(Unicode, CanonicalEquivalenceAndFirstScalar) {
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"e\u0301", u"\u00e9"));
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\u212B", u"\u00C5"));  // Angstrom sign, A with ring
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\u037E", u";"));       // Greek question mark
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u">\u0301", u">"));
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u"\uFF1C", u"<"));      // compatibility only
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u"a", u"A"));
    EXPECT_EQ(Unicode::firstScalar(u"\U0001F600x"), U'\U0001F600');
    EXPECT_EQ(Unicode::firstScalar(u"\xDC00"), U'\uFFFD');
    EXPECT_EQ(Unicode::firstScalar(u""), U'\0');
}
