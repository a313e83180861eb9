#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <map>
#include <mutex>

namespace moltra {

// Bytes that work on several threads may hold together, each piece of work reserving its share
// before it starts. A reservation that does not fit waits, in arrival order, until it does or until
// no other reservation that counts is held: one larger than the whole budget then goes alone.
// Thread-safe.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 total);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Held until destroyed or moved from; released on the thread that destroys it.
    class Reservation {
    public:
        Reservation() = default;
        ~Reservation() { release(); }
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;

        qint64 bytes() const { return bytes_; }
        // Names the reservation for givenUp(); 0 for none.
        quint64 id() const { return id_; }
        void release();

    private:
        friend class MemoryBudget;
        MemoryBudget* budget_ = nullptr;
        quint64 id_ = 0;
        qint64 bytes_ = 0;
    };

    // Waits until `bytes` may be held (see above) and holds them.
    Reservation reserve(qint64 bytes);

    // The work holding the reservation was given up on and may never end: what it holds still
    // counts against the budget, but no longer keeps others from going alone. Nothing for a
    // reservation already released.
    void givenUp(quint64 id);

    qint64 total() const { return total_; }
    qint64 heldBytes() const;

private:
    void release(quint64 id);

    struct Held {
        qint64 bytes = 0;
        bool counts = true;
    };

    const qint64 total_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<quint64, Held> held_;
    qint64 heldBytes_ = 0;
    int counting_ = 0;
    quint64 nextID_ = 1;
    quint64 nextTicket_ = 0;
    quint64 serving_ = 0;
};

} // namespace moltra
