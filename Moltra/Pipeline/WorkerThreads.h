#pragma once

#include <QtGlobal>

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
//
// A job its owner has given up on (one past its deadline) keeps its thread, which cannot be stopped,
// but that thread no longer counts against the maximum until the job returns: the jobs after it get
// a thread of their own, and where none can start and every thread is held so, they are refused.
class WorkerThreads {
public:
    explicit WorkerThreads(int maxThreads);
    // Runs the jobs already queued, then ends its threads; a job given up on is waited for too.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Queues `job`; false (and `job` dropped) when no thread runs that is not held by a job given
    // up on, and none can start. `then` runs on the same thread after the job, once the thread
    // counts as free: work it hands on (a caller resumed) then finds the thread to take it.
    [[nodiscard]] bool start(std::function<void()> job, std::function<void()> then = {});

    // Runs `job` once on every thread started so far, each when it is next free; starts none for it.
    // For what only a thread can do for itself (give back the top of its own heap).
    void atEachThread(std::function<void()> job);

    // A running job was given up on; its thread no longer counts. Called once for the job, then
    // givenUpJobReturned() once it returns.
    void jobGivenUp();
    void givenUpJobReturned();

    int maxThreadCount() const { return maxThreads_; }
    // Threads held by jobs given up on.
    int heldByGivenUpJobs() const;

private:
    void run();

    const int maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    struct Job {
        std::function<void()> work;
        std::function<void()> then;
    };
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    int givenUp_ = 0;
    std::function<void()> eachJob_;
    quint64 eachRound_ = 0; // counts atEachThread() calls
    bool stopping_ = false;
};

} // namespace moltra
