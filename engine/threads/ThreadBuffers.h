#pragma once
// Record buffers of the worker threads, kept from one run of the pool to the next so that a
// thread's set-up allocates only the first time. Taken under the caller's lock.
#include <cstddef>
#include <memory>
#include <vector>

#include "base/Stack.h"

namespace Nuvela {

template <class Record>
class ThreadBuffers {
public:
    // The emptied buffer of a thread, made with room for capacity records the first time.
    Stack<Record>& take(int threadIndex, int capacity) {
        const auto index = static_cast<std::size_t>(threadIndex < 0 ? 0 : threadIndex);
        if (buffers_.size() <= index) buffers_.resize(index + 1);
        if (!buffers_[index]) {
            buffers_[index] = std::make_unique<Stack<Record>>();
            buffers_[index]->reallocate(capacity);
        }
        buffers_[index]->clear();
        return *buffers_[index];
    }

    std::size_t memoryUsage() const {
        std::size_t bytes = 0;
        for (const auto& b : buffers_)
            if (b) bytes += static_cast<std::size_t>(b->capacity()) * sizeof(Record);
        return bytes;
    }

private:
    std::vector<std::unique_ptr<Stack<Record>>> buffers_;
};

} // namespace Nuvela
