#pragma once
// Vector4: four floats, all four part of the value, 16-byte aligned.
#include "api/Export.h"
#include "math/Lanes4.h"

namespace Nuvela {

struct Vector4 : Lanes4<Vector4> {
    static constexpr int DIMENSION = 4;

    // All four lanes at once; the first member, sharing the object's address.
    [[no_unique_address]] SimdLanes<Vector4> m;
    float v[4];

    // The default constructor leaves the lanes undefined; Vector4{} gives zero.
    Vector4() = default;
    constexpr Vector4(float a, float b, float c, float d) {
        if (std::is_constant_evaluated()) {
            v[0] = a;
            v[1] = b;
            v[2] = c;
            v[3] = d;
        } else {
            m = _mm_setr_ps(a, b, c, d);
        }
    }
    explicit Vector4(__m128 value) { m = value; }
    explicit Vector4(float value) { m = _mm_set1_ps(value); }

    float operator[](int i) const { return v[i]; }
    float& operator[](int i) { return v[i]; }
    bool operator==(const Vector4& o) const { return Simd::equal4(m, o.m); }
    bool operator!=(const Vector4& o) const { return !Simd::equal4(m, o.m); }
    float sum() const { return Simd::lane(Simd::hsum4(m), 0); }
};

static_assert(checkSimdLanes<Vector4>());

NUVELA_FORCEINLINE float dot(const Vector4& a, const Vector4& b) { return Simd::dot4(a.m, b.m); }

} // namespace Nuvela
