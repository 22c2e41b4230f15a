/*
 * Holds two floats and gives them component-wise arithmetic, so the product and quotient of two
 * vectors work per component and the scalar product is the separate function dot. The compound
 * operators change the object in place and return it, while the plain arithmetic ones build a new
 * value. The assertion after the struct backs the access by index, which relies on x and y being
 * consecutive floats.
 */
#pragma once
// Vector2: a 2D value (sample positions, map coordinates).
#include <cmath>

#include "api/Export.h"
#include "math/MemberAt.h"

namespace Nuvela {

struct Vector2 {
    float x, y;

    // The default constructor leaves the components undefined; Vector2{} gives zero.
    Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    // Index 0 is x and 1 is y; i is not checked here.
    float operator[](int i) const { return memberAt<float>(*this, i); }
    float& operator[](int i) { return memberAt<float>(*this, i); }

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(const Vector2& o) const { return {x * o.x, y * o.y}; }
    constexpr Vector2 operator/(const Vector2& o) const { return {x / o.x, y / o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(const Vector2& o) { x *= o.x; y *= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(float s) { x /= s; y /= s; return *this; }
    // Exact comparison without tolerance: 0 equals -0, and a NaN component makes a vector unequal
    // even to itself.
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }

    float lengthSquared() const { return x * x + y * y; }
    float length() const { return std::sqrt(lengthSquared()); }

    // Only declared here, since the type is still incomplete inside its own body; the constexpr
    // definitions follow the struct.
    NUVELA_API static const Vector2 ZERO, ONES;
};
static_assert(sizeof(Vector2) == 2 * sizeof(float), "indexed as two consecutive floats");

inline constexpr Vector2 Vector2::ZERO{0.0f, 0.0f};
inline constexpr Vector2 Vector2::ONES{1.0f, 1.0f};

constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }
constexpr float dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
// z of the 3D cross product of (a, 0) and (b, 0).
constexpr float cross(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }

} // namespace Nuvela
