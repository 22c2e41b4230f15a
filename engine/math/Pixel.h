#pragma once
// Pixel: integer pixel coordinates (two signed 32-bit values).
#include <cstdint>

#include "api/Export.h"

namespace Nuvela {

struct Pixel {
    std::int32_t x, y;

    // The default constructor leaves the coordinates undefined; Pixel{} gives (0, 0).
    Pixel() = default;
    constexpr Pixel(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}

    constexpr Pixel operator+(const Pixel& o) const { return {x + o.x, y + o.y}; }
    constexpr Pixel operator-(const Pixel& o) const { return {x - o.x, y - o.y}; }
    Pixel& operator+=(const Pixel& o) { x += o.x; y += o.y; return *this; }
    Pixel& operator-=(const Pixel& o) { x -= o.x; y -= o.y; return *this; }
    constexpr bool operator==(const Pixel& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Pixel& o) const { return !(*this == o); }

    NUVELA_API static const Pixel ZERO;
};

inline constexpr Pixel Pixel::ZERO{0, 0};

} // namespace Nuvela
