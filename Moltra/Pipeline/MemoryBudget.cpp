/*
 * Makes threads wait their turn for a share of a fixed number of bytes. reserve() blocks on one
 * condition variable until its ticket is served and its bytes fit; a grant, a release and a giving
 * up each wake the waiters to check again. One mutex guards the counters and the map of held
 * reservations.
 */
#include "Moltra/Pipeline/MemoryBudget.h"

#include <algorithm>
#include <utility>

namespace moltra {

MemoryBudget::MemoryBudget(qint64 total) : total_(std::max<qint64>(total, 0)) {}

// The source is left without a budget, so its destructor releases nothing and the bytes are given
// back once.
MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), id_(std::exchange(other.id_, 0)),
      bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        id_ = std::exchange(other.id_, 0);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryBudget::Reservation::release() {
    if (budget_)
        budget_->release(id_);
    budget_ = nullptr;
    id_ = 0;
    bytes_ = 0;
}

MemoryBudget::Reservation MemoryBudget::reserve(qint64 bytes) {
    bytes = std::max<qint64>(bytes, 0);
    std::unique_lock lock(mutex_);
    const quint64 ticket = nextTicket_++;
    // With a total of 100 and 60 held, a request for 50 waits, and a later one for 10 waits behind
    // it because its ticket is not served yet. A request for 150 goes once counting_ is 0.
    changed_.wait(lock, [&] { return ticket == serving_ && (heldBytes_ + bytes <= total_ || counting_ == 0); });
    ++serving_;
    Reservation reservation;
    reservation.budget_ = this;
    reservation.id_ = nextID_++;
    reservation.bytes_ = bytes;
    held_.emplace(reservation.id_, Held{bytes, true});
    heldBytes_ += bytes;
    ++counting_;
    lock.unlock();
    // The next in line may fit beside this one.
    changed_.notify_all();
    return reservation;
}

void MemoryBudget::givenUp(quint64 id) {
    {
        const std::lock_guard lock(mutex_);
        const auto found = held_.find(id);
        if (found == held_.end() || !found->second.counts)
            return;
        // The bytes stay in heldBytes_ until the release, which sees the cleared flag and does not
        // lower counting_ a second time.
        found->second.counts = false;
        --counting_;
    }
    changed_.notify_all();
}

void MemoryBudget::release(quint64 id) {
    {
        const std::lock_guard lock(mutex_);
        const auto found = held_.find(id);
        if (found == held_.end())
            return;
        heldBytes_ -= found->second.bytes;
        if (found->second.counts)
            --counting_;
        held_.erase(found);
    }
    changed_.notify_all();
}

qint64 MemoryBudget::heldBytes() const {
    const std::lock_guard lock(mutex_);
    return heldBytes_;
}

} // namespace moltra
