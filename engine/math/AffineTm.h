#pragma once
// AffineTm: an affine transform of three rows of four floats; lanes 0 to 2 of a row are the
// linear part and lane 3 the translation. T applied to v gives
//     out_i = T[i][0] v.x + T[i][1] v.y + T[i][2] v.z + T[i][3],  i = 0, 1, 2
// (column-vector convention); A x B applies B first and then A.
//
// Points and colours get the full formula. Directions (Dir) get only the linear part.
// The fourth lane of the input passes through unchanged in every application.
#include "api/Export.h"
#include "math/Matrix33.h"
#include "math/Pos.h"
#include "math/Rgb.h"
#include "math/WideRGB.h"
#include "math/XYZ.h"

namespace Nuvela {

struct AffineTm {
    alignas(16) float m[3][4];

    // The default constructor leaves the entries undefined.
    AffineTm() = default;
    constexpr AffineTm(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}} {}
    // Linear part and translation.
    AffineTm(const Matrix33& linear, const Dir& translation) {
        for (int i = 0; i < 3; ++i) {
            setRow(i, linear.rows[i].m);
            m[i][3] = translation[i];
        }
    }
    explicit AffineTm(const Matrix33& linear) : AffineTm(linear, Dir::ZERO) {}

    float* operator[](int i) { return m[i]; }
    const float* operator[](int i) const { return m[i]; }
    float operator()(int i, int j) const { return m[i][j]; }
    float& operator()(int i, int j) { return m[i][j]; }

    NUVELA_FORCEINLINE __m128 row(int i) const { return _mm_load_ps(m[i]); }
    NUVELA_FORCEINLINE void setRow(int i, __m128 v) { _mm_store_ps(m[i], v); }

    Matrix33 getLinear() const {
        __m128 keep = Simd::mask3();
        return Matrix33(Dir(_mm_and_ps(row(0), keep)), Dir(_mm_and_ps(row(1), keep)), Dir(_mm_and_ps(row(2), keep)));
    }
    Dir getTranslation() const { return Dir(m[0][3], m[1][3], m[2][3], 0.0f); }
    void setTranslation(const Dir& t) {
        m[0][3] = t.x;
        m[1][3] = t.y;
        m[2][3] = t.z;
    }

    static AffineTm translation(const Dir& t) { return AffineTm(Matrix33::IDENTITY, t); }
    static AffineTm scaling(const Dir& s) {
        return AffineTm(s.x, 0.0f, 0.0f, 0.0f, 0.0f, s.y, 0.0f, 0.0f, 0.0f, 0.0f, s.z, 0.0f);
    }
    static AffineTm scaling(float s) { return scaling(Dir(s, s, s)); }
    // Rotation by angle (radians, right-handed) about the unit axis.
    static AffineTm rotation(const Dir& axis, float angle) {
        float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
        float x = axis.x, y = axis.y, z = axis.z;
        return AffineTm(t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0.0f,
                        t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0.0f,
                        t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0.0f);
    }

    // Linear part and translation applied to (v.x, v.y, v.z); lane 3 of the result is v's.
    NUVELA_FORCEINLINE __m128 applyPoint(__m128 v) const {
        __m128 v1 = Simd::withW(v, 1.0f);
        return passLane3(sum3Rows(v1), v);
    }
    // Linear part only applied to (v.x, v.y, v.z); lane 3 of the result is v's.
    NUVELA_FORCEINLINE __m128 applyVector(__m128 v) const {
        return passLane3(sum3Rows(_mm_and_ps(v, Simd::mask3())), v);
    }
    // The transpose of the linear part applied to v (normals: call on the inverse transform).
    NUVELA_FORCEINLINE __m128 applyTransposed(__m128 v) const {
        __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Simd::broadcast<0>(v), row(0)), _mm_mul_ps(Simd::broadcast<1>(v), row(1))),
                              _mm_mul_ps(Simd::broadcast<2>(v), row(2)));
        return passLane3(r, v);
    }

    Pos transformPoint(const Pos& p) const { return Pos(applyPoint(p.m)); }
    Dir transformVector(const Dir& d) const { return Dir(applyVector(d.m)); }
    // n through the transpose of the linear part: transforms normals when called on the inverse.
    Dir transformNormal(const Dir& n) const { return Dir(applyTransposed(n.m)); }

    Pos operator*(const Pos& p) const { return Pos(applyPoint(p.m)); }
    Dir operator*(const Dir& d) const { return Dir(applyVector(d.m)); }
    Rgb operator*(const Rgb& c) const { return Rgb(applyPoint(c.m)); }
    WideRGB operator*(const WideRGB& c) const { return WideRGB(applyPoint(c.m)); }
    XYZ operator*(const XYZ& c) const { return XYZ(applyPoint(c.m)); }

    // this x o: applies o first, then this.
    AffineTm operator*(const AffineTm& o) const {
        AffineTm r;
        __m128 o0 = o.row(0), o1 = o.row(1), o2 = o.row(2);
        __m128 unitW = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i) {
            __m128 a = row(i);
            __m128 s = _mm_add_ps(_mm_mul_ps(Simd::broadcast<0>(a), o0), _mm_mul_ps(Simd::broadcast<1>(a), o1));
            s = _mm_add_ps(s, _mm_mul_ps(Simd::broadcast<2>(a), o2));
            r.setRow(i, _mm_add_ps(s, _mm_mul_ps(Simd::broadcast<3>(a), unitW)));
        }
        return r;
    }
    AffineTm& operator*=(const AffineTm& o) { return *this = *this * o; }

    // The inverse transform (NaN or infinite entries when the linear part is singular).
    AffineTm inverse() const {
        Matrix33 inv = getLinear().inverse();
        return AffineTm(inv, -(inv * getTranslation()));
    }
    float determinant() const { return getLinear().determinant(); }

    bool operator==(const AffineTm& o) const {
        for (int i = 0; i < 3; ++i)
            if (!Simd::equal4(row(i), o.row(i))) return false;
        return true;
    }
    bool operator!=(const AffineTm& o) const { return !(*this == o); }

    NUVELA_API static const AffineTm IDENTITY;

private:
    // (dot4(row0, v), dot4(row1, v), dot4(row2, v), 0)
    NUVELA_FORCEINLINE __m128 sum3Rows(__m128 v) const {
        __m128 p0 = _mm_mul_ps(row(0), v), p1 = _mm_mul_ps(row(1), v), p2 = _mm_mul_ps(row(2), v);
        __m128 t0 = _mm_unpacklo_ps(p0, p1), t1 = _mm_unpackhi_ps(p0, p1);
        __m128 z = _mm_setzero_ps();
        __m128 t2 = _mm_unpacklo_ps(p2, z), t3 = _mm_unpackhi_ps(p2, z);
        __m128 s = _mm_add_ps(t0, t1), u = _mm_add_ps(t2, t3);
        return _mm_add_ps(_mm_movelh_ps(s, u), _mm_movehl_ps(u, s));
    }
    NUVELA_FORCEINLINE static __m128 passLane3(__m128 r, __m128 v) {
#ifdef __SSE4_1__
        return _mm_blend_ps(r, v, 8);
#else
        return Simd::select(Simd::mask3(), r, v);
#endif
    }
};

inline constexpr AffineTm AffineTm::IDENTITY{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

static_assert(sizeof(AffineTm) == 48 && alignof(AffineTm) == 16);

} // namespace Nuvela
