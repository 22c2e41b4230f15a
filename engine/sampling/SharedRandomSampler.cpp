/*
 * Serves every pixel from one generator per calling thread. getPixelSampler answers from a
 * thread-local cache without locking and falls back to findSlot, which searches or extends the
 * slot list under the lock and refills the cache.
 */
#include "sampling/SharedRandomSampler.h"

#include <atomic>

namespace Nuvela {

namespace {

// Ids start at 1 so that the 0 in an unused ThreadSlot matches no sampler.
std::atomic<std::uint64_t> nextInstance{1};

// The sampler that the calling thread used last, and whose random sampler handed it out.
struct ThreadSlot {
    std::uint64_t instance = 0;
    Abstract::PixelSampler* sampler = nullptr;
};
thread_local ThreadSlot threadSlot;

} // namespace

SharedRandomSampler::SharedRandomSampler(std::uint32_t seed, Pixel)
    : random_(seed), firstSeed_(random_.next()), instance_(nextInstance.fetch_add(1, std::memory_order_relaxed)) {
    slots_.push_back(std::make_unique<Slot>(firstSeed_));
}

SharedRandomSampler::~SharedRandomSampler() = default;

Abstract::PixelSampler* SharedRandomSampler::getPixelSampler(int, int) {
    const ThreadSlot& cached = threadSlot;
    if (cached.instance == instance_) return cached.sampler;
    return findSlot();
}

// Also reached when a thread has used another SharedRandomSampler in between, as the cache holds
// one entry; its earlier slot is then found by thread id.
Abstract::PixelSampler* SharedRandomSampler::findSlot() {
    const std::thread::id self = std::this_thread::get_id();
    CriticalSectionGuard guard(&lock_);
    Slot* slot = nullptr;
    for (const auto& candidate : slots_) {
        if (candidate->thread == self) {
            slot = candidate.get();
            break;
        }
    }
    if (!slot) {
        // A default thread id means that the slot made by the constructor is still unclaimed.
        if (slots_.front()->thread == std::thread::id()) {
            slot = slots_.front().get();
        } else {
            const auto arrival = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(std::make_unique<Slot>(lookup2Mix(firstSeed_, arrival, 0x6A09E667u)));
            slot = slots_.back().get();
        }
        slot->thread = self;
    }
    threadSlot = ThreadSlot{instance_, &slot->sampler};
    return &slot->sampler;
}

Abstract::PixelSampler* SharedRandomSampler::createPixelSampler() {
    return new Sampler(random_.next() + 1);
}

} // namespace Nuvela
