#pragma once
// Four-lane approximations of elementary functions: simdLog, simdExp and
// simdSinCos are the Cephes single-precision algorithms in the four-wide arrangement of the
// public sse_mathfun code; simdExp2 and simdLog2 are fast polynomial approximations of degree
// 3 and 5. Branch-free, no tables, no calls; results are part of the rendering (sampling and
// evaluation of a lobe use the same approximation), so the constants must not change.
//
// Accuracy over dense sweeps against double-precision libm (tests/values/SimdMathTest.cpp
// asserts the bounds; measured maxima in parentheses):
//   simdLog    relative error below 2e-7 for positive normal inputs (7.9e-8); absolute
//              error below 1e-7 on [0.5, 2]
//   simdExp    relative error below 2e-7 on [-87, 88] (7.9e-8)
//   simdSinCos absolute error below 1.2e-7 on [-8192, 8192] (7.4e-8)
//   simdExp2   relative error below 1e-4 on [-126, 127.9] (7.5e-5)
//   simdLog2   absolute error below 1e-4 for positive normal inputs (6.0e-5)
#include "math/Simd.h"
#include "math/Vector4.h"

namespace Nuvela {

namespace SimdMathDetail {
NUVELA_FORCEINLINE __m128i i32(int v) { return _mm_set1_epi32(v); }
NUVELA_FORCEINLINE __m128 f32(float v) { return _mm_set1_ps(v); }
NUVELA_FORCEINLINE __m128 bits(int v) { return _mm_castsi128_ps(_mm_set1_epi32(v)); }
NUVELA_FORCEINLINE __m128 madd(__m128 a, __m128 b, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
} // namespace SimdMathDetail

// Natural logarithm; lanes with x <= 0 give a NaN with all bits set (a NaN lane gives the
// logarithm of the smallest normal, -87.34: callers pass numbers).
NUVELA_FORCEINLINE __m128 simdLog(__m128 x) {
    using namespace SimdMathDetail;
    const __m128 one = f32(1.0f);
    __m128 invalid = _mm_cmple_ps(x, _mm_setzero_ps());
    x = _mm_max_ps(x, bits(0x00800000)); // smallest normal
    __m128i e32 = _mm_srli_epi32(_mm_castps_si128(x), 23);
    x = _mm_and_ps(x, bits(~0x7F800000));
    x = _mm_or_ps(x, f32(0.5f));
    e32 = _mm_sub_epi32(e32, i32(0x7F));
    __m128 e = _mm_add_ps(_mm_cvtepi32_ps(e32), one);
    __m128 mask = _mm_cmplt_ps(x, f32(0.707106781186547524f));
    __m128 tmp = _mm_and_ps(x, mask);
    x = _mm_sub_ps(x, one);
    e = _mm_sub_ps(e, _mm_and_ps(one, mask));
    x = _mm_add_ps(x, tmp);
    __m128 z = _mm_mul_ps(x, x);
    __m128 y = f32(7.0376836292E-2f);
    y = madd(y, x, f32(-1.1514610310E-1f));
    y = madd(y, x, f32(1.1676998740E-1f));
    y = madd(y, x, f32(-1.2420140846E-1f));
    y = madd(y, x, f32(1.4249322787E-1f));
    y = madd(y, x, f32(-1.6668057665E-1f));
    y = madd(y, x, f32(2.0000714765E-1f));
    y = madd(y, x, f32(-2.4999993993E-1f));
    y = madd(y, x, f32(3.3333331174E-1f));
    y = _mm_mul_ps(y, x);
    y = _mm_mul_ps(y, z);
    y = _mm_add_ps(y, _mm_mul_ps(e, f32(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, f32(0.5f)));
    x = _mm_add_ps(x, y);
    x = _mm_add_ps(x, _mm_mul_ps(e, f32(0.693359375f)));
    return _mm_or_ps(x, invalid);
}

// e^x, x clamped to [-88.37626, 88.37626]; below about -87.7 the result reaches 0.
NUVELA_FORCEINLINE __m128 simdExp(__m128 x) {
    using namespace SimdMathDetail;
    const __m128 one = f32(1.0f);
    x = _mm_min_ps(x, f32(88.3762626647949f));
    x = _mm_max_ps(x, f32(-88.3762626647949f));
    __m128 fx = madd(x, f32(1.44269504088896341f), f32(0.5f));
    // floor by truncation, corrected by 1 where the truncated value is above
    __m128 tmp = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
    __m128 mask = _mm_and_ps(_mm_cmpgt_ps(tmp, fx), one);
    fx = _mm_sub_ps(tmp, mask);
    x = _mm_sub_ps(x, _mm_mul_ps(fx, f32(0.693359375f)));
    x = _mm_sub_ps(x, _mm_mul_ps(fx, f32(-2.12194440e-4f)));
    __m128 z = _mm_mul_ps(x, x);
    __m128 y = f32(1.9875691500E-4f);
    y = madd(y, x, f32(1.3981999507E-3f));
    y = madd(y, x, f32(8.3334519073E-3f));
    y = madd(y, x, f32(4.1665795894E-2f));
    y = madd(y, x, f32(1.6666665459E-1f));
    y = madd(y, x, f32(5.0000001201E-1f));
    y = madd(y, z, x);
    y = _mm_add_ps(y, one);
    __m128i n = _mm_add_epi32(_mm_cvttps_epi32(fx), i32(0x7F));
    __m128 pow2n = _mm_castsi128_ps(_mm_slli_epi32(n, 23));
    return _mm_mul_ps(y, pow2n);
}

// Sine and cosine of x (radians).
NUVELA_FORCEINLINE void simdSinCos(__m128 x, __m128& sine, __m128& cosine) {
    using namespace SimdMathDetail;
    __m128 signSin = _mm_and_ps(x, bits(int(0x80000000u)));
    x = _mm_and_ps(x, bits(0x7FFFFFFF));
    __m128 y = _mm_mul_ps(x, f32(1.27323954473516f)); // 4 / pi
    __m128i j = _mm_cvttps_epi32(y);
    j = _mm_add_epi32(j, i32(1));
    j = _mm_and_si128(j, i32(~1));
    y = _mm_cvtepi32_ps(j);
    __m128 swapSignSin = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, i32(4)), 29));
    __m128 polyMask = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(j, i32(2)), _mm_setzero_si128()));
    // extended-precision modular arithmetic: a - y pi/4 in three parts
    x = madd(y, f32(-0.78515625f), x);
    x = madd(y, f32(-2.4187564849853515625e-4f), x);
    x = madd(y, f32(-3.77489497744594108e-8f), x);
    __m128 signCos = _mm_castsi128_ps(_mm_slli_epi32(_mm_andnot_si128(_mm_sub_epi32(j, i32(2)), i32(4)), 29));
    signSin = _mm_xor_ps(signSin, swapSignSin);
    __m128 z = _mm_mul_ps(x, x);
    __m128 c = f32(2.443315711809948E-005f);
    c = madd(c, z, f32(-1.388731625493765E-003f));
    c = madd(c, z, f32(4.166664568298827E-002f));
    c = _mm_mul_ps(c, z);
    c = _mm_mul_ps(c, z);
    c = _mm_sub_ps(c, _mm_mul_ps(z, f32(0.5f)));
    c = _mm_add_ps(c, f32(1.0f));
    __m128 s = f32(-1.9515295891E-4f);
    s = madd(s, z, f32(8.3321608736E-3f));
    s = madd(s, z, f32(-1.6666654611E-1f));
    s = _mm_mul_ps(s, z);
    s = madd(s, x, x);
    __m128 sinFromS = _mm_and_ps(polyMask, s);
    __m128 sinFromC = _mm_andnot_ps(polyMask, c);
    s = _mm_sub_ps(s, sinFromS);
    c = _mm_sub_ps(c, sinFromC);
    sine = _mm_xor_ps(_mm_add_ps(sinFromC, sinFromS), signSin);
    cosine = _mm_xor_ps(_mm_add_ps(c, s), signCos);
}

// 2^x, fast: x clamped to [-126.99999, 129]; inputs at or above 128.5 give +infinity.
NUVELA_FORCEINLINE __m128 simdExp2(__m128 x) {
    using namespace SimdMathDetail;
    x = _mm_min_ps(x, f32(129.00000f));
    x = _mm_max_ps(x, f32(-126.99999f));
    __m128i ipart = _mm_cvtps_epi32(_mm_sub_ps(x, f32(0.5f))); // round to nearest
    __m128 fpart = _mm_sub_ps(x, _mm_cvtepi32_ps(ipart));
    __m128 expipart = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(ipart, i32(127)), 23));
    __m128 p = f32(7.8024521e-2f);
    p = madd(p, fpart, f32(2.2606716e-1f));
    p = madd(p, fpart, f32(6.9583356e-1f));
    p = madd(p, fpart, f32(9.9992520e-1f));
    return _mm_mul_ps(expipart, p);
}

// log2 x, fast: for positive normal inputs only (others give meaningless finite values).
NUVELA_FORCEINLINE __m128 simdLog2(__m128 x) {
    using namespace SimdMathDetail;
    const __m128 one = f32(1.0f);
    __m128i i = _mm_castps_si128(x);
    __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(_mm_and_si128(i, i32(0x7F800000)), 23), i32(127)));
    __m128 m = _mm_or_ps(_mm_castsi128_ps(_mm_and_si128(i, i32(0x007FFFFF))), one);
    __m128 p = f32(5.96515482674574969533e-2f);
    p = madd(p, m, f32(-4.65725644288844778798e-1f));
    p = madd(p, m, f32(1.48116647521213171641f));
    p = madd(p, m, f32(-2.52074962577807006663f));
    p = madd(p, m, f32(2.8882704548164776201f));
    p = _mm_mul_ps(p, _mm_sub_ps(m, one));
    return _mm_add_ps(p, e);
}

// The same on Vector4.
NUVELA_FORCEINLINE Vector4 simdLog(const Vector4& x) { return Vector4(simdLog(x.m)); }
NUVELA_FORCEINLINE Vector4 simdExp(const Vector4& x) { return Vector4(simdExp(x.m)); }
NUVELA_FORCEINLINE Vector4 simdExp2(const Vector4& x) { return Vector4(simdExp2(x.m)); }
NUVELA_FORCEINLINE Vector4 simdLog2(const Vector4& x) { return Vector4(simdLog2(x.m)); }
NUVELA_FORCEINLINE void simdSinCos(const Vector4& x, Vector4& sine, Vector4& cosine) {
    __m128 s, c;
    simdSinCos(x.m, s, c);
    sine = Vector4(s);
    cosine = Vector4(c);
}

} // namespace Nuvela
