// Rays that Embree cannot trace never reach it.
#include <gtest/gtest.h>

#include <limits>

#include "scene/geometry/embree/EmbreeQuery.h"

namespace Nuvela {
namespace {

// Checks the predicate that decides whether a ray may be handed to Embree, by running one table of
// rays through it and comparing each answer with the expected one.
TEST(EmbreeRays, OnlyTraceableRaysAreHandedOn) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Pos origin;
        Dir direction;
        float tnear, time, tfar;
        bool traceable;
    };
    // The accepted rows mark what must still pass: an infinite far end, times 0 and 1 themselves,
    // and a NaN in the fourth lane of the origin. Each refused row breaks one input; -3e38 is
    // finite yet refused, while 1e17 is accepted.
    const Case cases[] = {
        {"plain", Pos(1, 2, 3), Dir(0, 0, 1), 0.f, 0.5f, inf, true},
        {"far but in range", Pos(1e17f, -1e17f, 0), Dir(-1, 0, 0), 0.f, 1.f, 3e38f, true},
        {"NaN in lane 3 ignored", Pos(0, 0, 0, nan), Dir(0, -1, 0), 0.f, 0.f, 1.f, true},
        {"NaN origin", Pos(nan, 0, 0), Dir(0, 0, 1), 0.f, 0.f, inf, false},
        {"origin at -3e38", Pos(-3e38f, 0, 0), Dir(1, 0, 0), 0.f, 0.f, inf, false},
        {"infinite origin", Pos(0, inf, 0), Dir(1, 0, 0), 0.f, 0.f, inf, false},
        {"zero direction", Pos(0, 0, 0), Dir(0, 0, 0), 0.f, 0.f, inf, false},
        {"NaN direction", Pos(0, 0, 0), Dir(0, nan, 1), 0.f, 0.f, inf, false},
        {"negative near end", Pos(0, 0, 0), Dir(0, 0, 1), -1.f, 0.f, inf, false},
        {"NaN far end", Pos(0, 0, 0), Dir(0, 0, 1), 0.f, 0.f, nan, false},
        {"time past the shutter", Pos(0, 0, 0), Dir(0, 0, 1), 0.f, 1.5f, inf, false},
    };
    // The row's name is printed on failure, and the remaining rows still run.
    for (const Case& c : cases)
        EXPECT_EQ(traceable(c.origin, c.direction, c.tnear, c.time, c.tfar), c.traceable) << c.name;
}

} // namespace
} // namespace Nuvela
