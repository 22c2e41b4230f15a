#pragma once
// Component-wise arithmetic shared by the four-lane value types (Dir, Rgb, WideRGB, XYZ,
// Vector4). A type D derives from Lanes4<D>, reads and writes its lanes through a member `m`
// (SimdLanes<D>) and has an explicit constructor from __m128; the operators below are then found by argument-
// dependent lookup. All four lanes take part in the arithmetic; only the types' own
// operations (dot products, comparisons, averages) restrict themselves to the first three.
#include "math/Simd.h"
#include "math/SimdLanes.h"

namespace Nuvela {

template <class D>
struct Lanes4 {
    friend NUVELA_FORCEINLINE D operator+(const D& a, const D& b) { return D(_mm_add_ps(a.m, b.m)); }
    friend NUVELA_FORCEINLINE D operator-(const D& a, const D& b) { return D(_mm_sub_ps(a.m, b.m)); }
    friend NUVELA_FORCEINLINE D operator*(const D& a, const D& b) { return D(_mm_mul_ps(a.m, b.m)); }
    friend NUVELA_FORCEINLINE D operator/(const D& a, const D& b) { return D(_mm_div_ps(a.m, b.m)); }
    friend NUVELA_FORCEINLINE D operator*(const D& a, float s) { return D(_mm_mul_ps(a.m, _mm_set1_ps(s))); }
    friend NUVELA_FORCEINLINE D operator*(float s, const D& a) { return D(_mm_mul_ps(a.m, _mm_set1_ps(s))); }
    friend NUVELA_FORCEINLINE D operator/(const D& a, float s) { return D(_mm_div_ps(a.m, _mm_set1_ps(s))); }
    friend NUVELA_FORCEINLINE D operator-(const D& a) { return D(Simd::negate(a.m)); }

    friend NUVELA_FORCEINLINE D& operator+=(D& a, const D& b) { a.m = _mm_add_ps(a.m, b.m); return a; }
    friend NUVELA_FORCEINLINE D& operator-=(D& a, const D& b) { a.m = _mm_sub_ps(a.m, b.m); return a; }
    friend NUVELA_FORCEINLINE D& operator*=(D& a, const D& b) { a.m = _mm_mul_ps(a.m, b.m); return a; }
    friend NUVELA_FORCEINLINE D& operator/=(D& a, const D& b) { a.m = _mm_div_ps(a.m, b.m); return a; }
    friend NUVELA_FORCEINLINE D& operator*=(D& a, float s) { a.m = _mm_mul_ps(a.m, _mm_set1_ps(s)); return a; }
    friend NUVELA_FORCEINLINE D& operator/=(D& a, float s) { a.m = _mm_div_ps(a.m, _mm_set1_ps(s)); return a; }

    // Lane-wise minimum, maximum, absolute value, clamp and linear blend.
    friend NUVELA_FORCEINLINE D min(const D& a, const D& b) { return D(_mm_min_ps(a.m, b.m)); }
    friend NUVELA_FORCEINLINE D max(const D& a, const D& b) { return D(_mm_max_ps(a.m, b.m)); }
    friend NUVELA_FORCEINLINE D abs(const D& a) { return D(Simd::abs(a.m)); }
    friend NUVELA_FORCEINLINE D clamp(const D& a, float lo, float hi) {
        return D(_mm_min_ps(_mm_max_ps(a.m, _mm_set1_ps(lo)), _mm_set1_ps(hi)));
    }
    // a + (b - a) t
    friend NUVELA_FORCEINLINE D lerp(const D& a, const D& b, float t) {
        return D(_mm_add_ps(a.m, _mm_mul_ps(_mm_sub_ps(b.m, a.m), _mm_set1_ps(t))));
    }
};

} // namespace Nuvela
