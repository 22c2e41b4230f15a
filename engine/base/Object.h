#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "api/Export.h"

namespace Nuvela {

// Library allocator; every buffer that crosses a library boundary comes from here.
NUVELA_API void* nuvelaMalloc(std::uint64_t size);
NUVELA_API void nuvelaFree(void* memory) noexcept;
// Memory aligned to `alignment` (a power of two); released with nuvelaFree.
NUVELA_API void* nuvelaMallocAligned(std::uint64_t size, std::size_t alignment);

// Storage for n objects of type T, aligned as T requires; released with nuvelaFree.
template <class T>
inline T* nuvelaAllocArray(std::uint64_t n) {
    if (n > UINT64_MAX / sizeof(T)) return static_cast<T*>(nuvelaMalloc(UINT64_MAX));
    return static_cast<T*>(nuvelaMallocAligned(sizeof(T) * n, alignof(T)));
}

// Root of the class tree: objects take their memory from the library allocator.
class Object {
public:
    static void* operator new(std::size_t size) { return nuvelaMalloc(size); }
    static void* operator new[](std::size_t size) { return nuvelaMalloc(size); }
    static void operator delete(void* p) noexcept { nuvelaFree(p); }
    static void operator delete[](void* p) noexcept { nuvelaFree(p); }
    static void* operator new(std::size_t size, std::align_val_t a) { return nuvelaMallocAligned(size, static_cast<std::size_t>(a)); }
    static void* operator new[](std::size_t size, std::align_val_t a) { return nuvelaMallocAligned(size, static_cast<std::size_t>(a)); }
    static void operator delete(void* p, std::align_val_t) noexcept { nuvelaFree(p); }
    static void operator delete[](void* p, std::align_val_t) noexcept { nuvelaFree(p); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

class Polymorphic : public Object {
public:
    virtual ~Polymorphic() = default;
};

class Noncopyable : public Object {
public:
    Noncopyable() = default;
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
};

// Deletes an owned polymorphic object (if any) and clears the pointer.
template <class T>
inline void deleteOwned(T*& pointer) {
    if (pointer) {
        T* p = pointer;
        pointer = nullptr;
        delete p;
    }
}

} // namespace Nuvela
