#pragma once
// The four float lanes of a value type (Dir, Pos, Rgb, WideRGB, XYZ, Vector4) seen as one
// __m128. The type holds its lanes as four float members after a first member
// `[[no_unique_address]] SimdLanes<D> m`; reading `m` gives all four lanes as one register
// value and assigning to it sets them, through std::bit_cast and without a union.
#include <bit>
#include <type_traits>

#include "math/MemberAt.h"
#include "math/Simd.h"

namespace Nuvela {

// Empty, and aligned as __m128 so that the type holding it is.
template <class D>
class alignas(16) SimdLanes {
public:
    SimdLanes() = default;

    NUVELA_FORCEINLINE operator __m128() const { return std::bit_cast<__m128>(owner()); }
    NUVELA_FORCEINLINE SimdLanes& operator=(__m128 v) {
        owner() = std::bit_cast<D>(v);
        return *this;
    }
    // Lane i (0 to 3).
    NUVELA_FORCEINLINE float operator[](int i) const { return memberAt<float>(owner(), i); }
    NUVELA_FORCEINLINE float& operator[](int i) { return memberAt<float>(owner(), i); }

private:
    // Copied only as part of its holder: a copy on its own (`auto v = d.m`) would have no
    // lanes behind it, so it does not compile.
    friend D;
    SimdLanes(const SimdLanes&) = default;
    SimdLanes& operator=(const SimdLanes&) = default;

    // The first member of a standard-layout D shares its address with the object
    // (checked by checkSimdLanes).
    NUVELA_FORCEINLINE const D& owner() const { return *reinterpret_cast<const D*>(this); }
    NUVELA_FORCEINLINE D& owner() { return *reinterpret_cast<D*>(this); }
};

// What SimdLanes relies on in the type that holds it.
template <class D>
constexpr bool checkSimdLanes() {
    return std::is_standard_layout_v<D> && std::is_trivially_copyable_v<D> && sizeof(D) == sizeof(__m128) &&
           alignof(D) == alignof(__m128);
}

} // namespace Nuvela
