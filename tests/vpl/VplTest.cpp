// Virtual point lights: the solver's shooting, gathering and clamping on the closed diffuse box,
// the VPL engine's passes, and both against path tracing.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/gi/NoGiSolver.h"
#include "components/gi/SmoothLobes.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/VplRenderer.h"
#include "base/Exception.h"
#include "io/BinaryStream.h"
#include "sampling/PixelSampler.h"
#include "particle/BoxRenders.h"
#include "renderers/EngineFixture.h"
#include "win/RecordingHostUi.h"

namespace Nuvela::Testing {
namespace {

bool finiteColour(const WideRGB& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a); }
bool sameColour(const WideRGB& a, const WideRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Hands out the pixel samplers of another random sampler and sets the session's stop flag once
// the samplers it created have started `after` samples between them: a stop in the middle of
// a shooting, whatever the threads' timing.
class StoppingRandomSampler : public Abstract::RandomSampler {
public:
    StoppingRandomSampler(Abstract::RandomSampler& inner, std::atomic<bool>& stop, int after)
        : inner_(inner), stop_(stop), after_(after) {}
    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return inner_.getPixelSampler(x, y); }
    Abstract::PixelSampler* createPixelSampler() override { return new Counting(inner_.createPixelSampler(), *this); }
    int samples() const { return samples_.load(); }

private:
    class Counting : public Abstract::PixelSampler {
    public:
        Counting(Abstract::PixelSampler* inner, StoppingRandomSampler& owner) : inner_(inner), owner_(owner) {}
        void get1D(int dimension, int count, float* out) override { inner_->get1D(dimension, count, out); }
        void get2D(int dimension, int count, Vector2* out) override { inner_->get2D(dimension, count, out); }
        void nextSample() override {
            inner_->nextSample();
            if (owner_.samples_.fetch_add(1) + 1 >= owner_.after_) owner_.stop_.store(true);
        }

    private:
        std::unique_ptr<Abstract::PixelSampler> inner_;
        StoppingRandomSampler& owner_;
    };

    Abstract::RandomSampler& inner_;
    std::atomic<bool>& stop_;
    const int after_;
    std::atomic<int> samples_{0};
};

// Counts progress reports (every shooting thread 0 makes at least one).
class CountingLogger : public StageLogger {
public:
    void progress(float) override { reports.fetch_add(1); }
    std::atomic<int> reports{0};
};

class VplTest : public BoxRenders {
protected:
    void SetUp() override {
        BoxRenders::SetUp();
        settings.put(SettingId::GI_VPL_CLAMPING, 0.0f);
    }

    std::uint64_t counter(int index) const {
        std::uint64_t n = 0;
        for (int b = 0; b < core->stats.blockCount(); ++b) n += core->stats.get(b, index);
        return n;
    }

    // A camera-path hit on the box, seen from eye (the camera's by default) towards target, its
    // BSDF prepared.
    static ShadeContext hitTowards(RenderSession& s, Abstract::PixelSampler* sampler, const Pos& target,
                                   const Pos& eye = DiffuseBox::eye()) {
        ShadeContext ctx;
        ctx.session = &s;
        ctx.startPath(&s.services, sampler, 0.5f, 0);
        ctx.setRay(eye, (target - eye).normalized(), 0.0f, std::numeric_limits<float>::infinity());
        EXPECT_TRUE(traceToSurface(s.geometry, ctx));
        ctx.prepareBsdf();
        return ctx;
    }

    // Block means (8 x 8 pixels) of the mean of `runs` renders with different seeds, and the
    // standard deviation of one such mean pooled over the blocks. Pixels of one VPL set share
    // its error, so the noise is measured on the blocks themselves.
    struct Blocks {
        std::vector<double> mean;
        double sigma = 0.0;
    };
    Blocks measureBlocks(int renderer, int passes, int seed, int runs = 3) {
        constexpr int B = 8;
        const int nb = (W / B) * (H / B);
        std::vector<std::vector<double>> values(static_cast<size_t>(runs));
        for (int r = 0; r < runs; ++r) {
            const BoxImage im = read(render(renderer, passes, seed + 1000 * r));
            for (int by = 0; by < H / B; ++by)
                for (int bx = 0; bx < W / B; ++bx) values[static_cast<size_t>(r)].push_back(im.blockMean(bx, by, B));
        }
        Blocks out;
        out.mean.assign(static_cast<size_t>(nb), 0.0);
        double variance = 0.0;
        for (int i = 0; i < nb; ++i) {
            double m = 0.0;
            for (int r = 0; r < runs; ++r) m += values[static_cast<size_t>(r)][static_cast<size_t>(i)];
            m /= runs;
            out.mean[static_cast<size_t>(i)] = m;
            for (int r = 0; r < runs; ++r) {
                const double d = values[static_cast<size_t>(r)][static_cast<size_t>(i)] - m;
                variance += d * d / (runs - 1);
            }
        }
        out.sigma = std::sqrt(variance / nb / runs);
        return out;
    }

    static void expectAgree(const Blocks& a, const Blocks& b, double k, const char* what) {
        const double sigma = std::sqrt(a.sigma * a.sigma + b.sigma * b.sigma);
        for (size_t i = 0; i < a.mean.size(); ++i)
            EXPECT_NEAR(a.mean[i], b.mean[i], k * sigma) << what << ": block " << i << " (sigma " << sigma << ")";
    }
};

// With clamping 0 the VPL engine and VPL GI under the progressive engine approach the
// path-traced image of the box: block means agree within the measured noise. The VPL error is
// heavy-tailed (1 / r^2 near corners) and the block noise is pooled over the blocks, hence six
// standard deviations; a 25% error in the VPL light or a missing bounce still fails by far.
TEST_F(VplTest, EngineAndGiMatchPathTracing) {
    const Blocks reference = measureBlocks(2, 32, 1);
    ASSERT_GT(reference.mean[0], 0.05) << "the box is lit";

    settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, 64);
    const Blocks engine = measureBlocks(5, 24, 2);
    expectAgree(reference, engine, 6.0, "VPL engine");

    settings.put(SettingId::GI_PRIMARY_SOLVER, 4);
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 20000);
    settings.put(SettingId::GI_VPL_USED_COUNT, 48);
    const Blocks gi = measureBlocks(2, 16, 3);
    expectAgree(reference, gi, 6.0, "VPL GI");
}

// The constructor's derived values and the progressive subset: progressiveBatch VPLs kept from
// at least max(100 x batch, 10000) stored, with the normaliser of all paths shot.
TEST_F(VplTest, SettingsAndProgressiveSubset) {
    struct Case {
        bool progressive;
        int batch, used, samples;
        float clamping;
        int emitted;
        float scale, clampingOut;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {.progressive = true, .batch = 150, .used = 7, .samples = 16, .clamping = 0.0f, .emitted = 15000,
         .scale = 150.0f / 16.0f, .clampingOut = inf},
        {.progressive = true, .batch = 50, .used = 7, .samples = 4, .clamping = 2.5f, .emitted = 10000, .scale = 12.5f,
         .clampingOut = 2.5f},
        {.progressive = false, .batch = 50, .used = 150, .samples = 16, .clamping = 1e-7f, .emitted = 1234,
         .scale = 150.0f / 16.0f, .clampingOut = inf},
    };
    FrameBuffer& fb = newFrameBuffer();
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 1234);
    RenderSession& s = openSession(fb);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "progressive " << c.progressive << " batch " << c.batch);
        settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, c.batch);
        settings.put(SettingId::GI_VPL_USED_COUNT, c.used);
        settings.put(SettingId::PATHTRACING_SAMPLES, c.samples);
        settings.put(SettingId::GI_VPL_CLAMPING, c.clamping);
        VplGiSolver solver(s, c.progressive);
        EXPECT_EQ(solver.emittedCount(), c.emitted);
        EXPECT_FLOAT_EQ(solver.sampleScale(), c.scale);
        EXPECT_EQ(solver.clamping(), c.clampingOut);
        EXPECT_EQ(solver.memoryUsage(), 0u);
        EXPECT_FALSE(solver.needsSecondarySolver());
        if (!c.progressive) continue;
        solver.precompute();
        EXPECT_EQ(solver.vpls().size(), c.batch);
        // Every light path leaves at least one VPL in the closed box: the first shooting stores
        // enough, and the normaliser is at least 1.
        EXPECT_GE(solver.normaliser(), 1.0f);
        for (const VirtualPointLight& v : solver.vpls()) {
            EXPECT_NE(v.bsdf, nullptr);
            EXPECT_TRUE(anyPositive(v.power));
        }
    }
    core->endRender();
}

// Importance of a hit: perfect mirrors count nothing, rough lobes by their roughness.
TEST(VplImportance, LobesCountByRoughness) {
    struct Case {
        float diffuse, reflect, roughness;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.9f, 0.0f, 0.0f},              // perfect mirror
        {0.5f, 0.0f, 0.0f, 0.6f},              // 0.8 x 0.5 + 0.2
        {0.0f, 0.8f, 0.5f, 0.8f * 0.4f + 0.2f}, // glossy counts half
        {5e-6f, 0.0f, 0.0f, 5e-6f * 0.2f * 100000.0f},
    };
    for (const Case& c : cases) {
        BsdfHitRecord r{};
        r.diffuse = WideRGB(c.diffuse, c.diffuse, c.diffuse, 0.0f);
        r.reflect = WideRGB(c.reflect, c.reflect, c.reflect, 0.0f);
        r.reflectRoughness = c.roughness;
        EXPECT_NEAR(VplGiSolver::importance(r), c.expected, 1e-6f) << c.diffuse << " " << c.reflect << " " << c.roughness;
    }
}

// Which hits the caching solvers (VPL, photon map) path trace through a smooth lobe: only a
// lobe with some positive colour; negative, zero or NaN colours have nothing to trace.
TEST(SmoothLobes, OnlyPositiveSmoothLobesArePathTraced) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        WideRGB reflect, refract;
        float reflectRoughness, refractRoughness;
        bool expected;
    };
    const Case cases[] = {
        {WideRGB(0.5f, 0.5f, 0.5f, 0.0f), WideRGB::BLACK, 0.0f, 0.0f, true},
        {WideRGB::BLACK, WideRGB(0.0f, 0.0f, 0.1f, 0.0f), 0.0f, SMOOTH_ROUGHNESS, true},
        {WideRGB(0.5f, 0.5f, 0.5f, 0.0f), WideRGB::BLACK, 0.2f, 0.0f, false}, // glossy
        {WideRGB::BLACK, WideRGB::BLACK, 0.0f, 0.0f, false},
        {WideRGB(-0.5f, -0.5f, -0.5f, 0.0f), WideRGB::BLACK, 0.0f, 0.0f, false},
        {WideRGB(nan, nan, nan, 0.0f), WideRGB::BLACK, 0.0f, 0.0f, false},
        {WideRGB(0.0f, 0.0f, 0.0f, 1.0f), WideRGB::BLACK, 0.0f, 0.0f, false}, // alpha lane only
    };
    for (const Case& c : cases) {
        BsdfHitRecord h{};
        h.reflect = c.reflect;
        h.refract = c.refract;
        h.reflectRoughness = c.reflectRoughness;
        h.refractRoughness = c.refractRoughness;
        EXPECT_EQ(hasSmoothLobe(h), c.expected) << c.reflect.r << " " << c.refract.b << " " << c.reflectRoughness;
    }
}

// A shooting that was stopped leaves no VPL: shading then adds direct light only, exactly what
// the no-GI solver adds with the same random numbers, in both modes (no VPL index is drawn
// from the empty list, no division by the empty count).
TEST_F(VplTest, EmptyListGivesDirectLightOnly) {
    settings.put(SettingId::PATHTRACING_SAMPLES, 1);
    settings.put(SettingId::GI_VPL_USED_COUNT, 1);
    settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, 1);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "GI solver");
        VplGiSolver solver(s, progressive);
        s.stop.store(true);
        solver.precompute();
        s.stop.store(false);
        ASSERT_EQ(solver.vpls().size(), 0);

        CheckedPixelSampler a(1, 0.37f), b(1, 0.37f);
        ShadeContext ctxA = hitTowards(s, &a, Pos(0.2f, 0.4f, -1.0f, 1.0f));
        ShadeContext ctxB = hitTowards(s, &b, Pos(0.2f, 0.4f, -1.0f, 1.0f));
        ShadeResult vpl, direct;
        vpl.clear();
        direct.clear();
        EXPECT_TRUE(solver.evaluate(ctxA, vpl));
        NoGiSolver(s).evaluate(ctxB, direct);
        ASSERT_GT(direct.direct.total().r, 0.0f) << "the floor is lit";
        for (int c = 0; c < BsdfComponents::COUNT; ++c) {
            EXPECT_TRUE(sameColour(vpl.indirect[c], WideRGB::BLACK)) << c;
            EXPECT_TRUE(sameColour(vpl.direct[c], direct.direct[c])) << c;
        }
    }
    core->endRender();
}

// A progressive shooting stopped early leaves fewer VPLs than the batch: the subset is what
// exists (no empty entries), and shading with it stays finite.
TEST_F(VplTest, StoppedProgressiveShootingKeepsWhatExists) {
    settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, 9999);
    settings.put(SettingId::NUM_THREADS, 2);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    settings.put(SettingId::RAYCASTER_MAX_DEPTH, 1); // one VPL per path at most
    VplGiSolver solver(s, true);
    // Both threads shoot until 2000 light paths have started (each thread ends the path it is on).
    StoppingRandomSampler stopping(*s.randomSampler, s.stop, 2000);
    Abstract::RandomSampler* random = s.randomSampler;
    s.randomSampler = &stopping;
    solver.precompute();
    s.randomSampler = random;
    s.stop.store(false);
    ASSERT_GE(stopping.samples(), 2000);
    const int count = solver.vpls().size();
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 9999);
    EXPECT_TRUE(std::isfinite(solver.normaliser()));
    for (const VirtualPointLight& v : solver.vpls()) ASSERT_NE(v.bsdf, nullptr);
    CheckedPixelSampler sampler(3);
    ShadeContext ctx = hitTowards(s, &sampler, Pos(-0.5f, 0.8f, -1.0f, 1.0f));
    ShadeResult result;
    result.clear();
    solver.evaluate(ctx, result);
    EXPECT_TRUE(finiteColour(result.indirect.diffuse));
    EXPECT_TRUE(finiteColour(result.direct.diffuse));
    core->endRender();
}

// Light paths that never reach a surface store nothing: the progressive loop ends after one
// shooting instead of shooting for ever, and the engine renders the panel alone.
TEST_F(VplTest, ShootingThatStoresNothingEndsTheLoop) {
    box = DiffuseBox::build(1.0f, true);
    settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, 20);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    ASSERT_GT(s.directLighting.totalPower, 1.0f);
    VplGiSolver solver(s, true);
    const std::uint64_t rays = counter(STATS_TOTAL_RAYS);
    solver.precompute();
    EXPECT_EQ(solver.vpls().size(), 0);
    EXPECT_EQ(solver.normaliser(), 0.0f);
    EXPECT_EQ(counter(STATS_TOTAL_RAYS) - rays, static_cast<std::uint64_t>(solver.emittedCount()));
    core->endRender();
}

// Lights without power: the solver shoots nothing and the engine renders nothing, leaving the
// session's primary solver in place.
TEST_F(VplTest, LightWithoutPowerReturnsEarly) {
    box = DiffuseBox::build(1e-9f);
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    ASSERT_GT(s.directLighting.lights.size(), 0);
    ASSERT_LT(s.directLighting.totalPower, 1e-6f);
    const std::uint64_t rays = counter(STATS_TOTAL_RAYS);
    VplGiSolver solver(s, false);
    CountingLogger counting;
    Abstract::Logger* logger = s.logger;
    s.logger = &counting;
    solver.precompute();
    s.logger = logger;
    EXPECT_EQ(counting.reports.load(), 0) << "no shooting ran";
    EXPECT_EQ(solver.vpls().size(), 0);
    EXPECT_EQ(counter(STATS_TOTAL_RAYS), rays);

    Abstract::PrimaryGiSolver* before = s.shading.primarySolver;
    VplRenderer engine(s);
    engine.render(RenderRegion{0, 0, W, H});
    EXPECT_EQ(engine.passes(), 0);
    EXPECT_EQ(s.shading.primarySolver, before);
    EXPECT_EQ(counter(STATS_TOTAL_RAYS), rays);
    EXPECT_EQ(weightSum(fb), 0.0);
    core->endRender();
}

// Clamping caps the mean of every connection; clamping 0 leaves them alone. Seen from below
// the floor, every VPL lies behind the hit and costs no shadow ray.
TEST_F(VplTest, ClampingAndConnectionsBehindTheHit) {
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 2000);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    const float cap = 0.002f;
    for (float clamping : {0.0f, cap}) {
        SCOPED_TRACE(testing::Message() << "clamping " << clamping);
        settings.put(SettingId::GI_VPL_CLAMPING, clamping);
        VplGiSolver solver(s, false);
        solver.precompute();
        ASSERT_GT(solver.vpls().size(), 2000);
        CheckedPixelSampler sampler(5);
        const Pos target(0.3f, 0.5f, -1.0f, 1.0f);
        const ShadeContext inside = hitTowards(s, &sampler, target);
        const ShadeContext below = hitTowards(s, &sampler, target, Pos(0.2f, 0.1f, -3.0f, 1.0f));
        float largest = 0.0f;
        const std::uint64_t shadow = counter(STATS_SHADOW_RAYS);
        for (int i = 0; i < solver.vpls().size(); ++i) ASSERT_TRUE(sameColour(solver.connect(i, below), WideRGB::BLACK));
        EXPECT_EQ(counter(STATS_SHADOW_RAYS), shadow);
        for (int i = 0; i < solver.vpls().size(); ++i) {
            const WideRGB c = solver.connect(i, inside);
            ASSERT_TRUE(finiteColour(c));
            largest = std::max(largest, mean3(c));
        }
        EXPECT_GT(counter(STATS_SHADOW_RAYS), shadow);
        if (clamping > 0.0f) EXPECT_NEAR(largest, cap, 1e-6f);
        else EXPECT_GT(largest, 10.0f * cap);
    }
    core->endRender();
}

// The VPL set never reaches a GI file: saving and loading stop with the solver's own lines.
TEST_F(VplTest, SaveAndLoadStop) {
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    VplGiSolver solver(s, false);
    BinaryStream stream;
    for (int line : {129, 133}) {
        try {
            if (line == 129) solver.save(stream);
            else solver.load(stream);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
            EXPECT_EQ(e.getMessage().toNarrow(),
                      makeStopException(StopUnit("components/gi/vpl/VplGiSolver"), line).getMessage().toNarrow());
        }
    }
    core->endRender();
}

// As the secondary solver of a render that saves or loads the secondary GI file, the VPL
// solver stops the render with its STOP text in the message box; an existing file stays whole.
TEST_F(VplTest, SecondaryGiFileStopsTheRenderAndKeepsTheFile) {
    const std::string path = ::testing::TempDir() + "nuvela_vpl_secondary_" + std::to_string(::getpid()) + ".ngd";
    const std::string content = "an earlier cache";
    settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 4);
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 1000);
    settings.put(SettingId::GI_SECONDARY_FILE, String(path.c_str()));
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "save");
        std::ofstream(path, std::ios::binary) << content;
        settings.put(SettingId::GI_LOAD_SECONDARY, load);
        settings.put(SettingId::GI_SAVE_SECONDARY, !load);
        Win::RecordingHostUi ui;
        Win::ScopedHostUi guard(ui);
        settings.put(SettingId::RENDERER, 2);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 1);
        FrameBuffer& fb = newFrameBuffer();
        core->setupRender(box.get(), &settings, &fb, &logger, RenderPaths{String("data"), String("box.max"), String("1")});
        const std::string stop =
            makeStopException(StopUnit("components/gi/vpl/VplGiSolver"), load ? 133 : 129).getMessage().toNarrow() +
            ": the VPL set is never written to or read from a GI file; turn off " + (load ? "gi.loadSecondary" : "gi.saveSecondary") +
            " or choose another secondary GI solver";
        try {
            core->render();
            ADD_FAILURE() << "the render did not fail";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage().toNarrow(), "Secondary GI error: " + stop);
            EXPECT_TRUE(e.isRefusal()); // the settings' to change
        }
        core->endRender();
        const auto boxes = ui.messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(String(boxes[0].request.text.c_str()).toNarrow(), "Secondary GI error: " + stop);
        EXPECT_EQ(weightSum(fb), 0.0) << "no engine ran";
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
        EXPECT_FALSE(std::ifstream(path + ".part").good());
    }
    std::remove(path.c_str());
}

// The engine: a pass limit of n gives n samples per pixel and n passes with their captions; its
// progressive solver replaces the primary one, and an old primary that also served as the
// secondary lives on in that role.
TEST_F(VplTest, EnginePassesAndSolverReplacement) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, 10);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 3);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    Abstract::SecondaryGiSolver* secondary = s.shading.secondarySolver;
    ASSERT_TRUE(Abstract::sameSolver(s.shading.primarySolver, secondary));
    const std::uint64_t passes = counter(STATS_PASSES);
    logger.lines.clear();
    VplRenderer engine(s);
    engine.render(RenderRegion{0, 0, W, H});
    EXPECT_EQ(engine.passes(), 3);
    EXPECT_EQ(counter(STATS_PASSES) - passes, 3u);
    const BoxImage im = read(fb);
    for (float w : im.weight) ASSERT_EQ(w, 3.0f);
    std::vector<std::string> captions;
    for (const auto& line : logger.lines)
        if (line.second == Abstract::Logger::LOG_PASS_CAPTION) captions.push_back(line.first);
    const std::string first = passCaption(static_cast<int>(passes)).toNarrow();
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0], first);
    auto* vpl = dynamic_cast<VplGiSolver*>(s.shading.primarySolver);
    ASSERT_NE(vpl, nullptr);
    EXPECT_TRUE(vpl->progressive());
    EXPECT_EQ(vpl->vpls().size(), 10);
    EXPECT_EQ(s.shading.secondarySolver, secondary);
    EXPECT_NE(dynamic_cast<NoGiSolver*>(s.shading.secondarySolver), nullptr);
    core->endRender(); // deletes both once
}

// A time limit that passes during the shooting ends the render before its pass is sampled.
TEST_F(VplTest, TimeLimitDuringShootingSamplesNothing) {
    settings.put(SettingId::GI_VPL_PROGRESSIVE_BATCH, 100);
    settings.put(SettingId::PROGRESSIVE_TIME_LIMIT, 1);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 0);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    VplRenderer engine(s);
    engine.render(RenderRegion{0, 0, W, H});
    EXPECT_EQ(engine.passes(), 0);
    EXPECT_EQ(weightSum(fb), 0.0);
    core->endRender();
}

} // namespace
} // namespace Nuvela::Testing
