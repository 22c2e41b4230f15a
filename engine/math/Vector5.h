/*
 * Component-wise arithmetic on five floats, written as plain loops over one array. The struct has
 * no constructors, so a local declared without braces starts undefined, while Vector5{} is all
 * zeros.
 */
#pragma once
// Vector5: 5 floats.
#include "api/Export.h"

namespace Nuvela {

struct Vector5 {
    static constexpr int DIMENSION = 5;
    float v[5];

    float operator[](int i) const { return v[i]; }
    float& operator[](int i) { return v[i]; }

    Vector5 operator+(const Vector5& o) const {
        // r starts undefined; the loop writes all five entries before it is returned.
        Vector5 r;
        for (int i = 0; i < 5; ++i) r.v[i] = v[i] + o.v[i];
        return r;
    }
    Vector5 operator-(const Vector5& o) const {
        Vector5 r;
        for (int i = 0; i < 5; ++i) r.v[i] = v[i] - o.v[i];
        return r;
    }
    Vector5 operator*(const Vector5& o) const {
        Vector5 r;
        for (int i = 0; i < 5; ++i) r.v[i] = v[i] * o.v[i];
        return r;
    }
    Vector5 operator*(float s) const {
        Vector5 r;
        for (int i = 0; i < 5; ++i) r.v[i] = v[i] * s;
        return r;
    }
    Vector5& operator+=(const Vector5& o) {
        for (int i = 0; i < 5; ++i) v[i] += o.v[i];
        return *this;
    }
    Vector5& operator*=(float s) {
        for (int i = 0; i < 5; ++i) v[i] *= s;
        return *this;
    }
    // Stops at the first differing pair; a NaN in either operand counts as different.
    bool operator==(const Vector5& o) const {
        for (int i = 0; i < 5; ++i)
            if (v[i] != o.v[i]) return false;
        return true;
    }
    bool operator!=(const Vector5& o) const { return !(*this == o); }

    NUVELA_API static const Vector5 ZERO;
};

// Empty braces zero all five floats of the aggregate.
inline constexpr Vector5 Vector5::ZERO{};

inline Vector5 operator*(float s, const Vector5& a) { return a * s; }
// Adds the products in index order, starting from 0; five ones with themselves give 5.
inline float dot(const Vector5& a, const Vector5& b) {
    float r = 0.0f;
    for (int i = 0; i < 5; ++i) r += a.v[i] * b.v[i];
    return r;
}

} // namespace Nuvela
