#include "Moltra/Platform/ThreadBudget.h"

#include <QByteArray>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace moltra {
namespace {

// Negative until start-up has counted.
std::atomic<int> spareAfterStart{-1};

int cores() { return std::max(1, QThread::idealThreadCount()); }

// A thread that was joined has stopped running, but the system lets it go only just after, and
// until then it still counts against a limit: the next start could fail for it.
void waitUntilLetGo(const std::vector<pid_t>& threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (const pid_t thread : threads) {
        const QByteArray listed = "/proc/self/task/" + QByteArray::number(thread);
        while (::access(listed.constData(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Starts `count` threads in Qt's global pool that stay for the life of the process, and makes
// them its maximum. False when one did not start: its part is then held for ever.
bool keepPoolThreads(int count) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(count);
    // Each waits until all have started, so that none takes a second part and every one starts.
    auto started = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i)
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    // A thread that starts runs at once; one that did not start never will.
    const bool all = started->tryAcquire(count, 30000);
    go->release(count);
    return all;
}

} // namespace

int ThreadBudget::countLimit() { return 1 + 2 * cores(); }

int ThreadBudget::spareThreads() {
    const int spare = spareAfterStart.load();
    return spare < 0 ? countLimit() : spare;
}

int ThreadBudget::probe(int atMost) {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<pid_t> ids(size_t(std::max(0, atMost)), 0);
    std::vector<std::thread> threads;
    threads.reserve(ids.size());
    for (pid_t& id : ids) {
        try {
            threads.emplace_back([&mutex, &opened, &open, &id] {
                id = ::gettid();
                std::unique_lock lock(mutex);
                opened.wait(lock, [&open] { return open; });
            });
        } catch (const std::system_error&) {
            break; // a limit on processes, or no memory for a stack
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    {
        const std::lock_guard lock(mutex);
        open = true;
    }
    opened.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    ids.resize(threads.size());
    waitUntilLetGo(ids);
    return int(threads.size());
}

ThreadBudget::Reservation ThreadBudget::reserve() {
    Reservation reserved;
    reserved.startable = probe(countLimit());
    if (reserved.startable < windowThreads) {
        spareAfterStart = reserved.startable;
        return reserved;
    }
    // The application's workers, up to one per core, come before a second painting thread: one
    // paints as fast as the GUI thread would on its own.
    const int painting = std::clamp(reserved.startable - windowThreads - cores() + 1, 1, cores());
    if (!keepPoolThreads(painting)) {
        spareAfterStart = 0;
        return reserved;
    }
    reserved.painting = painting;
    spareAfterStart = reserved.startable - painting - 1;
    return reserved;
}

} // namespace moltra
