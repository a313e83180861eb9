/*
 * Checks the card that lists earlier versions kept inside a PDF. The static functions that derive
 * its texts are tested on bare revision records, then one live card has its revisions replaced and
 * is searched by object name for what it shows. The helpers build records with fixed size and page
 * count, so each test sets only the values it is about.
 */
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/PDFHistoryCard.h"
#include "Moltra/Platform/Formatting.h"
#include "Support/Support.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

// removedLineCount is given apart from removedText because the text may be just a sample of what
// was removed; the card derives its "more lines" note from the difference.
PDFRevision revision(qint64 number, QStringList removedText = {}, qint64 removedLineCount = 0) {
    PDFRevision r;
    r.number = number;
    r.byteLength = 48'213;
    r.pageCount = 3;
    r.removedText = std::move(removedText);
    r.removedLineCount = removedLineCount;
    return r;
}

QStringList lines(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("line %1").arg(i));
    return out;
}

} // namespace

TEST(PDFHistoryCard, DerivedValues) {
    test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(PDFHistoryCard::hasRemovedText({}));
    EXPECT_FALSE(PDFHistoryCard::hasRemovedText({revision(1), revision(2)}));
    // One revision with removed text is enough, wherever it stands; here it is the middle one.
    EXPECT_TRUE(PDFHistoryCard::hasRemovedText({revision(1), revision(2, {QStringLiteral("gone")}, 1), revision(3)}));

    PDFRevision undated = revision(1);
    // Without a saved date the list simply starts with the page count, with no empty part in its
    // place. The dated case below puts the date first and switches to the singular for one page.
    EXPECT_EQ(PDFHistoryCard::detailParts(undated),
              (QStringList{QStringLiteral("3 pages"), Formatting::byteCount(48'213)}));
    PDFRevision dated = revision(2);
    dated.savedDate = QDateTime(QDate(2023, 2, 1), QTime(9, 15), Qt::UTC);
    dated.pageCount = 1;
    EXPECT_EQ(PDFHistoryCard::detailParts(dated),
              (QStringList{QStringLiteral("Saved ") + Formatting::mediumDateShortTime(*dated.savedDate),
                           QStringLiteral("1 page"), Formatting::byteCount(48'213)}));

    // The total minus the lines at hand, but not below zero: 6 of 10 leave 4, while 6 lines with a
    // stated total of 2 give 0 and not -4.
    for (const auto& [shown, total, more] :
         QList<std::tuple<int, qint64, qint64>>{{6, 10, 4}, {6, 6, 0}, {6, 2, 0}, {0, 0, 0}, {1, 2, 1}})
        EXPECT_EQ(PDFHistoryCard::moreLineCount(revision(1, lines(shown), total)), more) << shown << "/" << total;

    PDFRevision info = revision(1);
    // An empty author gives no row, yet a producer of two spaces does: values are tested for being
    // empty and are not trimmed.
    info.author = QString();
    info.producer = QStringLiteral("  ");
    EXPECT_EQ(PDFHistoryCard::infoRows(info),
              (QList<PDFHistoryCard::InfoRow>{{QStringLiteral("PDF Producer"), QStringLiteral("  ")}}));
    info.author = QStringLiteral("Anna");
    info.title = QStringLiteral("Draft");
    // The rows have a fixed order, with the producer last, whatever order the values were set in.
    EXPECT_EQ(PDFHistoryCard::infoRows(info),
              (QList<PDFHistoryCard::InfoRow>{{QStringLiteral("Author"), QStringLiteral("Anna")},
                                              {QStringLiteral("Title"), QStringLiteral("Draft")},
                                              {QStringLiteral("PDF Producer"), QStringLiteral("  ")}}));
}

TEST(PDFHistoryCard, RemovedTextTurnsTheCardRedAndShowsTextLiterallyAndSelectably) {
    PDFRevision plain = revision(1);
    plain.author = QStringLiteral("<i>Anna</i>");
    PDFHistoryCard card({plain});
    // Orange stands for earlier versions without removed text; a single revision with removed text
    // makes the card red.
    EXPECT_EQ(card.tint(), Theme::Color::orange);
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("pdf-removed-text")));
    EXPECT_TRUE(
        card.findChild<WrappedText*>(QStringLiteral("pdf-history-explanation"))->text().contains(u"Each earlier save"));
    EXPECT_EQ(card.findChildren<QWidget*>(QStringLiteral("pdf-revision-divider")).size(), 1);

    // Holds both markup and U+202E, which makes the characters after it display from right to
    // left. Neither may take effect: the tags must stay visible as text and the control character
    // must be shown by name.
    const QString hostile = QStringLiteral("Salary <b>92,000</b> \u202Efdp.exe");
    // Two lines are supplied out of nine removed, which is where "and 7 more lines" comes from.
    card.setRevisions({plain, revision(2, {hostile, hostile}, 9)});
    EXPECT_EQ(card.tint(), Theme::Color::red);
    EXPECT_EQ(card.findChild<SymbolView*>(QStringLiteral("pdf-history-symbol"))->color(), Theme::Color::red);
    EXPECT_EQ(card.findChild<WrappedText*>(QStringLiteral("pdf-history-title"))->text(),
              QStringLiteral("2 earlier versions are still inside this file"));
    EXPECT_TRUE(card.findChild<WrappedText*>(QStringLiteral("pdf-history-explanation"))->text().contains(u"deleted"));
    // The block exists only for the revision that lost text, so two revisions give one block.
    EXPECT_EQ(card.findChildren<QWidget*>(QStringLiteral("pdf-removed-text")).size(), 1);

    const QList<WrappedText*> removed = card.findChildren<WrappedText*>(QStringLiteral("pdf-removed-line"));
    ASSERT_EQ(removed.size(), 2); // repeated lines all appear
    for (WrappedText* line : removed) {
        // displayText keeps the tags as they are and replaces the override with a visible <RLO>.
        EXPECT_EQ(line->text(), displayText(hostile));
        EXPECT_TRUE(line->text().contains(QStringLiteral("<b>92,000</b>")));
        EXPECT_TRUE(line->text().contains(QStringLiteral("<RLO>")));
        EXPECT_TRUE(line->isSelectable());
    }
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("pdf-more-lines"))->text(), QStringLiteral("and 7 more lines"));
    // Only the first revision has an author, so this lookup can find just one kind of row.
    const WrappedText* author = card.findChild<WrappedText*>(QStringLiteral("pdf-revision-info"));
    ASSERT_TRUE(author);
    EXPECT_EQ(author->text(), displayText(QStringLiteral("<i>Anna</i>")));
    EXPECT_TRUE(author->isSelectable());
}
