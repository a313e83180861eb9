#include "Moltra/Pipeline/MemoryBudget.h"

#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace moltra;

namespace {

bool eventually(const std::atomic<bool>& flag) {
    return QTest::qWaitFor([&] { return flag.load(); }, 20000);
}

} // namespace

// Work given up on may never end: what it holds still counts against the budget, but it no longer
// keeps others from going alone, so the work after it goes on one at a time rather than never.
TEST(MemoryBudget, WhatGivenUpWorkHoldsStillCountsButNoLongerKeepsOthersWaiting) {
    MemoryBudget budget(100);
    MemoryBudget::Reservation stuck = budget.reserve(80);
    std::atomic<bool> firstHeld = false, secondHeld = false, releaseFirst = false;
    std::thread first([&] {
        MemoryBudget::Reservation reservation = budget.reserve(50);
        firstHeld = true;
        while (!releaseFirst)
            std::this_thread::yield();
    });
    std::thread second([&] {
        while (!firstHeld)
            std::this_thread::yield();
        MemoryBudget::Reservation reservation = budget.reserve(10);
        secondHeld = true;
    });
    // Whatever fails below, nothing is left waiting.
    const auto end = qScopeGuard([&] {
        releaseFirst = true;
        stuck.release();
        first.join();
        second.join();
    });
    QTest::qWait(50);
    EXPECT_FALSE(firstHeld); // 80 + 50 is more than 100
    budget.givenUp(stuck.id());
    ASSERT_TRUE(eventually(firstHeld)); // alone but for the given-up work
    EXPECT_EQ(budget.heldBytes(), 130);
    QTest::qWait(50);
    EXPECT_FALSE(secondHeld); // 140 would be more than 100, and the first still counts
    releaseFirst = true;
    ASSERT_TRUE(eventually(secondHeld));
    EXPECT_TRUE(QTest::qWaitFor([&] { return budget.heldBytes() == 80; }, 20000));
    const quint64 id = stuck.id();
    stuck.release();
    EXPECT_EQ(budget.heldBytes(), 0);
    budget.givenUp(id); // released already: nothing
}
