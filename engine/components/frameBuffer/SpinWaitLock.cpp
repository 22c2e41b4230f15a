#include "components/frameBuffer/SpinWaitLock.h"

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Nuvela {

void SpinWaitLock::lockSlow() {
    for (int i = 0; i < SPINS; ++i) {
        _mm_pause();
        std::uint32_t expected = FREE;
        if (state_.load(std::memory_order_relaxed) == FREE &&
            state_.compare_exchange_weak(expected, LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Announce a sleeper. Whoever takes the lock from here on keeps the announcement, so that
    // its unlock wakes the next sleeper.
    auto* word = reinterpret_cast<std::uint32_t*>(&state_);
    while (state_.exchange(CONTENDED, std::memory_order_acquire) != FREE)
        syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, CONTENDED, nullptr, nullptr, 0);
}

void SpinWaitLock::wake() {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace Nuvela
