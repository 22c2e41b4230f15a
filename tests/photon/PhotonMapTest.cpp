// The photon map GI solver: its kernels, radius schedules, shooting with and without direct
// photons, the preview, the secondary GI file and the renders of GI mode against path tracing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PhotonBox.h"
#include "cache/CacheTestSupport.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/gi/photonMap/PhotonMap.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "io/BinaryStream.h"
#include "win/RecordingHostUi.h"

namespace Nuvela::Testing {
namespace {

const char* const STOP_96 = "STOP@NuvelaCore\\components\\gi\\photonMap\\PhotonMapGiSolver(96)";

// Each kernel at rho 0 and 0.5 by the table of constants, and its integral over the unit disc:
// 1 for the first four, 1 - exp(-1/2) for the Gaussian, which is cut at the radius.
TEST(PhotonKernels, ConstantsAndIntegrals) {
    constexpr double PI = 3.14159265358979;
    struct Case {
        int filter;
        float atZero, atHalf;
        double integral;
    };
    const Case cases[] = {
        {0, 0.31830987f, 0.31830987f, 1.0},
        {1, 0.95492965f, 0.5f * 0.95492965f, 1.0},
        {2, 0.63661975f, 0.75f * 0.63661975f, 1.0},
        {3, 0.95492965f, 0.5625f * 0.95492965f, 1.0},
        {4, 0.15915494f, std::exp(-0.125f) * 0.15915494f, 1.0 - std::exp(-0.5)},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PhotonMapGiSolver::kernel(c.filter, 0.0f), c.atZero) << c.filter;
        EXPECT_FLOAT_EQ(PhotonMapGiSolver::kernel(c.filter, 0.5f), c.atHalf) << c.filter;
        constexpr int STEPS = 20000;
        double sum = 0.0;
        for (int i = 0; i < STEPS; ++i) {
            const double rho = (i + 0.5) / STEPS;
            sum += PhotonMapGiSolver::kernel(c.filter, static_cast<float>(rho)) * 2.0 * PI * rho / STEPS;
        }
        EXPECT_NEAR(sum, c.integral, 1e-4) << c.filter;
    }
    for (int filter : {-1, 5}) {
        try {
            PhotonMapGiSolver::kernel(filter, 0.0f);
            ADD_FAILURE() << "filter " << filter << " accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
            EXPECT_EQ(e.getMessage().toNarrow(), STOP_96);
        }
    }
}

// The estimate's results live in an array of MAX_LOOKUP pairs on the stack: the registry's
// largest lookupCount must fit, and larger values from anywhere are clamped to it. A photon
// count outside the registry's range (0 would shoot without end) is clamped as well.
TEST_F(PhotonBox, LookupCountStaysWithinTheResultArray) {
    const PropertyDescriptor* d = PropertyDescriptor::get(SettingId::GI_PHOTONS_LOOKUP_COUNT);
    ASSERT_NE(d, nullptr);
    EXPECT_LE(d->maximum.getInt(), PhotonMapGiSolver::MAX_LOOKUP);

    settings.put(SettingId::GI_PHOTONS_LOOKUP_COUNT, 100000);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 0);
    const PhotonMapParams p = PhotonMapParams::fromSettings(settings);
    EXPECT_EQ(p.lookupCount, d->maximum.getInt());
    EXPECT_EQ(p.emitted, PropertyDescriptor::get(SettingId::GI_PHOTONS_EMITTED)->minimum.getInt());

    FrameBuffer& fb = newFrameBuffer();
    RenderSession& session = openSession(fb);
    for (int asked : {100000, 0, -5}) {
        PhotonMapParams q;
        q.lookupCount = asked;
        EXPECT_EQ(PhotonMapGiSolver(session, q).params().lookupCount, asked > 0 ? PhotonMapGiSolver::MAX_LOOKUP : 1);
    }
    core->endRender();
}

// Threads handing in at once, the list growing from empty meanwhile: every photon arrives once,
// each thread's batch whole and in order.
TEST(PhotonHandIn, ConcurrentHandInsKeepEveryPhoton) {
    constexpr int THREADS = 8, BATCHES = 40, BATCH = 997;
    PhotonMap map(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&map, t] {
            Stack<PhotonRecord> local;
            for (int b = 0; b < BATCHES; ++b) {
                for (int i = 0; i < BATCH; ++i) {
                    PhotonRecord r{};
                    r.depth = t;
                    r.distance = static_cast<float>(b * BATCH + i);
                    local.push(r);
                }
                map.handIn(local);
                EXPECT_TRUE(local.empty());
            }
        });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(map.size(), THREADS * BATCHES * BATCH);
    std::vector<int> next(THREADS, 0);
    for (const PhotonRecord& r : map.photons) {
        ASSERT_TRUE(r.depth >= 0 && r.depth < THREADS);
        EXPECT_EQ(r.distance, static_cast<float>(next[static_cast<std::size_t>(r.depth)]++));
    }
    for (int n : next) EXPECT_EQ(n, BATCHES * BATCH);
}

// Photons stay where a surface has a diffuse, translucent or rough part; perfect mirrors and
// clear glass only pass them on.
TEST(PhotonStore, OnlyDiffuseAndRoughSurfacesKeepPhotons) {
    struct Case {
        const char* what;
        float diffuse = 0, translucency = 0, reflect = 0, reflectRoughness = 0, refract = 0, refractRoughness = 0;
        bool kept;
    };
    const Case cases[] = {
        {.what = "diffuse", .diffuse = 0.5f, .kept = true},
        {.what = "translucent", .translucency = 0.5f, .kept = true},
        {.what = "glossy", .reflect = 0.8f, .reflectRoughness = 0.3f, .kept = true},
        {.what = "frosted glass", .reflect = 0.04f, .refract = 0.9f, .refractRoughness = 0.2f, .kept = true},
        {.what = "mirror", .reflect = 0.9f, .kept = false},
        {.what = "clear glass", .reflect = 0.04f, .refract = 0.96f, .kept = false},
        {.what = "black", .kept = false},
    };
    for (const Case& c : cases) {
        BsdfHitRecord h{};
        h.diffuse = WideRGB(c.diffuse, c.diffuse, c.diffuse, 0.0f);
        h.translucency = WideRGB(c.translucency, c.translucency, c.translucency, 0.0f);
        h.reflect = WideRGB(c.reflect, c.reflect, c.reflect, 0.0f);
        h.refract = WideRGB(c.refract, c.refract, c.refract, 0.0f);
        h.reflectRoughness = c.reflectRoughness;
        h.refractRoughness = c.refractRoughness;
        EXPECT_EQ(PhotonMapGiSolver::storeWeight(h) > 1e-6f, c.kept) << c.what;
    }
}

// gi.photons.depth limits the photon paths; -1 and 0 leave the limit to raycaster.maxDepth.
TEST_F(PhotonBox, DepthLimitsThePaths) {
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& session = openSession(fb);
    struct Case {
        int depth, maxDepth, deepest;
    };
    for (const Case c : {Case{2, 100, 1}, Case{-1, 3, 2}, Case{0, 4, 3}, Case{5, 100, 4}}) {
        settings.put(SettingId::RAYCASTER_MAX_DEPTH, c.maxDepth);
        PhotonMapParams p;
        p.emitted = 3000;
        p.depth = c.depth;
        p.doPreviz = false;
        auto solver = solverOf(session, p);
        solver->precompute();
        int deepest = -1;
        for (const PhotonRecord& r : solver->map().photons) deepest = std::max(deepest, r.depth);
        EXPECT_EQ(deepest, c.deepest) << "depth " << c.depth << ", raycaster.maxDepth " << c.maxDepth;
    }
    core->endRender();
}

// A filter outside the table stops the render at its first estimate.
TEST_F(PhotonBox, UnknownFilterStopsTheRender) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 2);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    settings.put(SettingId::GI_PHOTONS_FILTER, 5);
    try {
        render(2, 1, 1);
        ADD_FAILURE() << "rendered with filter 5";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage().toNarrow(), STOP_96);
    }
    core->endRender();
}

// GI mode: radius^2 = lookupCount x light power / emitted x 50. Progressive mode: r1 = the
// initial radius, r(n+1) = r(n) sqrt((n + alpha) / (n + 1)).
TEST_F(PhotonBox, RadiusSchedules) {
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& session = openSession(fb);
    const float power = session.directLighting.totalPower;
    ASSERT_GT(power, 0.0f);

    PhotonMapParams gi;
    gi.emitted = 2000;
    gi.lookupCount = 40;
    gi.doPreviz = false;
    auto fixed = solverOf(session, gi);
    fixed->precompute();
    EXPECT_FLOAT_EQ(fixed->radius(), std::sqrt(40.0f * power / 2000.0f * 50.0f));
    fixed->precompute();
    EXPECT_FLOAT_EQ(fixed->radius(), std::sqrt(40.0f * power / 2000.0f * 50.0f));

    PhotonMapParams ppm = PhotonMapParams::progressiveFromSettings(settings);
    ppm.emitted = 1000;
    ppm.initialRadius = 3.0f;
    ppm.alpha = 0.5f;
    auto progressive = solverOf(session, ppm);
    EXPECT_EQ(progressive->iteration(), 0);
    const float expected[] = {3.0f, 3.0f * std::sqrt(1.5f / 2.0f), 3.0f * std::sqrt(1.5f / 2.0f) * std::sqrt(2.5f / 3.0f)};
    for (int i = 0; i < 3; ++i) {
        progressive->precompute();
        EXPECT_EQ(progressive->iteration(), i + 1);
        EXPECT_FLOAT_EQ(progressive->radius(), expected[i]) << "iteration " << i + 1;
    }
    core->endRender();
}

// Photons are stored from their first hit with storeDirect, from the second without; every
// record lies on a wall of the box with unit direction and normal, a positive power and its
// hit distance in the position's fourth lane. The report's counter follows the map.
TEST_F(PhotonBox, StoreDirectChoosesTheFirstStoredHit) {
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& session = openSession(fb);
    for (const bool direct : {true, false}) {
        PhotonMapParams p;
        p.emitted = 5000;
        p.storeDirect = direct;
        p.doPreviz = false;
        auto solver = solverOf(session, p);
        solver->precompute();
        const Stack<PhotonRecord>& photons = solver->map().photons;
        ASSERT_GT(photons.size(), p.emitted / 2);
        EXPECT_EQ(session.stats->counter(STATS_PHOTONS), static_cast<std::uint64_t>(photons.size()));
        int first = 0, minDepth = 1 << 30;
        for (const PhotonRecord& r : photons) {
            minDepth = std::min(minDepth, r.depth);
            if (r.depth == 0) ++first;
            const float wall = std::max({std::fabs(r.position.x), std::fabs(r.position.y), std::fabs(r.position.z)});
            ASSERT_NEAR(wall, 1.0f, 1e-3f);
            ASSERT_NEAR(r.getDirection().length(), 1.0f, 1e-4f);
            ASSERT_NEAR(r.getNormal().length(), 1.0f, 1e-4f);
            ASSERT_GT(r.power.r + r.power.g + r.power.b, 0.0f);
            ASSERT_EQ(r.position.w, r.distance);
            ASSERT_GT(r.distance, 0.0f);
        }
        if (direct) {
            // Every photon leaves the panel downwards and lands on a diffuse wall first.
            EXPECT_EQ(first, p.emitted);
            EXPECT_EQ(minDepth, 0);
        } else {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(minDepth, 1);
        }
    }
    core->endRender();
}

// The preview shows the photons while they are shot and leaves their colours without weight;
// without it (resumed renders) the frame buffer is not touched.
TEST_F(PhotonBox, PreviewKeepsColoursWithoutWeight) {
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& session = openSession(fb);
    for (const bool previz : {true, false}) {
        const int region[4] = {0, 0, W, H};
        fb.clearRegion(region, false);
        PhotonMapParams p;
        p.emitted = 5000;
        p.doPreviz = previz;
        solverOf(session, p)->precompute();
        int coloured = 0;
        double weights = 0.0;
        for (const FrameBufferCell& c : fb.record(0).cells) {
            weights += c.w;
            if (c.r + c.g + c.b > 0.0f) ++coloured;
        }
        EXPECT_EQ(weights, 0.0);
        if (previz) EXPECT_GT(coloured, W * H / 2);
        else EXPECT_EQ(coloured, 0);
    }
    core->endRender();
}

// The secondary GI file: the radius, the count and the 64-byte records as in memory, so 8 +
// 64 n bytes. Loading it back is refused with a message that says why, reading nothing; the
// render that asks for it stops with that message and leaves the file whole.
TEST_F(PhotonBox, SavedFileAndRefusedLoad) {
    ScratchFolder folder;
    const std::string path = folder.file("secondary.ngd");
    settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 2);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 3000);
    settings.put(SettingId::GI_SECONDARY_FILE, String(path.c_str()));
    settings.put(SettingId::GI_SAVE_SECONDARY, true);
    render(2, 1, 1);
    const std::vector<char> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 8u);
    float radius;
    std::int32_t n;
    std::memcpy(&radius, bytes.data(), 4);
    std::memcpy(&n, bytes.data() + 4, 4);
    EXPECT_GT(n, 3000);
    EXPECT_EQ(bytes.size(), 8u + 64u * static_cast<std::size_t>(n));
    EXPECT_EQ(core->stats.counter(STATS_PHOTONS), static_cast<std::uint64_t>(n));
    bool reported = false;
    for (const auto& line : logger.lines) reported = reported || line.first == "Photons in Photon Map: " + std::to_string(n);
    EXPECT_TRUE(reported) << "statistics report line";
    settings.put(SettingId::GI_SAVE_SECONDARY, false);

    // The same block from a solver of known content.
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& session = openSession(fb);
    PhotonMapParams p;
    p.emitted = 2000;
    p.doPreviz = false;
    auto solver = solverOf(session, p);
    solver->precompute();
    const std::string own = folder.file("own.ngd");
    {
        BinaryStream out;
        out.openWrite(String(own.c_str()));
        solver->save(out);
        out.close();
    }
    const std::vector<char> saved = readBytes(own);
    const int count = solver->map().size();
    ASSERT_EQ(saved.size(), 8u + 64u * static_cast<std::size_t>(count));
    std::memcpy(&radius, saved.data(), 4);
    std::memcpy(&n, saved.data() + 4, 4);
    EXPECT_EQ(radius, solver->radius());
    EXPECT_EQ(n, count);
    EXPECT_EQ(std::memcmp(saved.data() + 8, solver->map().photons.data(), saved.size() - 8), 0);
    {
        BinaryStream in;
        in.openRead(String(own.c_str()));
        try {
            solver->load(in);
            ADD_FAILURE() << "load accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
            EXPECT_EQ(e.getMessage().toNarrow(),
                      makeStopException(StopUnit("components/gi/photonMap/PhotonMapGiSolver"), 68).getMessage().toNarrow());
            const std::string reason = e.getReason().toNarrow();
            EXPECT_NE(reason.find("cannot be loaded from '" + own + "'"), std::string::npos) << reason;
        }
        EXPECT_EQ(in.remaining(), static_cast<std::int64_t>(saved.size())) << "nothing was read";
    }
    EXPECT_EQ(solver->map().size(), count);
    core->endRender();

    Win::RecordingHostUi ui;
    Win::ScopedHostUi guard(ui);
    // Asked to load and save, the integrator loads only.
    settings.put(SettingId::GI_LOAD_SECONDARY, true);
    settings.put(SettingId::GI_SAVE_SECONDARY, true);
    try {
        render(2, 1, 1);
        ADD_FAILURE() << "render returned normally";
    } catch (const Exception& e) {
        const std::string expected = "Secondary GI error: STOP@NuvelaCore\\components\\gi\\photonMap\\PhotonMapGiSolver(68): "
                                     "a photon map cannot be loaded from '" +
                                     path + "'";
        EXPECT_EQ(e.getMessage().toNarrow().rfind(expected, 0), 0u)
            << e.getMessage().toNarrow();
    }
    core->endRender();
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(readBytes(path), bytes);

    // As the primary solver the photon map serves the later bounces itself: nothing is loaded
    // and its own precomputation runs.
    settings.put(SettingId::GI_PRIMARY_SOLVER, 2);
    logger.stages.clear();
    const BoxImage lit = read(render(2, 1, 1));
    EXPECT_GT(lit.mean(), 0.1);
    EXPECT_EQ(std::count(logger.stages.begin(), logger.stages.end(), 5), 1);
    EXPECT_EQ(std::count(logger.stages.begin(), logger.stages.end(), 4), 0);
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
}

// GI mode against path tracing on the box: the estimate is biased (the kernel blurs the light
// over the lookup radius, which shrinks with more photons) and its error falls with the photon
// count. With storeDirect off the solver samples direct light itself. Measured worst blocks:
// 5-6 % at 20000 photons, 1.9-3 % at 80000 to 320000; the reference's own noise adds about 1 %.
// One thread: with more the photons and samples fall to the threads as they come, and the worst
// block of one run could pass 5 % by chance.
TEST_F(PhotonBox, GiModeApproachesPathTracing) {
    settings.put(SettingId::NUM_THREADS, 1);
    const BoxImage& ref = reference();
    settings.put(SettingId::GI_PRIMARY_SOLVER, 2);
    for (const bool direct : {true, false}) {
        settings.put(SettingId::GI_PHOTONS_STORE_DIRECT, direct);
        settings.put(SettingId::GI_PHOTONS_EMITTED, 20000);
        const BoxImage few = read(render(2, 4, 3));
        settings.put(SettingId::GI_PHOTONS_EMITTED, 160000);
        const BoxImage many = read(render(2, 4, 4));
        const double before = worstBlockError(few, ref), after = worstBlockError(many, ref);
        EXPECT_LT(after, 0.05) << "storeDirect " << direct;
        EXPECT_LT(after, before) << "storeDirect " << direct;
        EXPECT_NEAR(many.mean(), ref.mean(), 0.02 * ref.mean()) << "storeDirect " << direct;
    }
}

} // namespace
} // namespace Nuvela::Testing
