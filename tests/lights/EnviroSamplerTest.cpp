/*
 * Checks the three table-based environment samplers against the light's own evaluation. A typical
 * test builds a light from a setup, draws samples, turns the stored positions back into travel
 * directions and compares alpha, colour or cell counts with evalRay, lookup or a density worked
 * out by hand. No light here has portals, so a sample's alpha is final and needs no pdfRay.
 * Constant, single-texel and black environments, extreme table sizes and the compensated weights
 * are covered as special cases.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "EnviroTestSupport.h"

using namespace Nuvela;
using namespace Nuvela::EnviroTest;

namespace {

using LightPtr = std::unique_ptr<EnviroLightBase>;

// The base class gives the tests access to lookup. The uniform sampler has no case here: any
// number but 0 and 1, even -1, yields the compensated one.
LightPtr makeLight(int solver, const EnviroLightSetup& setup) {
    switch (solver) {
    case 0: return LightPtr(new EnviroLight<FastSampler>(setup));
    case 1: return LightPtr(new EnviroLight<PreciseSampler>(setup));
    default: return LightPtr(new EnviroLight<FastCompensatedSampler>(setup));
    }
}

// Directions drawn by each table sampler fall into the map's cells as often as the density of
// evalRay predicts, and every sample carries that density.
TEST(EnviroSamplers, SampledDirectionsFollowTheirDensity) {
    auto map = CellMap::varied();
    for (int solver = 0; solver <= 2; ++solver) {
        SCOPED_TRACE(solver);
        EnviroSettings settings;
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = ColorOrMap(Rgb::BLACK, map.get());
        LightPtr light = makeLight(solver, setup);

        const Pos p = Pos::ZERO;
        const int count = 100000;
        Samples s = drawSamples(*light, p, Dir::UNIT_Z, count, 1234u + static_cast<std::uint32_t>(solver));
        std::vector<double> observed(CELL_COUNT, 0.0), expected(CELL_COUNT, 0.0);
        int mismatched = 0;
        for (int i = 0; i < count; ++i) {
            const Dir w = travel(s, i, p);
            observed[static_cast<std::size_t>(cellOf(w))] += 1.0;
            WideRGB at;
            light->evalRay(at, 0.5f, Ray{p, w}, 0.0f);
            if (std::fabs(at.a - s.radiance[i].a) > 1e-4f * at.a) ++mismatched;
            EXPECT_EQ(s.flags[i], 0);
        }
        // Directions are recovered from stored positions, and near a texel edge rounding can move
        // one into a neighbour of different density. Up to 100 of the 100000 samples may therefore
        // disagree.
        EXPECT_LE(mismatched, count / 1000);
        double total = 0.0;
        for (int k = 0; k < CELL_COUNT; ++k) {
            WideRGB at;
            light->evalRay(at, 0.5f, Ray{p, cellCenter(k)}, 0.0f);
            // The cells have equal solid angles, 4 pi / CELL_COUNT each, so density times that is
            // the chance of hitting the cell. Evaluating at the centre alone relies on the density
            // being constant across the cell.
            const double probability = at.a * (4.0 * PI / CELL_COUNT);
            expected[static_cast<std::size_t>(k)] = count * probability;
            total += probability;
        }
        EXPECT_NEAR(total, 1.0, 1e-4);
        const ChiSquare chi = chiSquareTest(observed, expected);
        EXPECT_LT(chi.statistic, chi.limit) << chi;
        // Cell 5 is black, so a single sample in it is an error.
        EXPECT_EQ(observed[5], 0.0);
    }
}

// The fast and precise samplers return the texel colours; the compensated one looks them up.
TEST(EnviroSamplers, SampleRadianceIsTheEnvironmentAlongTheSample) {
    auto map = CellMap::varied();
    for (int solver = 0; solver <= 2; ++solver) {
        EnviroSettings settings;
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = ColorOrMap(Rgb::BLACK, map.get());
        LightPtr light = makeLight(solver, setup);
        Samples s = drawSamples(*light, Pos::ZERO, Dir::UNIT_Z, 2000, 9);
        int mismatched = 0;
        for (int i = 0; i < s.size(); ++i) {
            const Dir w = travel(s, i, Pos::ZERO);
            const WideRGB expected = light->lookup(w, Pos::ZERO, 0.5f);
            // Channels are counted one by one, so the limit of 3 lets one sample be wrong in all
            // its channels. The added 1 keeps the tolerance above zero for black channels.
            for (int k = 0; k < 3; ++k)
                if (std::fabs(s.radiance[i][k] - expected[k]) > 1e-4f * (1.0f + expected[k])) ++mismatched;
        }
        EXPECT_LE(mismatched, 3) << "solver " << solver;
    }
}

TEST(EnviroSamplers, ConstantEnvironmentHasUniformDensityAndFewPieces) {
    auto map = CellMap::constant(Rgb(0.3f, 0.6f, 0.9f));
    EnviroSettings settings;
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.environment = ColorOrMap(Rgb::BLACK, map.get());
    EnviroLight<FastSampler> fast(setup);
    EnviroLight<PreciseSampler> precise(setup);
    EnviroLight<FastCompensatedSampler> compensated(setup);
    // Equal neighbours have to merge: a constant table leaves the fast sampler one rectangle, and
    // the precise sampler one run in each row and one across the rows.
    EXPECT_EQ(fast.sampler.rects.rects.size(), 1);
    EXPECT_EQ(precise.sampler.marginal.runs.size(), 1);
    for (const ColorRunTable& row : precise.sampler.rows) EXPECT_EQ(row.runs.size(), 1);
    // Every texel sits at the average: c = 1 - 1 / (m + 1) = 0.5.
    EXPECT_FLOAT_EQ(compensated.sampler.table[0].r, 0.5f);
    for (EnviroLightBase* light : {static_cast<EnviroLightBase*>(&fast), static_cast<EnviroLightBase*>(&precise),
                                   static_cast<EnviroLightBase*>(&compensated)}) {
        Samples s = drawSamples(*light, Pos::ZERO, Dir::UNIT_Z, 256, 4);
        for (int i = 0; i < s.size(); ++i) EXPECT_NEAR(s.radiance[i].a, INV_FOUR_PI, 1e-5f);
    }
}

// A single bright texel in a black table: every sample lies in it, density texels / 4 pi.
class OneTexelMap : public CellMap {
public:
    Rgb evalColor(const IShadeContext& context, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        const Dir w = -context.getRay().direction;
        float phi = std::atan2(w.y, w.x);
        if (phi < 0.0f) phi += TWO_PI;
        // 28 and 14 have to match the rows and columns of the light's table under default
        // settings, or the bright patch no longer coincides with one texel. Column 4 spans z from
        // 1 - 8 / 14 = 0.43 down to 1 - 10 / 14 = 0.29.
        const int row = static_cast<int>(phi / TWO_PI * 28.0f);
        const int column = static_cast<int>((1.0f - w.z) * 0.5f * 14.0f);
        return row == 9 && column == 4 ? Rgb(2.0f, 2.0f, 2.0f) : Rgb::BLACK;
    }
};

TEST(EnviroSamplers, SingleBrightTexelDrawsOnlyThatTexel) {
    OneTexelMap map;
    for (int solver = 0; solver <= 1; ++solver) {
        EnviroSettings settings;
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = ColorOrMap(Rgb::BLACK, &map);
        LightPtr light = makeLight(solver, setup);
        Samples s = drawSamples(*light, Pos::ZERO, Dir::UNIT_Z, 500, 2);
        for (int i = 0; i < s.size(); ++i) {
            const Dir w = travel(s, i, Pos::ZERO);
            EXPECT_GT(light->lookup(w, Pos::ZERO, 0.5f).r, 0.0f);
            // All the probability sits in one of 392 texels of solid angle 4 pi / 392, so the
            // density is 392 / (4 pi) = 31.2.
            EXPECT_NEAR(s.radiance[i].a, 28.0f * 14.0f / (4.0f * PI), 1e-3f);
        }
    }
}

TEST(EnviroSamplers, BlackEnvironmentIsNeverChosenAndStaysFinite) {
    auto map = CellMap::constant(Rgb::BLACK);
    for (int solver = 0; solver <= 2; ++solver) {
        EnviroSettings settings;
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = ColorOrMap(Rgb::BLACK, map.get());
        LightPtr light = makeLight(solver, setup);
        EXPECT_EQ(light->getChoiceWeight(), 0.0f);
        WideRGB out;
        light->evalRay(out, 0.5f, Ray{Pos::ZERO, Dir::UNIT_Z}, 0.0f);
        // Normalising an all-black table would divide 0 by 0. The density must come out as 0
        // instead, and pdfRay must answer with its fixed 100000, which makes the sample's weight
        // negligible.
        EXPECT_EQ(out.a, 0.0f);
        LightSampleBatch batch{};
        EXPECT_EQ(light->pdfRay(batch, Dir::UNIT_Z, 1.0f, 0.0f), 100000.0f);
    }
}

// Resolution 1 would give a table without columns, and the largest setting would overflow the
// texel count: both are brought into the range of sound tables.
TEST(EnviroSamplers, ResolutionExtremesGiveSoundTables) {
    int rows = 0, columns = 0;
    EnviroLightBase::tableSize(1000, rows, columns);
    // 1410 x 709 = 999690 texels, close to the square of the setting; the square of 100000 would
    // already exceed an int.
    EXPECT_EQ(rows, 1410);
    EXPECT_EQ(columns, 709);
    for (int resolution : {INT_MIN, -5, 0, 1, 100000, INT_MAX}) {
        EnviroLightBase::tableSize(resolution, rows, columns);
        EXPECT_GE(rows, 1);
        EXPECT_GE(columns, 1);
        // Widened before multiplying, so that the check itself cannot overflow.
        const std::int64_t texels = static_cast<std::int64_t>(rows) * columns;
        EXPECT_LT(4 * texels + 1, static_cast<std::int64_t>(INT_MAX)) << resolution;
    }

    auto map = CellMap::varied();
    for (int solver = 0; solver <= 2; ++solver) {
        SCOPED_TRACE(solver);
        EnviroSettings settings;
        settings.set(SettingId::LIGHTS_ENV_RESOLUTION, 1);
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = ColorOrMap(Rgb::BLACK, map.get());
        LightPtr light = makeLight(solver, setup);
        Samples s = drawSamples(*light, Pos::ZERO, Dir::UNIT_Z, 4096, 8);
        for (int i = 0; i < s.size(); ++i) {
            ASSERT_TRUE(s.radiance[i].isFinite());
            ASSERT_TRUE(std::isfinite(s.radiance[i].a));
            ASSERT_NEAR(travel(s, i, Pos::ZERO).length(), 1.0f, 1e-5f);
        }
        // Straight down and just below a full turn stay inside the table.
        for (const Dir& w : {Dir(0.0f, 0.0f, -1.0f), Dir(0.0f, 0.0f, 1.0f), normalize(Dir(1.0f, -1e-7f, 0.0f))}) {
            // The last direction has azimuth -1e-7. Adding a full turn gives 2 pi itself in float,
            // where neighbouring values lie about 5e-7 apart, so a row index scaled from it would
            // be one past the end unless held back.
            WideRGB out;
            light->evalRay(out, 0.5f, Ray{Pos::ZERO, w}, 0.0f);
            EXPECT_TRUE(std::isfinite(out.a));
        }
    }
}

TEST(EnviroSamplers, CompensationDampsTexelsNearTheAverage) {
    // Half the cells at luminance 1, half at 3: average 2, so with m = 1 the dim half gets
    // max(0, 0.5 - 0.5) = 0 and is never drawn, the bright half 1.5 - 0.5 = 1.
    auto map = CellMap::constant(Rgb(1.0f, 1.0f, 1.0f));
    // The colours must change before the light is built, because construction fills its table from
    // the map.
    for (int k = 0; k < CELL_COUNT; k += 2) map->colours[static_cast<std::size_t>(k)] = Rgb(3.0f, 3.0f, 3.0f);
    EnviroSettings settings;
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.environment = ColorOrMap(Rgb::BLACK, map.get());
    EnviroLight<FastCompensatedSampler> light(setup);
    Samples s = drawSamples(light, Pos::ZERO, Dir::UNIT_Z, 4000, 6);
    for (int i = 0; i < s.size(); ++i) {
        const int cell = cellOf(travel(s, i, Pos::ZERO));
        ASSERT_EQ(cell % 2, 0) << i;
    }
    const float avg = light.meanLuminance;
    WideRGB bright;
    light.evalRay(bright, 0.5f, Ray{Pos::ZERO, cellCenter(0)}, 0.0f);
    // Multiplying by 4 pi and the integral turns the density back into the table value. With
    // average 2 that is 3 / 2 - 0.5 = 1, and the integral is 0.5, as half the sphere holds 1 and
    // the other half 0.
    EXPECT_NEAR(bright.a * 4.0f * PI * light.sampler.integral, ColorOrMap::toWide(Rgb(3.0f, 3.0f, 3.0f)).average() / avg - 0.5f,
                1e-4f);
}

} // namespace
