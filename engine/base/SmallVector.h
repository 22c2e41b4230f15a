#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "Object.h"

namespace Nuvela {

// Array of trivially copyable elements: the first N held in place, more on the heap, where the
// capacity doubles. clear() gives the heap back.
template <class T, int N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    SmallVector() = default;
    SmallVector(const SmallVector& other) { assign(other); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            clear();
            assign(other);
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    int size() const { return size_; }

    // Inserts value before at (a position in this array); returns where it went.
    T* insert(const T* at, const T& value) {
        const T copy = value; // value may be an element that the move below overwrites
        const std::int32_t index = static_cast<std::int32_t>(at - begin());
        if (size_ == capacity_) grow(2 * capacity_);
        T* first = data();
        std::copy_backward(first + index, first + size_, first + size_ + 1);
        first[index] = copy;
        ++size_;
        return first + index;
    }
    void clear() {
        release();
        capacity_ = N;
        size_ = 0;
    }

private:
    bool inPlace() const { return capacity_ == N; }
    T* data() { return inPlace() ? inPlace_ : heap_; }
    const T* data() const { return inPlace() ? inPlace_ : heap_; }
    void release() {
        if (!inPlace()) nuvelaFree(heap_);
    }
    void grow(std::int32_t capacity) {
        T* grown = nuvelaAllocArray<T>(static_cast<std::uint64_t>(capacity));
        std::copy(begin(), end(), grown);
        release();
        heap_ = grown;
        capacity_ = capacity;
    }
    // Copies other's elements into this empty in-place array.
    void assign(const SmallVector& other) {
        if (other.size_ > N) grow(other.size_);
        std::copy(other.begin(), other.end(), data());
        size_ = other.size_;
    }
    // Takes other's elements into this empty in-place array and leaves other empty.
    void take(SmallVector& other) {
        if (other.inPlace()) {
            std::copy(other.begin(), other.end(), inPlace_);
        } else {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.capacity_ = N;
        }
        size_ = other.size_;
        other.size_ = 0;
    }

    std::int32_t size_ = 0;
    std::int32_t capacity_ = N;
    union {
        T inPlace_[N] = {};
        T* heap_;
    };
};

} // namespace Nuvela
