/*
 * Keeps elements in one buffer from the library allocator: the first size_ slots hold constructed
 * elements, the rest is raw storage. Growth runs through reserve, which picks the new capacity,
 * and reallocate, which carries the elements over and frees the old buffer, so pointers and
 * references into the array end there. For trivially copyable types the copies are byte copies of
 * the whole capacity, slots past the size included, and no destructors run. Indexing, last and pop
 * check no bounds, so the caller must know that the element exists.
 */
#pragma once
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Object.h"

namespace Nuvela {

// Growable array: grows to max(2 x capacity, needed) elements.
template <class T>
class Stack : public Object {
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

public:
    Stack() = default;
    explicit Stack(int capacity) { reallocate(capacity); }
    Stack(const Stack& other) { copyStorage(other); }
    // The source gives up its pointer and counts, so that only one of the two arrays owns the
    // buffer.
    Stack(Stack&& other) noexcept : data_(other.data_), capacity_(other.capacity_), size_(other.size_) {
        other.data_ = nullptr;
        other.capacity_ = other.size_ = 0;
    }
    Stack& operator=(const Stack& other) {
        if (this != &other) assignStorage(other);
        return *this;
    }
    Stack& operator=(Stack&& other) noexcept {
        if (this != &other) {
            destroyAll();
            data_ = other.data_;
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.capacity_ = other.size_ = 0;
        }
        return *this;
    }
    ~Stack() { destroyAll(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    int size() const { return size_; }
    int capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T& operator[](int i) { return data_[i]; }
    const T& operator[](int i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& last() { return data_[size_ - 1]; }
    const T& last() const { return data_[size_ - 1]; }

    // Makes room for n elements with the growth rule.
    void reserve(int n) {
        // With capacity 8, a request for 9 gives 16 and a request for 20 gives exactly 20. A
        // smaller n changes nothing: reserve does not shrink.
        if (capacity_ < n) reallocate(capacity_ * 2 > n ? capacity_ * 2 : n);
    }

    void push(const T& value) {
        if (size_ + 1 > capacity_) {
            T copy(value); // value may live inside the buffer
            reserve(size_ + 1);
            new (data_ + size_) T(std::move(copy));
        } else {
            new (data_ + size_) T(value);
        }
        ++size_;
    }
    void pop() {
        --size_;
        if constexpr (!kTrivial) data_[size_].~T();
    }

    // Sets the size, constructing or destroying elements as needed (growth rule).
    void resize(int n) {
        reserve(n);
        if constexpr (kTrivial) {
            // The test keeps shrinking calls out: n - size_ would be negative and become a huge
            // byte count.
            if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, sizeof(T) * static_cast<std::size_t>(n - size_));
        } else {
            for (int i = size_; i < n; ++i) new (data_ + i) T();
            for (int i = n; i < size_; ++i) data_[i].~T();
        }
        size_ = n;
    }
    // Ends the elements but keeps the buffer, so refilling up to the old capacity allocates
    // nothing.
    void clear() { resize(0); }
    // Sets the size of a list of trivial elements that the caller overwrites whole: new
    // elements are left as they are (growth rule).
    void resizeForOverwrite(int n) {
        static_assert(kTrivial, "only trivial elements may stay unset");
        reserve(n);
        size_ = n;
    }

    // Sets the capacity to exactly n; the size is unchanged (callers shrinking below it set it themselves).
    void reallocate(int n) {
        if (n == capacity_) return;
        if (n == 0) {
            if constexpr (!kTrivial) for (int i = 0; i < size_; ++i) data_[i].~T();
            nuvelaFree(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        T* fresh = nuvelaAllocArray<T>(static_cast<std::uint64_t>(n));
        int keep = capacity_ < n ? capacity_ : n;
        if constexpr (kTrivial) {
            // Copies by capacity, not by size, so that what a caller wrote past the size, such as
            // the zero from String::wideZ, survives growth.
            if (keep > 0) std::memcpy(static_cast<void*>(fresh), data_, sizeof(T) * static_cast<std::size_t>(keep));
        } else {
            // Slots past size_ were never constructed and must not be moved from. Shrinking from 6
            // elements to 4 moves four, then destroys all six old ones, since a moved-from object
            // still needs its destructor.
            int live = size_ < keep ? size_ : keep;
            for (int i = 0; i < live; ++i) {
                new (fresh + i) T(std::move(data_[i]));
            }
            for (int i = 0; i < size_; ++i) data_[i].~T();
        }
        nuvelaFree(data_);
        data_ = fresh;
        capacity_ = n;
    }

    // Removes count elements from start (count clipped to what exists).
    void remove(int start, int count) {
        if (start < 0 || start >= size_ || count <= 0) return;
        if (count > size_ - start) count = size_ - start;
        if constexpr (kTrivial) {
            // Source and target overlap when the tail is longer than the gap, hence memmove.
            std::memmove(static_cast<void*>(data_ + start), data_ + start + count,
                         sizeof(T) * static_cast<std::size_t>(size_ - start - count));
        } else {
            // The tail is move-assigned onto live elements, then the vacated end is destroyed.
            // With size 5, remove(1, 2) moves elements 3 and 4 to slots 1 and 2 and destroys slots
            // 3 and 4.
            for (int i = start; i + count < size_; ++i) data_[i] = std::move(data_[i + count]);
            for (int i = size_ - count; i < size_; ++i) data_[i].~T();
        }
        size_ -= count;
    }

private:
    void copyStorage(const Stack& other) {
        capacity_ = other.capacity_;
        size_ = other.size_;
        data_ = capacity_ ? nuvelaAllocArray<T>(static_cast<std::uint64_t>(capacity_)) : nullptr;
        copyElements(other);
    }
    void assignStorage(const Stack& other) {
        if constexpr (!kTrivial) for (int i = 0; i < size_; ++i) data_[i].~T();
        // A buffer of equal capacity is reused. Otherwise the fields are emptied before the
        // allocation, so that if it throws, the destructor finds neither a freed pointer nor
        // destroyed elements.
        if (capacity_ != other.capacity_) {
            nuvelaFree(data_);
            data_ = nullptr;
            capacity_ = 0;
            size_ = 0;
            if (other.capacity_) data_ = nuvelaAllocArray<T>(static_cast<std::uint64_t>(other.capacity_));
            capacity_ = other.capacity_;
        }
        size_ = other.size_;
        copyElements(other);
    }
    void copyElements(const Stack& other) {
        if (!capacity_) return;
        if constexpr (kTrivial) {
            std::memcpy(static_cast<void*>(data_), other.data_, sizeof(T) * static_cast<std::size_t>(capacity_));
        } else {
            // Constructs into raw slots, so both callers must come here with no live elements in
            // the buffer.
            for (int i = 0; i < size_; ++i) new (data_ + i) T(other.data_[i]);
        }
    }
    void destroyAll() {
        if constexpr (!kTrivial) for (int i = 0; i < size_; ++i) data_[i].~T();
        nuvelaFree(data_);
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
    }

    T* data_ = nullptr;
    int capacity_ = 0;
    int size_ = 0;
};

} // namespace Nuvela
