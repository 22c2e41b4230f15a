/*
 * Six floats with element-wise sums, differences and products, and dot to reduce two of them to
 * one number. Being an aggregate, it takes brace lists: Vector6{1, 2} sets the other four entries
 * to zero.
 */
#pragma once
// Vector6: 6 floats.
#include "api/Export.h"

namespace Nuvela {

struct Vector6 {
    static constexpr int DIMENSION = 6;
    float v[6];

    float operator[](int i) const { return v[i]; }
    float& operator[](int i) { return v[i]; }

    Vector6 operator+(const Vector6& o) const {
        // The loop assigns each entry, so r needs no initial value.
        Vector6 r;
        for (int i = 0; i < 6; ++i) r.v[i] = v[i] + o.v[i];
        return r;
    }
    Vector6 operator-(const Vector6& o) const {
        Vector6 r;
        for (int i = 0; i < 6; ++i) r.v[i] = v[i] - o.v[i];
        return r;
    }
    Vector6 operator*(const Vector6& o) const {
        Vector6 r;
        for (int i = 0; i < 6; ++i) r.v[i] = v[i] * o.v[i];
        return r;
    }
    Vector6 operator*(float s) const {
        Vector6 r;
        for (int i = 0; i < 6; ++i) r.v[i] = v[i] * s;
        return r;
    }
    Vector6& operator+=(const Vector6& o) {
        // Adding a vector to itself doubles it, because each entry is read before it is written.
        for (int i = 0; i < 6; ++i) v[i] += o.v[i];
        return *this;
    }
    Vector6& operator*=(float s) {
        for (int i = 0; i < 6; ++i) v[i] *= s;
        return *this;
    }
    bool operator==(const Vector6& o) const {
        for (int i = 0; i < 6; ++i)
            if (v[i] != o.v[i]) return false;
        return true;
    }
    // Defined through ==, so a vector that holds a NaN is != to itself.
    bool operator!=(const Vector6& o) const { return !(*this == o); }

    NUVELA_API static const Vector6 ZERO;
};

inline constexpr Vector6 Vector6::ZERO{};

// Lets the scalar stand on the left by reusing the member operator.
inline Vector6 operator*(float s, const Vector6& a) { return a * s; }
inline float dot(const Vector6& a, const Vector6& b) {
    float r = 0.0f;
    for (int i = 0; i < 6; ++i) r += a.v[i] * b.v[i];
    return r;
}

} // namespace Nuvela
