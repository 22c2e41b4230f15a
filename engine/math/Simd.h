#pragma once
// Four-lane single-precision helpers shared by the value types. SSE2 is the floor; SSE4.1
// instructions are used only when the build enables them (__SSE4_1__, NUVELA_SIMD=sse41).
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

#define NUVELA_FORCEINLINE inline __attribute__((always_inline))

namespace Nuvela {
namespace Simd {

NUVELA_FORCEINLINE __m128 set(float x, float y, float z, float w) { return _mm_setr_ps(x, y, z, w); }
NUVELA_FORCEINLINE __m128 splat(float v) { return _mm_set1_ps(v); }
NUVELA_FORCEINLINE __m128 zero() { return _mm_setzero_ps(); }
NUVELA_FORCEINLINE __m128 castInt(__m128i v) { return _mm_castsi128_ps(v); }
NUVELA_FORCEINLINE __m128i castFloat(__m128 v) { return _mm_castps_si128(v); }

template <int I0, int I1, int I2, int I3>
NUVELA_FORCEINLINE __m128 shuffle(__m128 v) {
    return castInt(_mm_shuffle_epi32(castFloat(v), _MM_SHUFFLE(I3, I2, I1, I0)));
}
template <int I>
NUVELA_FORCEINLINE __m128 broadcast(__m128 v) { return shuffle<I, I, I, I>(v); }

// Mask of the first three lanes (all bits set there, zero in lane 3).
NUVELA_FORCEINLINE __m128 mask3() { return castInt(_mm_setr_epi32(-1, -1, -1, 0)); }
NUVELA_FORCEINLINE __m128 signMask() { return castInt(_mm_set1_epi32(int(0x80000000u))); }
NUVELA_FORCEINLINE __m128 abs(__m128 v) { return _mm_andnot_ps(signMask(), v); }
NUVELA_FORCEINLINE __m128 negate(__m128 v) { return _mm_xor_ps(v, signMask()); }

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
NUVELA_FORCEINLINE __m128 select(__m128 mask, __m128 a, __m128 b) {
#ifdef __SSE4_1__
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}

// Lanes 0..2 of v with w in lane 3, in one register (a lone store to lane 3 would stall the
// next full load of the value on store forwarding).
NUVELA_FORCEINLINE __m128 withW(__m128 v, float w) {
#ifdef __SSE4_1__
    return _mm_blend_ps(v, _mm_set1_ps(w), 8);
#else
    return select(mask3(), v, _mm_set1_ps(w));
#endif
}

// Sum of lanes 0..2 in every lane.
NUVELA_FORCEINLINE __m128 hsum3(__m128 v) {
    __m128 t = _mm_add_ps(broadcast<0>(v), broadcast<1>(v));
    return _mm_add_ps(t, broadcast<2>(v));
}
// Sum of all four lanes in every lane.
NUVELA_FORCEINLINE __m128 hsum4(__m128 v) {
    __m128 t = _mm_add_ps(v, shuffle<1, 0, 3, 2>(v));
    return _mm_add_ps(t, shuffle<2, 3, 0, 1>(t));
}

// Dot product of lanes 0..2, as a scalar.
NUVELA_FORCEINLINE float dot3(__m128 a, __m128 b) {
#ifdef __SSE4_1__
    return _mm_cvtss_f32(_mm_dp_ps(a, b, 0x71));
#else
    __m128 p = _mm_mul_ps(a, b);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, shuffle<1, 1, 1, 1>(p)), shuffle<2, 2, 2, 2>(p)));
#endif
}
// Dot product of all four lanes, as a scalar.
NUVELA_FORCEINLINE float dot4(__m128 a, __m128 b) {
#ifdef __SSE4_1__
    return _mm_cvtss_f32(_mm_dp_ps(a, b, 0xF1));
#else
    return _mm_cvtss_f32(hsum4(_mm_mul_ps(a, b)));
#endif
}
// Cross product of lanes 0..2; lane 3 of the result is 0 when both lane-3 values are finite.
NUVELA_FORCEINLINE __m128 cross3(__m128 a, __m128 b) {
    __m128 a_yzx = shuffle<1, 2, 0, 3>(a);
    __m128 b_yzx = shuffle<1, 2, 0, 3>(b);
    __m128 c = _mm_sub_ps(_mm_mul_ps(a, b_yzx), _mm_mul_ps(a_yzx, b));
    return shuffle<1, 2, 0, 3>(c);
}

NUVELA_FORCEINLINE __m128 floor(__m128 v) {
#ifdef __SSE4_1__
    return _mm_floor_ps(v);
#else
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
#endif
}

// True when lanes 0..2 of a and b are equal.
NUVELA_FORCEINLINE bool equal3(__m128 a, __m128 b) { return (_mm_movemask_ps(_mm_cmpeq_ps(a, b)) & 7) == 7; }
NUVELA_FORCEINLINE bool equal4(__m128 a, __m128 b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 15; }

NUVELA_FORCEINLINE float lane(__m128 v, int i) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}
NUVELA_FORCEINLINE float max3(__m128 v) {
    return _mm_cvtss_f32(_mm_max_ss(_mm_max_ss(v, shuffle<1, 1, 1, 1>(v)), shuffle<2, 2, 2, 2>(v)));
}
NUVELA_FORCEINLINE float min3(__m128 v) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_min_ss(v, shuffle<1, 1, 1, 1>(v)), shuffle<2, 2, 2, 2>(v)));
}

} // namespace Simd
} // namespace Nuvela
