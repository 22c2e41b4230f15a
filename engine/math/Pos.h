#pragma once
// Pos: a point (x, y, z and an unused fourth lane w), 16-byte aligned.
// Pos - Pos is a Dir; Pos +/- Dir is a Pos. Sums of points and scaling by a number are
// allowed for weighted blends (barycentric interpolation, midpoints).
#include "api/Export.h"
#include "math/Dir.h"
#include "math/MemberAt.h"

namespace Nuvela {

struct Pos {
    // All four lanes at once; the first member, sharing the object's address.
    [[no_unique_address]] SimdLanes<Pos> m;
    float x, y, z, w;

    // The default constructor leaves the lanes undefined; Pos{} gives zero.
    Pos() = default;
    constexpr Pos(float x_, float y_, float z_, float w_ = 0.0f) {
        if (std::is_constant_evaluated()) {
            x = x_;
            y = y_;
            z = z_;
            w = w_;
        } else {
            m = _mm_setr_ps(x_, y_, z_, w_);
        }
    }
    explicit Pos(__m128 v) { m = v; }
    explicit Pos(float v) { m = _mm_set1_ps(v); }
    // The point at the tip of the vector from the origin, and back.
    explicit Pos(const Dir& d) { m = d.m; }
    explicit operator Dir() const { return Dir(m); }
    Dir toDir() const { return Dir(m); }

    float operator[](int i) const { return memberAt<float>(*this, i); }
    float& operator[](int i) { return memberAt<float>(*this, i); }

    // Equality and inequality compare x, y and z only.
    bool operator==(const Pos& o) const { return Simd::equal3(m, o.m); }
    bool operator!=(const Pos& o) const { return !Simd::equal3(m, o.m); }

    Pos& operator+=(const Dir& d) { m = _mm_add_ps(m, d.m); return *this; }
    Pos& operator-=(const Dir& d) { m = _mm_sub_ps(m, d.m); return *this; }
    Pos& operator+=(const Pos& p) { m = _mm_add_ps(m, p.m); return *this; }
    Pos& operator*=(float s) { m = _mm_mul_ps(m, _mm_set1_ps(s)); return *this; }
    Pos& operator/=(float s) { m = _mm_div_ps(m, _mm_set1_ps(s)); return *this; }

    float maxComponent() const { return Simd::max3(m); }
    float minComponent() const { return Simd::min3(m); }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    NUVELA_API static const Pos ZERO, ONES, NEGATIVE_ONES;
};

inline constexpr Pos Pos::ZERO{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Pos Pos::ONES{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Pos Pos::NEGATIVE_ONES{-1.0f, -1.0f, -1.0f, -1.0f};

NUVELA_FORCEINLINE Dir operator-(const Pos& a, const Pos& b) { return Dir(_mm_sub_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos operator+(const Pos& a, const Dir& b) { return Pos(_mm_add_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos operator+(const Dir& a, const Pos& b) { return Pos(_mm_add_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos operator-(const Pos& a, const Dir& b) { return Pos(_mm_sub_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos operator+(const Pos& a, const Pos& b) { return Pos(_mm_add_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos operator*(const Pos& a, float s) { return Pos(_mm_mul_ps(a.m, _mm_set1_ps(s))); }
NUVELA_FORCEINLINE Pos operator*(float s, const Pos& a) { return Pos(_mm_mul_ps(a.m, _mm_set1_ps(s))); }
NUVELA_FORCEINLINE Pos operator*(const Pos& a, const Dir& s) { return Pos(_mm_mul_ps(a.m, s.m)); }
NUVELA_FORCEINLINE Pos operator/(const Pos& a, float s) { return Pos(_mm_div_ps(a.m, _mm_set1_ps(s))); }
NUVELA_FORCEINLINE Pos operator-(const Pos& a) { return Pos(Simd::negate(a.m)); }

NUVELA_FORCEINLINE Pos min(const Pos& a, const Pos& b) { return Pos(_mm_min_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos max(const Pos& a, const Pos& b) { return Pos(_mm_max_ps(a.m, b.m)); }
NUVELA_FORCEINLINE Pos lerp(const Pos& a, const Pos& b, float t) {
    return Pos(_mm_add_ps(a.m, _mm_mul_ps(_mm_sub_ps(b.m, a.m), _mm_set1_ps(t))));
}
NUVELA_FORCEINLINE float distanceSquared(const Pos& a, const Pos& b) { return (a - b).lengthSquared(); }
NUVELA_FORCEINLINE float distance(const Pos& a, const Pos& b) { return (a - b).length(); }
// Dot product of the point's x, y, z with a vector (plane equations).
NUVELA_FORCEINLINE float dot(const Pos& a, const Dir& b) { return Simd::dot3(a.m, b.m); }
NUVELA_FORCEINLINE float dot(const Dir& a, const Pos& b) { return Simd::dot3(a.m, b.m); }

static_assert(checkSimdLanes<Pos>());

} // namespace Nuvela
