#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Nuvela {

// Counting semaphore over a mutex and a condition variable. (The standard library's semaphore
// of this toolchain can miss a wake-up under load and sleep for ever.)
class Semaphore {
public:
    explicit Semaphore(std::int64_t count = 0) : count_(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void release(std::int64_t units = 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            count_ += units;
        }
        if (units == 1) {
            available_.notify_one();
        } else {
            available_.notify_all();
        }
    }

    void acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        available_.wait(lock, [this] { return count_ > 0; });
        --count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::int64_t count_;
};

} // namespace Nuvela
