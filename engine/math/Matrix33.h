#pragma once
// Matrix33: a 3 x 3 matrix of three rows, each a Dir (the fourth lane of each row is 0).
// M applied to v gives out_i = dot(row_i, v).
#include "api/Export.h"
#include "math/Dir.h"

namespace Nuvela {

struct Matrix33 {
    Dir rows[3];

    // The default constructor leaves the entries undefined.
    Matrix33() = default;
    constexpr Matrix33(const Dir& r0, const Dir& r1, const Dir& r2) : rows{r0, r1, r2} {}
    constexpr Matrix33(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                       float m22)
        : rows{Dir(m00, m01, m02, 0.0f), Dir(m10, m11, m12, 0.0f), Dir(m20, m21, m22, 0.0f)} {}

    const Dir& operator[](int i) const { return rows[i]; }
    Dir& operator[](int i) { return rows[i]; }
    float operator()(int i, int j) const { return rows[i][j]; }
    float& operator()(int i, int j) { return rows[i][j]; }

    // The matrix whose columns are c0, c1, c2.
    static Matrix33 fromColumns(const Dir& c0, const Dir& c1, const Dir& c2) {
        return Matrix33(c0, c1, c2).transposed();
    }
    Dir column(int j) const { return Dir(rows[0][j], rows[1][j], rows[2][j]); }

    Matrix33 transposed() const {
        __m128 r0 = rows[0].m, r1 = rows[1].m, r2 = rows[2].m, r3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        return Matrix33(Dir(r0), Dir(r1), Dir(r2));
    }
    float determinant() const { return dot(rows[0], cross(rows[1], rows[2])); }
    // The inverse (rows of NaN or infinity when the matrix is singular).
    Matrix33 inverse() const {
        // The columns of the inverse are the cross products of the rows over the determinant.
        Dir c0 = cross(rows[1], rows[2]);
        Dir c1 = cross(rows[2], rows[0]);
        Dir c2 = cross(rows[0], rows[1]);
        float invDet = 1.0f / dot(rows[0], c0);
        return fromColumns(c0 * invDet, c1 * invDet, c2 * invDet);
    }

    Dir operator*(const Dir& v) const {
        __m128 p0 = _mm_mul_ps(rows[0].m, v.m), p1 = _mm_mul_ps(rows[1].m, v.m), p2 = _mm_mul_ps(rows[2].m, v.m);
        __m128 p3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        // rows have a zero fourth lane, so lane 3 of every product is 0 for finite v.w
        return Dir(_mm_add_ps(_mm_add_ps(p0, p1), p2));
    }
    // this x o: applies o first, then this.
    Matrix33 operator*(const Matrix33& o) const {
        Matrix33 r;
        for (int i = 0; i < 3; ++i) {
            __m128 a = rows[i].m;
            r.rows[i] = Dir(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Simd::broadcast<0>(a), o.rows[0].m),
                                                  _mm_mul_ps(Simd::broadcast<1>(a), o.rows[1].m)),
                                       _mm_mul_ps(Simd::broadcast<2>(a), o.rows[2].m)));
        }
        return r;
    }
    Matrix33 operator*(float s) const { return Matrix33(rows[0] * s, rows[1] * s, rows[2] * s); }
    Matrix33 operator+(const Matrix33& o) const {
        return Matrix33(rows[0] + o.rows[0], rows[1] + o.rows[1], rows[2] + o.rows[2]);
    }
    bool operator==(const Matrix33& o) const {
        return rows[0] == o.rows[0] && rows[1] == o.rows[1] && rows[2] == o.rows[2];
    }
    bool operator!=(const Matrix33& o) const { return !(*this == o); }

    NUVELA_API static const Matrix33 IDENTITY;
};

inline constexpr Matrix33 Matrix33::IDENTITY{Dir::UNIT_X, Dir::UNIT_Y, Dir::UNIT_Z};

} // namespace Nuvela
