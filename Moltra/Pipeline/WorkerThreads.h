#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace moltra {

// Threads that run jobs in arrival order, at most `maxThreads` at once. A thread starts when a job
// finds none free and stays until the object goes: a process that may start no more threads (a
// limit on a user's processes) keeps those it has. Unlike QThreadPool, which starts a thread and
// waits for it without noticing that it never started, a job that finds no thread running and none
// able to start is refused, never left waiting.
class WorkerThreads {
public:
    explicit WorkerThreads(int maxThreads);
    // Runs the jobs already queued, then ends its threads.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Queues `job`; false (and `job` dropped) when no thread runs and none can start.
    [[nodiscard]] bool start(std::function<void()> job);

private:
    void run();

    const int maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

} // namespace moltra
