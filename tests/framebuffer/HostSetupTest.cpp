/*
 * Checks the parts of the frame buffer a host application uses: set-up from a list of render
 * passes, the render stamp, and EXR files. The fixture supplies settings for a 32 x 24 image at
 * multiplier 2, and tests fill a buffer with one flat colour where they need pixels to compare.
 * Set-up comes first in each test, because it decides the records, empties the pass list of the
 * previous set-up and switches the stamp off. Samples survive a set-up of the same size, which the
 * stamp test relies on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"

using namespace Nuvela;

namespace {

// An engine pass with freely chosen filtering and mapping flags. The tests look only at how set-up
// describes it; its white output is not sampled here.
class ConstantPass : public Abstract::RenderPass {
public:
    ConstantPass(const char* name, bool filtered, bool mapped) : Abstract::RenderPass(String(name), filtered, mapped) {}
    void evaluate(Rgb& out, const Vector2&, const ShadeContext&, const ShadeResult&) const override { out = Rgb::WHITE; }
    void writeScene(std::FILE*) const override {}
};

// A pass of the host's interface only.
class HostOnlyPass : public IRenderPass {
public:
    // The class states a name and colour mapping but nothing about filtering. Set-up treats such a
    // pass as filtered, so its record gets the full multiplier.
    String getName() const override { return String("host"); }
    bool isColorMapped() const override { return true; }
};

class HostSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::registerBuiltins(false);
        settings.set(SettingId::IMAGE_WIDTH, PropertyValue(32));
        settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(24));
        settings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(2));
        settings.set(SettingId::IMAGE_FILTER, PropertyValue(0));
    }
    void TearDown() override { PropertyDescriptor::clearRegistry(); }

    // Every pixel's centre sampled once with colour v.
    void fill(FrameBuffer& fb, float v) {
        // Clears first, so that earlier samples do not mix into the new colour. With filter 0 each
        // centre sample reaches one of the pixel's four cells, and the pixel still reads v because
        // empty cells carry no weight.
        const int region[4] = {0, 0, 32, 24};
        fb.clearRegion(region, false);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) fb.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(v, v, v), 1.0f, nullptr);
    }
    static Rgb read(const FrameBuffer& fb, int x, int y, bool stamp) {
        Rgb out;
        fb.readPixels(Pixel(x, y), 1, -1, false, stamp, &out, nullptr);
        return out;
    }

    SettingsStore settings;
};

TEST_F(HostSetupTest, PassListGivesTheRecords) {
    ConstantPass filtered("f", true, true), unfiltered("u", false, false);
    HostOnlyPass host;
    // The list holds bare pointers to local objects. The passes are declared before the frame
    // buffer and therefore outlive it.
    Stack<IRenderPass*> list;
    list.push(&filtered);
    list.push(&unfiltered);
    list.push(&host);
    Stats stats(1);
    FrameBuffer fb(&stats, false);
    fb.setup(&settings, &list);

    ASSERT_EQ(fb.passCount(), 3);
    struct Expected {
        const char* name;
        int multiplier;
        int colorMapped;
    };
    // The multiplier is the setting's 2, except for the unfiltered pass, which keeps one cell per
    // pixel.
    const Expected expected[] = {{"f", 2, 1}, {"u", 1, 0}, {"host", 2, 1}};
    for (int j = 0; j < 3; ++j) {
        // Record 0 is the beauty, so pass j sits in record j + 1, while its index field still
        // counts from 0.
        const PassBuffer& r = fb.record(j + 1);
        EXPECT_EQ(r.name.toNarrow(), expected[j].name);
        EXPECT_EQ(r.multiplier, expected[j].multiplier) << j;
        EXPECT_EQ(r.colorMapped, expected[j].colorMapped) << j;
        EXPECT_EQ(r.index, j);
    }
    EXPECT_EQ(fb.unfilteredRecords().size(), 1u);
    ASSERT_EQ(fb.renderPasses().size(), 3);
    EXPECT_EQ(fb.renderPasses()[2], &host);
    EXPECT_EQ(fb.renderPass(0), &filtered);
    EXPECT_EQ(fb.renderPass(1), &unfiltered);
    // The host's pass is in the list at position 2, yet renderPass answers null for it, just as it
    // does for a position past the end.
    EXPECT_EQ(fb.renderPass(2), nullptr); // not an engine pass
    EXPECT_EQ(fb.renderPass(3), nullptr);

    // A second list set-up replaces the copy; a record set-up leaves none.
    Stack<IRenderPass*> one;
    one.push(&unfiltered);
    fb.setup(&settings, &one);
    EXPECT_EQ(fb.renderPasses().size(), 1);
    EXPECT_EQ(fb.passCount(), 1);
    fb.setup(&settings, nullptr);
    EXPECT_EQ(fb.renderPasses().size(), 0);
    EXPECT_EQ(fb.passCount(), 0);
}

// The stamp box in the bottom-right corner: background halved, glyphs brought towards white;
// pixels outside the box and reads without the stamp are untouched.
TEST_F(HostSetupTest, RenderStampDrawsTheBottomRightBox) {
    // The text contains a %pp field, which has to be handled without a Stats object too.
    for (bool withStats : {true, false}) {
        SCOPED_TRACE(withStats);
        Stats stats(1);
        FrameBuffer fb(withStats ? &stats : nullptr, false);
        fb.setup(&settings, nullptr);
        fill(fb, 0.8f);
        fb.applyRenderStamp(String("WWW %pp"), true);

        const Pixel box = fb.renderStamp().extent();
        ASSERT_GT(box.x, 32); // wider than the image: only its right-hand part shows
        ASSERT_GT(box.y, 4);
        ASSERT_LT(box.y, 24);
        float brightest = 0.0f;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const Rgb plain = read(fb, x, y, false);
                // Both reads hit the same samples, so a difference between them comes from the
                // stamp alone. Row 0 is the bottom of the image, which puts rows from box.y
                // upwards outside the box.
                const Rgb stamped = read(fb, x, y, true);
                EXPECT_NEAR(plain.r, 0.8f, 1e-5f);
                if (y >= box.y) {
                    EXPECT_NEAR(stamped.r, 0.8f, 1e-5f) << x << "," << y;
                } else if (y < 2) {
                    EXPECT_NEAR(stamped.r, 0.4f, 1e-5f) << x << "," << y; // blank rows below the text
                } else {
                    // Halving takes the background from 0.8 to 0.4. The upper limit of 0.9 is that
                    // 0.4 plus half of white.
                    EXPECT_GE(stamped.r, 0.4f - 1e-5f);
                    EXPECT_LE(stamped.r, 0.9f + 1e-5f);
                    brightest = std::max(brightest, stamped.r);
                }
            }
        EXPECT_GT(brightest, 0.6f); // glyph pixels

        // Inactive: the mask is built but not drawn; a new set-up deactivates it too.
        fb.applyRenderStamp(String("WWW"), false);
        // Pixel (31, 0) is in the corner of the box, below the text, so it tells the two states
        // apart whatever the glyphs look like: 0.4 with the stamp drawn, 0.8 without.
        EXPECT_NEAR(read(fb, 31, 0, true).r, 0.8f, 1e-5f);
        fb.applyRenderStamp(String("WWW"), true);
        EXPECT_NEAR(read(fb, 31, 0, true).r, 0.4f, 1e-5f);
        fb.setup(&settings, nullptr);
        EXPECT_NEAR(read(fb, 31, 0, true).r, 0.8f, 1e-5f);
    }
}

// Each frame's stamp shows the text expanded when it was applied: a counter that moves after
// the apply does not reach it, and a new text replaces the old drawing whole, also when no
// read came between two applies.
TEST_F(HostSetupTest, RenderStampShowsEachFramesOwnText) {
    // Index of the counter that the tests change to alter the expanded text.
    constexpr int PASSES = 14;
    const String format("Passes %pp");
    struct State {
        Pixel extent{0, 0};
        Bitmap<float> mask;
    };
    const auto stateOf = [](const FrameBuffer& fb) {
        State s;
        EXPECT_TRUE(fb.renderStamp().readState(s.extent, s.mask));
        return s;
    };
    // Draws the stamp in a fresh buffer with its own counters, so nothing of an earlier text can
    // be in the mask.
    const auto reference = [&](std::uint64_t passes) {
        Stats stats(1);
        stats.set(PASSES, passes);
        FrameBuffer fb(&stats, false);
        fb.setup(&settings, nullptr);
        fb.applyRenderStamp(format, true);
        return stateOf(fb);
    };
    const auto expectSame = [](const State& a, const State& b) {
        EXPECT_EQ(a.extent.x, b.extent.x);
        EXPECT_EQ(a.extent.y, b.extent.y);
        ASSERT_EQ(a.mask.getWidth(), b.mask.getWidth());
        ASSERT_EQ(a.mask.getHeight(), b.mask.getHeight());
        // Counts differing mask pixels to report one failure instead of one for each pixel. The
        // size checks above must stop the comparison first, as the loops index both masks with the
        // size of a.
        int differing = 0;
        for (int x = 0; x < a.mask.getWidth(); ++x)
            for (int y = 0; y < a.mask.getHeight(); ++y) differing += a.mask(x, y) != b.mask(x, y);
        EXPECT_EQ(differing, 0);
    };

    Stats stats(1);
    FrameBuffer fb(&stats, false);
    // The same text twice, then a longer one, then the short one again: digits or width left over
    // from 1234567 would show in the last round.
    for (std::uint64_t passes : {7u, 7u, 1234567u, 7u}) {
        SCOPED_TRACE(passes);
        fb.setup(&settings, nullptr);
        EXPECT_EQ(fb.renderStamp().extent().x, 0);
        stats.set(PASSES, passes);
        fb.applyRenderStamp(format, true);
        // The counter moves between the apply and the first look at the stamp. If the text were
        // expanded only when read, it would show 99.
        stats.set(PASSES, 99);
        expectSame(stateOf(fb), reference(passes));
    }
    stats.set(PASSES, 1234567);
    // Two applies with no read and no set-up between them: the second text, with 3, must win.
    fb.applyRenderStamp(format, true);
    stats.set(PASSES, 3);
    fb.applyRenderStamp(format, true);
    expectSame(stateOf(fb), reference(3));
}

TEST_F(HostSetupTest, SaveAndLoadExrMembers) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("nuvela_fbhost_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "dump.exr").string();

    FrameBuffer source(nullptr, false), target(nullptr, false);
    source.setup(&settings, nullptr);
    target.setup(&settings, nullptr);
    fill(source, 0.3f);
    // The target ends up hard-cleared and without samples, so the 0.3 read later can only come
    // from the file.
    fill(target, 0.0f);
    const int region[4] = {0, 0, 32, 24};
    target.clearRegion(region, false);
    EXPECT_TRUE(source.saveExr(String(path.c_str())));
    EXPECT_TRUE(target.loadExr(String(path.c_str())));
    // An inner pixel and the far corner, to catch a shift or a cut-off edge.
    EXPECT_NEAR(read(target, 5, 7, false).r, 0.3f, 1e-6f);
    EXPECT_NEAR(read(target, 31, 23, false).g, 0.3f, 1e-6f);

    // Failures answer false and change nothing.
    EXPECT_FALSE(target.loadExr(String((dir / "missing.exr").string().c_str())));
    // Saving must fail because the folders in this path do not exist.
    EXPECT_FALSE(source.saveExr(String((dir / "no" / "such" / "dir.exr").string().c_str())));
    EXPECT_NEAR(read(target, 5, 7, false).r, 0.3f, 1e-6f);
    fs::remove_all(dir);
}

} // namespace
