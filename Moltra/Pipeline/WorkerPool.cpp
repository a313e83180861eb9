/*
 * Jobs wait in one queue that detached threads empty in an endless loop; the mutex guards the
 * queue and both thread counts, and is released while a job runs.
 */
#include "Moltra/Pipeline/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace moltra {

WorkerPool::WorkerPool(int maxThreads) : maxThreads_(std::max(1, maxThreads)) {}

bool WorkerPool::start(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    // A notified thread counts as idle until it wakes, so idle threads are weighed against all
    // queued jobs: one idle and two queued gives 1 < 2, and another thread starts.
    if (std::size_t(idle_) < jobs_.size() && threads_ < maxThreads_) {
        try {
            std::thread([this] { work(); }).detach();
            ++threads_;
        } catch (const std::system_error&) {
            // A process or memory limit: the threads that run take the job in turn.
            if (threads_ == 0) {
                jobs_.pop_back();
                return false;
            }
        }
    }
    lock.unlock();
    ready_.notify_one();
    return true;
}

int WorkerPool::threadCount() const {
    const std::lock_guard lock(mutex_);
    return threads_;
}

void WorkerPool::work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        --idle_;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
    }
}

} // namespace moltra
