/*
 * Turns whatever exception is in flight into a report, and lets a coroutine that nobody awaits
 * deliver one.
 */
#include "Moltra/Pipeline/ErrorBoundary.h"

#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Localization.h"

#include <exception>

namespace moltra {

namespace {

QString internalErrorText() {
    return L10n::text(QStringLiteral("error.internal"), QStringLiteral("Moltra ran into an internal error."));
}

} // namespace

ErrorReport currentErrorReport() {
    try {
        // Rethrows the exception being handled to sort it by type; with none in flight this would
        // call std::terminate.
        throw;
    } catch (const Error& error) {
        return ErrorReport{false, error.localizedDescription(), {}};
    } catch (const std::exception& exception) {
        return ErrorReport{true, internalErrorText(), QString::fromUtf8(exception.what())};
    } catch (...) {
        return ErrorReport{true, internalErrorText(), QStringLiteral("an exception of unknown type")};
    }
}

// Both parameters are taken by value so they live in the coroutine frame across suspension.
QCoro::Task<> guardedTask(QCoro::Task<> task, ErrorReporter report) {
    try {
        co_await std::move(task);
    } catch (...) {
        report(currentErrorReport());
    }
}

} // namespace moltra
