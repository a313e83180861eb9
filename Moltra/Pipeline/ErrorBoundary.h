#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <utility>

namespace moltra {

// What a boundary tells its owner when the work it guards throws. Boundaries are where no exception
// may pass: a Qt slot, the start of a coroutine that nobody awaits, a call made by the event loop.
struct ErrorReport {
    // False for a moltra::Error; true for anything else: a fault, or memory exhausted.
    bool internal = false;
    // What the person is shown: the error's localized description, or the internal-error text.
    QString message;
    // What an exception that is not a moltra::Error said of itself, for a log.
    QString detail;

    bool operator==(const ErrorReport&) const = default;
};

// Must not throw: a boundary has nowhere to send a second exception.
using ErrorReporter = std::function<void(const ErrorReport&)>;

// The report of the exception being handled; call only inside a catch block.
ErrorReport currentErrorReport();

// Runs `body` at a boundary. True when it returned; otherwise `report` has had the report of what
// it threw, and nothing propagates.
template <typename Body>
bool guarded(Body&& body, const ErrorReporter& report) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        report(currentErrorReport());
        return false;
    }
}

// Awaits a coroutine that was started where nobody awaits it (a slot, say) and reports what it
// throws, which would otherwise be lost with its task: `guardedTask(load(item), reporter);`.
QCoro::Task<> guardedTask(QCoro::Task<> task, ErrorReporter report);

} // namespace moltra
