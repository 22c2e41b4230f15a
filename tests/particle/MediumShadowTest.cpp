// A floor lit by a small panel, seen through an absorbing box that holds the light, the lit
// floor, the camera or some of them, with a second box of denser fog nested in it: every engine
// dims the floor by the Beer-Lambert transmittance of the camera leg and of the light leg through
// the boxes.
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
namespace {

constexpr float SIGMA = 0.6f;       // attenuation per unit length
constexpr float INNER_SIGMA = 1.5f; // the same in the nested box
constexpr float LIGHT_Z = 1.5f;     // height of the panel, facing down
constexpr float PANEL_HALF = 0.3f;
const Pos EYE(0.0f, -2.0f, 1.2f, 1.0f); // looking at the origin, where the floor is lit
constexpr float WALL_X = 0.35f;

// The absorbing box: x and y in [-half, half], z in [zLow, zHigh].
struct BoxShape {
    float half, zLow, zHigh;
    bool contains(const Pos& p) const {
        return std::fabs(p.x) < half && std::fabs(p.y) < half && p.z > zLow && p.z < zHigh;
    }
};

struct MediumCase {
    const char* name;
    BoxShape box;
    // Nested in box, with INNER_SIGMA; half 0: none.
    BoxShape inner;
};

// Length of the segment from a to b inside the box (slab intersection).
double insideLength(const BoxShape& box, const Pos& a, const Pos& b) {
    const double lo[3] = {-box.half, -box.half, box.zLow}, hi[3] = {box.half, box.half, box.zHigh};
    const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double d = pb[k] - pa[k];
        if (std::fabs(d) < 1e-12) {
            if (pa[k] < lo[k] || pa[k] > hi[k]) return 0.0;
            continue;
        }
        double u = (lo[k] - pa[k]) / d, v = (hi[k] - pa[k]) / d;
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
    }
    const double len = std::sqrt((pb[0] - pa[0]) * (pb[0] - pa[0]) + (pb[1] - pa[1]) * (pb[1] - pa[1]) +
                                 (pb[2] - pa[2]) * (pb[2] - pa[2]));
    return t1 > t0 ? (t1 - t0) * len : 0.0;
}

// Optical depth from a to b: SIGMA along the box, INNER_SIGMA in place of it inside the inner one.
double opticalDepth(const MediumCase& c, const Pos& a, const Pos& b) {
    const double inner = c.inner.half > 0.0f ? insideLength(c.inner, a, b) : 0.0;
    return SIGMA * insideLength(c.box, a, b) + (INNER_SIGMA - SIGMA) * inner;
}

// Irradiance at the origin from the panel through the boxes over the one without them.
double lightLegTransmittance(const MediumCase& c) {
    constexpr int N = 64;
    double lit = 0.0, clear = 0.0;
    const Pos origin(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const float x = PANEL_HALF * (2.0f * (static_cast<float>(i) + 0.5f) / N - 1.0f);
            const float y = PANEL_HALF * (2.0f * (static_cast<float>(j) + 0.5f) / N - 1.0f);
            const Pos p(x, y, LIGHT_Z, 1.0f);
            const double r2 = double(x) * x + double(y) * y + double(LIGHT_Z) * LIGHT_Z;
            const double w = (LIGHT_Z * LIGHT_Z) / (r2 * r2);
            clear += w;
            lit += w * std::exp(-opticalDepth(c, origin, p));
        }
    return lit / clear;
}

class MediumShadow : public CoreFixture {
protected:
    static constexpr int W = 24, H = 18;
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

    // The floor (a diffuse square at z = 0), the panel and, when given, the absorbing boxes; with
    // wall, a diffuse wall beside the lit spot (out of view) that lights the floor once bounced.
    static std::unique_ptr<Scene> build(const MediumCase* c, bool wall = false) {
        auto scene = std::make_unique<Scene>();
        scene->setEnvironment(ColorOrMap(Rgb::BLACK));
        scene->getCamera().setLookAt(AnimatedValue<Pos>(EYE), AnimatedValue<Pos>(Pos(0.0f, 0.0f, 0.0f, 1.0f)),
                                     AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f)), AnimatedValue<float>(0.15f));
        auto* group = static_cast<GeometryGroup*>(scene->createGeometryGroup());
        NativeMtlData floor;
        floor.diffuse = ColorOrMap(Rgb(0.8f, 0.8f, 0.8f));
        NativeMtlData panel;
        panel.diffuse = ColorOrMap(Rgb::BLACK);
        panel.emission.emission = ColorOrMap(Rgb(10.0f, 10.0f, 10.0f));
        IInstance* instance = group->createInstance(staticTransform(), 0, nullptr);
        instance->addMaterial(materialRecord(floor.createMaterial()));
        instance->addMaterial(materialRecord(panel.createMaterial()));
        addSquare(*group, 3.0f, 0);
        const float h = PANEL_HALF, z = LIGHT_Z;
        addTriangle(*group, Pos(-h, -h, z, 1), Pos(h, h, z, 1), Pos(h, -h, z, 1), 1); // facing down
        addTriangle(*group, Pos(-h, -h, z, 1), Pos(-h, h, z, 1), Pos(h, h, z, 1), 1);
        if (wall) {
            const float x = WALL_X, y = 1.5f, top = 2.0f; // facing -x, towards the lit spot
            addTriangle(*group, Pos(x, -y, 0, 1), Pos(x, -y, top, 1), Pos(x, y, top, 1), 0);
            addTriangle(*group, Pos(x, -y, 0, 1), Pos(x, y, top, 1), Pos(x, y, 0, 1), 0);
        }
        if (c) {
            addFogBox(*scene, c->box, SIGMA);
            if (c->inner.half > 0.0f) addFogBox(*scene, c->inner, INNER_SIGMA);
        }
        return scene;
    }

    // A cube of fog over box; without its top face when open.
    static void addFogBox(Scene& scene, const BoxShape& box, float sigma, bool open = false) {
        auto* fog = new TestMaterial(Rgb::BLACK, true, true);
        fog->hasMedium = true;
        fog->mediumAttenuation = WideRGB(-sigma, -sigma, -sigma, 0.0f);
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        if (!open) {
            addCube(*g, Pos(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        } else {
            // The unit cube's four sides and its bottom.
            for (int axis = 0; axis < 3; ++axis)
                for (float side : {-1.0f, 1.0f}) {
                    if (axis == 2 && side > 0.0f) continue;
                    auto corner = [&](float u, float v) {
                        float p[3];
                        p[axis] = side;
                        p[(axis + 1) % 3] = u;
                        p[(axis + 2) % 3] = v;
                        return Pos(p[0], p[1], p[2], 1.0f);
                    };
                    addTriangle(*g, corner(-1, -1), corner(1, -1), corner(1, 1), 0);
                    addTriangle(*g, corner(-1, -1), corner(1, 1), corner(-1, 1), 0);
                }
        }
        const float zc = 0.5f * (box.zLow + box.zHigh), zh = 0.5f * (box.zHigh - box.zLow);
        const AffineTm place = AffineTm::translation(Dir(0.0f, 0.0f, zc)) * AffineTm::scaling(Dir(box.half, box.half, zh));
        g->createInstance(staticTransform(place), 0, nullptr)->addMaterial(materialRecord(fog));
    }

    // Mean grey level of a render of the scene with engine `renderer`.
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
};

struct Engine {
    const char* name;
    int renderer, passes, primarySolver;
    double tolerance; // relative, noise of the two renders included
    int photons = 0;  // photons shot per map (0: the settings' default)
};

TEST_F(MediumShadow, FloorIsDimmedByBeerLambertAlongBothLegs) {
    const MediumCase cases[] = {
        {"light and floor inside", {1.0f, -0.5f, 2.0f}, {}},
        {"floor inside, light outside", {1.0f, -0.5f, 0.5f}, {}},
        {"light inside, floor outside", {1.0f, 0.5f, 2.0f}, {}},
        {"floor inside, light outside, the camera leg crossing more of the box", {1.8f, -0.5f, 1.3f}, {}},
        {"camera, light and floor inside", {2.5f, -0.5f, 2.0f}, {}},
        {"camera and floor inside, light outside", {2.5f, -0.5f, 1.3f}, {}},
        {"camera and light inside, floor outside", {2.5f, 0.5f, 2.0f}, {}},
        {"camera inside both boxes, light and floor in the outer one", {2.8f, -0.5f, 2.5f}, {2.3f, 0.9f, 1.4f}},
        {"light inside both boxes, camera and floor in the outer one", {2.8f, -0.5f, 2.5f}, {0.6f, 1.0f, 2.0f}},
    };
    // Bucket with direct light only (the no-GI solver), progressive with path-traced GI, the
    // path tracer (emission found by its camera paths), VCM and the light tracer (light paths
    // connected to the camera), then the engines whose floor is lit by stored light-path power:
    // the bucket renderer with the photon map holding the direct light, and the PPM engine.
    const Engine engines[] = {
        {"bucket, direct light", 0, 1, 0, 0.02},
        {"progressive", 2, 16, 1, 0.03},
        {"path tracer", 4, 256, 1, 0.06},
        {"vcm", 3, 64, 1, 0.05},
        // Its light paths fall to the threads as they come: its noise varies from run to run.
        {"light tracer", 1, 512, 1, 0.06},
        {"bucket, photon map", 0, 1, 2, 0.05, 200000},
        {"ppm", 6, 16, 1, 0.05, 20000},
    };
    const Pos origin(0.0f, 0.0f, 0.0f, 1.0f);
    for (const Engine& e : engines) {
        settings.put(SettingId::GI_PRIMARY_SOLVER, e.primarySolver);
        settings.put(SettingId::GI_SECONDARY_SOLVER, e.primarySolver);
        if (e.photons > 0) {
            settings.put(SettingId::GI_PHOTONS_EMITTED, e.photons);
            settings.put(SettingId::PPM_PHOTONS_PER_ITER, e.photons);
        }
        // Hits behind fog weigh less than the secondary solver's threshold, which follows the
        // path-tracing samples; many samples keep the PPM engine's floor on its photons.
        settings.put(SettingId::PATHTRACING_SAMPLES, e.photons > 0 ? 64 : 1);
        std::unique_ptr<Scene> clear = build(nullptr);
        const double reference = renderMean(*clear, e.renderer, e.passes);
        ASSERT_GT(reference, 1e-3) << e.name << ": the floor is lit";
        for (const MediumCase& c : cases) {
            const double expected = std::exp(-opticalDepth(c, EYE, origin)) * lightLegTransmittance(c);
            std::unique_ptr<Scene> foggy = build(&c);
            const double ratio = renderMean(*foggy, e.renderer, e.passes) / reference;
            EXPECT_NEAR(ratio, expected, e.tolerance * expected) << e.name << ": " << c.name;
        }
    }
}

// A stack of thin absorbing slabs between the panel and the floor, as much fog in all as one
// slab of half their height: every engine dims the floor by the same Beer-Lambert transmittance
// whether the fog comes as 1 slab or as 40 (80 surfaces on each light path).
TEST_F(MediumShadow, AStackOfFogSlabsDimsTheFloorByBeerLambert) {
    constexpr float BOTTOM = 0.4f, TOP = 1.4f, HALF = 0.5f;
    const Pos origin(0.0f, 0.0f, 0.0f, 1.0f);
    const Engine engines[] = {
        {"bucket, direct light", 0, 1, 0, 0.02},
        {"progressive", 2, 16, 1, 0.03},
        {"path tracer", 4, 256, 1, 0.06},
        {"vcm", 3, 64, 1, 0.05},
        {"light tracer", 1, 512, 1, 0.06},
        {"ppm", 6, 16, 1, 0.05, 20000},
    };
    for (const Engine& e : engines) {
        settings.put(SettingId::GI_PRIMARY_SOLVER, e.primarySolver);
        settings.put(SettingId::GI_SECONDARY_SOLVER, e.primarySolver);
        if (e.photons > 0) settings.put(SettingId::PPM_PHOTONS_PER_ITER, e.photons);
        settings.put(SettingId::PATHTRACING_SAMPLES, e.photons > 0 ? 64 : 1);
        std::unique_ptr<Scene> clear = build(nullptr);
        const double reference = renderMean(*clear, e.renderer, e.passes);
        ASSERT_GT(reference, 1e-3) << e.name << ": the floor is lit";
        for (int slabs : {1, 18, 40}) {
            std::unique_ptr<Scene> foggy = build(nullptr);
            const float pitch = (TOP - BOTTOM) / static_cast<float>(slabs);
            double expected = 0.0;
            for (int i = 0; i < slabs; ++i) {
                const float low = BOTTOM + pitch * static_cast<float>(i);
                const BoxShape slab{HALF, low, low + 0.5f * pitch};
                addFogBox(*foggy, slab, SIGMA);
            }
            // The light leg of the lit spot: the panel seen from the origin through the stack.
            {
                constexpr int N = 64;
                double lit = 0.0, all = 0.0;
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j) {
                        const float x = PANEL_HALF * (2.0f * (static_cast<float>(i) + 0.5f) / N - 1.0f);
                        const float y = PANEL_HALF * (2.0f * (static_cast<float>(j) + 0.5f) / N - 1.0f);
                        const Pos p(x, y, LIGHT_Z, 1.0f);
                        const double r2 = double(x) * x + double(y) * y + double(LIGHT_Z) * LIGHT_Z;
                        const double w = (LIGHT_Z * LIGHT_Z) / (r2 * r2);
                        double depth = 0.0;
                        for (int k = 0; k < slabs; ++k) {
                            const float low = BOTTOM + pitch * static_cast<float>(k);
                            depth += SIGMA * insideLength(BoxShape{HALF, low, low + 0.5f * pitch}, origin, p);
                        }
                        all += w;
                        lit += w * std::exp(-depth);
                    }
                expected = lit / all;
            }
            logger.lines.clear();
            const double ratio = renderMean(*foggy, e.renderer, e.passes) / reference;
            EXPECT_NEAR(ratio, expected, e.tolerance * expected) << e.name << ": " << slabs << " slabs";
            for (const auto& line : logger.lines)
                EXPECT_EQ(line.first.find("surfaces in a row"), std::string::npos) << e.name << ": " << line.first;
        }
    }
}

// Past the bound on surfaces one ray is followed through, the floor goes dark and the render
// says so once.
TEST_F(MediumShadow, PathsCutAtTheSurfaceBoundAreReportedOnce) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 0);
    const int slabs = MAX_SEGMENT_SURFACES / 2 + 1;
    std::unique_ptr<Scene> scene = build(nullptr);
    const float pitch = 1.0f / static_cast<float>(slabs);
    for (int i = 0; i < slabs; ++i) {
        const float low = 0.4f + pitch * static_cast<float>(i);
        addFogBox(*scene, BoxShape{0.5f, low, low + 0.5f * pitch}, 0.001f);
    }
    logger.lines.clear();
    renderMean(*scene, 0, 1);
    int reports = 0;
    for (const auto& line : logger.lines) reports += line.first.find("surfaces in a row") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// With a wall beside the lit spot, the floor's light is partly bounced off the wall: the engines
// that carry it by virtual point lights agree with the progressive path tracer through fog boxes
// (the light paths to the wall dimmed like the camera's paths).
TEST_F(MediumShadow, VplBouncedLightAgreesWithPathTracingThroughFog) {
    const MediumCase cases[] = {
        {"no fog", {}, {}},
        {"light, wall and floor inside", {1.0f, -0.5f, 2.0f}, {}},
        {"light and the wall's top inside, floor outside", {1.0f, 0.5f, 2.0f}, {}},
        {"light inside both boxes, camera and floor in the outer one", {2.8f, -0.5f, 2.5f}, {0.6f, 1.0f, 2.0f}},
    };
    const Engine engines[] = {
        {"vpl renderer", 5, 48, 1, 0.04},
        {"bucket, vpl", 0, 1, 4, 0.04},
    };
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 20000);
    settings.put(SettingId::GI_VPL_CLAMPING, 0.0f); // unclamped, as path tracing
    for (const MediumCase& c : cases) {
        const MediumCase* fog = c.box.half > 0.0f ? &c : nullptr;
        settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
        settings.put(SettingId::GI_SECONDARY_SOLVER, 1);
        std::unique_ptr<Scene> scene = build(fog, true);
        const double reference = renderMean(*scene, 2, 256);
        for (const Engine& e : engines) {
            settings.put(SettingId::GI_PRIMARY_SOLVER, e.primarySolver);
            settings.put(SettingId::GI_SECONDARY_SOLVER, e.primarySolver);
            const double mean = renderMean(*scene, e.renderer, e.passes);
            EXPECT_NEAR(mean / reference, 1.0, e.tolerance) << e.name << ": " << c.name;
        }
    }
}

// A fog box around the camera without its top face: the rays from the camera disagree about it,
// which is said once, naming the material; a closed box says nothing.
TEST_F(MediumShadow, AnOpenFogBoxAroundTheCameraIsReportedOnce) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 0);
    const BoxShape around{2.5f, -0.5f, 2.0f};
    ASSERT_TRUE(around.contains(EYE));
    auto countReports = [this] {
        int n = 0;
        for (const auto& line : logger.lines)
            n += line.first.find("\"TestMaterial\" is not closed around the camera") != std::string::npos;
        return n;
    };
    for (bool open : {false, true}) {
        logger.lines.clear();
        std::unique_ptr<Scene> scene = build(nullptr);
        addFogBox(*scene, around, SIGMA, open);
        renderMean(*scene, 0, 1);
        EXPECT_EQ(countReports(), open ? 1 : 0) << (open ? "open box" : "closed box");
    }
}

// A closed fog box standing on the floor (its bottom face in the floor's plane) with an opaque
// sphere cut into its top: the coincident faces and the crossing sphere leave it closed, with
// the camera inside it or above it.
TEST_F(MediumShadow, AClosedFogBoxOnTheFloorWithASphereCutIntoItIsNotReported) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 0);
    const struct {
        const char* where;
        BoxShape box;
    } cases[] = {{"camera inside", {2.5f, 0.0f, 2.0f}}, {"camera above", {2.5f, 0.0f, 1.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.box.contains(EYE), c.where[7] == 'i');
        logger.lines.clear();
        std::unique_ptr<Scene> scene = build(nullptr);
        auto* balls = static_cast<GeometryGroup*>(scene->createGeometryGroup());
        SphereData sphere;
        balls->addPrimitive(sphere);
        NativeMtlData grey;
        grey.diffuse = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
        const AffineTm place = AffineTm::translation(Dir(0.4f, 0.3f, c.box.zHigh)) * AffineTm::scaling(Dir(0.5f, 0.5f, 0.5f));
        balls->createInstance(staticTransform(place), 0, nullptr)->addMaterial(materialRecord(grey.createMaterial()));
        addFogBox(*scene, c.box, SIGMA);
        renderMean(*scene, 0, 1);
        for (const auto& line : logger.lines) EXPECT_EQ(line.first.find("is not closed around"), std::string::npos) << line.first;
    }
}

} // namespace
} // namespace Nuvela::Testing
