#include "Moltra/Platform/MappedBytes.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace moltra {
namespace {

// A file mapped while another program cuts it short raises SIGBUS on the first read of a page
// past its new end, which would end the whole application. The guard answers such a fault in a
// mapping of ours by putting a page of zeros in its place, so the read goes on, and notes it.
// Slots are claimed under a lock and read by the handler without one.
struct GuardSlot {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

constexpr int kGuardSlots = 256;
std::array<GuardSlot, kGuardSlots> guardSlots;
std::mutex guardMutex;
std::uintptr_t pageSize = 4096;
struct sigaction previousAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& slot : guardSlots) {
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        if (start == 0 || address < start || address >= slot.end.load(std::memory_order_acquire))
            continue;
        void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
    }
    // Not ours: whoever handled it before, or the default action once the read runs again.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &fallback, nullptr);
    }
}

void installGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = &onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

int claimSlot(void* address, qint64 size) {
    const std::lock_guard lock(guardMutex);
    for (int i = 0; i < kGuardSlots; ++i) {
        GuardSlot& slot = guardSlots[size_t(i)];
        if (slot.start.load(std::memory_order_relaxed) != 0)
            continue;
        slot.faulted.store(false, std::memory_order_relaxed);
        slot.end.store(reinterpret_cast<std::uintptr_t>(address) + std::uintptr_t(size), std::memory_order_release);
        slot.start.store(reinterpret_cast<std::uintptr_t>(address), std::memory_order_release);
        return i;
    }
    return -1;
}

} // namespace

std::shared_ptr<MappedBytes> MappedBytes::ofFile(int fd, qint64 size) {
    if (size <= 0)
        return std::shared_ptr<MappedBytes>(new MappedBytes(nullptr, 0, -1));
    installGuard();
    void* address = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED)
        return nullptr;
    const int slot = claimSlot(address, size);
    if (slot < 0) {
        ::munmap(address, size_t(size));
        errno = EMFILE;
        return nullptr;
    }
    return std::shared_ptr<MappedBytes>(new MappedBytes(address, size, slot));
}

std::shared_ptr<MappedBytes> MappedBytes::zeroed(qint64 size) {
    if (size <= 0)
        return std::shared_ptr<MappedBytes>(new MappedBytes(nullptr, 0, -1));
    void* address =
        ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<MappedBytes>(new MappedBytes(address, size, -1));
}

MappedBytes::~MappedBytes() {
    if (guardSlot_ >= 0) {
        GuardSlot& slot = guardSlots[size_t(guardSlot_)];
        const std::lock_guard lock(guardMutex);
        slot.start.store(0, std::memory_order_release);
        slot.end.store(0, std::memory_order_release);
    }
    if (address_)
        ::munmap(address_, size_t(size_));
}

QByteArray MappedBytes::bytes() const {
    return address_ ? QByteArray::fromRawData(static_cast<const char*>(address_), size_) : QByteArray();
}

bool MappedBytes::faulted() const {
    return guardSlot_ >= 0 && guardSlots[size_t(guardSlot_)].faulted.load(std::memory_order_acquire);
}

} // namespace moltra
