#pragma once
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "base/Object.h"
#include "math/AffineTm.h"

namespace Nuvela {

// An array of exactly its element count, allocated with the library allocator. An empty array
// has a null pointer and count 0.
template <class T>
class FixedArray : public Object {
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

public:
    FixedArray() = default;
    explicit FixedArray(int count) { resize(count); }
    FixedArray(const FixedArray& other) { copyFrom(other); }
    FixedArray(FixedArray&& other) noexcept : elements_(other.elements_), count_(other.count_) {
        other.elements_ = nullptr;
        other.count_ = 0;
    }
    FixedArray& operator=(const FixedArray& other) {
        if (this != &other) {
            FixedArray copy(other);
            swap(copy);
        }
        return *this;
    }
    FixedArray& operator=(FixedArray&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }
    ~FixedArray() { release(); }

    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* data() { return elements_; }
    const T* data() const { return elements_; }
    T& operator[](int i) { return elements_[i]; }
    const T& operator[](int i) const { return elements_[i]; }
    T* begin() { return elements_; }
    T* end() { return elements_ + count_; }
    const T* begin() const { return elements_; }
    const T* end() const { return elements_ + count_; }

    // Reallocates to exactly n elements, keeping the first min(size, n); 0 frees the storage.
    void resize(int n) {
        if (n == count_) return;
        if (n <= 0) {
            release();
            return;
        }
        T* fresh = nuvelaAllocArray<T>(static_cast<std::uint64_t>(n));
        int keep = count_ < n ? count_ : n;
        if constexpr (kTrivial) {
            for (int i = 0; i < keep; ++i) new (fresh + i) T(elements_[i]);
            for (int i = keep; i < n; ++i) new (fresh + i) T();
        } else {
            int built = 0;
            try {
                for (; built < keep; ++built) new (fresh + built) T(std::move(elements_[built]));
                for (; built < n; ++built) new (fresh + built) T();
            } catch (...) {
                for (int i = 0; i < built; ++i) fresh[i].~T();
                nuvelaFree(fresh);
                throw;
            }
        }
        release();
        elements_ = fresh;
        count_ = n;
    }

    void swap(FixedArray& other) noexcept {
        std::swap(elements_, other.elements_);
        std::swap(count_, other.count_);
    }

private:
    void copyFrom(const FixedArray& other) {
        if (other.count_ <= 0) return;
        T* fresh = nuvelaAllocArray<T>(static_cast<std::uint64_t>(other.count_));
        int built = 0;
        try {
            for (; built < other.count_; ++built) new (fresh + built) T(other.elements_[built]);
        } catch (...) {
            for (int i = 0; i < built; ++i) fresh[i].~T();
            nuvelaFree(fresh);
            throw;
        }
        elements_ = fresh;
        count_ = other.count_;
    }
    void release() noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int i = 0; i < count_; ++i) elements_[i].~T();
        nuvelaFree(elements_);
        elements_ = nullptr;
        count_ = 0;
    }

    T* elements_ = nullptr;
    std::int32_t count_ = 0;
};

// Position of shutter time t among n >= 2 equally spaced keys: blend key `index` and key
// `index + 1` by `fraction`. The index is limited to n - 2, so t = 1 gives fraction 1 on the
// last pair (the last key exactly) instead of reading past the end.
struct KeyBlend {
    int index;
    float fraction;
};

inline KeyBlend locateKey(int keyCount, float t) {
    float x = static_cast<float>(keyCount - 1) * t;
    if (!(x > 0.0f)) return {0, 0.0f};
    int k = static_cast<int>(x);
    if (k > keyCount - 2) k = keyCount - 2;
    return {k, x - static_cast<float>(k)};
}

// Linear blend of two keys, a (1 - f) + b f. Types that are not closed under these operators
// provide an overload of blendKeys in their own namespace.
template <class T>
inline T blendKeys(const T& a, const T& b, float f) {
    return a * (1.0f - f) + b * f;
}

// Transforms blend element by element, without re-orthonormalisation.
inline AffineTm blendKeys(const AffineTm& a, const AffineTm& b, float f) {
    __m128 wa = _mm_set1_ps(1.0f - f), wb = _mm_set1_ps(f);
    AffineTm r;
    for (int i = 0; i < 3; ++i) r.setRow(i, _mm_add_ps(_mm_mul_ps(a.row(i), wa), _mm_mul_ps(b.row(i), wb)));
    return r;
}

// A value that may change over the shutter interval: no keys (the constant `value` holds) or
// n >= 2 keys, key i at shutter time i / (n - 1). A single key stands for a constant.
template <class T>
class AnimatedValue : public Object {
public:
    FixedArray<T> keys;
    T value;

    AnimatedValue() : value() {}
    explicit AnimatedValue(const T& constant) : value(constant) {}

    int keyCount() const { return keys.size(); }
    bool hasKeys() const { return !keys.empty(); }

    // Replaces the keys by a copy of n values (n = 0 removes them).
    void setKeys(const T* source, int n) {
        keys.resize(n);
        for (int i = 0; i < n; ++i) keys[i] = source[i];
    }

    // The value at shutter time t in [0, 1].
    T evaluate(float t) const {
        int n = keys.size();
        if (n == 0) return value;
        if (n == 1) return keys[0];
        KeyBlend kb = locateKey(n, t);
        return blendKeys(keys[kb.index], keys[kb.index + 1], kb.fraction);
    }
};

} // namespace Nuvela
