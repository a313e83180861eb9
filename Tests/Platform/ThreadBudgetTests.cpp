#include "Moltra/Platform/ThreadBudget.h"

#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// In a process of its own, under a user of its own that may start `extra` threads beyond those
// the process has: counts twice (the second count finds what the first did, so its threads were
// let go), reserves, then paints a large translucent fill and a smooth scaling, which Qt splits
// over its pool and waits for. Prints "first second startable painting spare poolMaximum painted";
// a paint that waits for ever, or an exit that does, is killed by the parent.
const bool budgetUnderThreadLimit = registerChild("threadBudgetUnderLimit", [](const QStringList& arguments) {
    const int extra = arguments.value(0).toInt();
    if (const int failed = limitThreadsAsOwnUser(currentThreadCount() + rlim_t(extra)))
        return failed;
    const int first = ThreadBudget::probe(extra + 2);
    const int second = ThreadBudget::probe(extra + 2);
    const ThreadBudget::Reservation reserved = ThreadBudget::reserve();
    bool painted = false;
    if (reserved.painting > 0) {
        QImage image(1500, 1500, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(255, 0, 0, 128));
        painter.end();
        const QImage scaled = image.scaled(700, 700, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Each part of the fill and the scaling is done by a thread of the pool.
        const QRgb filled = image.pixel(0, 0);
        painted = filled != qRgb(255, 255, 255) && image.pixel(1499, 1499) == filled
                  && qGreen(scaled.pixel(699, 699)) == qGreen(filled);
    }
    std::printf("%d %d %d %d %d %d %d", first, second, reserved.startable, reserved.painting,
                ThreadBudget::spareThreads(), QThreadPool::globalInstance()->maxThreadCount(), painted ? 1 : 0);
    return 0;
});

struct Figures {
    int first = -1, second = -1, startable = -1, painting = -1, spare = -1, poolMaximum = -1, painted = -1;
};

Figures figuresUnder(int extra) {
    const ChildRun run = runChild("threadBudgetUnderLimit", {QString::number(extra)}, 60000);
    EXPECT_TRUE(run.finished) << "the child waited for a thread with " << extra << " to spare";
    EXPECT_EQ(run.exitCode, 0) << extra;
    Figures f;
    std::sscanf(run.output.constData(), "%d %d %d %d %d %d %d", &f.first, &f.second, &f.startable, &f.painting,
                &f.spare, &f.poolMaximum, &f.painted);
    return f;
}

} // namespace

TEST(ThreadBudget, CountsEveryThreadThatStartsWithoutALimit) {
    EXPECT_EQ(ThreadBudget::probe(5), 5);
    EXPECT_EQ(ThreadBudget::probe(0), 0);
}

// Every thread the count found is the window's or left to the workers; Qt's pool is given only
// threads that started, so a fill split over it ends and so does the process.
TEST(ThreadBudget, KeepsThePaintingThreadsAQtPoolWaitsForOnlyWhereTheyCanStart) {
    if (!isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    const int cores = std::max(1, QThread::idealThreadCount());
    for (const int extra : {0, 1}) {
        const Figures f = figuresUnder(extra);
        EXPECT_EQ(f.first, extra);
        EXPECT_EQ(f.second, extra) << "the first count's threads still counted";
        EXPECT_EQ(f.startable, extra);
        EXPECT_EQ(f.painting, 0) << "too few for the window: nothing is kept";
        EXPECT_EQ(f.poolMaximum, cores);
    }
    for (const int extra : {ThreadBudget::windowThreads, 5, ThreadBudget::windowThreads + cores}) {
        const Figures f = figuresUnder(extra);
        EXPECT_EQ(f.second, extra);
        EXPECT_EQ(f.startable, extra);
        EXPECT_GE(f.painting, 1) << extra;
        EXPECT_EQ(f.poolMaximum, f.painting) << extra;
        EXPECT_EQ(f.painting + 1 + f.spare, extra) << "the bus's thread and the workers' share the rest";
        EXPECT_EQ(f.painted, 1) << extra;
        // The workers get a thread per core before the pool gets a second.
        if (extra == ThreadBudget::windowThreads + cores) {
            EXPECT_EQ(f.spare, cores);
        }
    }
    // Past the count's limit the pool paints on every core and the workers may use as many.
    const Figures unlimited = figuresUnder(ThreadBudget::countLimit() + 4);
    EXPECT_EQ(unlimited.startable, ThreadBudget::countLimit());
    EXPECT_EQ(unlimited.painting, cores);
    EXPECT_EQ(unlimited.spare, cores);
    EXPECT_EQ(unlimited.painted, 1);
}
