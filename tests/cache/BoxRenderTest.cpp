// Whole renders of a closed diffuse box lit by its emitting ceiling: the HD cache and the
// irradiance cache agree with path tracing region by region; the incremental record file.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "BoxScene.h"
#include "CacheTestSupport.h"
#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "core/CoreDoubles.h"
#include "core/CoreFixture.h"
#include "gi/GiFixture.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela::Testing {
namespace {

constexpr int SIZE = 24;
constexpr int REGIONS = 3;

class BoxRender : public CoreFixture {
protected:
    IFrameBuffer* frameBuffer = nullptr;
    ScratchFolder folder;

    void SetUp() override {
        CoreFixture::SetUp();
        frameBuffer = core->createFrameBuffer();
        addClosedBox(*static_cast<Scene*>(scene), 6.0f);
    }
    void TearDown() override {
        core->destroyFrameBuffer(frameBuffer);
        CoreFixture::TearDown();
    }

    // Renders with the given solvers and answers the green mean of each region (row-major).
    std::array<double, REGIONS * REGIONS> render(int primary, int secondary, int passes, int search = 0) {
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
        frameBuffer->setup(&settings, nullptr);
        core->setupRender(scene, &settings, frameBuffer, &logger,
                          RenderPaths{String((folder.path() + "/").c_str()), String("box.max"), String("1")});
        frameBuffer->clearRegion(std::array<int, 4>{0, 0, SIZE, SIZE}.data(), false);
        core->render();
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
// 2 % noise (a region holds 64 pixels of 32 samples each, every sample a full random path);
// the caches add their interpolation error on walls lit smoothly by a large emitter. 8 % holds
// both with margin while a missing bounce (about a third of the light here) fails it.
TEST_F(BoxRender, CachesAgreeWithPathTracing) {
    const auto reference = render(1, 1, 32);
    for (double m : reference) ASSERT_GT(m, 0.05);
    // Direct light alone misses the interreflections by more than the tolerance.
    const auto direct = render(0, 0, 4);
    for (int i = 0; i < REGIONS * REGIONS; ++i)
        EXPECT_LT(direct[static_cast<std::size_t>(i)], 0.85 * reference[static_cast<std::size_t>(i)]) << "region " << i;
    struct Case {
        const char* name;
        int primary, secondary, search;
    };
    for (const Case& c : {Case{"hd cache", 1, 3, 0}, Case{"ic octree + hd cache", 5, 3, 0}, Case{"ic bvh", 5, 1, 2}}) {
        core->getStats()->reset();
        const auto means = render(c.primary, c.secondary, 16, c.search);
        for (int i = 0; i < REGIONS * REGIONS; ++i)
            EXPECT_NEAR(means[static_cast<std::size_t>(i)], reference[static_cast<std::size_t>(i)], 0.08 * reference[static_cast<std::size_t>(i)])
                << c.name << " region " << i;
        if (c.secondary == 3) EXPECT_GT(counter(STATS_HD_RECORDS), 10u) << c.name;
        if (c.primary == 5) EXPECT_GT(counter(STATS_IC_RECORDS), 10u) << c.name;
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

    // A file that is not a record file stops the render and stays as it was.
    std::vector<char> junk(64, 'x');
    writeBytes(path, junk);
    settings.put(SettingId::GI_IC_PRECOMP_AMOUNT, 1.0f);
    try {
        render(5, 1, 1);
        ADD_FAILURE() << "rendered";
    } catch (const Exception& e) {
        EXPECT_EQ(messageOf(e), "STOP@NuvelaCore\\misc\\io\\BinaryStream(203)");
        core->endRender();
    }
    EXPECT_EQ(readBytes(path), junk);
}

} // namespace
} // namespace Nuvela::Testing
