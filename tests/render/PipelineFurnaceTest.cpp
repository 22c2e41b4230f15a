// The white furnace through the whole road: ICore, render session, progressive engine,
// integrator and frame buffer.
#include <memory>

#include <gtest/gtest.h>

#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "core/CoreDoubles.h"
#include "core/CoreFixture.h"
#include "gi/GiFixture.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"

namespace Nuvela::Testing {
namespace {

class PipelineFurnace : public CoreFixture {
protected:
    IFrameBuffer* frameBuffer = nullptr;

    void SetUp() override {
        CoreFixture::SetUp();
        frameBuffer = core->createFrameBuffer();
    }
    void TearDown() override {
        core->destroyFrameBuffer(frameBuffer);
        CoreFixture::TearDown();
    }
};

// A unit-albedo Lambert sphere filling part of the view inside a constant environment: every
// pixel shows the environment, on the sphere within noise; the sphere's pixels are opaque.
TEST_F(PipelineFurnace, LambertSphereVanishesInTheEnvironment) {
    struct Case {
        int primarySolver;  // 1: path tracing, 0: direct light only (enough for a convex body)
    };
    auto* s = static_cast<Scene*>(scene);
    const Rgb sky(0.5f, 0.5f, 0.5f);
    s->setEnvironment(ColorOrMap(sky));
    auto* g = static_cast<GeometryGroup*>(s->createGeometryGroup());
    SphereData sphere;
    sphere.materialSlot = 0;
    g->addPrimitive(sphere);
    g->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(new ShadedMaterial(1.0f, WideRGB::BLACK, 1.0f)));
    for (const Case& k : {Case{1}, Case{0}}) {

        settings.put(SettingId::IMAGE_WIDTH, 24);
        settings.put(SettingId::IMAGE_HEIGHT, 16);
        settings.put(SettingId::LOW_THREAD_PRIORITY, false);
        settings.put(SettingId::RENDERER, 2);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 4);
        settings.put(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
        settings.put(SettingId::GI_PRIMARY_SOLVER, k.primarySolver);
        settings.put(SettingId::GI_SECONDARY_SOLVER, 1);
        settings.put(SettingId::PATHTRACING_SAMPLES, 8);
        frameBuffer->setup(&settings, nullptr);
        core->setupRender(scene, &settings, frameBuffer, &logger, RenderPaths{String("data"), String("s.max"), String("1")});
        frameBuffer->clearRegion(std::array<int, 4>{0, 0, 24, 16}.data(), false);
        core->render();
        core->endRender();

        double sum = 0.0;
        int opaque = 0;
        Rgb row[24];
        float alpha[24];
        for (int y = 0; y < 16; ++y) {
            frameBuffer->readPixels(Pixel(0, y), 24, -1, false, false, row, alpha);
            for (int x = 0; x < 24; ++x) {
                sum += (row[x].r + row[x].g + row[x].b) / 3.0f;
                EXPECT_NEAR(row[x].g, sky.g, 0.25f) << x << "," << y << " solver " << k.primarySolver;
                if (alpha[x] > 0.99f) ++opaque;
            }
        }
        EXPECT_NEAR(sum / (24.0 * 16.0), 0.5, 0.015) << "solver " << k.primarySolver;
        EXPECT_GT(opaque, 24 * 16 / 10) << "the sphere is in view";
    }
}

} // namespace
} // namespace Nuvela::Testing
