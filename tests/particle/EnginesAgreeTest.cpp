// The particle engines against the progressive engine on a closed diffuse box: region means
// agree within the noise measured from two seeds.
#include "BoxRenders.h"

namespace Nuvela::Testing {
namespace {

TEST_F(BoxRenders, PathTracerAndLightTracerMatchProgressive) {
    const Measured progressive = measure(2, 64, 1);
    ASSERT_GT(progressive.image.mean(), 0.1) << "the box is lit";
    expectRunsAgree(progressive, {PATH_TRACER, LIGHT_TRACER});
}

// A glowing sphere in view, hidden from camera rays (a light set not visible directly): the
// camera sees only the light it sends into the box, through every engine.
TEST_F(BoxRenders, ALightHiddenFromTheCameraIsSeenByNoEngine) {
    auto* balls = static_cast<GeometryGroup*>(box->createGeometryGroup());
    SphereData sphere;
    sphere.materialSlot = 0;
    balls->addPrimitive(sphere);
    NativeMtlData glow;
    glow.diffuse = ColorOrMap(Rgb::BLACK);
    glow.emission.emission = ColorOrMap(Rgb(6.0f, 6.0f, 6.0f));
    InstanceMaterial record;
    record.main = glow.createMaterial();
    record.visible[RAY_DIRECT] = 0;
    const AffineTm place = AffineTm::translation(Dir(0.3f, 0.2f, -0.4f)) * AffineTm::scaling(0.15f);
    balls->createInstance(staticTransform(place), 0, nullptr)->addMaterial(record);
    const Measured progressive = measure(2, 64, 1);
    ASSERT_GT(progressive.image.mean(), 0.1) << "the box is lit";
    expectRunsAgree(progressive, {PATH_TRACER, LIGHT_TRACER, vcmRun(4, 48, 14)});
}

// VCM modes 0 (path tracing with next-event estimation), 4 (bidirectional path tracing) and 5
// (with merging at a small radius) against the progressive engine; mode 1 against the light
// tracer.
TEST_F(BoxRenders, VcmModesMatchProgressiveAndLightTracer) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    settings.put(SettingId::PPM_INITIAL_RADIUS, 0.25f);
    const Measured progressive = measure(2, 64, 1);
    expectRunsAgree(progressive, {vcmRun(0, 48, 10), vcmRun(4, 48, 14), vcmRun(5, 48, 15)});
    const Measured lt = measure(1, 128, 3);
    expectRunsAgree(lt, {vcmRun(1, 128, 4)});
}

// A clear absorbing slab under the panel: every light path crosses it on its way down and the
// camera sees the upper back wall through it. The particle engines attenuate their paths and
// connections as the progressive engine attenuates its camera and shadow rays.
TEST_F(BoxRenders, EnginesAgreeThroughAnAbsorbingMedium) {
    addMediumSlab(0.45f, 0.85f, WideRGB(-1.2f, -2.0f, -3.0f, 0.0f));
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    settings.put(SettingId::PPM_INITIAL_RADIUS, 0.25f);
    const Measured progressive = measure(2, 64, 1);
    ASSERT_GT(progressive.image.mean(), 0.02) << "light reaches the box through the slab";
    expectRunsAgree(progressive, {PATH_TRACER, LIGHT_TRACER, vcmRun(0, 48, 10), vcmRun(4, 48, 14), vcmRun(5, 48, 15)});
}

// A glowing medium: its light reaches the camera along the camera paths of the path tracer and
// of VCM (no other strategy finds it).
TEST_F(BoxRenders, CameraPathEnginesSeeAGlowingMedium) {
    settings.put(SettingId::LIGHTS_AREA_SAMPLES_MULT, 1.0f);
    addMediumSlab(0.45f, 0.85f, WideRGB(-0.5f, -0.5f, -0.5f, 0.0f), WideRGB(0.6f, 0.3f, 0.1f, 0.0f));
    const Measured progressive = measure(2, 64, 1);
    expectRunsAgree(progressive, {PATH_TRACER, vcmRun(4, 48, 14)});
}

// The merging modes converge: their error against a converged progressive render falls as
// iterations are added.
TEST_F(BoxRenders, MergingModesConverge) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    const BoxImage reference = read(render(2, 256, 1));
    for (int mode : {2, 3}) {
        settings.put(SettingId::VCM_MODE, mode);
        const BoxImage few = read(render(3, 4, 20 + mode));
        const BoxImage many = read(render(3, 96, 30 + mode));
        const double before = few.rmsTo(reference), after = many.rmsTo(reference);
        EXPECT_LT(after, 0.6 * before) << "mode " << mode;
        EXPECT_NEAR(many.mean(), reference.mean(), 0.05 * reference.mean()) << "mode " << mode;
    }
}

} // namespace
} // namespace Nuvela::Testing
