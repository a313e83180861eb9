/*
 * Checks how guarded and guardedTask turn a thrown exception into an ErrorReport. Plain calls are
 * checked through reportOf, which catches the report in a local variable. The coroutine case needs
 * a running event loop, because its exception is thrown only after the caller has moved on.
 */
#include "Moltra/Pipeline/ErrorBoundary.h"

#include "Moltra/Model/ByteReader.h"

#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

using namespace moltra;

namespace {

const QString internalText = QStringLiteral("Moltra ran into an internal error.");

// Also checks on every call that guarded returns true exactly when it reported nothing.
std::optional<ErrorReport> reportOf(const std::function<void()>& body) {
    std::optional<ErrorReport> report;
    const bool returned = guarded(body, [&](const ErrorReport& r) { report = r; });
    EXPECT_EQ(returned, !report);
    return report;
}

QCoro::Task<> failingLater(std::function<void()> fail) {
    // Even a zero delay suspends until the event loop runs, so fail() cannot throw inside the call
    // that starts the task.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    fail();
}

} // namespace

TEST(ErrorBoundary, ReportsOurErrorsByTheirDescriptionAndAnythingElseAsInternal) {
    EXPECT_EQ(reportOf([] {}), std::nullopt);
    const ByteReader::Failure failure = ByteReader::Failure::outOfBounds(4, 0, 12);
    EXPECT_EQ(reportOf([&] { throw failure; }), (ErrorReport{false, failure.localizedDescription(), {}}));
    EXPECT_EQ(reportOf([] { throw std::runtime_error("index past the end"); }),
              (ErrorReport{true, internalText, QStringLiteral("index past the end")}));
    EXPECT_EQ(reportOf([] { throw std::bad_alloc(); }),
              (ErrorReport{true, internalText, QStringLiteral("std::bad_alloc")}));
    // An int has no what() text, so only the internal flag is compared.
    EXPECT_EQ(reportOf([] { throw 42; })->internal, true);
}

TEST(ErrorBoundary, ACoroutineNobodyAwaitsReportsWhatItThrowsAfterSuspending) {
    QEventLoop loop;
    // Ends the loop after ten seconds, so a report that never comes fails the expectations instead
    // of hanging the run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    std::optional<ErrorReport> report;
    const ErrorReporter reporter = [&](const ErrorReport& r) {
        report = r;
        loop.quit();
    };
    const ByteReader::Failure failure = ByteReader::Failure::invalidSeek(7, 3);
    guardedTask(failingLater([&] { throw failure; }), reporter);
    EXPECT_EQ(report, std::nullopt); // still suspended
    loop.exec();
    EXPECT_EQ(report, (ErrorReport{false, failure.localizedDescription(), {}}));

    // Without the reset, the report of the first task could pass for that of the second.
    report.reset();
    guardedTask(failingLater([] { throw std::logic_error("fault"); }), reporter);
    loop.exec();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->internal);
    EXPECT_EQ(report->detail, QStringLiteral("fault"));
}
