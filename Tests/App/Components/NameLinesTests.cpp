#include "Moltra/App/Components/NameLines.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Components/WrappedText.h"

#include <QApplication>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

bool isSeparator(QChar c) { return c == u'_' || c == u'-' || c == u'.' || c == u' '; }

// Where a line ends inside a word although it held a separator: the fault readers see as
// "photoprism__Icelan / d-P3.jpg".
bool breaksInsideAWordBesideASeparator(const QStringList& lines) {
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!isSeparator(lines[i].back()) && !isSeparator(lines[i + 1].front())
            && std::any_of(lines[i].begin() + 1, lines[i].end(), isSeparator))
            return true;
    return false;
}

const QString kWord60 = QStringLiteral("Reykjavikurhofnmedfiskibatumogvitanumvidsolarlagidiseptember");

} // namespace

TEST(NameLines, BreaksAfterUnderscoresHyphensAndSpacesAndBeforeTheExtension) {
    const QString name = QStringLiteral("a__b-c d.jpg..e");
    QList<qsizetype> breaks;
    for (qsizetype i = 0; i <= name.size(); ++i)
        if (isNameBreak(name, i))
            breaks.append(i);
    // After the second underscore (not between the two), after the hyphen and the space, before
    // the dot of ".jpg" and before the first of two dots; never at either end.
    EXPECT_EQ(breaks, (QList<qsizetype>{3, 5, 7, 8, 12}));
}

TEST(NameLines, WrapsAtTheLastSeparatorThatFitsElseInsideTheWord) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    const QFontMetricsF metrics(font);
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const QString iceland = QStringLiteral("photoprism__Iceland-P3.jpg");

    struct Case {
        QString name;
        qreal width;
        QStringList lines;
    };
    const QList<Case> cases{
        // Room for "photoprism__Icelan": the line ends after the underscores.
        {iceland, width(QStringLiteral("photoprism__Icelan")), {"photoprism__", "Iceland-P3.jpg"}},
        {iceland, width(iceland) + 1, {iceland}},
        // The extension stays whole: "Stonehenge.hei" fits, ".heic" goes on.
        {QStringLiteral("Stonehenge.heic"), width(QStringLiteral("Stonehenge.hei")), {"Stonehenge", ".heic"}},
        // A word longer than the line breaks where it must, and only that word.
        {QStringLiteral("IMG_") + kWord60 + QStringLiteral(".jpg"),
         width(kWord60.left(30)),
         {"IMG_", kWord60.left(30), kWord60.mid(30, 30), ".jpg"}},
        // A space at the end of a line takes no room.
        {QStringLiteral("summer holiday.png"), width(QStringLiteral("summer")), {"summer ", "holiday", ".png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(nameLines(c.name, metrics, c.width, 100), c.lines);
    }
    // Too narrow for one character: one a line, never none.
    EXPECT_EQ(nameLineLength(QStringLiteral("abc"), 0, metrics, 1), 1);

    // Two lines at most: the second holds the rest, shortened in its middle, extension kept.
    const QStringList two = nameLines(QStringLiteral("IMG_0042__") + kWord60 + QStringLiteral("_final.jpg"), metrics,
                                      width(QStringLiteral("IMG_0042__Reyk")), 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], QStringLiteral("IMG_0042__"));
    EXPECT_TRUE(two[1].contains(QChar(0x2026)));
    EXPECT_TRUE(two[1].endsWith(QStringLiteral(".jpg")));
}

// The widget lays its lines out as the rule says at every width, each within the width, and
// none broken inside a word beside a separator.
TEST(NameLines, WrappedTextBreaksANameAtItsSeparatorsAtEveryWidth) {
    WrappedText text(QStringLiteral("IMG_0042__Iceland_trip-2024-06-01_") + kWord60
                     + QStringLiteral("-final_edit.jpg"));
    text.setBreaksAtSeparators(true);
    for (int width = 60; width <= 700; width += 7) {
        SCOPED_TRACE(width);
        text.resize(width, text.heightForWidth(width));
        const QStringList lines = text.lines();
        EXPECT_EQ(lines.join(QString()), text.text());
        EXPECT_FALSE(breaksInsideAWordBesideASeparator(lines)) << lines.join(u'|').toStdString();
        for (const QString& line : lines)
            EXPECT_LE(text.fontMetrics().horizontalAdvance(line.trimmed()), width) << line.toStdString();
        // Each line a line of the font, and the last with room for ink under the descent.
        const int lineSpacing = text.fontMetrics().lineSpacing();
        EXPECT_EQ(text.heightForWidth(width),
                  (lines.size() - 1) * lineSpacing + qMax(lineSpacing, Theme::lineHeight(text.fontMetrics())));
    }
}
