/*
 * Checks the renderer plug-in's own pieces directly, without rendering a scene: saving and loading
 * its settings, cloning it, filling its render parameters, and copying frame-buffer rows into a
 * host bitmap. The fixture brings the core library up once before the first test and down after
 * the last, so the tests share that library state but build their own objects. Render parameters
 * go through setup before setFrame, which is then called again on the same object to show that a
 * new view replaces the old one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Bitmap.h"
#include "ChunkIO.h"
#include "core/FbWindow.h"
#include "maxApi/NuvelaMax.h"
#include "api/SettingsStore.h"
#include "settings/SettingIds.h"
#include "InertFrameBuffer.h"

namespace Nuvela {
namespace {

class RendererUnit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ICore::initLib(false); }
    static void TearDownTestSuite() { ICore::shutdownLib(); }
};

TEST_F(RendererUnit, SaveLoadKeepsChunk5000AndResetsShading) {
    NuvelaMax saved;
    saved.settings.set(SettingId::DO_SHADING, PropertyValue(false));
    host::ChunkWriter writer;
    ASSERT_EQ(saved.Save(&writer), IO_OK);
    ASSERT_TRUE(writer.ok());
    host::ChunkReader peek(writer.bytes());
    EXPECT_EQ(peek.PeekNextChunkID(), RENDERER_SETTINGS_CHUNK);

    NuvelaMax loaded;
    // Shading is switched off here as well, so the true expected after Load can come neither from
    // the saved value nor from what this object held before.
    loaded.settings.set(SettingId::DO_SHADING, PropertyValue(false));
    host::ChunkReader reader(writer.bytes());
    EXPECT_EQ(loaded.Load(&reader), IO_OK);
    EXPECT_TRUE(loaded.settings.get(SettingId::DO_SHADING).getBool());

    // A damaged stream is answered as a failure.
    std::vector<uint8_t> broken = writer.bytes();
    // Two kinds of damage at once: the last byte is missing and the third is overwritten, while
    // the first two stay as written.
    broken.resize(broken.size() - 1);
    broken[2] = 0xFF;
    host::ChunkReader bad(broken);
    NuvelaMax failed;
    EXPECT_EQ(failed.Load(&bad), IO_ERROR);
}

TEST_F(RendererUnit, CloneKeepsTheSettings) {
    NuvelaMax original;
    original.settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PropertyValue(7));
    RemapDir* remap = NewRemapDir();
    auto* copy = static_cast<NuvelaMax*>(original.Clone(*remap));
    // The remap directory goes before the copy is read, so the copy has to stand without it.
    remap->DeleteThis();
    EXPECT_EQ(copy->settings.get(SettingId::PROGRESSIVE_MAX_PASSES).getInt(), 7);
    copy->DeleteThis();
}

TEST_F(RendererUnit, RenderParamsSetupAndFrame) {
    SettingsStore settings;
    RendParams rp;
    rp.width = 200;
    rp.height = 100;
    DefaultLight lights[2];
    RenderParams params;
    EXPECT_EQ(params.shutterOpen, TIME_NegInfinity);
    EXPECT_EQ(params.view.projType, -1);
    params.setup(nullptr, settings, nullptr, nullptr, rp, 2, lights);
    EXPECT_EQ(params.devWidth, 200);
    EXPECT_FLOAT_EQ(params.devAspect, 2.f);
    ASSERT_EQ(params.defaultLights.size(), 2);
    // The list holds the addresses of the caller's lights, so the array must outlive the
    // parameters' use of them.
    EXPECT_EQ(params.defaultLights[1], &lights[1]);
    // Both motion-blur switches off (the plug-in's defaults): no segments.
    EXPECT_EQ(params.tmSegments, -1);
    EXPECT_EQ(params.geometrySegments, -1);
    EXPECT_FLOAT_EQ(params.mbOffset, 0.5f);

    ViewParams vp;
    vp.projType = 1;
    vp.fov = 1.2f;
    params.setFrame(320, FrameRendParams(), vp);
    EXPECT_EQ(params.time, 320);
    EXPECT_EQ(params.view.projType, 1);
    // With projType 1 the view's own fov of 1.2 is ignored and a quarter of pi is reported
    // instead.
    EXPECT_FLOAT_EQ(params.view.fov, 0.7853982f);
    EXPECT_FLOAT_EQ(params.view.pixelSize, 10.f);
    const Point2 ortho = params.view.ViewToScreen(Point3(0.5f, 0.25f, -4.f));
    // Depth plays no part here: 0.5 * 200 = 100 across and 0.25 * 100 = 25 down.
    EXPECT_FLOAT_EQ(ortho.x, 100.f);
    EXPECT_FLOAT_EQ(ortho.y, 25.f);
    vp.projType = 0;
    params.setFrame(0, FrameRendParams(), vp);
    EXPECT_FLOAT_EQ(params.view.fov, 1.2f);
    const Point2 persp = params.view.ViewToScreen(Point3(0.5f, 0.25f, -4.f));
    // The same point is now divided by its distance of 4: 100 / 4 = 25 and 25 / 4 = 6.25.
    EXPECT_FLOAT_EQ(persp.x, 25.f);
    EXPECT_FLOAT_EQ(persp.y, 6.25f);
    EXPECT_EQ(params.GetViewParams(), &params.viewParams);
    EXPECT_FALSE(params.view.CheckForRenderAbort());
}

// A frame buffer whose pixel (x, y) holds (x, y, 0) with alpha 1.
class CoordinateFrameBuffer : public InertFrameBuffer {
public:
    Pixel getSize() const override { return Pixel(200, 100); }
    void readPixels(Pixel start, int count, int, bool, bool, Rgb* out, float* alpha) const override {
        for (int i = 0; i < count; ++i) {
            // Each colour names its source pixel, so a shifted or flipped copy shows up in the
            // values.
            out[i] = Rgb(static_cast<float>(start.x + i), static_cast<float>(start.y), 0.f);
            if (alpha) alpha[i] = 1.f;
        }
    }
};

TEST_F(RendererUnit, RowsAreCopiedInTheHostsOrderInsideTheRegion) {
    CoordinateFrameBuffer fb;
    BitmapInfo info;
    info.SetWidth(200);
    info.SetHeight(100);
    info.SetType(BMM_FLOAT_RGBA_32);
    ::Bitmap* bitmap = TheManager->Create(&info);
    ASSERT_NE(bitmap, nullptr);
    const int region[4] = {10, 20, 110, 70};
    copyFrameBufferRows(fb, *bitmap, -1, region, 1.f);
    BMM_Color_fl px;
    for (int y = 0; y < 100; ++y) {
        // Columns on both sides of the region's edges: 10 and 109 are the first and last inside,
        // 110 is already out.
        for (int x : {5, 10, 109, 110}) {
            bitmap->GetPixels(x, y, 1, &px);
            // Bitmap rows run opposite to the frame buffer's: source rows 20 to 69 land in rows 99
            // - 69 = 30 to 99 - 20 = 79.
            const bool inside = x >= 10 && x < 110 && y >= 30 && y < 80;
            if (inside) {
                EXPECT_FLOAT_EQ(px.r, static_cast<float>(x));
                EXPECT_FLOAT_EQ(px.g, static_cast<float>(99 - y)) << "bitmap row " << y;
            } else {
                // The source gives alpha 1 everywhere, so a zero proves the pixel was not copied.
                EXPECT_FLOAT_EQ(px.a, 0.f) << x << "," << y;
            }
        }
    }
    bitmap->DeleteThis();
}

} // namespace
} // namespace Nuvela
