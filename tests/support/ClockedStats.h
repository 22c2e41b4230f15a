#pragma once
// Render statistics on a clock that the test moves.
#include <cstdint>

#include "core/Stats.h"

namespace Nuvela::Testing {

class ClockedStats : public Stats {
public:
    explicit ClockedStats(int blocks) : Stats(blocks) { setStage(0); }
    std::int64_t now = 0;

protected:
    std::int64_t nowMs() const override { return now; }
};

} // namespace Nuvela::Testing
