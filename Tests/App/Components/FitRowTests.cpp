/*
 * Checks a container that lays its children in a row when they fit and in a column when they do
 * not. Each test puts it in a real window, changes the width, font or alignment, lets events and
 * the layout run, and then compares the children's geometry. Positions are compared with one
 * another rather than with fixed pixels, so fonts may differ between machines.
 */
#include "Moltra/App/Components/FitRow.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;

TEST(FitRow, ARowWhenItFitsElseAColumnOfTheSameChildren) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new FitRow;
    QList<QLabel*> children;
    for (const char* text : {"Identifying", "Lossless", "2.4 MB"}) {
        children.append(new QLabel(QString::fromLatin1(text)));
        row->addWidget(children.last());
    }
    layout->addWidget(row);
    layout->addStretch(1);

    // Geometry is current only after the resize is delivered and the layout has run, so events are
    // processed and the layout activated before anything is measured.
    const auto arrangeAt = [&](int width) {
        window.resize(width, 300);
        window.show();
        QApplication::processEvents();
        layout->activate();
    };
    arrangeAt(600);
    EXPECT_TRUE(row->isRow());
    // Equal centres rather than equal tops, because a row centres its children by default.
    EXPECT_EQ(children[0]->geometry().center().y(), children[2]->geometry().center().y());
    EXPECT_LT(children[0]->geometry().right(), children[1]->geometry().left());
    EXPECT_LT(children[1]->geometry().right(), children[2]->geometry().left());
    // Remembered as the measure for the column's height below.
    const int rowHeight = row->height();

    arrangeAt(120);
    EXPECT_FALSE(row->isRow());
    EXPECT_EQ(children[0]->x(), children[2]->x());
    EXPECT_LT(children[0]->geometry().bottom(), children[1]->geometry().top());
    EXPECT_LT(children[1]->geometry().bottom(), children[2]->geometry().top());
    EXPECT_GT(row->height(), 2 * rowHeight); // the enclosing layout gave the column its height
    // The same labels in the same order: switching moves the children and neither recreates nor
    // reorders them.
    EXPECT_EQ(row->findChildren<QLabel*>(), children);

    // A larger font alone turns a row that fitted into a column.
    arrangeAt(600);
    // Back at 600 it must be a row again, otherwise the font change below would prove nothing.
    ASSERT_TRUE(row->isRow());
    QFont large = row->font();
    // The window stays 600 wide while the text grows fourfold, so only the children's wish for
    // width has changed.
    large.setPointSizeF(large.pointSizeF() * 4);
    row->setFont(large);
    QApplication::processEvents();
    layout->activate();
    EXPECT_FALSE(row->isRow());
    EXPECT_EQ(row->findChildren<QLabel*>(), children);
}

// A stack of rows must not claim the height of their columns: a pane that fits would scroll.
TEST(FitRow, ItsLeastHeightIsTheRowsAndItsChildrenCanSitAtTheTop) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new FitRow;
    // The two-line label sets the row's height, which leaves the one-line labels room to sit
    // centred or at the top.
    auto* tall = new QLabel(QStringLiteral("two\nlines"));
    auto* shortOne = new QLabel(QStringLiteral("one"));
    auto* other = new QLabel(QStringLiteral("one more"));
    for (QLabel* label : {tall, shortOne, other})
        row->addWidget(label);
    layout->addWidget(row);
    layout->addStretch(1);
    window.resize(600, 300);
    window.show();
    QApplication::processEvents();
    layout->activate();
    ASSERT_TRUE(row->isRow());

    // Least width: the widest child's, so the row may still become a column.
    EXPECT_EQ(row->minimumSizeHint().width(), other->sizeHint().width());
    EXPECT_EQ(row->minimumSizeHint().height(), row->height());
    // The three heights together are what a column would need at the least, so staying below them
    // shows that the row's height was claimed.
    EXPECT_LT(layout->minimumSize().height(), tall->height() + shortOne->height() + other->height());

    EXPECT_GT(shortOne->y(), tall->y()); // centred by default
    // The alignment is changed on a row already shown, so it has to lay out its children afresh.
    row->setRowAlignment(Qt::AlignTop);
    QApplication::processEvents();
    layout->activate();
    EXPECT_EQ(shortOne->y(), tall->y());
    EXPECT_EQ(other->y(), tall->y());
}
