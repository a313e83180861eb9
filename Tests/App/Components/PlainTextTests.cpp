#include "Moltra/App/Components/ElidedLabel.h"
#include "Moltra/App/Components/PlainText.h"

#include <QAccessible>
#include <QLabel>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

const QString FSI = QStringLiteral("\u2068");
const QString PDI = QStringLiteral("\u2069");

// The x position of each logical cursor position of a laid-out line.
QList<qreal> cursorPositions(const QString& text) {
    QTextLayout layout(text, QFont(QStringLiteral("DejaVu Sans"), 10));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    QList<qreal> xs;
    for (int i = 0; i <= text.size(); ++i)
        xs.append(line.cursorToX(i));
    return xs;
}

bool readsLeftToRight(const QString& text) {
    const QList<qreal> xs = cursorPositions(text);
    for (qsizetype i = 1; i < xs.size(); ++i)
        if (xs[i] < xs[i - 1])
            return false;
    return true;
}

} // namespace

TEST(DisplayText, MakesReorderingAndLineBreakingCharactersVisible) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"photo\u202Egpj.png", u"photo<RLO>gpj.png"},  {u"a\u200Fb\u061Cc\u2066d\u2069", u"a<RLM>b<ALM>c<LRI>d<PDI>"},
        {u"two\nlines\r.jpg", u"two<LF>lines<CR>.jpg"}, {u"\u0001\u007F\u0085\u2028", u"<SOH><DEL><U+0085><U+2028>"},
        {u"Ünïcødé 写真 ✓.jpg", u"Ünïcødé 写真 ✓.jpg"}, {u"תמונה מהחופשה.jpg", u"תמונה מהחופשה.jpg"},
        {u"صورة العائلة.heic", u"صورة العائلة.heic"},   {u"", u""},
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(displayText(QString::fromUtf16(raw)), FSI + QString::fromUtf16(shown) + PDI)
            << QString::fromUtf16(raw).toStdString();
}

// The override would draw "photognp.jpg (cleaned)"; shown, every character stays where it is read.
TEST(DisplayText, AnOverrideCannotFakeTheExtensionOrRunIntoTheTextAfterIt) {
    const QString name = QStringLiteral("photo\u202Egpj.png");
    const QString suffix = QStringLiteral(" (cleaned)");
    ASSERT_FALSE(readsLeftToRight(name + suffix)); // the fault the helper exists for
    const QString shown = displayText(name);
    const QString line = shown + suffix;
    EXPECT_TRUE(readsLeftToRight(line));
    const QList<qreal> xs = cursorPositions(line);
    const qsizetype pngEnd = shown.indexOf(QStringLiteral(".png")) + 4;
    EXPECT_LE(xs[pngEnd], xs[shown.size()]);
    EXPECT_LT(xs[shown.size()], xs[line.size()]);

    // A right-to-left name keeps its letters and stays before the suffix.
    const QString hebrew = displayText(QStringLiteral("תמונה.jpg"));
    const QList<qreal> hs = cursorPositions(hebrew + suffix);
    for (qsizetype i = 0; i <= hebrew.size(); ++i)
        EXPECT_LE(hs[i], hs[hebrew.size() + 1]) << i;
}

// Shown, the name with a newline is one line, as tall as the same name without it. Both carry
// the isolates, which a fallback font with a taller line may draw when the font lacks them.
TEST(DisplayText, ANameWithANewlineStaysOneLine) {
    QLabel shown;
    shown.setTextFormat(Qt::PlainText);
    shown.setText(displayText(QStringLiteral("two\nlines.jpg")));
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(displayText(QStringLiteral("twolines.jpg")));
    EXPECT_EQ(shown.sizeHint().height(), plain.sizeHint().height());
}

// A label given "<b>x</b><img src=...>" would draw bold text and load the image; shown plainly
// it is the text itself, and a screen reader reads the text, not the tooltip's markup.
TEST(PlainText, CallerTextIsNeverRichText) {
    const QString html = QStringLiteral("<b>x</b><img src=\"photo.png\">");
    QLabel* label = plainLabel(html);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), html);
    setPlainToolTip(label, html);
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&lt;img")))
        << label->toolTip().toStdString();
    EXPECT_EQ(label->accessibleDescription(), html);
    delete label;
}

TEST(ElidedLabel, DropsTheMiddleAndKeepsTheWholeNameForTooltipAndReader) {
    const QString name = QStringLiteral("IMG_20240412_183055_a_very_long_holiday_name_0412.jpg");
    ElidedLabel label(name);
    label.show();
    label.resize(label.minimumSizeHint().width() + 60, label.sizeHint().height());
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("IMG_"))) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith(QStringLiteral(".jpg"))) << label.text().toStdString();
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    EXPECT_EQ(label.accessibleName(), name);
    EXPECT_EQ(label.accessibleDescription(), name);
    EXPECT_FALSE(label.toolTip().isEmpty());
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    label.resize(label.sizeHint());
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.text(), name);
}
