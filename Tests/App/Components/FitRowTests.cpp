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

    const auto arrangeAt = [&](int width) {
        window.resize(width, 300);
        window.show();
        QApplication::processEvents();
        layout->activate();
    };
    arrangeAt(600);
    EXPECT_TRUE(row->isRow());
    EXPECT_EQ(children[0]->geometry().center().y(), children[2]->geometry().center().y());
    EXPECT_LT(children[0]->geometry().right(), children[1]->geometry().left());
    EXPECT_LT(children[1]->geometry().right(), children[2]->geometry().left());
    const int rowHeight = row->height();

    arrangeAt(120);
    EXPECT_FALSE(row->isRow());
    EXPECT_EQ(children[0]->x(), children[2]->x());
    EXPECT_LT(children[0]->geometry().bottom(), children[1]->geometry().top());
    EXPECT_LT(children[1]->geometry().bottom(), children[2]->geometry().top());
    EXPECT_GT(row->height(), 2 * rowHeight); // the enclosing layout gave the column its height
    EXPECT_EQ(row->findChildren<QLabel*>(), children);

    // A larger font alone turns a row that fitted into a column.
    arrangeAt(600);
    ASSERT_TRUE(row->isRow());
    QFont large = row->font();
    large.setPointSizeF(large.pointSizeF() * 4);
    row->setFont(large);
    QApplication::processEvents();
    layout->activate();
    EXPECT_FALSE(row->isRow());
    EXPECT_EQ(row->findChildren<QLabel*>(), children);
}
