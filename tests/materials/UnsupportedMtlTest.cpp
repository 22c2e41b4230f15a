// The placeholder material: the text mask of the font renderer, the tiled text texture and the
// native material built around it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "NativeTestSupport.h"
#include "scene/materials/UnsupportedMtl.h"
#include "components/frameBuffer/FontRenderer.h"

namespace Nuvela::Testing {
namespace {

// A shading point at a chosen screen position.
class ScreenPoint : public TestShadeContext {
public:
    // May hold infinities or NaN; the range test feeds them in on purpose.
    Vector2 screen;
    explicit ScreenPoint(float x, float y) : screen(x, y) {}
    Vector2 getScreenPos() const override { return screen; }
};

// A mask without any ink: 1 is background and 0 is full glyph coverage.
Bitmap<float> freshMask() {
    Bitmap<float> mask(UnsupportedMap::MASK_WIDTH, UnsupportedMap::MASK_HEIGHT);
    mask.fill(1.0f);
    return mask;
}

// Counts the pixels strictly below the limit in the corner area given by extent. On a fresh mask a
// limit of 1 therefore counts every pixel that received ink, and an extent with a zero side gives
// 0.
int countBelow(const Bitmap<float>& mask, Pixel extent, float limit) {
    int n = 0;
    for (int x = 0; x < extent.x; ++x)
        for (int y = 0; y < extent.y; ++y) n += mask(x, y) < limit;
    return n;
}

TEST(FontRendererTest, TextCellIsOneWithZeroGlyphsAndNothingOutsideIsWritten) {
    FontRenderer renderer;
    Bitmap<float> mask = freshMask();
    // A sentinel away from the text: any write to it would replace the unusual value 0.5.
    mask(399, 49) = 0.5f; // outside any text extent
    const Pixel extent = renderer.renderText("UnsupportedMtl", mask, Pixel::ZERO);
    EXPECT_GT(extent.x, 40);
    EXPECT_LT(extent.x, 400);
    EXPECT_GT(extent.y, 5);
    EXPECT_LT(extent.y, 50);
    const int glyph = countBelow(mask, extent, 0.01f);
    // Pixels of at least 0.99. Partly covered glyph edges, between 0.01 and 0.99, count neither as
    // glyph nor as background.
    const int background = extent.x * extent.y - countBelow(mask, extent, 0.99f);
    EXPECT_GT(glyph, 20);
    EXPECT_GT(background, glyph);
    EXPECT_EQ(mask(399, 49), 0.5f);
    // ASSERT leaves the test at the first bad pixel, which avoids one failure report per pixel.
    // NaN fails as well, since both comparisons are then false.
    for (int x = 0; x < extent.x; ++x)
        for (int y = 0; y < extent.y; ++y) ASSERT_TRUE(mask(x, y) >= 0.0f && mask(x, y) <= 1.0f);
}

TEST(FontRendererTest, EmptyTextLongTextAndOffset) {
    FontRenderer renderer;
    Bitmap<float> mask = freshMask();
    // The returned value is the end corner, offset included, so empty text gives back the offset
    // itself.
    EXPECT_EQ(renderer.renderText("", mask, Pixel(3, 4)), Pixel(3, 4));
    EXPECT_EQ(countBelow(mask, mask.getSize(), 1.0f), 0);

    String longText;
    // 300 characters, far wider than the mask, so the text has to be cut at its right edge.
    for (int i = 0; i < 20; ++i) longText += String("UnsupportedMtl ");
    const Pixel cut = renderer.renderText(longText, mask, Pixel::ZERO);
    EXPECT_EQ(cut.x, 400);

    Bitmap<float> shifted = freshMask();
    // This mask still holds the long text. The comparison with the fresh one below therefore also
    // shows that rendering overwrites its whole cell, background included.
    const Pixel plain = renderer.renderText("Mtl", mask, Pixel::ZERO);
    const Pixel moved = renderer.renderText("Mtl", shifted, Pixel(5, 2));
    EXPECT_EQ(moved, plain + Pixel(5, 2));
    for (int x = 0; x < plain.x; ++x)
        for (int y = 0; y < plain.y; ++y) ASSERT_EQ(shifted(x + 5, y + 2), mask(x, y)) << x << "," << y;
    EXPECT_EQ(countBelow(shifted, Pixel(5, 50), 1.0f), 0); // left of the offset untouched
}

TEST(UnsupportedMapTest, ImageBlendsTheMaskFlippedUpward) {
    // Larger than the extent passed below, so the image size must follow the extent and not the
    // mask.
    Bitmap<float> mask(4, 3);
    mask.fill(1.0f);
    mask(1, 0) = 0.0f;  // glyph in the top row
    mask(2, 1) = 0.25f; // partial coverage
    const Rgb color(0.2f, 0.4f, 0.6f);
    Bitmap<Rgb, 1> image;
    UnsupportedMap::buildImage(mask, Pixel(3, 2), color, image);
    ASSERT_EQ(image.getSize(), Pixel(3, 2));
    EXPECT_EQ(image(0, 0), color);
    EXPECT_EQ(image(1, 1), Rgb::WHITE); // top row of the mask is the last image row
    // Row 1 of a mask two rows high becomes image row 0. Coverage 0.25 keeps a quarter of the
    // colour and adds three quarters of white: red is 0.25 * 0.2 + 0.75 = 0.8.
    const Rgb partial = image(2, 0);
    EXPECT_NEAR(partial.r, 0.25f * 0.2f + 0.75f, 1e-6f);
    EXPECT_NEAR(partial.b, 0.25f * 0.6f + 0.75f, 1e-6f);

    // One zero side is enough for an empty image, and the pixels of the previous call must be
    // gone.
    UnsupportedMap::buildImage(mask, Pixel(0, 7), color, image);
    EXPECT_TRUE(image.isEmpty());
}

// The texture from the real text (needs the font renderer) or from a synthetic mask.
class UnsupportedTilingTest : public ::testing::TestWithParam<bool> {
protected:
    // Tile units per screen unit. The synthetic image is 37 pixels wide, its tile 47, and that
    // spans 47 / 0.6, about 78.3, on screen.
    static constexpr float SCALE = 0.6f;
    const Rgb color{0.1f, 0.3f, 0.9f};
    std::unique_ptr<UnsupportedMap> map;

    void SetUp() override {
        if (GetParam()) {
            map = std::make_unique<UnsupportedMap>("UnsupportedMtl", color);
        } else {
            Bitmap<float> mask(40, 12);
            // Yields the five values 0, 0.25, 0.5, 0.75 and 1, and direct neighbours always
            // differ. Pure white and pure colour thus both occur often enough for the counts in
            // the tests.
            for (int x = 0; x < 40; ++x)
                for (int y = 0; y < 12; ++y) mask(x, y) = static_cast<float>((x * 7 + y * 3) % 5) / 4.0f;
            // The extent is a little smaller than the 40 by 12 mask, so reading by mask size would
            // give a wrong image.
            map = std::make_unique<UnsupportedMap>(mask, Pixel(37, 11), color);
        }
    }
    // Colour at a screen position; each lookup also checks that the map reports itself as fully
    // opaque.
    Rgb at(float x, float y) const {
        ScreenPoint p(x, y);
        float alpha = 0.0f;
        Rgb c = map->evalColor(p, nullptr, alpha);
        EXPECT_EQ(alpha, 1.0f);
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(MaskSource, UnsupportedTilingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "text" : "pattern"; });

TEST_P(UnsupportedTilingTest, ImageShowsWhiteTextOnTheColour) {
    const Bitmap<Rgb, 1>& image = map->getImage();
    ASSERT_FALSE(image.isEmpty());
    // The tile is 10 wider and 4 higher than the image, also when the text is empty.
    EXPECT_EQ(map->getTileSize(), Vector2(image.getWidth() + 10.0f, image.getHeight() + 4.0f));
    int white = 0, background = 0;
    // Exact comparison, so blended pixels fall into neither count.
    for (int i = 0; i < image.getPixelCount(); ++i) {
        white += image.data()[i] == Rgb::WHITE;
        background += image.data()[i] == color;
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(background, 20);
    if (GetParam()) {
        EXPECT_GT(background, white); // text: mostly background
    }
    EXPECT_EQ(map->getName(), "UnsupportedMtl");
    Bitmap<Rgb, 1> copy;
    map->renderTo(copy);
    EXPECT_EQ(copy.getSize(), image.getSize());
    EXPECT_EQ(copy(3, 4), image(3, 4));
}

TEST_P(UnsupportedTilingTest, TilesRepeatAndEachRowIsShiftedByAThirdOfATile) {
    const Vector2 tile = map->getTileSize();
    const float tw = tile.x / SCALE, th = tile.y / SCALE; // one tile in screen units
    int differsFromNextRow = 0;
    // Uneven starts and steps spread the samples over different places within the pixels.
    for (float fx = 0.037f; fx < 1.0f; fx += 0.0931f) {
        for (float fy = 0.113f; fy < 0.9f; fy += 0.1917f) {
            // Moved three tiles right and two rows up from the origin, so the neighbours looked up
            // below stay at positive positions.
            const float x = fx * tw + 3.0f * tw, y = fy * th + 2.0f * th;
            const Rgb here = at(x, y);
            EXPECT_EQ(here, at(x + tw, y)) << fx << "," << fy;
            EXPECT_EQ(here, at(x + 5.0f * tw, y));
            // The next row shows the same pixel a third of a tile further left.
            EXPECT_EQ(here, at(x - tw / 3.0f, y + th)) << fx << "," << fy;
            // Guards against a trivial pass: with a single-coloured image all the equalities above
            // would hold too.
            differsFromNextRow += here != at(x, y + th);
        }
    }
    EXPECT_GT(differsFromNextRow, 0);
    // The tile is the whole image stretched: its first and last pixels show at the tile's corners.
    const Bitmap<Rgb, 1>& image = map->getImage();
    // Row 0 is not shifted, so the image corners can be read straight from the tile's corners.
    EXPECT_EQ(at(0.001f, 0.001f), image(0, 0));
    EXPECT_EQ(at(tw * 0.9999f, th * 0.9999f), image(image.getWidth() - 1, image.getHeight() - 1));
}

TEST_P(UnsupportedTilingTest, PositionsWithoutProjectionOrOutOfRangeStayInsideTheImage) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // A position that is not finite has no place in a tile, so the plain background colour is
    // expected.
    EXPECT_EQ(at(inf, 1.0f), color);
    EXPECT_EQ(at(1.0f, -inf), color);
    EXPECT_EQ(at(nan, 1.0f), color);
    // Tiny negative positions whose fractional part rounds to 1, and huge ones.
    const Bitmap<Rgb, 1>& image = map->getImage();
    const Rgb first = image(0, 0), lastColumn = image(image.getWidth() - 1, 0);
    // The fractional part of -1e-9 is so close to 1 that a float rounds it to exactly 1. Scaled by
    // the width that is one column too far, and the last column must be used instead.
    EXPECT_EQ(at(-1e-9f, 0.0f), lastColumn);
    EXPECT_EQ(at(0.0f, 0.0f), first);
    EXPECT_EQ(at(0.0f, -1e-9f), image(0, image.getHeight() - 1));
    // Floats of this size have no fractional part left after division by the tile, so the lookup
    // lands on the first pixel.
    EXPECT_EQ(at(3e12f, 0.0f), first);
    EXPECT_EQ(at(-3e12f, 5e11f), first);
}

TEST(UnsupportedMapTest, EmptyTextGivesAnEmptyImageAndTheBackgroundColour) {
    const Rgb color(0.5f, 0.25f, 0.125f);
    UnsupportedMap map("", color);
    EXPECT_TRUE(map.getImage().isEmpty());
    EXPECT_EQ(map.getTileSize(), Vector2(10.0f, 4.0f));
    ScreenPoint p(12.0f, 7.0f);
    float alpha = 0.0f;
    // There are no pixels to look up, so the colour itself must come back.
    EXPECT_EQ(map.evalColor(p, nullptr, alpha), color);
    EXPECT_EQ(alpha, 1.0f);
    Bitmap<Rgb, 1> copy(2, 2);
    // The 2 by 2 bitmap must shrink to the empty image and not keep its old pixels.
    map.renderTo(copy);
    EXPECT_EQ(copy.getPixelCount(), 0);
}

TEST(UnsupportedMapTest, ScalarAndBumpStop) {
    UnsupportedMap map("", Rgb::BLACK);
    ScreenPoint p(0.0f, 0.0f);
    float alpha;
    // Only colour can be evaluated. The numbers in the messages tell the scalar call from the bump
    // call.
    EXPECT_EQ(stopMessage([&] { map.evalMono(p, nullptr, alpha); }), "STOP@NuvelaCore\\scene\\materials\\NativeMtl(57)");
    EXPECT_EQ(stopMessage([&] { map.evalBump(p, nullptr); }), "STOP@NuvelaCore\\scene\\materials\\NativeMtl(60)");
}

TEST(UnsupportedMtlTest, CreatesABlackNativeMaterialGlowingWithTheText) {
    // The fields are set to recognisable values, so one that is not passed on to the native
    // material shows up.
    UnsupportedMtlData record;
    record.portal = true;
    record.castsShadows = false;
    record.opacity = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    record.name = "Host material";
    record.id = 17;
    record.text = "UnsupportedMtl";
    record.color = Rgb(1.0f, 0.0f, 0.0f);
    MaterialPtr m(record.createMaterial());
    NativeMtl* mtl = native(m);
    ASSERT_NE(mtl, nullptr);
    EXPECT_EQ(mtl->getName(), "Host material");
    EXPECT_EQ(mtl->getId(), 17);
    EXPECT_TRUE(mtl->isPortal);
    EXPECT_FALSE(mtl->castsShadows);
    EXPECT_FLOAT_EQ(mtl->opacity.mean, 0.5f);
    EXPECT_TRUE(mtl->data().diffuse.colour.isBlack());
    EXPECT_TRUE(mtl->data().emission.selfIllumOnly);
    // Diffuse and base emission are both black, which leaves the text map as the sole source of
    // colour; selfIllumOnly is what makes shade add it.
    EXPECT_TRUE(mtl->data().emission.emission.colour.isBlack());
    auto* map = dynamic_cast<UnsupportedMap*>(mtl->data().emission.emission.map);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getColor(), record.color);
    // Slot 8 is the emission map, and there the text map is reachable for whoever owns the
    // sub-resources.
    EXPECT_EQ(mtl->getSubResource(8), map);
    delete map; // a sub-resource: the scene would delete it
}

} // namespace
} // namespace Nuvela::Testing
