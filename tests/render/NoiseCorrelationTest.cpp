// Neighbouring pixels' noise is independent beyond the image filter's footprint: on the diffuse
// box, the difference of two renders whose seeds differ (progressive engine, path tracing at
// every bounce, 16 path-tracing samples per pixel sample) has no correlation with itself
// shifted by 2 or 4 pixels, nor by 1 without a filter, beyond what the estimate's own noise
// allows. The tent filter's footprint reaches the next pixel: there the correlation shows,
// which proves the estimate sees it.
#include <gtest/gtest.h>

#include "support/NoiseCorrelation.h"

namespace Nuvela::Testing {
namespace {

constexpr int SIZE = 64, PASSES = 8;
constexpr double BOUND = 4.0; // standard errors of the estimate

TEST(NoiseCorrelation, NeighboursIndependentBeyondTheFilter) {
    struct Case {
        const char* what;
        int sampler, filter, resolutionMult;
        int firstIndependentLag; // lags below this one lie inside the filter's footprint
    };
    const Case cases[] = {
        {"default sampler, no filter", 3, 0, 1, 1},
        {"default sampler, tent filter at twice the resolution", 3, 3, 2, 2},
        {"path-tracing sampler, no filter", 4, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<double> d = seedDifference(SIZE, SIZE, PASSES, [&](SettingsStore& s) {
            s.set(SettingId::RANDOM_SAMPLER, c.sampler);
            s.set(SettingId::PATHTRACING_SAMPLES, 16);
            s.set(SettingId::IMAGE_FILTER, c.filter);
            s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, c.resolutionMult);
        }, 11, 22);
        for (int lag : {1, 2, 4})
            for (const bool alongX : {true, false}) {
                const LaggedCorrelation r = laggedCorrelation(d, SIZE, SIZE, alongX ? lag : 0, alongX ? 0 : lag);
                ASSERT_GT(r.standardError, 0.0) << c.what;
                const char* axis = alongX ? "x" : "y";
                if (lag >= c.firstIndependentLag)
                    EXPECT_LT(std::fabs(r.value), BOUND * r.standardError)
                        << c.what << ": correlation " << r.value << " at " << lag << " pixels in " << axis << ", se "
                        << r.standardError;
                else
                    EXPECT_GT(r.value, BOUND * r.standardError)
                        << c.what << ": the footprint's correlation " << r.value << " at " << lag << " pixels in " << axis;
            }
    }
}

} // namespace
} // namespace Nuvela::Testing
