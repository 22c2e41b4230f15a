// Dumps of a real frame buffer: save, resume and merging network stripes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "api/SettingsStore.h"
#include "components/frameBuffer/ExrDump.h"
#include "settings/PropertyDescriptor.h"
#include "support/ClockedStats.h"

namespace fs = std::filesystem;
using namespace Nuvela;

namespace {

// Kept tiny so that all pixels of all the channels read can be compared. W also sizes the stack
// arrays in expectSameImage, so it must stay a compile-time constant and match the width that
// setUp stores under setting 110.
constexpr int W = 9, H = 7;

using Testing::ClockedStats;

class FrameBufferDump : public ::testing::Test {
protected:
    // Runs before each test body, so the descriptors are registered by the time a test builds a
    // SettingsStore.
    void SetUp() override {
        PropertyDescriptor::registerBuiltins(false);  // m = 2, Gaussian filter
        // The process id keeps test programs running side by side out of each other's directory.
        // Tests within one process reuse the same path in turn.
        dir = fs::temp_directory_path() / ("nuvela_fbexr_" + std::to_string(::getpid()));
        // A crashed run may have left a directory under a recycled process id. Removing a path
        // that does not exist is not an error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        PropertyDescriptor::clearRegistry();
    }

    // Not the gtest hook, which is SetUp with a capital S: tests call this once for each buffer.
    // Buffers that are compared or merged must share size and pass list, and clearing the whole
    // image gives them the same starting state.
    void setUp(FrameBuffer& fb) {
        SettingsStore settings;
        settings.set(110, W);
        settings.set(111, H);
        fb.setup(settings, passes, 2);
        const int region[4] = {0, 0, W, H};
        fb.clearRegion(region, false);
    }

    // A seed fixes the samples within one build. The compiler chooses the order in which function
    // arguments are evaluated, so another compiler may draw different ones; tests therefore
    // compare buffers with each other and hold no stored pixel values.
    static void render(FrameBuffer& fb, unsigned seed, int samples) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < samples; ++i) {
            // One value for each entry of passes, in the same order. The array must grow along
            // with passes and with the count 2 given to setup.
            const Rgb values[2] = {Rgb(u(rng), 0.5f, 0.25f), Rgb(0.0f, u(rng), 1.0f)};
            fb.addSample(Vector2(W * u(rng), H * u(rng)), Rgb(u(rng), u(rng), u(rng)), u(rng), values);
        }
    }

    // Channels run from -2 to 1: two negative ones, then the indices of the two passes. A
    // tolerance of 0 demands equal values, and a NaN on either side fails, since EXPECT_NEAR needs
    // a difference that compares as small enough.
    static void expectSameImage(const FrameBuffer& a, const FrameBuffer& b, float tolerance) {
        for (int channel = -2; channel < 2; ++channel)
            for (int y = 0; y < H; ++y) {
                Rgb pa[W], pb[W];
                float aa[W], ab[W];
                a.readPixels(Pixel(0, y), W, channel, false, false, pa, aa);
                b.readPixels(Pixel(0, y), W, channel, false, false, pb, ab);
                for (int x = 0; x < W; ++x) {
                    SCOPED_TRACE(testing::Message() << "channel " << channel << " pixel " << x << "," << y);
                    EXPECT_NEAR(pa[x].r, pb[x].r, tolerance);
                    EXPECT_NEAR(pa[x].g, pb[x].g, tolerance);
                    EXPECT_NEAR(pa[x].b, pb[x].b, tolerance);
                    EXPECT_NEAR(aa[x], ab[x], tolerance);
                }
            }
    }

    // The two entries differ in their first flag, so both of its settings go through the dumps.
    FrameBufferPass passes[2] = {{String("diffuse"), true, false}, {String("id"), false, false}};
    fs::path dir;
};

TEST_F(FrameBufferDump, SaveThenResume) {
    FrameBuffer rendered, resumed;
    setUp(rendered);
    setUp(resumed);
    render(rendered, 1, 400);
    const std::string path = (dir / "save.exr").string();
    std::string err;
    ASSERT_TRUE(saveExr(rendered, path, &err)) << err;
    ASSERT_TRUE(loadExr(resumed, path, &err)) << err;
    expectSameImage(rendered, resumed, 1e-5f);
    // Weights are compared exactly, where the image comparison above allows rounding. Record 0 is
    // checked whatever its multiplier, the others just when theirs is above 1.
    for (int i = 0; i < rendered.recordCount(); ++i)
        for (size_t k = 0; k < rendered.record(i).cells.size(); ++k)
            if (rendered.record(i).multiplier > 1 || i == 0) {
                ASSERT_EQ(rendered.record(i).cells[k].w, resumed.record(i).cells[k].w) << i << " " << k;
            }
}

// An image of several alpha blocks where most blocks only ever saw alpha 1: the dump carries
// their alpha (the weights) as well, and the resumed image reads back the same alpha.
TEST_F(FrameBufferDump, ResumeKeepsTheAlphaOfBlocksOfOpaqueSamples) {
    // Two full blocks plus nine columns, so the last block is a partial one.
    const int width = 2 * FrameBuffer::ALPHA_BLOCK + 9, height = 3;
    SettingsStore settings;
    settings.set(110, width);
    settings.set(111, height);
    FrameBuffer rendered, resumed;
    for (FrameBuffer* fb : {&rendered, &resumed}) {
        // No passes here, which is why addSample below gets a null value array.
        fb->setup(settings, nullptr, 0);
        const int region[4] = {0, 0, width, height};
        fb->clearRegion(region, false);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        const bool transparent = i % 50 == 0; // in the first block only
        const float x = transparent ? 10.0f * u(rng) : float(width) * u(rng);
        rendered.addSample(Vector2(x, float(height) * u(rng)), Rgb(0.5f, 0.5f, 0.5f), transparent ? 0.0f : 1.0f, nullptr);
    }
    const std::string path = (dir / "opaque.exr").string();
    std::string err;
    ASSERT_TRUE(saveExr(rendered, path, &err)) << err;
    ASSERT_TRUE(loadExr(resumed, path, &err)) << err;
    for (int y = 0; y < height; ++y) {
        std::vector<Rgb> pa(width), pb(width);
        std::vector<float> aa(width), ab(width);
        rendered.readPixels(Pixel(0, y), width, -2, false, false, pa.data(), aa.data());
        resumed.readPixels(Pixel(0, y), width, -2, false, false, pb.data(), ab.data());
        for (int x = 0; x < width; ++x) {
            EXPECT_NEAR(aa[size_t(x)], ab[size_t(x)], 1e-5f) << "pixel " << x << "," << y;
            // Transparent samples land at x below 10, so from column 20 on they are out of the
            // filter's reach. Checking for 1 itself matters: comparing the two images alone would
            // also pass if both held the same wrong alpha.
            if (x >= 20) {
                EXPECT_NEAR(ab[size_t(x)], 1.0f, 1e-5f) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST_F(FrameBufferDump, NetworkStripesMergeInAnyOrder) {
    // Two slaves render the same image; the master merges their stripes from memory.
    FrameBuffer slaveA, slaveB, master, reference;
    for (FrameBuffer* fb : {&slaveA, &slaveB, &master, &reference}) setUp(*fb);
    render(slaveA, 2, 300);
    render(slaveB, 3, 300);
    const std::string stats = "slave";
    std::vector<std::vector<unsigned char>> dumps;
    for (FrameBuffer* fb : {&slaveA, &slaveB})
        for (ExrRegion stripe : {ExrRegion{0, 0, W, 3}, ExrRegion{0, 3, W, H}}) {
            const std::string path = (dir / "stripe.exr").string();
            ASSERT_TRUE(writeExr(*fb, path, &stats, stripe));
            // Both stripes and both slaves reuse one file name. The bytes are copied to memory and
            // the stream closes at the end of the iteration, before the next dump is written.
            std::ifstream in(path, std::ios::binary);
            dumps.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    // The master takes the dumps back to front, B bottom first, while the reference below takes
    // them front to back.
    for (auto it = dumps.rbegin(); it != dumps.rend(); ++it) {
        std::string got;
        ASSERT_TRUE(accumulateFromExr(master, *it, &got));
        EXPECT_EQ(got, stats);
    }
    ASSERT_TRUE(accumulateFromExr(reference, dumps[0]));
    ASSERT_TRUE(accumulateFromExr(reference, dumps[1]));
    ASSERT_TRUE(accumulateFromExr(reference, dumps[2]));
    ASSERT_TRUE(accumulateFromExr(reference, dumps[3]));
    expectSameImage(master, reference, 1e-5f);

    // Refused: a dump of another frame buffer size leaves the master as it was.
    FrameBuffer other;
    SettingsStore settings;
    settings.set(110, W + 2);
    settings.set(111, H);
    other.setup(settings, passes, 2);
    const std::string path = (dir / "other.exr").string();
    ASSERT_TRUE(saveExr(other, path));
    std::string err;
    EXPECT_FALSE(loadExr(master, path, &err));
    EXPECT_EQ(err, "the dump is a " + std::to_string(W + 2) + " x " + std::to_string(H) + " image, this render is " +
                       std::to_string(W) + " x " + std::to_string(H));
    // Zero tolerance makes even a tiny change by the refused load show up. With a third slave this
    // could fail through rounding alone, because a float sum of three terms depends on their
    // order.
    expectSameImage(master, reference, 0.0f);
}

TEST_F(FrameBufferDump, SavedNamesExpandRenderStampTokensForFiles) {
    ClockedStats stats(1);
    stats.add(0, STATS_PASSES, 17);
    stats.setRenderPaths({String("data/"), String("scenes/shot.max"), String("12")});
    stats.setStage(2);
    // 3725000 ms is 3600 + 120 + 5 seconds, which the %pt cases expect as 1-02-05.
    stats.now = 3725000;  // 1:02:05 of rendering
    // The buffer is given a pointer to stats, so stats is declared first and outlives it.
    FrameBuffer fb(&stats, false);
    setUp(fb);
    render(fb, 4, 200);

    struct Case {
        const char* name;
        const char* written;  // empty: refused, nothing written
    };
    // In the %f case the slash of scenes/shot.max turns into an underscore, so no subdirectory is
    // needed. The two refused names hold an unknown letter after the percent sign and a percent
    // sign with nothing after it.
    const Case cases[] = {
        {"dump_%pt_%pp.exr", "dump_1-02-05_17.exr"},
        {"fin_%pt_0001.exr", "fin_1-02-05_0001.exr"},
        {"%f_%n.exr", "scenes_shot.max_12.exr"},
        {"plain.exr", "plain.exr"},
        {"bad_%x.exr", ""},
        {"trailing%", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, because the listing below must show this case's output alone.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const String path((dir / c.name).string());
        String err;
        const bool saved = fb.saveExr(path, &err);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
        if (!*c.written) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(err.toNarrow(), "the file name '" + path.toNarrow() + "' holds a malformed render-stamp token");
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_TRUE(saved) << err.toNarrow();
        // Comparing the whole listing also catches a second file, such as one under the unexpanded
        // name.
        EXPECT_EQ(files, std::vector<std::string>{c.written});
        // This buffer has no stats attached, so it loads by the name already expanded.
        FrameBuffer resumed;
        setUp(resumed);
        ASSERT_TRUE(resumed.loadExr(String((dir / c.written).string()), &err)) << err.toNarrow();
        expectSameImage(fb, resumed, 1e-5f);
    }

    // A stripe written through writeExr takes the same expansion.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string text = "1 2 3 4";
    ASSERT_TRUE(writeExr(fb, (dir / "stripe_%pp.exr").string(), &text, ExrRegion{0, 2, W, 5}));
    EXPECT_TRUE(fs::exists(dir / "stripe_17.exr"));
}

}  // namespace
