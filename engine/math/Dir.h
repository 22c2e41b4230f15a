#pragma once
// Dir: a direction or vector (x, y, z and an unused fourth lane w), 16-byte aligned.
#include "api/Export.h"
#include "math/Lanes4.h"
#include "math/MemberAt.h"

namespace Nuvela {

struct Dir : Lanes4<Dir> {
    // All four lanes at once; the first member, sharing the object's address.
    [[no_unique_address]] SimdLanes<Dir> m;
    float x, y, z, w;

    // The default constructor leaves the lanes undefined; Dir{} gives zero.
    Dir() = default;
    constexpr Dir(float x_, float y_, float z_, float w_ = 0.0f) {
        if (std::is_constant_evaluated()) {
            x = x_;
            y = y_;
            z = z_;
            w = w_;
        } else {
            m = _mm_setr_ps(x_, y_, z_, w_);
        }
    }
    explicit Dir(__m128 v) { m = v; }
    // All four lanes set to v.
    explicit Dir(float v) { m = _mm_set1_ps(v); }

    float operator[](int i) const { return memberAt<float>(*this, i); }
    float& operator[](int i) { return memberAt<float>(*this, i); }

    // Equality and inequality compare x, y and z only.
    bool operator==(const Dir& o) const { return Simd::equal3(m, o.m); }
    bool operator!=(const Dir& o) const { return !Simd::equal3(m, o.m); }

    float lengthSquared() const { return Simd::dot3(m, m); }
    float length() const { return std::sqrt(lengthSquared()); }
    // This vector divided by its length (x, y, z; w scaled alike).
    Dir normalized() const { return Dir(_mm_div_ps(m, _mm_set1_ps(length()))); }
    void normalize() { *this = normalized(); }
    // Copy with the fourth lane set to 0.
    Dir xyz0() const { return Dir(_mm_and_ps(m, Simd::mask3())); }
    float maxComponent() const { return Simd::max3(m); }
    float minComponent() const { return Simd::min3(m); }
    // Index (0, 1, 2) of the component of largest absolute value.
    int maxAbsAxis() const {
        float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        return ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    NUVELA_API static const Dir UNIT_X, UNIT_Y, UNIT_Z, ZERO, ONES, NEGATIVE_ONES;
};

inline constexpr Dir Dir::UNIT_X{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Dir Dir::UNIT_Y{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Dir Dir::UNIT_Z{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Dir Dir::ZERO{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Dir Dir::ONES{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Dir Dir::NEGATIVE_ONES{-1.0f, -1.0f, -1.0f, -1.0f};

// Dot product of x, y, z.
NUVELA_FORCEINLINE float dot(const Dir& a, const Dir& b) { return Simd::dot3(a.m, b.m); }
// Cross product of x, y, z (fourth lane 0 for finite inputs).
NUVELA_FORCEINLINE Dir cross(const Dir& a, const Dir& b) { return Dir(Simd::cross3(a.m, b.m)); }
NUVELA_FORCEINLINE float length(const Dir& a) { return a.length(); }
NUVELA_FORCEINLINE float lengthSquared(const Dir& a) { return a.lengthSquared(); }
NUVELA_FORCEINLINE Dir normalize(const Dir& a) { return a.normalized(); }

// Two unit vectors u, v that make with the unit vector n a right-handed orthonormal frame
// (u x v = n); continuous except where n.z = -1 (Duff et al. 2017).
NUVELA_FORCEINLINE void orthonormalBasis(const Dir& n, Dir& u, Dir& v) {
    float sign = std::copysign(1.0f, n.z);
    float a = -1.0f / (sign + n.z);
    float b = n.x * n.y * a;
    u = Dir(1.0f + sign * n.x * n.x * a, sign * b, -sign * n.x);
    v = Dir(b, sign + n.y * n.y * a, -n.y);
}

static_assert(checkSimdLanes<Dir>());

} // namespace Nuvela
