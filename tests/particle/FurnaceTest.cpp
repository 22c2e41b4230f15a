// Every engine and every GI solver against an absolute answer: inside a closed box whose walls
// all emit E and reflect a fraction a, each surface has the radiance E / (1 - a), whatever the
// camera sees. Direct light alone gives E (1 + a); the VCM modes that do not count emission
// seen by the camera path (light tracing, PPM, BDPM) give the rest, a E / (1 - a).
#include <initializer_list>
#include <string>

#include "BoxRenders.h"

namespace Nuvela::Testing {
namespace {

constexpr float ALBEDO = 0.5f, EMISSION = 0.4f;

struct Engine {
    const char* name;
    int renderer;
    int primary = 1;  // GI solver of the first bounce (bucket and progressive engines)
    int vcmMode = 4;
    int passes = 8;
    enum Answer { WHOLE, DIRECT_ONLY, WITHOUT_SEEN_EMISSION } answer = WHOLE;
};

// The furnace box, buckets that stop after their first eight samples.
class FurnaceBox : public BoxRenders {
protected:
    void SetUp() override {
        BoxRenders::SetUp();
        box = DiffuseBox::furnace(ALBEDO, EMISSION);
        settings.put(SettingId::BUCKETS_ADAPTIVE_STEPS, 1);
        settings.put(SettingId::BUCKETS_INITIAL_SAMPLES, 8);
    }

    // Each engine's mean radiance within 5 % of its answer: a lost bounce or lost emission is
    // off by 25 % or more.
    void expectFurnace(std::initializer_list<Engine> engines) {
        for (const Engine& e : engines) {
            settings.put(SettingId::GI_PRIMARY_SOLVER, e.primary);
            settings.put(SettingId::VCM_MODE, e.vcmMode);
            const double whole = EMISSION / (1.0 - ALBEDO);
            const double expected = e.answer == Engine::DIRECT_ONLY ? EMISSION * (1.0 + ALBEDO)
                                    : e.answer == Engine::WITHOUT_SEEN_EMISSION ? whole - EMISSION
                                                                                : whole;
            const BoxImage image = read(render(e.renderer, e.passes, 7));
            EXPECT_NEAR(image.mean(), expected, 0.05 * expected) << e.name; 
        }
    }
};

TEST_F(FurnaceBox, EveryEngineMatchesTheFurnace) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 20000);
    settings.put(SettingId::PPM_PHOTONS_PER_ITER, 20000);
    settings.put(SettingId::PPM_INITIAL_RADIUS, 0.1f);
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 20000);
    settings.put(SettingId::GI_HD_CACHE_PT_SAMPLES, 64);
    settings.put(SettingId::GI_IC_HEMISPHERE_SUBDIV, 4);
    expectFurnace({
        {"bucket", 0},
        {"light tracer", 1, 1, 4, 32},
        {"progressive, path tracing", 2},
        {"progressive, direct light only", 2, 0, 4, 8, Engine::DIRECT_ONLY},
        {"progressive, photon map", 2, 2},
        {"progressive, HD cache", 2, 3},
        {"progressive, VPL", 2, 4},
        {"progressive, irradiance cache", 2, 5},
        {"vcm mode 0", 3, 1, 0},
        {"vcm mode 1", 3, 1, 1, 32, Engine::WITHOUT_SEEN_EMISSION},
        // The merging modes' first iteration, 27 passes of 768 light paths, only collects.
        {"vcm mode 2", 3, 1, 2, 27 + 8, Engine::WITHOUT_SEEN_EMISSION},
        {"vcm mode 3", 3, 1, 3, 27 + 8, Engine::WITHOUT_SEEN_EMISSION},
        {"vcm mode 4", 3, 1, 4},
        {"vcm mode 5", 3, 1, 5, 27 + 8},
        {"path tracer", 4},
        {"VPL engine", 5},
        {"progressive photon mapping", 6},
    });
}

} // namespace
} // namespace Nuvela::Testing

namespace Nuvela::Testing {
namespace {

// The furnace 3000 times larger: its walls' area densities lie far below 1e-6 per square
// unit, and every engine still sees the same radiance.
TEST_F(FurnaceBox, EveryEngineMatchesALargeFurnace) {
    box = DiffuseBox::furnace(ALBEDO, EMISSION, 3000.0f);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 20000);
    settings.put(SettingId::PPM_PHOTONS_PER_ITER, 20000);
    settings.put(SettingId::PPM_INITIAL_RADIUS, 0.1f);
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 20000);
    expectFurnace({
        {"bucket", 0},
        {"light tracer", 1, 1, 4, 32},
        {"progressive, path tracing", 2},
        {"vcm mode 0", 3, 1, 0},
        {"vcm mode 1", 3, 1, 1, 32, Engine::WITHOUT_SEEN_EMISSION},
        {"vcm mode 2", 3, 1, 2, 27 + 8, Engine::WITHOUT_SEEN_EMISSION},
        {"vcm mode 3", 3, 1, 3, 27 + 8, Engine::WITHOUT_SEEN_EMISSION},
        {"vcm mode 4", 3, 1, 4},
        {"vcm mode 5", 3, 1, 5, 27 + 8},
        {"path tracer", 4},
        {"VPL engine", 5},
        {"progressive photon mapping", 6},
    });
}

// The furnace seen through an orthographic camera: the same radiance in every engine, whatever
// the film's width. The film lies inside the box, near its front wall, which stays behind it.
// A film of width 0.8 has pixels a third as wide as the perspective camera's footprint on the
// far wall, so far fewer light paths and photons meet its camera samples. PPM's lookup radius
// counts pixels: at the perspective test's 0.1 its mean here scatters by 3 % with the seed and
// the worker count (which hands the photon paths to other threads' samplers), and one seed in
// twelve misses by more than 5 %; at 0.5 it scatters by 0.6 %.
TEST_F(FurnaceBox, EveryEngineMatchesTheFurnaceThroughAnOrthographicCamera) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 20000);
    settings.put(SettingId::PPM_PHOTONS_PER_ITER, 20000);
    settings.put(SettingId::PPM_INITIAL_RADIUS, 0.5f);
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 20000);
    settings.put(SettingId::GI_HD_CACHE_PT_SAMPLES, 64);
    // The engines that splat light paths onto the film or merge them at the camera's hits run
    // four times the passes through the narrow film.
    for (float width : {0.8f, 1.6f}) {
        SCOPED_TRACE(testing::Message() << "orthographic width " << width);
        const int more = width < 1.0f ? 4 : 1;
        CameraParams& camera = box->getCamera();
        camera.projection = CameraParams::PROJECTION_ORTHOGRAPHIC;
        camera.orthoWidth = AnimatedValue<float>(width);
        camera.orthoPixelAspect = AnimatedValue<float>(1.0f);
        camera.orthoUp = AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f));
        expectFurnace({
            {"bucket", 0},
            {"light tracer", 1, 1, 4, 32 * more},
            {"progressive, path tracing", 2},
            {"progressive, HD cache", 2, 3},
            {"vcm mode 0", 3, 1, 0},
            {"vcm mode 1", 3, 1, 1, 32 * more, Engine::WITHOUT_SEEN_EMISSION},
            {"vcm mode 2", 3, 1, 2, 4 * 27 * more, Engine::WITHOUT_SEEN_EMISSION},
            {"vcm mode 3", 3, 1, 3, 4 * 27 * more, Engine::WITHOUT_SEEN_EMISSION},
            {"vcm mode 4", 3, 1, 4},
            {"vcm mode 5", 3, 1, 5, 4 * 27},
            {"path tracer", 4},
            {"VPL engine", 5},
            {"progressive photon mapping", 6, 1, 4, 64},
        });
    }
}

} // namespace
} // namespace Nuvela::Testing
