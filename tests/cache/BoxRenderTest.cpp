// Whole renders of the closed diffuse box lit by its ceiling panel: the HD cache and the
// irradiance cache agree with path tracing region by region; the incremental record file.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "core/Core.h"
#include "core/RenderSession.h"
#include "core/CoreDoubles.h"
#include "core/CoreFixture.h"
#include "gi/GiFixture.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"
#include "support/DiffuseBox.h"

namespace Nuvela::Testing {
namespace {

constexpr int SIZE = 24;
constexpr int REGIONS = 3;

class BoxRender : public CoreFixture {
protected:
    IFrameBuffer* frameBuffer = nullptr;
    ScratchFolder folder;
    std::unique_ptr<Scene> box;

    void SetUp() override {
        CoreFixture::SetUp();
        frameBuffer = core->createFrameBuffer();
        box = DiffuseBox::build();
        DiffuseBox::configure(settings, SIZE, SIZE);
    }
    void TearDown() override {
        box.reset();
        core->destroyFrameBuffer(frameBuffer);
        CoreFixture::TearDown();
    }

    // What a render leaves besides the region means: the irradiance cache's records (when it is
    // the primary solver) and every pixel.
    struct Outcome {
        std::vector<IcRecord> records;
        std::vector<Rgb> pixels;
    };

    // Renders with the given solvers and answers the green mean of each region (row-major).
    std::array<double, REGIONS * REGIONS> render(int primary, int secondary, int passes, int search = 0,
                                                 bool pathtracedCorners = true, Outcome* outcome = nullptr) {
        settings.put(SettingId::IMAGE_WIDTH, SIZE);
        settings.put(SettingId::IMAGE_HEIGHT, SIZE);
        settings.put(SettingId::LOW_THREAD_PRIORITY, false);
        settings.put(SettingId::RENDERER, 2);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        settings.put(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
        settings.put(SettingId::PATHTRACING_SAMPLES, 8);
        settings.put(SettingId::GI_PRIMARY_SOLVER, primary);
        settings.put(SettingId::GI_SECONDARY_SOLVER, secondary);
        settings.put(SettingId::GI_IC_SEARCH_STRUCTURE, search);
        settings.put(SettingId::GI_IC_PATHTRACING_CORNERS, pathtracedCorners);

        frameBuffer->setup(&settings, nullptr);
        core->setupRender(box.get(), &settings, frameBuffer, &logger,
                          RenderPaths{String((folder.path() + "/").c_str()), String("box.max"), String("1")});
        frameBuffer->clearRegion(std::array<int, 4>{0, 0, SIZE, SIZE}.data(), false);
        core->render();
        if (outcome) {
            auto* ic = dynamic_cast<IcGiSolverBase*>(core->currentSession()->shading.primarySolver);
            outcome->records = ic ? ic->cache().records() : std::vector<IcRecord>{};
            outcome->pixels.assign(SIZE * SIZE, Rgb{});
            for (int y = 0; y < SIZE; ++y)
                frameBuffer->readPixels(Pixel(0, y), SIZE, -1, false, false, outcome->pixels.data() + y * SIZE, nullptr);
        }
        core->endRender();
        std::array<double, REGIONS * REGIONS> means{};
        Rgb row[SIZE];
        float alpha[SIZE];
        const int cell = SIZE / REGIONS;
        for (int y = 0; y < SIZE; ++y) {
            frameBuffer->readPixels(Pixel(0, y), SIZE, -1, false, false, row, alpha);
            for (int x = 0; x < SIZE; ++x) means[static_cast<std::size_t>((y / cell) * REGIONS + x / cell)] += row[x].g;
        }
        for (double& m : means) m /= cell * cell;
        return means;
    }
    std::uint64_t counter(int index) { return core->getStats()->counter(index); }
};

// Region means of the cached renders against path tracing. The path-traced means carry about
// 2 % noise (a region holds 64 pixels of 32 samples each, every sample a full random path) and
// the engine's threads make every run differ. The HD cache interpolates outgoing radiance of
// many small records: within 10 % (observed up to 6 %). The irradiance cache holds about 80
// records at this size, each spanning many pixels, and its strata refinement and
// precomputation preview lean bright near the ceiling (10-21 % here, stable over seeds and
// hemisphere sizes): from 10 % below to 30 % above. Direct light alone stays below 70 %, so a
// missing bounce fails every bound.
TEST_F(BoxRender, CachesAgreeWithPathTracing) {
    const auto reference = render(1, 1, 32);
    for (double m : reference) ASSERT_GT(m, 0.05);
    // Direct light alone misses the interreflections by more than the tolerance.
    const auto direct = render(0, 0, 4);
    for (int i = 0; i < REGIONS * REGIONS; ++i)
        EXPECT_LT(direct[static_cast<std::size_t>(i)], 0.7 * reference[static_cast<std::size_t>(i)]) << "region " << i;
    struct Case {
        const char* name;
        int primary, secondary, search;
        bool pathtracedCorners;
    };
    for (const Case& c : {Case{"hd cache", 1, 3, 0, true}, Case{"ic octree + hd cache", 5, 3, 0, true},
                          Case{"ic bvh", 5, 1, 2, true}, Case{"ic kd-tree, corners cached", 5, 1, 1, false}}) {
        const double below = 0.10, above = c.primary == 5 ? 0.30 : 0.10;
        core->getStats()->reset();
        const auto means = render(c.primary, c.secondary, 16, c.search, c.pathtracedCorners);
        for (int i = 0; i < REGIONS * REGIONS; ++i) {
            const double ratio = means[static_cast<std::size_t>(i)] / reference[static_cast<std::size_t>(i)];
            EXPECT_GT(ratio, 1.0 - below) << c.name << " region " << i;
            EXPECT_LT(ratio, 1.0 + above) << c.name << " region " << i;
        }
        if (c.secondary == 3) {
            EXPECT_GT(counter(STATS_HD_RECORDS), 10u) << c.name;
        }
        if (c.primary == 5) {
            EXPECT_GT(counter(STATS_IC_RECORDS), 10u) << c.name;
        }
    }
}

// Records the HD cache adds while rendering (within gi.hdCache.writePasses) are the report's
// "HDCache records added during viz", and no irradiance-cache count.
TEST_F(BoxRender, TheReportCountsTheHdRecordsAddedWhileRendering) {
    settings.put(SettingId::GI_HD_CACHE_WRITE_PASSES, 4);
    core->getStats()->reset();
    logger.lines.clear();
    render(1, 3, 8);
    const std::uint64_t added = counter(STATS_HD_RECORDS_PREVIEW);
    EXPECT_GT(added, 0u);
    EXPECT_LT(added, counter(STATS_HD_RECORDS));
    EXPECT_EQ(counter(STATS_IC_RECORDS_RENDERING), 0u);
    int said = 0;
    for (const auto& line : logger.lines)
        if (line.first.rfind("HDCache records added during viz: ", 0) == 0) {
            ++said;
            EXPECT_EQ(line.first, "HDCache records added during viz: " + std::to_string(added));
        }
    EXPECT_EQ(said, 1);
}

// At one thread the irradiance cache's records and the image repeat exactly, with corners path
// traced (records made only in the precomputation). On several threads a record one worker
// makes serves the others' next lookups, so the records follow the schedule; each such run's
// agreement with path tracing is checked by CachesAgreeWithPathTracing.
TEST_F(BoxRender, IcRecordsAndImageRepeatOnOneThread) {
    settings.put(SettingId::NUM_THREADS, 1);
    Outcome first, again;
    render(5, 1, 2, 0, true, &first);
    ASSERT_GT(first.records.size(), 10u);
    render(5, 1, 2, 0, true, &again);
    ASSERT_EQ(again.records.size(), first.records.size());
    EXPECT_EQ(std::memcmp(again.records.data(), first.records.data(), first.records.size() * sizeof(IcRecord)), 0);
    EXPECT_EQ(std::memcmp(again.pixels.data(), first.pixels.data(), first.pixels.size() * sizeof(Rgb)), 0);
}

// Ten times the light gives ten times the image: the records' gradients extrapolate them by
// the same factor at any brightness. The two renders place their records alike but not
// exactly (refinement and the colour test compare differences against a fixed floor), which
// moves region means by a few percent; extrapolation by the gradients' absolute size moved
// them by 11 to 31 percent.
TEST_F(BoxRender, IcImageScalesWithTheLight) {
    settings.put(SettingId::NUM_THREADS, 1);
    const auto base = render(5, 1, 8);
    box = DiffuseBox::build(10.0f);
    const auto bright = render(5, 1, 8);
    for (int i = 0; i < REGIONS * REGIONS; ++i)
        EXPECT_NEAR(bright[static_cast<std::size_t>(i)] / base[static_cast<std::size_t>(i)], 10.0, 0.8) << "region " << i;
}

// Every draw of the precomputation comes from its worker's pixel sampler, made by the render's
// random sampler: film position (dimension 0), lens and the records' hemisphere samples. A
// random sampler whose samplers always answer 0.5 sends every path through the region's centre:
// the first path makes the record there and the later ones interpolate it (on several workers,
// each worker's first path may still find the cache empty and make one).
TEST_F(BoxRender, PrecomputationDrawsFromTheSessionSampler) {
    struct Half final : Abstract::PixelSampler {
        void get1D(int, int count, float* out) override {
            for (int i = 0; i < count; ++i) out[i] = 0.5f;
        }
        void get2D(int, int count, Vector2* out) override {
            for (int i = 0; i < count; ++i) out[i] = Vector2(0.5f, 0.5f);
        }
        void nextSample() override {}
    };
    struct HalfRandom final : Abstract::RandomSampler {
        Half shared;
        Abstract::PixelSampler* getPixelSampler(int, int) override { return &shared; }
        Abstract::PixelSampler* createPixelSampler() override { return new Half; }
    } half;
    settings.put(SettingId::GI_IC_MIN_INTERP_SAMPLES, 1);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        settings.put(SettingId::NUM_THREADS, threads);
        Outcome outcome;
        render(5, 1, 1, 0, true, &outcome);
        ASSERT_GT(outcome.records.size(), 10u);
        core->setupRender(box.get(), &settings, frameBuffer, &logger,
                          RenderPaths{String((folder.path() + "/").c_str()), String("box.max"), String("1")});
        core->render();
        RenderSession& session = *core->currentSession();
        auto* ic = dynamic_cast<IcGiSolverBase*>(session.shading.primarySolver);
        ASSERT_NE(ic, nullptr);
        ic->cache().setRecords({});
        core->getStats()->reset();
        Abstract::RandomSampler* own = session.randomSampler;
        session.randomSampler = &half;
        ic->precompute();
        session.randomSampler = own;
        const std::vector<IcRecord> records = ic->cache().records();
        core->endRender();
        ASSERT_GE(records.size(), 1u);
        ASSERT_LE(records.size(), static_cast<std::size_t>(threads));
        EXPECT_EQ(counter(STATS_IC_RECORDS), records.size());
        for (const IcRecord& r : records) {
            // Straight ahead of the camera, on the back wall.
            EXPECT_EQ(std::memcmp(&r.position, &records[0].position, sizeof(r.position)), 0);
            EXPECT_NEAR(r.position.x, 0.0f, 0.05f);
        }
    }
}

// The irradiance cache's precomputation draws a preview into the image; the render's passes
// replace it. Looking straight up at the panel, a directly seen emitter pixel holds exactly the
// panel's radiance after a few passes (the preview had drawn it black, and a preview sample
// left in the pixel's mean pulled it to (N + 1) / (N + 2) of its value).
TEST_F(BoxRender, PrecomputationPreviewLeavesNoTrace) {
    box->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0.0f, 0.0f, 0.0f, 1.0f)), AnimatedValue<Pos>(Pos(0.0f, 0.0f, 1.0f, 1.0f)),
                               AnimatedValue<Dir>(Dir(0.0f, 1.0f, 0.0f, 0.0f)), AnimatedValue<float>(DiffuseBox::FOV));
    settings.put(SettingId::GI_IC_PRECOMP_AMOUNT, 2.0f);
    for (int passes : {1, 4}) {
        render(5, 1, passes);
        Rgb row[SIZE];
        frameBuffer->readPixels(Pixel(0, SIZE / 2), SIZE, -1, false, false, row, nullptr);
        for (int x = SIZE / 2 - 2; x < SIZE / 2 + 2; ++x)
            for (float c : {row[x].r, row[x].g, row[x].b})
                EXPECT_NEAR(c, DiffuseBox::EMISSION, 1e-4f * DiffuseBox::EMISSION) << passes << " passes, pixel " << x;
    }
}

// The incremental record file: written after the precomputation (magic, count, records, end
// magic), read back by the next render; an empty run writes 12 bytes; a bad magic stops.
TEST_F(BoxRender, IncrementalRecordFile) {
    settings.put(SettingId::GI_IC_INCREMENTAL_BUILD, true);
    const std::string path = folder.file("incrementalIc.dat");
    render(5, 1, 1);
    std::vector<char> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 12u);
    std::uint32_t magic, end;
    std::int32_t count;
    std::memcpy(&magic, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 4, 4);
    std::memcpy(&end, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(magic, 0xdea7548cu);
    EXPECT_EQ(end, 0x74682634u);
    ASSERT_GT(count, 10);
    EXPECT_EQ(bytes.size(), 12u + 128u * static_cast<std::size_t>(count));

    // The next render starts from those records: with no precomputation paths it keeps them.
    settings.put(SettingId::GI_IC_PRECOMP_AMOUNT, 0.0f);
    core->getStats()->reset();
    render(5, 1, 1);
    EXPECT_EQ(readBytes(path).size(), bytes.size());
    EXPECT_GE(counter(STATS_IC_RECORDS), static_cast<std::uint64_t>(count));

    // No records and no paths: the file is the two magics around a zero count.
    std::remove(path.c_str());
    render(5, 1, 1);
    EXPECT_EQ(readBytes(path).size(), 12u);

    // A file that is not a record file, or one cut short, stops the render as the user's to
    // mend, naming the file, and stays as it was.
    const std::string reason = "the irradiance cache's incremental file '" + path +
                               "' is damaged or was not written by the irradiance cache; delete it or turn off "
                               "gi.ic.incrementalBuild";
    struct Case {
        const char* name;
        std::vector<char> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"not a record file", std::vector<char>(64, 'x'), "STOP@NuvelaCore\\misc\\io\\BinaryStream(203)"},
        {"cut short", std::vector<char>(bytes.begin(), bytes.begin() + 100), "Cannot open/read/write file '" + path + "'"},
    };
    settings.put(SettingId::GI_IC_PRECOMP_AMOUNT, 1.0f);
    for (const Case& k : cases) {
        writeBytes(path, k.bytes);
        try {
            render(5, 1, 1);
            ADD_FAILURE() << k.name << ": rendered";
        } catch (const Exception& e) {
            EXPECT_EQ(messageOf(e), k.message) << k.name;
            EXPECT_EQ(e.getReason().toNarrow(), reason) << k.name;
            EXPECT_TRUE(e.isRefusal()) << k.name;
            core->endRender();
        }
        EXPECT_EQ(readBytes(path), k.bytes) << k.name;
    }
}

} // namespace
} // namespace Nuvela::Testing

namespace Nuvela::Testing {
namespace {

// Every setting at its release default (gi.secondarySolver 3: the HD cache serves the later
// bounces) but the image size and the pass count: the render runs, precomputes and reports.
TEST_F(CoreFixture, RendersWithEveryReleaseDefault) {
    std::unique_ptr<Scene> box = DiffuseBox::build();
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (d && d->isBuiltIn) settings.set(d->id, d->defaultValue);
    }
    ASSERT_EQ(settings.get(SettingId::GI_SECONDARY_SOLVER).getInt(), 3);
    settings.put(SettingId::IMAGE_WIDTH, 32);
    settings.put(SettingId::IMAGE_HEIGHT, 24);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    IFrameBuffer* fb = core->createFrameBuffer();
    fb->setup(&settings, nullptr);
    core->setupRender(box.get(), &settings, fb, &logger, RenderPaths{String("/tmp/"), String("box.max"), String("1")});
    core->render();
    core->endRender();
    EXPECT_GT(core->getStats()->counter(STATS_HD_RECORDS), 0u);
    bool reported = false;
    for (const auto& line : logger.lines) reported |= line.first.rfind("HDCache records: ", 0) == 0;
    EXPECT_TRUE(reported);
    Rgb row[32];
    float alpha[32];
    fb->readPixels(Pixel(0, 12), 32, -1, false, false, row, alpha);
    EXPECT_GT(row[16].g, 0.0f);
    core->destroyFrameBuffer(fb);
}

} // namespace
} // namespace Nuvela::Testing
