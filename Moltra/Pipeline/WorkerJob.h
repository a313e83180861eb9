#pragma once

#include "Moltra/Pipeline/WorkerPool.h"

#include <QCoreApplication>

#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

namespace moltra {

// Resumes a coroutine in a later turn of the GUI thread's event loop, from any thread.
inline void resumeOnGuiThread(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// Lets other work waiting for the GUI thread (redrawing, a click on Stop) run first.
class EventLoopTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const { resumeOnGuiThread(caller); }
    void await_resume() const noexcept {}
};

// Runs `work`, which never throws, on a thread of `pool` and resumes the awaiting coroutine on the
// GUI thread with its result; when no thread of the pool runs and none can start, the result is
// `unavailable`, at once.
template <typename T>
class WorkerJob {
public:
    WorkerJob(WorkerPool& pool, std::function<T()> work, T unavailable)
        : pool_(pool), work_(std::move(work)), unavailable_(std::move(unavailable)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> caller) {
        const bool started = pool_.start([this, caller] {
            result_.emplace(work_());
            // What the work captured goes now, on this thread, not when the caller resumes.
            work_ = nullptr;
            resumeOnGuiThread(caller);
        });
        if (!started) {
            result_.emplace(std::move(unavailable_));
            work_ = nullptr;
        }
        return started;
    }
    T await_resume() { return std::move(*result_); }

private:
    WorkerPool& pool_;
    std::function<T()> work_;
    T unavailable_;
    std::optional<T> result_;
};

} // namespace moltra
