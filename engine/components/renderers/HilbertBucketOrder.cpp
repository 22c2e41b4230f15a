/*
 * Walks the curve without recursion: reset puts the enclosing square on a stack, and next descends
 * to the smallest squares, moves one cell and climbs out of finished squares. Call reset before
 * the first next, and test isDone before each call.
 */
#include "components/renderers/HilbertBucketOrder.h"

#include <algorithm>

namespace Nuvela {

namespace {

// Orientation of the child square entered at each step of a square of each orientation.
constexpr std::int8_t CHILD_ORIENTATION[4][4] = {{1, 0, 0, 3}, {0, 1, 1, 2}, {3, 2, 2, 1}, {2, 3, 3, 0}};
// Move (dx, dy) before steps 1, 2 and 3 of a square of each orientation.
constexpr int MOVE[4][3][2] = {
    {{0, 1}, {1, 0}, {0, -1}},
    {{1, 0}, {0, 1}, {-1, 0}},
    {{0, -1}, {-1, 0}, {0, 1}},
    {{-1, 0}, {0, -1}, {1, 0}},
};

} // namespace

void HilbertBucketOrder::reset(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    size_ = 1;
    int level = -1;
    const int extent = std::max(columns, rows);
    // level ends at log2(size_) - 1, so level 0 is a 2 x 2 square: an extent of 5 gives size_ 8
    // and level 2.
    while (size_ < extent) {
        size_ *= 2;
        ++level;
    }
    top_ = 0;
    // A single cell has no moves; starting at step 3 makes the first next finish the walk.
    stack_[0] = Level{static_cast<std::int8_t>(level), 0, static_cast<std::int8_t>(level == -1 ? 3 : 0)};
    x_ = 0;
    y_ = 0;
    done_ = false;
}

void HilbertBucketOrder::next(int& column, int& row) {
    column = x_;
    row = y_;
    for (;;) {
        while (stack_[top_].level > 0) {
            const Level& parent = stack_[top_];
            const Level child{static_cast<std::int8_t>(parent.level - 1), CHILD_ORIENTATION[parent.orientation][parent.step],
                              0};
            stack_[++top_] = child;
        }
        ++stack_[top_].step;
        while (stack_[top_].step == 4) {
            if (top_ == 0) {
                done_ = true;
                return;
            }
            --top_;
            ++stack_[top_].step;
        }
        const Level& current = stack_[top_];
        x_ += MOVE[current.orientation][current.step - 1][0];
        y_ += MOVE[current.orientation][current.step - 1][1];
        // Cells outside are passed through silently, so the call that returns the last inside cell
        // also sets done_: in a 3 x 2 grid that cell is (2, 0), after which (3, 0) is skipped.
        if (x_ < columns_ && y_ < rows_) return;
    }
}

} // namespace Nuvela
