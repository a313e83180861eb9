#include "Moltra/App/Components/WrappingCheckBox.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

const QString kSentence = QStringLiteral("Allow re-encoding when there is no lossless option");

} // namespace

// QCheckBox asks for its whole sentence as its least width: at a large font it widens the page
// around it. This one asks for a word, and keeps to one line wherever it has the room.
TEST(WrappingCheckBox, WrapsInANarrowColumnAndKeepsToOneLineWithRoom) {
    for (const qreal points : {9.0, 10.0, 11.0, 12.5}) {
        SCOPED_TRACE(points);
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        WrappingCheckBox box(kSentence);
        box.setFont(font);
        QCheckBox plain(kSentence);
        plain.setFont(font);

        EXPECT_EQ(box.sizeHint(), plain.sizeHint());
        EXPECT_EQ(box.lines(box.sizeHint().width()), QStringList{kSentence});
        EXPECT_EQ(box.heightForWidth(box.sizeHint().width()), plain.sizeHint().height());
        EXPECT_LT(box.minimumSizeHint().width(), plain.minimumSizeHint().width() / 2);
        // At its least width no word is broken: each line ends at a space or a hyphen.
        const QStringList least = box.lines(box.minimumSizeHint().width());
        EXPECT_GT(least.size(), 3);
        QString rest = kSentence;
        for (const QString& line : least) {
            ASSERT_TRUE(rest.startsWith(line)) << line.toStdString();
            rest = rest.mid(line.size());
            EXPECT_TRUE(rest.isEmpty() || rest.front() == u' ' || line.endsWith(u'-')) << line.toStdString();
            rest = rest.trimmed();
        }
        EXPECT_TRUE(rest.isEmpty());
        EXPECT_GE(box.heightForWidth(box.minimumSizeHint().width()),
                  plain.sizeHint().height() + (least.size() - 1) * box.fontMetrics().height());
    }

    // A layout gives it a narrow column's width and the height of its lines.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* box = new WrappingCheckBox(kSentence);
    layout->addWidget(box);
    layout->addStretch(1);
    const int narrow = box->sizeHint().width() / 2;
    column.resize(narrow, 300);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    EXPECT_EQ(column.width(), narrow);
    EXPECT_GE(box->lines(box->width()).size(), 2);
    EXPECT_GE(box->height(), box->heightForWidth(box->width()));
}

// Wrapped, it is still the check box it was: the keyboard reaches and toggles it, a click on any
// line of its text toggles it, and a screen reader names it by its whole sentence.
TEST(WrappingCheckBox, StaysACheckBoxForTheKeyboardTheMouseAndAScreenReader) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    auto* box = new WrappingCheckBox(kSentence);
    layout->addWidget(before);
    layout->addWidget(box);
    layout->addStretch(1);
    window.resize(box->sizeHint().width() / 2, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QStringList lines = box->lines(box->width());
    ASSERT_GE(lines.size(), 2);

    // The last line's text, just after where the text starts.
    const QStyle* style = box->style();
    const int textStart = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
                          + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    const QPoint lastLine(textStart + 4, box->heightForWidth(box->width()) - box->fontMetrics().height() / 2 - 1);
    QTest::mouseClick(box, Qt::LeftButton, {}, lastLine);
    EXPECT_TRUE(box->isChecked());
    // The box itself, beside the first line.
    QTest::mouseClick(
        box, Qt::LeftButton, {},
        QPoint(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) / 2, box->sizeHint().height() / 2));
    EXPECT_FALSE(box->isChecked());
    // Below its lines, in room the layout gave it: nothing.
    box->setMinimumHeight(box->heightForWidth(box->width()) + 40);
    QApplication::processEvents();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(textStart + 4, box->height() - 5));
    EXPECT_FALSE(box->isChecked());

    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->role(), QAccessible::CheckBox);
    EXPECT_EQ(access->text(QAccessible::Name), kSentence);
    EXPECT_TRUE(access->state().checked);
}
