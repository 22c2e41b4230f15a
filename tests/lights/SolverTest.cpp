/*
 * Tests how the direct lighting solvers choose a light: one solver picks among single lights, the
 * other among groups of lights that share an instance. A fixture holds the settings, the context
 * and fake lights; build() turns them into pick tables and writes indices back into the lights,
 * after which sampleBatch() picks lights and pdf() states the probability of each pick. A
 * LightEstimates object passes between these two calls: count = 0 marks it as empty, and once
 * filled it is reused, so it belongs to a single shading point. The fake lights write their id and
 * the random pair they received into the samples, which lets the tests trace each pick back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <tuple>
#include <algorithm>
#include <array>
#include <vector>

#include "common/ChiSquare.h"
#include "support/RandomGeometry.h"
#include "components/directLighting/ChoiceSolver.h"
#include "components/directLighting/LightingContext.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"

using namespace Nuvela;
using Nuvela::Testing::TestSettings;

namespace {

// A light at a fixed point with a fixed weight and estimate. Its samples carry its id in the red
// lane and density 1, so the solver's pick probability ends up in the fourth lane.
class ChoiceTestLight : public Abstract::Light {
public:
    float weight;
    float estimate;
    Pos position;
    float id;
    bool enviro;

    ChoiceTestLight(float w, float e, const Pos& p, float id_, bool env = false)
        : weight(w), estimate(e), position(p), id(id_), enviro(env) {}

    float getPower() const override { return weight; }
    void getCenter(Pos& out) const override { out = position; }
    float estimateAt(float, const Pos&, const Dir&) const override { return estimate; }
    void evalHit(WideRGB& out, float, const Pos&, const Pos*) const override { out = WideRGB::BLACK; }
    void sampleBatch(LightSampleBatch& batch, int count) const override {
        for (int i = 0; i < count; ++i) {
            batch.samplePos[i] = position;
            // Green and blue hand back the pair as the light received it, after the solver's
            // remapping, so the tests can check the remapped values themselves.
            batch.radiance[i] = WideRGB(id, batch.random[i].x, batch.random[i].y, 1.0f);
            batch.flags[i] = rayFlags;
        }
    }
    void emit(float, Vector2, Vector2, EmissionSample&) const override {}
    void evalEmission(WideRGB& out, float, const Ray&, float&, float&) const override { out = WideRGB::BLACK; }
    bool isEnviro() const override { return enviro; }
};

// Owns all that a solver under test refers to. The context points at the settings member beside
// it, so a fixture must stay where it was constructed, and it must outlive the solvers built from
// it. Lights sit behind unique_ptr, so the raw pointers in the entry list stay valid while the
// owning vector grows.
struct SolverFixture {
    TestSettings settings;
    LightingContext context;
    std::vector<std::unique_ptr<ChoiceTestLight>> owned;
    Stack<LightEntry> lights;

    SolverFixture(float local = 0.33f, float global = 0.33f) {
        settings.values[SettingId::LIGHT_SOLVER_LOCAL_FRAC] = PropertyValue(local);
        settings.values[SettingId::LIGHT_SOLVER_GLOBAL_FRAC] = PropertyValue(global);
        context.settings = &settings;
        context.sceneBoxMin = Pos(-2.0f, -2.0f, -2.0f);
        context.sceneBoxMax = Pos(2.0f, 2.0f, 2.0f); // diagonal^2 / 16 = 3
    }
    ChoiceTestLight* add(float weight, float estimate, const Pos& p, SceneInstance* instance = nullptr, bool env = false) {
        // The id is the number of lights owned before this one is pushed, so it equals the light's
        // index in owned: the first light gets 0. Tests rely on this to look a light up from the
        // red lane.
        owned.push_back(std::make_unique<ChoiceTestLight>(weight, estimate, p, static_cast<float>(owned.size()), env));
        owned.back()->instance = instance;
        lights.push({owned.back().get(), nullptr});
        return owned.back().get();
    }
};

// Makes a distinct pointer that serves only as an identity for grouping. There is no object behind
// it, so it must not be dereferenced. k starts at 1 in these tests because 0 would give null,
// which means no instance; a larger k gives a higher address.
SceneInstance* fakeInstance(std::uintptr_t k) { return reinterpret_cast<SceneInstance*>(k * 64); }

template <class S>
std::unique_ptr<S> built(SolverFixture& f) {
    auto s = std::make_unique<S>(&f.context);
    // A failed build is reported but does not stop the test, and the solver is returned all the
    // same.
    EXPECT_TRUE(s->build(f.lights));
    return s;
}

// Compares the three shares with the expected ones and checks that strategyCdf is their running
// sum in the order local, global, uniform. Shares of 0.33, 0.33 and 0.34 give 0.33, 0.66 and 1.
void expectFractions(const ChoiceSolver& s, float local, float global, float uniform) {
    EXPECT_NEAR(s.localFrac, local, 1e-6f);
    EXPECT_NEAR(s.globalFrac, global, 1e-6f);
    EXPECT_NEAR(s.uniformFrac, uniform, 1e-6f);
    EXPECT_FLOAT_EQ(s.strategyCdf[0], s.localFrac);
    EXPECT_FLOAT_EQ(s.strategyCdf[1], s.localFrac + s.globalFrac);
    EXPECT_FLOAT_EQ(s.strategyCdf[2], s.localFrac + s.globalFrac + s.uniformFrac);
}

// The local share has priority: with 0.8 and 0.5 the global share is cut to the 0.2 that is left
// and uniform gets nothing. At 256 units the local share is dropped and the rest rescaled to sum
// to 1, so 0.33 and 0.34 are divided by 0.67; 255 units still keep it. With local 1 and 256 units
// nothing remains to rescale, and global and uniform get half each.
TEST(SolverFractions, FromSettingsAndUnitCount) {
    struct Case {
        float local, global;
        int units;
        float expLocal, expGlobal, expUniform;
    } cases[] = {
        {.local = 0.33f, .global = 0.33f, .units = 3, .expLocal = 0.33f, .expGlobal = 0.33f, .expUniform = 0.34f},
        {.local = 0.8f, .global = 0.5f, .units = 3, .expLocal = 0.8f, .expGlobal = 0.2f, .expUniform = 0.0f},
        {.local = 0.33f, .global = 0.33f, .units = 256, .expLocal = 0.0f, .expGlobal = 0.33f / 0.67f,
         .expUniform = 0.34f / 0.67f},
        {.local = 1.0f, .global = 0.2f, .units = 256, .expLocal = 0.0f, .expGlobal = 0.5f, .expUniform = 0.5f},
        {.local = 0.33f, .global = 0.33f, .units = 255, .expLocal = 0.33f, .expGlobal = 0.33f, .expUniform = 0.34f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        // Combined: one unit per light; grouped: one group per instance.
        SolverFixture f(c.local, c.global);
        // A different instance for each light makes the number of groups equal the number of
        // lights, so both solvers see the same unit count and must reach the same shares.
        for (int i = 0; i < c.units; ++i) f.add(1.0f, 1.0f, Pos(0, 0, 1), fakeInstance(i + 1));
        expectFractions(*built<CombinedDirectSolver>(f), c.expLocal, c.expGlobal, c.expUniform);
        auto g = built<GroupDirectSolver>(f);
        EXPECT_EQ(g->groups.size(), c.units);
        expectFractions(*g, c.expLocal, c.expGlobal, c.expUniform);
    }
}

TEST(SolverFractions, LocalShareTooSmallToUseIsDropped) {
    // Below the active threshold the local strategy must not be picked: it has no estimates.
    SolverFixture f(5e-7f, 0.33f);
    for (int i = 0; i < 3; ++i) f.add(1.0f, 1.0f, Pos(0, 0, 1), fakeInstance(i + 1));
    // Both solvers are built over the same lights before either is used, so the second build must
    // leave intact whatever the first solver reads from those lights.
    std::unique_ptr<ChoiceSolver> solvers[] = {built<CombinedDirectSolver>(f), built<GroupDirectSolver>(f)};
    for (const auto& s : solvers) {
        EXPECT_EQ(s->localFrac, 0.0f);
        EXPECT_EQ(s->strategyCdf[0], 0.0f);
        // The dropped share goes to uniform: 1 - 0.33 = 0.67. The float comparison is tight enough
        // to reject 0.6699995, which would result if the 5e-7 were still set aside.
        EXPECT_FLOAT_EQ(s->uniformFrac, 0.67f);
        LightEstimates est;
        est.count = 0;
        // A first number of exactly 0 falls on the very start of strategyCdf, where the local
        // strategy would be chosen if its empty range were not skipped.
        Vector2 random(0.0f, 0.5f);
        Pos pos;
        WideRGB rad;
        std::uint8_t flags;
        LightSampleBatch b{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, &random, &pos, &rad, &flags};
        s->sampleBatch(b, 1, est);
        // The count is still 0, so sampling did not fill the estimates. The pdf below has to agree
        // with the sample's density without them.
        EXPECT_EQ(est.count, 0);
        const int id = static_cast<int>(rad.r);
        ASSERT_TRUE(id >= 0 && id < 3);
        EXPECT_FLOAT_EQ(rad.a, s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, f.owned[static_cast<std::size_t>(id)].get(), est));
    }
}

// With two entries the environment keeps its full weight of 300 against 1. With three, the others
// total 1 + 3 = 4, so the environment is cut to 8 and the whole sum becomes 12. The last
// cumulative value must reach 1, or a random number near 1 could run past the table.
TEST(SolverWeights, EnvironmentCapNeedsThreeEntries) {
    // Environment weight 100 x 3 (scene scale) against area lights of weight 1.
    {
        SolverFixture f;
        f.add(100.0f, 1.0f, Pos::ZERO, nullptr, true);
        f.add(1.0f, 1.0f, Pos(0, 0, 1), fakeInstance(1));
        auto s = built<CombinedDirectSolver>(f);
        EXPECT_NEAR(s->entries[0].probability, 300.0f / 301.0f, 1e-6f);
    }
    {
        SolverFixture f;
        f.add(100.0f, 1.0f, Pos::ZERO, nullptr, true);
        f.add(1.0f, 1.0f, Pos(0, 0, 1), fakeInstance(1));
        f.add(3.0f, 1.0f, Pos(0, 0, 1), fakeInstance(2));
        auto s = built<CombinedDirectSolver>(f);
        // Reduced to twice the others' total: 8 of 12.
        EXPECT_NEAR(s->entries[0].probability, 8.0f / 12.0f, 1e-6f);
        EXPECT_NEAR(s->entries[2].probability, 3.0f / 12.0f, 1e-6f);
        EXPECT_FLOAT_EQ(s->entries[2].cumulative, 1.0f);
    }
}

// A light of weight 0 gets no entry in either solver: both of its indices are -1, and pdf answers
// 1 for it instead of 0. The only other light has id 1, so red must be 1 in all 64 samples.
TEST(SolverWeights, ZeroWeightLightIsNeverPicked) {
    SolverFixture f;
    ChoiceTestLight* dark = f.add(0.0f, 1.0f, Pos(0, 0, 1), fakeInstance(1));
    f.add(1.0f, 1.0f, Pos(0, 0, 2), fakeInstance(2));
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<ChoiceSolver> s;
        if (kind) s = built<GroupDirectSolver>(f);
        else s = built<CombinedDirectSolver>(f);
        EXPECT_EQ(dark->solverIndex, -1);
        EXPECT_EQ(dark->groupIndex, -1);
        LightEstimates est;
        est.count = 0;
        EXPECT_EQ(s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, dark, est), 1.0f);
        Vector2 random[64];
        Pos pos[64];
        WideRGB rad[64];
        std::uint8_t flags[64];
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (Vector2& r : random) r = Vector2(u(rng), u(rng));
        LightSampleBatch b{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, random, pos, rad, flags};
        s->sampleBatch(b, 64, est);
        for (const WideRGB& r : rad) EXPECT_EQ(r.r, 1.0f);
    }
}

TEST(SolverEstimates, ZeroTotalIsRaisedAndSharedWithPdf) {
    SolverFixture f;
    ChoiceTestLight* a = f.add(1.0f, 0.0f, Pos(0, 0, 1), fakeInstance(1));
    f.add(1.0f, 0.0f, Pos(0, 0, 2), fakeInstance(2));
    auto s = built<CombinedDirectSolver>(f);
    LightEstimates est;
    est.count = 0;
    float p = s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, a, est);
    ASSERT_EQ(est.count, 2);
    // sums is a running total, so its last element is the divisor of the local probabilities. Both
    // estimates are 0 here, and the small floor keeps that division from being 0 / 0.
    EXPECT_EQ(est.sums[1], 1e-6f);
    EXPECT_TRUE(std::isfinite(p));
    // Already filled: a second call does not recompute.
    est.sums[0] = 0.5e-6f;
    EXPECT_NEAR(s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, a, est), 0.33f * 0.5f + 0.34f / 2.0f + 0.33f * 0.5f, 1e-6f);
}

// The environment light has no instance and forms one group, the three lights of instance 7 the
// other. A group's weight is the sum 1 + 2 + 3 = 6, and its centre ignores the weights: x is 1,
// where a weighted mean would give 8 / 6.
TEST(SolverGroups, InstanceLightsShareAGroup) {
    SolverFixture f(0.0f, 0.0f); // uniform only
    f.add(10.0f, 1.0f, Pos::ZERO, nullptr, true);
    ChoiceTestLight* t[3];
    for (int i = 0; i < 3; ++i) t[i] = f.add(1.0f + static_cast<float>(i), 1.0f, Pos(static_cast<float>(i), 0, 0), fakeInstance(7));
    auto s = built<GroupDirectSolver>(f);
    ASSERT_EQ(s->groups.size(), 2);
    const LightGroup& g = s->groups[t[0]->groupIndex];
    EXPECT_EQ(g.single, nullptr);
    EXPECT_EQ(g.members.size(), 3);
    EXPECT_FLOAT_EQ(g.weight, 6.0f);
    EXPECT_FLOAT_EQ(g.center.x, 1.0f);
    LightEstimates est;
    est.count = 0;
    // Uniform choice takes one of 2 groups, then one of 3 members: 1/2 * 1/3 = 1/6 for each light,
    // although their weights are 1, 2 and 3.
    for (ChoiceTestLight* l : t) EXPECT_NEAR(s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, l, est), 1.0f / 6.0f, 1e-6f);
}

// Sorting by address would put b's instance before c's and a's. The expected order follows the
// list instead: env moves to the front although it was added third, then come the instances of a,
// b and c, and d joins the group that a opened. This keeps the groups, and so the picks,
// independent of where instances happen to be allocated.
TEST(SolverGroups, GroupsFollowTheLightOrderNotTheInstancesAddresses) {
    // Instances at descending addresses: their order in memory is not the order of the lights.
    SolverFixture f(0.0f, 0.0f);
    ChoiceTestLight* a = f.add(1.0f, 1.0f, Pos(0, 0, 1), fakeInstance(3));
    ChoiceTestLight* b = f.add(1.0f, 1.0f, Pos(0, 0, 2), fakeInstance(1));
    ChoiceTestLight* env = f.add(10.0f, 1.0f, Pos::ZERO, nullptr, true);
    ChoiceTestLight* c = f.add(1.0f, 1.0f, Pos(0, 0, 3), fakeInstance(2));
    ChoiceTestLight* d = f.add(1.0f, 1.0f, Pos(0, 0, 4), fakeInstance(3));
    auto s = built<GroupDirectSolver>(f);
    ASSERT_EQ(s->groups.size(), 4);
    // The lights of no instance first, then each instance where its first light is.
    EXPECT_EQ(env->groupIndex, 0);
    EXPECT_EQ(a->groupIndex, 1);
    EXPECT_EQ(d->groupIndex, 1);
    EXPECT_EQ(b->groupIndex, 2);
    EXPECT_EQ(c->groupIndex, 3);
}

// Picks many samples and compares the frequency of each light with the solver's pdf (chi-square),
// checks that every sample's density was multiplied by exactly that pdf and that the samples of
// one light lie together, and that the remapped pair each light receives is uniform (chi-square
// over a 4 x 4 grid per light).
template <class S>
void checkChoiceFrequencies(float local, float global) {
    SolverFixture f(local, global);
    f.add(0.3f, 2.0f, Pos::ZERO, nullptr, true);
    f.add(0.1f, 0.5f, Pos::ZERO, nullptr, true);
    for (int i = 0; i < 4; ++i) f.add(1.0f + static_cast<float>(i), 0.2f * static_cast<float>(i + 1), Pos(static_cast<float>(i), 1, 0), fakeInstance(1));
    for (int i = 0; i < 3; ++i) f.add(0.5f * static_cast<float>(i + 1), 3.0f - static_cast<float>(i), Pos(0, static_cast<float>(i), 2), fakeInstance(2 + i));
    // Joins an instance that already has a light earlier in the list, so the group solver must
    // also gather members that are not neighbours.
    f.add(2.0f, 1.0f, Pos(0, 0, 5), fakeInstance(2));
    auto s = built<S>(f);
    const int m = static_cast<int>(f.owned.size());

    LightEstimates est;
    est.count = 0;
    std::vector<double> expected(static_cast<std::size_t>(m));
    // The first call fills the estimates and the later ones reuse them, as do all the batches
    // below. That is valid because time, position and normal are the same in each call.
    for (int i = 0; i < m; ++i) expected[static_cast<std::size_t>(i)] = s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, f.owned[static_cast<std::size_t>(i)].get(), est);
    double total = 0.0;
    for (double p : expected) total += p;
    // Checked before sampling: if the probabilities did not sum to 1, the expected counts of the
    // chi-square test at the end would mean nothing.
    ASSERT_NEAR(total, 1.0, 1e-5);

    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<int> counts(static_cast<std::size_t>(m), 0);
    std::vector<std::array<int, 16>> cells(static_cast<std::size_t>(m), std::array<int, 16>{});
    const int batches = 3000;
    Vector2 random[64];
    Pos pos[64];
    WideRGB rad[64];
    std::uint8_t flags[64];
    for (int b = 0; b < batches; ++b) {
        for (Vector2& r : random) r = Vector2(u(rng), u(rng));
        LightSampleBatch batch{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, random, pos, rad, flags};
        s->sampleBatch(batch, 64, est);
        if (b < 50) {
            // The batch holds what 64 single picks give, stably ordered by light.
            std::vector<std::tuple<float, float, float>> singles;
            for (int i = 0; i < 64; ++i) {
                Vector2 one = random[i];
                // Slot 63 of the output arrays serves as scratch space for the single pick. Only
                // its radiance is read again later, so only that is saved and put back. The pick
                // works on a copy of the pair, and rerunning it from random relies on the batch
                // having left its input unchanged.
                LightSampleBatch single{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, &one, pos + 63, rad + 63, flags + 63};
                WideRGB keep = rad[63];
                s->sampleBatch(single, 1, est);
                singles.emplace_back(rad[63].r, rad[63].g, rad[63].b);
                rad[63] = keep;
            }
            std::stable_sort(singles.begin(), singles.end(),
                             [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(singles[static_cast<std::size_t>(i)], std::make_tuple(rad[i].r, rad[i].g, rad[i].b)) << "sample " << i;
        }
        // No id is negative, so the first sample always opens a run. A light that opens a second
        // run was already seen, which means its samples were not kept together.
        float previous = -1.0f;
        std::vector<bool> seen(static_cast<std::size_t>(m), false);
        for (int i = 0; i < 64; ++i) {
            int id = static_cast<int>(rad[i].r);
            ASSERT_TRUE(id >= 0 && id < m);
            if (rad[i].r != previous) {
                ASSERT_FALSE(seen[static_cast<std::size_t>(id)]) << "runs of one light are split";
                seen[static_cast<std::size_t>(id)] = true;
                previous = rad[i].r;
            }
            ASSERT_NEAR(rad[i].a, expected[static_cast<std::size_t>(id)], 1e-6);
            // Remapped pairs stay in [0, 1).
            ASSERT_TRUE(rad[i].g >= 0.0f && rad[i].g < 1.0f && rad[i].b >= 0.0f && rad[i].b < 1.0f);
            ++counts[static_cast<std::size_t>(id)];
            // Cell index is row * 4 + column: a pair (0.3, 0.9) gives 1 * 4 + 3 = 7. The range
            // check above must come first, since a value of 1 would land outside the 16 cells or
            // in the wrong row.
            ++cells[static_cast<std::size_t>(id)][static_cast<std::size_t>(static_cast<int>(rad[i].g * 4.0f) * 4 + static_cast<int>(rad[i].b * 4.0f))];
        }
    }
    for (int i = 0; i < m; ++i) {
        const std::array<int, 16>& light = cells[static_cast<std::size_t>(i)];
        // One test is run per light, so the significance is split among the m lights; otherwise
        // the chance of a false alarm would grow with their number.
        const Testing::ChiSquare pairs =
            Testing::chiSquareUniform(std::vector<int>(light.begin(), light.end()), Testing::CHI_SQUARE_SIGNIFICANCE / m);
        EXPECT_LT(pairs.statistic, pairs.limit) << pairs << ", pairs of light " << i << ", local " << local << " global " << global;
    }
    const double n = 64.0 * batches;
    // Turns probabilities into expected counts out of 64 * 3000 = 192000 samples, the form in
    // which they are compared with counts.
    for (double& e : expected) e *= n;
    const Testing::ChiSquare chi = Testing::chiSquareTest(counts, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi << ", local " << local << " global " << global;
}

// The second pair of shares leaves 0.1 for uniform choice, so the match is tested with the local
// strategy dominant as well as with nearly equal shares.
TEST(SolverChoice, CombinedFrequenciesMatchPdf) {
    checkChoiceFrequencies<CombinedDirectSolver>(0.33f, 0.33f);
    checkChoiceFrequencies<CombinedDirectSolver>(0.8f, 0.1f);
}

// Here the second run leans on the global strategy, with 0.7 of the picks, and leaves 0.2 for
// uniform.
TEST(SolverChoice, GroupFrequenciesMatchPdf) {
    checkChoiceFrequencies<GroupDirectSolver>(0.33f, 0.33f);
    checkChoiceFrequencies<GroupDirectSolver>(0.1f, 0.7f);
}

// A batch holds what its single picks give, stably ordered by light, whether the lights are few
// or more than a batch holds (the two ways of grouping a batch's picks).
template <class S>
void checkBatchAgainstSinglePicks(int lightCount) {
    SolverFixture f;
    // Weights repeat every 7 lights and estimates every 5, so neighbouring lights differ in both.
    // Each three consecutive lights share an instance, so 200 lights make 67 groups.
    for (int i = 0; i < lightCount; ++i)
        f.add(1.0f + static_cast<float>(i % 7), 0.5f + static_cast<float>(i % 5), Pos(static_cast<float>(i), 0, 1),
              fakeInstance(static_cast<std::uintptr_t>(1 + i / 3)));
    auto s = built<S>(f);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int count : {2, 17, 64, 100}) {
        std::vector<Vector2> random(static_cast<std::size_t>(count));
        std::vector<Pos> pos(random.size());
        std::vector<WideRGB> rad(random.size());
        std::vector<std::uint8_t> flags(random.size());
        for (Vector2& r : random) r = Vector2(u(rng), u(rng));
        // Starts empty for each batch size. The batch fills it and the single picks then reuse the
        // same sums, which is what allows an exact comparison of floats.
        LightEstimates est;
        est.count = 0;
        LightSampleBatch batch{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, random.data(), pos.data(), rad.data(), flags.data()};
        s->sampleBatch(batch, count, est);
        // Longer batches go in parts of 64, each ordered on its own.
        for (int start = 0; start < count; start += 64) {
            // A batch of 100 is checked as parts of 64 and 36. A light may therefore appear once
            // in each part, and sorting all 100 singles together would give a different order.
            const int n = std::min(64, count - start);
            std::vector<std::tuple<float, float, float, float>> singles;
            for (int i = start; i < start + n; ++i) {
                Vector2 one = random[static_cast<std::size_t>(i)];
                Pos p;
                WideRGB r;
                std::uint8_t fl;
                LightSampleBatch single{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, &one, &p, &r, &fl};
                s->sampleBatch(single, 1, est);
                singles.emplace_back(r.r, r.g, r.b, r.a);
            }
            // The sort must be stable: picks of the same light keep the order of their random
            // pairs, as they do in the batch.
            std::stable_sort(singles.begin(), singles.end(),
                             [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
            for (int i = 0; i < n; ++i) {
                const WideRGB& r = rad[static_cast<std::size_t>(start + i)];
                ASSERT_EQ(singles[static_cast<std::size_t>(i)], std::make_tuple(r.r, r.g, r.b, r.a))
                    << lightCount << " lights, batch of " << count << ", sample " << start + i;
            }
        }
    }
}

TEST(SolverChoice, BatchEqualsOrderedSinglePicks) {
    // 64 and 65 lights lie on either side of the size of a batch part, where the way of grouping
    // the picks changes.
    for (int lights : {1, 3, 64, 65, 200}) {
        checkBatchAgainstSinglePicks<CombinedDirectSolver>(lights);
        checkBatchAgainstSinglePicks<GroupDirectSolver>(lights);
    }
}

// The only light excludes node 42. A batch for that node must come back with black radiance, zero
// density, zero positions and no flags, not with stale values. pdf receives no node, so it still
// answers 1: the light was picked with certainty, then rejected.
TEST(SolverChoice, LinkedAwayLightGivesEmptySamplesButKeepsItsPdf) {
    SolverFixture f(0.0f, 1.0f);
    ChoiceTestLight* linked = f.add(1.0f, 1.0f, Pos(0, 0, 1), fakeInstance(1));
    ExcludedNodes nodes;
    nodes.nodes.push(42);
    linked->excluded.assign(nodes);
    linked->rayFlags = NoReflect;
    auto s = built<CombinedDirectSolver>(f);
    LightEstimates est;
    est.count = 0;
    Vector2 random[8];
    for (int i = 0; i < 8; ++i) random[i] = Vector2(0.1f * i, 0.5f);
    Pos pos[8];
    WideRGB rad[8];
    std::uint8_t flags[8];
    LightSampleBatch b{0.5f, Pos::ZERO, Dir::UNIT_Z, 42, random, pos, rad, flags};
    s->sampleBatch(b, 8, est);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(rad[i] == WideRGB::BLACK && rad[i].a == 0.0f);
        EXPECT_TRUE(pos[i] == Pos::ZERO);
        EXPECT_EQ(flags[i], 0);
    }
    EXPECT_EQ(s->pdf(0.5f, Pos::ZERO, Dir::UNIT_Z, linked, est), 1.0f);
    // The same batch, now for a node that is not on the list, gets real samples again, and the
    // light's ray flags reach the output.
    b.node = 7;
    s->sampleBatch(b, 8, est);
    EXPECT_EQ(rad[0].a, 1.0f);
    EXPECT_EQ(flags[0], NoReflect);
}

// Without include, the listed nodes are rejected; with it, all but the listed ones are. An empty
// list therefore rejects nothing in the first mode and everything in the second. The list {9, 5}
// checks that the nodes need not be given in ascending order.
TEST(SolverChoice, ExcludeSetRule) {
    struct Case {
        std::vector<std::uint64_t> nodes;
        bool include;
        std::uint64_t node;
        bool rejected;
    } cases[] = {
        {{}, false, 5, false}, {{}, true, 5, true}, {{5, 9}, false, 5, true},
        {{5, 9}, false, 6, false}, {{9, 5}, true, 5, false}, {{5}, true, 6, true},
    };
    for (const Case& c : cases) {
        ExcludedNodes n;
        for (std::uint64_t x : c.nodes) n.nodes.push(x);
        n.include = c.include;
        EXPECT_EQ(ExcludeSet(n).rejects(c.node), c.rejected);
    }
}

// Setting 0 must give the combined solver and 1 the group solver. No context is needed, since the
// solvers are only created here and not built.
TEST(SolverFactory, SolverSetting) {
    TestSettings settings;
    settings.values[SettingId::LIGHTS_SOLVER] = PropertyValue(0);
    std::unique_ptr<Abstract::DirectLightingSolver> s(createDirectSolver(settings, nullptr));
    EXPECT_NE(dynamic_cast<CombinedDirectSolver*>(s.get()), nullptr);
    settings.values[SettingId::LIGHTS_SOLVER] = PropertyValue(1);
    s = createDirectSolver(settings, nullptr);
    EXPECT_NE(dynamic_cast<GroupDirectSolver*>(s.get()), nullptr);
    // Each unsupported value must throw. The second number is the one expected inside the message:
    // 2 has its own, while 3 and -1 share another, so the two kinds of rejection stay
    // distinguishable.
    for (auto [v, line] : {std::pair{2, 173}, std::pair{3, 175}, std::pair{-1, 175}}) {
        settings.values[SettingId::LIGHTS_SOLVER] = PropertyValue(v);
        try {
            createDirectSolver(settings, nullptr);
            ADD_FAILURE() << v;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "STOP@NuvelaCore\\core\\ComponentsFactory(" + std::to_string(line) + ")");
            EXPECT_EQ(e.getCode(), 123);
        }
    }
}

} // namespace
