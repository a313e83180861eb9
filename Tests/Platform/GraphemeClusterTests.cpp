/*
 * Checks moltra's Unicode::graphemeClusterBoundaries in two ways: against boundaries written out
 * by hand, and against ICU's own character iterator on random text. Positions are UTF-16 offsets,
 * with 0 and the end of the text among them. The hand-written table is put to ICU as well, so a
 * wrong expectation shows up as such and isn't blamed on moltra.
 */
#include "Moltra/Platform/Unicode.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <memory>
#include <unicode/brkiter.h>

using namespace moltra;

namespace {

// ICU's character iterator over the whole text: what the faster ASCII handling must agree with.
QList<qsizetype> icuBoundaries(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // This constructor only aliases the QString's UTF-16 buffer, and the iterator in turn refers
    // to u, so both text and u must stay alive and unchanged until the loop ends.
    const icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    QList<qsizetype> out;
    // first() gives 0 even for empty text, where next() is DONE at once; the result is then {0},
    // as the first case expects.
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
        out.append(p);
    return out;
}

} // namespace

TEST(GraphemeClusters, Cases) {
    const struct {
        QString text;
        QList<qsizetype> expected;
    } cases[] = {
        {QString(), {0}},
        {QStringLiteral("ab"), {0, 1, 2}},
        {QStringLiteral("a\r\nb\n\r"), {0, 1, 3, 4, 5, 6}},
        {QStringLiteral(u"\u00E9\r\nb\n\r"), {0, 1, 3, 4, 5, 6}},
        {QStringLiteral(u"xe\u0301x"), {0, 1, 3, 4}},      // a combining mark joins the ASCII letter before it
        {QStringLiteral(u"\u00E9a\u0301b"), {0, 1, 3, 4}}, // two non-ASCII stretches one letter apart
        {QStringLiteral(u"\u0600"
                        "1"
                        "2"),
         {0, 2, 3}}, // a prepended mark joins the ASCII digit after it
        {QStringLiteral(u"\r\u0301\n"), {0, 1, 2, 3}},
        {QStringLiteral(u"\U0001F1F5\U0001F1F9\U0001F1E7a"), {0, 4, 6, 7}}, // regional indicators pair up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::graphemeClusterBoundaries(c.text), c.expected) << c.text.toStdString();
        EXPECT_EQ(icuBoundaries(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(GraphemeClusters, AgreesWithICUOnMixedText) {
    const char16_t* pieces[] = {u"a",      u"Z",      u" ",      u"\r",          u"\n",         u"\r\n",
                                u"\u0301", u"\u200D", u"\u00E9", u"\U0001F600",  u"\U0001F1F5", u"\u0600",
                                u"\u1100", u"\u1161", u"\uFEFF", u"\u0915\u094D"};
    // The fixed seed replays the same 2000 texts on each run, so a failure can be repeated. Up to
    // 11 pieces are joined, and a lone "\r" may land before a lone "\n" and form one cluster
    // across two pieces.
    QRandomGenerator random(3);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = int(random.bounded(12));
        for (int k = 0; k < length; ++k)
            text += QString::fromUtf16(pieces[random.bounded(int(std::size(pieces)))]);
        ASSERT_EQ(Unicode::graphemeClusterBoundaries(text), icuBoundaries(text)) << text.toStdString();
    }
}
