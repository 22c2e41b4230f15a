#pragma once
#include <cstdint>

#include "api/Export.h"

namespace Nuvela {

// Walks a grid of w x h buckets along a Hilbert curve over the smallest power-of-two square
// that holds it, starting at (0, 0) and skipping the cells outside the grid.
class HilbertBucketOrder {
public:
    void reset(int columns, int rows);
    // The current cell; then advances to the next cell inside the grid, or sets done.
    void next(int& column, int& row);
    bool isDone() const { return done_; }

private:
    struct Level {
        std::int8_t level;
        std::int8_t orientation;
        std::int8_t step;
    };
    static constexpr int MAX_LEVELS = 34;

    int columns_ = 0;
    int rows_ = 0;
    int size_ = 1;
    bool done_ = true;
    int x_ = 0;
    int y_ = 0;
    Level stack_[MAX_LEVELS] = {};
    int top_ = 0;
};

} // namespace Nuvela
