#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace moltra {

// Threads that run jobs in the order given, started as jobs need them, up to a maximum, and kept
// for the life of the process: a thread that ended would have to start again later, when a
// process limit may no longer let it (a pool whose thread cannot start holds its job for ever).
// Made once and never destroyed.
class WorkerPool {
public:
    explicit WorkerPool(int maxThreads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`, starting a thread for it when none is idle and the maximum allows. False when
    // no thread runs and none could start: the job is then not kept, and the caller must do
    // without it.
    bool start(std::function<void()> job);

    int maxThreadCount() const { return maxThreads_; }
    // Threads started so far; they never end.
    int threadCount() const;

private:
    void work();

    const int maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    int threads_ = 0;
    int idle_ = 0;
};

} // namespace moltra
