// A floor lit by a panel just above it, seen from above through many surfaces (fog boxes, thin
// transparent layers) that the light leg never crosses: every engine sees the floor dimmed by
// what the camera rays cross alone, however many surfaces that takes, and says nothing about a
// bound on surfaces. A partly transparent volume fractal under the panel casts a shadow lighter
// than an opaque one by exactly its transparency.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "core/CoreFixture.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/NativeMtl.h"
#include "support/RandomGeometry.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace surfaces_along_rays {

constexpr float PANEL_Z = 0.5f;     // the panel faces down onto the floor
constexpr float PANEL_HALF = 1.0f;
constexpr float COVER_LOW = 1.0f;   // the surfaces the camera looks through start here
constexpr float COVER_HALF = 2.0f;

class SurfacesAlongRays : public CoreFixture {
protected:
    static constexpr int W = 16, H = 12;
    std::vector<IFrameBuffer*> frameBuffers;

    void SetUp() override {
        CoreFixture::SetUp();
        putExactRenderSettings(W, H);
        settings.put(SettingId::RAYCASTER_MAX_DEPTH, 8);
    }
    void TearDown() override {
        for (IFrameBuffer* fb : frameBuffers) core->destroyFrameBuffer(fb);
        CoreFixture::TearDown();
    }

    // The floor (diffuse, z = 0) and the panel, which camera rays do not see; the camera looks
    // straight down from z = 5 with a narrow view of the evenly lit middle of the floor.
    static std::unique_ptr<Scene> build() {
        auto scene = std::make_unique<Scene>();
        scene->setEnvironment(ColorOrMap(Rgb::BLACK));
        scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0.0f, 0.0f, 5.0f, 1.0f)), AnimatedValue<Pos>(Pos(0.0f, 0.0f, 0.0f, 1.0f)),
                                     AnimatedValue<Dir>(Dir(0.0f, 1.0f, 0.0f)), AnimatedValue<float>(0.12f));
        auto* floorGroup = static_cast<GeometryGroup*>(scene->createGeometryGroup());
        NativeMtlData floor;
        floor.diffuse = ColorOrMap(Rgb(0.8f, 0.8f, 0.8f));
        addSquare(*floorGroup, 3.0f, 0);
        floorGroup->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(floor.createMaterial()));

        auto* panelGroup = static_cast<GeometryGroup*>(scene->createGeometryGroup());
        NativeMtlData panel;
        panel.diffuse = ColorOrMap(Rgb::BLACK);
        panel.emission.emission = ColorOrMap(Rgb(4.0f, 4.0f, 4.0f));
        const float h = PANEL_HALF, z = PANEL_Z;
        addTriangle(*panelGroup, Pos(-h, -h, z, 1), Pos(h, h, z, 1), Pos(h, -h, z, 1), 0); // facing down
        addTriangle(*panelGroup, Pos(-h, -h, z, 1), Pos(-h, h, z, 1), Pos(h, h, z, 1), 0);
        InstanceMaterial hidden = materialRecord(panel.createMaterial());
        hidden.visible[RAY_DIRECT] = 0;
        panelGroup->createInstance(staticTransform(), 0, nullptr)->addMaterial(hidden);
        return scene;
    }

    // count closed boxes of fog, each `thickness` high, `pitch` apart, from COVER_LOW up.
    static void addFogBoxes(Scene& scene, int count, float thickness, float pitch, float sigma) {
        auto* fog = new TestMaterial(Rgb::BLACK, true, true);
        fog->hasMedium = true;
        fog->mediumAttenuation = WideRGB(-sigma, -sigma, -sigma, 0.0f);
        for (int i = 0; i < count; ++i) {
            auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
            addCube(*g, Pos(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
            const float zc = COVER_LOW + pitch * static_cast<float>(i) + 0.5f * thickness;
            const AffineTm place = AffineTm::translation(Dir(0.0f, 0.0f, zc)) * AffineTm::scaling(Dir(COVER_HALF, COVER_HALF, 0.5f * thickness));
            g->createInstance(staticTransform(place), 0, nullptr)->addMaterial(materialRecord(fog));
        }
    }

    // count one-sided layers (facing up, towards the camera) of material m in one group.
    static void addLayers(Scene& scene, int count, float pitch, Abstract::Material* m) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        for (int i = 0; i < count; ++i) {
            const float z = COVER_LOW + pitch * static_cast<float>(i), s = COVER_HALF;
            addTriangle(*g, Pos(-s, -s, z, 1), Pos(s, -s, z, 1), Pos(s, s, z, 1), 0);
            addTriangle(*g, Pos(-s, -s, z, 1), Pos(s, s, z, 1), Pos(-s, s, z, 1), 0);
        }
        g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(m));
    }

    // Mean grey level of a render with engine `renderer`.
    double renderMean(Scene& scene, int renderer, int passes) {
        settings.put(SettingId::RENDERER, renderer);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        settings.put(SettingId::RANDOM_SEED, 7);
        IFrameBuffer* ifb = core->createFrameBuffer();
        frameBuffers.push_back(ifb);
        ifb->setup(&settings, nullptr);
        const int region[4] = {0, 0, W, H};
        ifb->clearRegion(region, false);
        auto& fb = *static_cast<FrameBuffer*>(ifb);
        core->setupRender(&scene, &settings, &fb, &logger, RenderPaths{String("data"), String("m.max"), String("1")});
        core->render();
        core->endRender();
        double sum = 0.0;
        Rgb row[W];
        for (int y = 0; y < H; ++y) {
            fb.readPixels(Pixel(0, y), W, -1, false, false, row, nullptr);
            for (int x = 0; x < W; ++x) sum += (row[x].r + row[x].g + row[x].b) / 3.0;
        }
        return sum / (W * H);
    }

    void expectNoBoundReport(const std::string& what) {
        for (const auto& line : logger.lines) EXPECT_EQ(line.first.find("surfaces in a row"), std::string::npos) << what << ": " << line.first;
        logger.lines.clear();
    }
};

struct Engine {
    const char* name;
    int renderer, passes, primarySolver;
    double tolerance; // relative, noise of the two renders included
    int photons = 0;  // photons shot per map or iteration (0: the settings' default)
};

// A lit floor seen through 18 fog boxes (36 surfaces and the floor on each camera ray) and
// through 40 one-sided thin layers: Beer-Lambert, and the product of the layers' transparency,
// on every engine and with photon-map GI.
TEST_F(SurfacesAlongRays, TheFloorSeenThroughManySurfacesOnEveryEngine) {
    constexpr int BOXES = 18, LAYERS = 40;
    constexpr float THICKNESS = 0.05f, PITCH = 0.1f, SIGMA = 0.7f;
    const Engine engines[] = {
        {"bucket, direct light", 0, 1, 0, 0.02},
        {"bucket, photon map", 0, 1, 2, 0.05, 100000},
        {"progressive", 2, 8, 1, 0.03},
        {"path tracer", 4, 128, 1, 0.06},
        {"vcm", 3, 32, 1, 0.06},
        // Its light paths fall to the threads as they come: its noise varies from run to run.
        {"light tracer", 1, 256, 1, 0.08},
        {"vpl", 5, 16, 1, 0.04},
        {"ppm", 6, 8, 1, 0.05, 20000},
    };
    auto* layer = new TestMaterial(Rgb(0.02f, 0.02f, 0.02f), true);
    // Straight down through the stack (the view is 0.12 rad wide: within 0.2 % of it).
    const double throughFog = std::exp(-SIGMA * BOXES * THICKNESS);
    // A grey opacity is grey in albedo units too.
    const double throughLayers = std::pow(1.0 - layer->opacity.albedo.average(), LAYERS);
    std::unique_ptr<Scene> clear = build();
    std::unique_ptr<Scene> fog = build();
    addFogBoxes(*fog, BOXES, THICKNESS, PITCH, SIGMA);
    std::unique_ptr<Scene> layers = build();
    addLayers(*layers, LAYERS, 0.04f, layer);
    for (const Engine& e : engines) {
        settings.put(SettingId::GI_PRIMARY_SOLVER, e.primarySolver);
        settings.put(SettingId::GI_SECONDARY_SOLVER, e.primarySolver);
        if (e.photons > 0) {
            settings.put(SettingId::GI_PHOTONS_EMITTED, e.photons);
            settings.put(SettingId::PPM_PHOTONS_PER_ITER, e.photons);
        }
        settings.put(SettingId::PATHTRACING_SAMPLES, e.photons > 0 ? 64 : 1);
        const double reference = renderMean(*clear, e.renderer, e.passes);
        ASSERT_GT(reference, 1e-3) << e.name << ": the floor is lit";
        EXPECT_NEAR(renderMean(*fog, e.renderer, e.passes) / reference, throughFog, e.tolerance * throughFog)
            << e.name << ": " << BOXES << " fog boxes";
        expectNoBoundReport(e.name);
        EXPECT_NEAR(renderMean(*layers, e.renderer, e.passes) / reference, throughLayers, e.tolerance * throughLayers)
            << e.name << ": " << LAYERS << " thin layers";
        expectNoBoundReport(e.name);
    }
}

// More clear layers between the camera and the floor than a ray is followed through: the floor
// stays dark, and each render says so once.
TEST_F(SurfacesAlongRays, CameraRaysCutAtTheBoundAreDarkAndSaidOnce) {
    const Engine engines[] = {
        {"bucket, direct light", 0, 1, 0, 0.0},
        {"progressive", 2, 1, 1, 0.0},
        {"path tracer", 4, 1, 1, 0.0},
        {"vcm", 3, 1, 1, 0.0},
    };
    std::unique_ptr<Scene> scene = build();
    addLayers(*scene, MAX_SEGMENT_SURFACES + 6, 0.002f, new TestMaterial(Rgb::BLACK, true, true));
    for (const Engine& e : engines) {
        settings.put(SettingId::GI_PRIMARY_SOLVER, e.primarySolver);
        settings.put(SettingId::GI_SECONDARY_SOLVER, e.primarySolver);
        logger.lines.clear();
        EXPECT_EQ(renderMean(*scene, e.renderer, e.passes), 0.0) << e.name;
        int reports = 0;
        for (const auto& line : logger.lines) reports += line.first.find("surfaces in a row") != std::string::npos;
        EXPECT_EQ(reports, 1) << e.name;
    }
}

// A partly transparent volume fractal under the panel (unseen by the camera): its shadow on the
// floor is the opaque one's times its opacity, and the render says nothing of a surface bound.
TEST_F(SurfacesAlongRays, APartlyTransparentFractalCastsALighterShadow) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 0);
    settings.put(SettingId::ACCELERATION_STRUCTURE, 5);
    const Rgb opacity(0.3f, 0.3f, 0.3f);
    auto withFractal = [](const Rgb& o) {
        std::unique_ptr<Scene> scene = build();
        auto* g = static_cast<GeometryGroup*>(scene->createGeometryGroup());
        VolumeFractalData fractal;
        fractal.materialSlot = 0;
        g->addPrimitive(fractal);
        InstanceMaterial hidden = materialRecord(new TestMaterial(o, true));
        hidden.visible[RAY_DIRECT] = 0;
        const AffineTm place = AffineTm::translation(Dir(0.0f, 0.0f, 0.25f)) * AffineTm::scaling(0.15f);
        g->createInstance(staticTransform(place), 0, nullptr)->addMaterial(hidden);
        return scene;
    };
    std::unique_ptr<Scene> clear = build();
    std::unique_ptr<Scene> opaque = withFractal(Rgb::WHITE);
    std::unique_ptr<Scene> partly = withFractal(opacity);
    const double lit = renderMean(*clear, 0, 1);
    const double dark = renderMean(*opaque, 0, 1);
    ASSERT_LT(dark, 0.95 * lit) << "the opaque fractal casts a shadow";
    const double light = renderMean(*partly, 0, 1);
    expectNoBoundReport("fractal");
    const double blocked = ColorOrMap(opacity).albedo.average();
    EXPECT_NEAR((lit - light) / (lit - dark), blocked, 0.01 * blocked);
}

} // namespace surfaces_along_rays
} // namespace Nuvela::Testing
