#include "Moltra/Pipeline/WorkerThreads.h"

#include <system_error>

namespace moltra {

WorkerThreads::WorkerThreads(int maxThreads) : maxThreads_(maxThreads) {}

WorkerThreads::~WorkerThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool WorkerThreads::start(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        if (jobs_.size() >= size_t(idle_) && threads_.size() < size_t(maxThreads_)) {
            try {
                threads_.emplace_back(&WorkerThreads::run, this);
            } catch (const std::system_error&) {
                if (threads_.empty())
                    return false;
                // The threads already running take the job in turn.
            }
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkerThreads::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what it captured goes before the next wait
        lock.lock();
    }
}

} // namespace moltra
