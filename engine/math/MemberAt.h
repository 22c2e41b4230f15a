#pragma once
// Indexed access to objects made of equal consecutive members (x, y, z, w; r, g, b, a; the
// parts of a record) without pointer arithmetic past a member.
#include <cstddef>
#include <new>

namespace Nuvela {

// Member i of object, whose members of type E lie one after another from its start.
template <class E, class T>
inline E& memberAt(T& object, int i) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&object) + sizeof(E) * static_cast<std::size_t>(i);
    return *std::launder(reinterpret_cast<E*>(bytes));
}

template <class E, class T>
inline const E& memberAt(const T& object, int i) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&object) + sizeof(E) * static_cast<std::size_t>(i);
    return *std::launder(reinterpret_cast<const E*>(bytes));
}

} // namespace Nuvela
