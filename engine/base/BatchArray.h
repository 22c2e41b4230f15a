#pragma once
#include <new>
#include <type_traits>

namespace Nuvela {

// Uninitialised storage for up to N values, for the batch arrays of per-sample loops. A plain
// array would do by the language, but GCC 12 in C++20 zero-fills default-initialised arrays of
// classes that hold a union and a defaulted constructor (the four-lane types Dir, Pos, WideRGB,
// ...): kilobytes per call, more than the work on a small batch. Every element is written
// before it is read; one of a type that is not trivially default-constructible is constructed
// in place first (placement new).
template <class T, int N>
class BatchArray {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    T* data() { return std::launder(reinterpret_cast<T*>(bytes_)); }
    T& operator[](int i) { return data()[i]; }

private:
    alignas(T) unsigned char bytes_[sizeof(T) * N];
};

} // namespace Nuvela
