/*
 * Runs queued jobs in order on threads started as needed and joined at destruction. A job is
 * queued with its follow-up, and the loop in run takes it and calls both outside the mutex that
 * guards the queue and counts. Destruction waits until the queue is empty and the running jobs
 * have returned.
 */
#include "Moltra/Pipeline/WorkerThreads.h"

#include <algorithm>
#include <system_error>

namespace moltra {

WorkerThreads::WorkerThreads(int maxThreads) : maxThreads_(std::max(1, maxThreads)) {}

WorkerThreads::~WorkerThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool WorkerThreads::start(std::function<void()> job, std::function<void()> then) {
    {
        const std::lock_guard lock(mutex_);
        // A thread held by a given-up job stays in threads_ but leaves this count: with a maximum
        // of 2, two threads and one given up, 1 < 2 allows a third.
        const size_t counted = threads_.size() - size_t(givenUp_);
        if (jobs_.size() >= size_t(idle_) && counted < size_t(maxThreads_)) {
            try {
                threads_.emplace_back(&WorkerThreads::run, this);
            } catch (const std::system_error&) {
                if (counted == 0)
                    return false;
                // The threads already running take the job in turn.
            }
        }
        jobs_.push_back(Job{std::move(job), std::move(then)});
    }
    wake_.notify_one();
    return true;
}

void WorkerThreads::atEachThread(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        eachJob_ = std::move(job);
        ++eachRound_;
    }
    wake_.notify_all();
}

void WorkerThreads::jobGivenUp() {
    const std::lock_guard lock(mutex_);
    ++givenUp_;
}

void WorkerThreads::givenUpJobReturned() {
    const std::lock_guard lock(mutex_);
    --givenUp_;
}

int WorkerThreads::heldByGivenUpJobs() const {
    const std::lock_guard lock(mutex_);
    return givenUp_;
}

void WorkerThreads::run() {
    std::unique_lock lock(mutex_);
    ++idle_;
    quint64 round = eachRound_; // a thread started since has nothing of its own to do
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty() || round != eachRound_; });
        if (round != eachRound_) {
            round = eachRound_;
            // Copied under the lock, since atEachThread may replace eachJob_ during the call; a
            // thread that missed several rounds runs only the latest.
            const std::function<void()> each = eachJob_;
            lock.unlock();
            if (each)
                each();
            lock.lock();
            continue;
        }
        if (jobs_.empty()) {
            --idle_;
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        job.work();
        job.work = nullptr; // what it captured goes before the next wait
        lock.lock();
        // Idle again before the follow-up runs, so a job started from it can wait for this thread
        // instead of needing a new one.
        ++idle_;
        if (job.then) {
            lock.unlock();
            job.then();
            job.then = nullptr;
            lock.lock();
        }
    }
}

} // namespace moltra
