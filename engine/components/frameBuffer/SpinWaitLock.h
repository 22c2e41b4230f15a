#pragma once
// SpinWaitLock: a four-byte lock that spins briefly and then sleeps in the kernel. Render
// workers run at idle priority, so a holder can be preempted by any other process for a whole
// time slice; a waiter that only spun would burn its own slice for nothing. Uncontended lock
// and unlock are one atomic operation each; the unlock makes a system call only when a waiter
// sleeps.
#include <atomic>
#include <cstdint>

#include "base/Object.h"

namespace Nuvela {

class SpinWaitLock {
public:
    void lock() {
        std::uint32_t expected = FREE;
        if (state_.compare_exchange_strong(expected, LOCKED, std::memory_order_acquire, std::memory_order_relaxed)) return;
        lockSlow();
    }
    void unlock() {
        if (state_.exchange(FREE, std::memory_order_release) == CONTENDED) wake();
    }

    // Spins before sleeping: about a microsecond, longer than a typical critical section here.
    static constexpr int SPINS = 64;

private:
    static constexpr std::uint32_t FREE = 0, LOCKED = 1, CONTENDED = 2;

    // Spins, then sleeps until the holder's unlock wakes it.
    void lockSlow();
    void wake();

    std::atomic<std::uint32_t> state_{FREE};
    static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);
};

} // namespace Nuvela
