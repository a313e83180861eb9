// The run screens' list: the heights it keeps per row, and the list over a run that grows to
// thousands of outcomes, as the progress screen shows it.

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/OutcomeListView.h"
#include "Moltra/CleanFlow/OutcomeRow.h"

#include "CleanFlow/RunOutcomeTestSupport.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <numeric>
#include <random>

using namespace moltra;
using namespace moltra::test_support;

// Rows inserted at the front, the back and in between, one at a time and by the thousand,
// removed and resized: every offset and every lookup by height agrees with a plain list.
TEST(RowHeights, AgreeWithAPlainListThroughInsertsRemovalsAndChanges) {
    std::mt19937 random(68);
    const auto height = [&] { return 10 + int(random() % 50); };
    RowHeights heights;
    std::vector<int> plain;
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(heights.size(), qsizetype(plain.size()));
        ASSERT_EQ(heights.total(), std::accumulate(plain.begin(), plain.end(), qint64(0)));
        qint64 y = 0;
        for (std::size_t row = 0; row < plain.size(); ++row) {
            ASSERT_EQ(heights.at(qsizetype(row)), plain[row]) << row;
            ASSERT_EQ(heights.offset(qsizetype(row)), y) << row;
            ASSERT_EQ(heights.rowAt(y), qsizetype(row)) << row;
            ASSERT_EQ(heights.rowAt(y + plain[row] - 1), qsizetype(row)) << row;
            y += plain[row];
        }
        EXPECT_EQ(heights.rowAt(y + 100), plain.empty() ? -1 : qsizetype(plain.size()) - 1);
    };
    check("empty");

    for (int i = 0; i < 1500; ++i) { // the newest first, as the progress list grows
        const int h = height();
        heights.insert(0, {h});
        plain.insert(plain.begin(), h);
    }
    check("one at a time at the front");
    std::vector<int> batch(3000);
    std::generate(batch.begin(), batch.end(), height);
    heights.insert(700, batch);
    plain.insert(plain.begin() + 700, batch.begin(), batch.end());
    check("thousands in between");
    for (int i = 0; i < 500; ++i) {
        const int h = height();
        heights.insert(heights.size(), {h});
        plain.push_back(h);
    }
    check("one at a time at the back");
    for (int i = 0; i < 200; ++i) {
        const auto row = qsizetype(random() % plain.size());
        const int h = height();
        heights.set(row, h);
        plain[std::size_t(row)] = h;
    }
    check("resized");
    heights.remove(10, 2600);
    plain.erase(plain.begin() + 10, plain.begin() + 2610);
    heights.remove(0, 1);
    plain.erase(plain.begin());
    heights.remove(heights.size() - 3, 3);
    plain.erase(plain.end() - 3, plain.end());
    check("removed");

    // Estimates are told apart from measures, and found in order until all are measured.
    heights.insert(100, std::vector<int>(1000, 20), false);
    plain.insert(plain.begin() + 100, 1000, 20);
    heights.insert(0, {33}, false);
    plain.insert(plain.begin(), 33);
    EXPECT_EQ(heights.estimatedCount(), 1001);
    EXPECT_EQ(heights.nextEstimated(0), 0);
    EXPECT_EQ(heights.nextEstimated(1), 101);
    EXPECT_FALSE(heights.isMeasured(500));
    for (qsizetype row = heights.nextEstimated(0), n = 0; row >= 0; row = heights.nextEstimated(row + 1), ++n) {
        const int h = height();
        heights.set(row, h);
        plain[std::size_t(row)] = h;
        ASSERT_LE(n, 1001);
    }
    EXPECT_EQ(heights.estimatedCount(), 0);
    EXPECT_TRUE(heights.isMeasured(500));
    check("measured");
    heights.forgetMeasures();
    EXPECT_EQ(heights.estimatedCount(), heights.size());
    heights.remove(0, heights.size());
    plain.clear();
    check("all removed");
    EXPECT_EQ(heights.estimatedCount(), 0);
}

namespace {

// A name that wraps on any line a dialog gives it.
const QString kLongName = QStringLiteral("IMG_20240412_183011_lake_shore_with_everyone_before_dinner_panorama_"
                                         "final_edit_for_the_family_album.jpg");

// The height the row's drawing asks for at the width the list gives it.
int measuredHeight(const OutcomeListView& list, const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.rect = list.visualRect(index);
    return list.row()->sizeHint(option, index).height();
}

struct ProgressList {
    ProgressList() : run(std::make_shared<CleanRun>(100000)) {
        model = new OutcomeListModel(run, OutcomeListModel::Arrangement::newestFirst);
        list.setModel(model);
        model->setParent(&list);
        list.setContentMargins({20, 0, 20, 8});
        list.resize(480, 400);
        list.show();
    }
    void append(int count) {
        for (int i = 0; i < count; ++i) {
            const int n = int(run->outcomes().size());
            run->appendOutcome(n % 50 == 7 ? cleanedOutcome(kLongName, 10, 5, 2)
                                           : cleanedOutcome(QStringLiteral("IMG_%1.jpg").arg(n), 10, 5, 2));
        }
    }
    QModelIndex topRow() const { return list.indexAt({30, 0}); }

    std::shared_ptr<CleanRun> run;
    OutcomeListModel* model;
    OutcomeListView list;
};

} // namespace

// Each outcome is one row inserted on top: no widget is made for it, the rows lie end to end,
// and a reader scrolled down the list keeps the row they read while new ones arrive above.
TEST(OutcomeListView, AProgressListOfThousandsStaysOneViewWithRowsEndToEnd) {
    ProgressList progress;
    {
        QAbstractItemModelTester tester(progress.model, QAbstractItemModelTester::FailureReportingMode::Warning);
        progress.append(300);
    }
    const qsizetype widgets = progress.list.findChildren<QWidget*>().size();
    progress.append(3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.list.isSettled(); }));
    EXPECT_EQ(progress.list.findChildren<QWidget*>().size(), widgets);
    ASSERT_EQ(progress.model->rowCount(), 3300);
    EXPECT_EQ(progress.model->outcomeAt(0)->sourceName, QStringLiteral("IMG_3299.jpg"));
    EXPECT_EQ(progress.model->outcomeAt(3299)->sourceName, QStringLiteral("IMG_0.jpg"));

    // The rows lie end to end, and each is found where it is drawn.
    progress.list.verticalScrollBar()->setValue(progress.list.verticalScrollBar()->maximum() / 2);
    QRect previous;
    for (QModelIndex index = progress.topRow(); index.isValid() && index.row() < progress.topRow().row() + 12;
         index = index.siblingAtRow(index.row() + 1)) {
        const QRect rect = progress.list.visualRect(index);
        if (!previous.isNull()) {
            EXPECT_EQ(rect.top(), previous.bottom() + 1) << index.row();
        }
        EXPECT_EQ(progress.list.indexAt(rect.center()), index);
        previous = rect;
    }
    EXPECT_EQ(progress.list.contentHeight(),
              progress.list.verticalScrollBar()->maximum() + progress.list.viewport()->height());

    // Scrolled down, the row read stays where it is as outcomes arrive above it.
    const QPersistentModelIndex read = progress.topRow();
    const int at = progress.list.visualRect(read).top();
    progress.append(25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.list.isSettled(); }));
    EXPECT_EQ(progress.topRow(), QModelIndex(read));
    EXPECT_EQ(progress.list.visualRect(read).top(), at);
    // At the top, the newest is what is seen.
    progress.list.verticalScrollBar()->setValue(0);
    progress.append(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.list.isSettled(); }));
    EXPECT_EQ(progress.topRow().row(), 0);
}

// Ten thousand rows made at once (the results of a long run) are laid out by estimate and
// measured a moment at a time: the rows on screen at once, the others in later turns, while the
// row the reader is on stays in place.
TEST(OutcomeListView, RowsMadeAtOnceAreMeasuredAMomentAtATime) {
    auto run = std::make_shared<CleanRun>(10000);
    QList<KelvoOutcome> outcomes;
    for (int i = 0; i < 10000; ++i)
        outcomes.append(i % 50 == 7 ? cleanedOutcome(kLongName, 10, 5, 2)
                                    : cleanedOutcome(QStringLiteral("IMG_%1.jpg").arg(i), 10, 5, 2));
    run->setOutcomes(outcomes);
    run->setIsFinished(true);
    OutcomeListModel model(run, OutcomeListModel::Arrangement::sections);
    OutcomeListView list;
    list.setModel(&model);
    list.resize(300, 400);
    list.show();
    // What shows is measured.
    for (QModelIndex index = list.indexAt({30, 0}); index.isValid() && list.visualRect(index).top() < 400;
         index = index.siblingAtRow(index.row() + 1))
        EXPECT_EQ(list.visualRect(index).height(), measuredHeight(list, index)) << index.row();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
    const QPersistentModelIndex read = list.indexAt({30, 0});
    const int at = list.visualRect(read).top();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.isSettled(); }, 60000));
    EXPECT_EQ(list.indexAt({30, 0}), QModelIndex(read));
    EXPECT_EQ(list.visualRect(read).top(), at);
    // Measured whole, the long names' rows are taller than the others.
    EXPECT_GT(list.visualRect(model.index(8, 0)).height(), list.visualRect(model.index(9, 0)).height());
    EXPECT_EQ(list.contentHeight(), list.verticalScrollBar()->maximum() + list.viewport()->height());
}

// A name longer than the row wraps onto more lines, whole, and the row grows to hold them; the
// tooltip and what a screen reader reads give it in full.
TEST(OutcomeListView, ALongNameWrapsWholeAndTheRowGrowsToHoldIt) {
    ProgressList progress;
    progress.run->appendOutcome(cleanedOutcome(QStringLiteral("IMG_0001.jpg"), 10, 5, 2));
    progress.run->appendOutcome(cleanedOutcome(kLongName, 10, 5, 2));
    const QModelIndex longRow = progress.model->index(0, 0);
    const QModelIndex shortRow = progress.model->index(1, 0);
    const OutcomeRow::Geometry wrapped = progress.list.row()->geometry(
        *progress.model, longRow.row(), progress.list.visualRect(longRow), Qt::LeftToRight);
    ASSERT_GT(wrapped.nameLines.size(), 1);
    EXPECT_EQ(wrapped.nameLines.join(QString()), displayText(kLongName));
    const QFontMetrics metrics(Theme::font(TextStyle::callout));
    for (const QString& line : wrapped.nameLines)
        EXPECT_LE(metrics.horizontalAdvance(line), wrapped.name.width()) << line.toStdString();
    EXPECT_GT(progress.list.visualRect(longRow).height(), progress.list.visualRect(shortRow).height());
    EXPECT_EQ(longRow.data(Qt::ToolTipRole).toString(), displayText(kLongName));
    EXPECT_TRUE(longRow.data(Qt::AccessibleTextRole).toString().startsWith(displayText(kLongName)));

    // A narrower list wraps it onto more lines still.
    progress.list.resize(300, 400);
    const OutcomeRow::Geometry narrow = progress.list.row()->geometry(
        *progress.model, longRow.row(), progress.list.visualRect(longRow), Qt::LeftToRight);
    EXPECT_GT(narrow.nameLines.size(), wrapped.nameLines.size());
    EXPECT_EQ(progress.list.visualRect(longRow).height(), measuredHeight(progress.list, longRow));
}
