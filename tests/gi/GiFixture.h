/*
 * A test fills a GiScene with shapes, settings and an environment value, calls prepare(), then
 * makes contexts with cameraRay() and runs them through trace(). prepare() passes pointers to the
 * scene's own members from geometry to lighting to integrator, so shapes and settings have to be
 * in place before it, and the GiScene has to outlive its contexts. The doubles give closed-form
 * answers, while their counters and logs tell which path the integrator took. One sampler serves
 * the whole scene, so successive traces draw on from the same sequence.
 */
#pragma once
// Doubles and a small scene for the integrator tests: a constant environment light, a material
// that adds a fixed colour when shaded, a Lambert BSDF, GI solvers and a logger that record
// their calls, and a harness that prepares geometry, lighting and the integrator without a
// render session.
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/gi/GiSolver.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "io/BinaryStream.h"
#include "math/Constants.h"
#include "sampling/PixelSampler.h"
#include "scene/lights/Light.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {

// Fixed-seed uniform numbers (LCG); records the dimensions asked for.
class SeqSampler : public Abstract::PixelSampler {
public:
    std::uint32_t state;
    std::vector<int> dimensions;
    explicit SeqSampler(std::uint32_t seed = 12345u) : state(seed) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator are the weakest, so the top 24 are kept. They fit a
        // float exactly and stay below 1: seed 12345 steps to state 87628868, which gives 342300 /
        // 2^24, about 0.0204.
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
    void get1D(int dimension, int count, float* out) override {
        dimensions.push_back(dimension);
        for (int i = 0; i < count; ++i) out[i] = next();
    }
    void get2D(int dimension, int count, Vector2* out) override {
        dimensions.push_back(dimension);
        for (int i = 0; i < count; ++i) out[i] = Vector2(next(), next());
    }
    void nextSample() override {}
};

// A constant environment of radiance L, sampled uniformly over the sphere.
class ConstantEnvironment : public Abstract::EnviroLight {
public:
    float radiance;
    explicit ConstantEnvironment(float L) : radiance(L) {}
    static constexpr float DENSITY = 1.0f / (4.0f * PI);

    float getPower() const override { return radiance * 4.0f * PI; }
    void getCenter(Pos& out) const override { out = Pos(0, 0, 0, 1); }
    float estimateAt(float, const Pos&, const Dir&) const override { return getPower(); }
    void evalHit(WideRGB& out, float, const Pos&, const Pos*) const override { out = WideRGB::BLACK; }
    void sampleBatch(LightSampleBatch& b, int count) const override {
        for (int i = 0; i < count; ++i) {
            // Equal steps in height cut equal areas from a sphere, so z linear in the random
            // number gives uniform directions: x = 0.25 gives z = 0.5 and s = 0.866.
            const float z = 1.0f - 2.0f * b.random[i].x;
            const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const float phi = 2.0f * PI * b.random[i].y;
            const Dir d(s * std::cos(phi), s * std::sin(phi), z);
            b.samplePos[i] = b.position + d * 1e5f;
            // The fourth lane carries the density of the sample, the same 1 / (4 pi) that
            // evalRay() reports, so both ways of reaching the environment agree.
            b.radiance[i] = WideRGB(radiance, radiance, radiance, DENSITY);
            b.flags[i] = rayFlags;
        }
    }
    void emit(float, Vector2, Vector2, EmissionSample&) const override {}
    void evalEmission(WideRGB& out, float, const Ray&, float&, float&) const override { out = WideRGB::BLACK; }
    void evalRay(WideRGB& out, float, const Ray&, float) const override {
        out = WideRGB(radiance, radiance, radiance, DENSITY);
    }
    float pdfRay(const LightSampleBatch&, const Dir&, float samplePdf, float) const override { return samplePdf; }
};

// Lambert reflection of a fixed albedo above the shading normal, cosine-weighted sampling.
class LambertBsdf : public Abstract::Bsdf {
public:
    WideRGB albedo;
    explicit LambertBsdf(float a) : albedo(a, a, a, 0.0f) {}
    void setup(const BsdfShadingPoint& p, BsdfHitRecord& r) const override {
        r.diffuse = albedo;
        r.translucency = r.reflect = r.refract = WideRGB::BLACK;
        r.shadingFrame = shadingFrame(p.normal);
        r.reflectRoughness = r.refractRoughness = 0.0f;
    }
    void sampleBatch(const BsdfHitRecord& r, const Dir& outgoing, Abstract::PixelSampler*, const Vector2* u, int count,
                     Dir* directions, BsdfComponents* values, float* pdfs) const override {
        for (int i = 0; i < count; ++i) {
            // Points uniform on the unit disc, lifted to the hemisphere, are distributed by the
            // cosine over pi. For u.x = 0.25 the radius is 0.5 and z is 0.866.
            const float radius = std::sqrt(u[i].x), phi = 2.0f * PI * u[i].y;
            const float z = std::sqrt(std::max(0.0f, 1.0f - u[i].x));
            Dir local(radius * std::cos(phi), radius * std::sin(phi), z);
            Dir d = (r.shadingFrame * local).xyz0().normalized();
            d.w = 1.0f;
            directions[i] = d;
        }
        evalBatch(r, outgoing, directions, count, values, pdfs);
    }
    void evalBatch(const BsdfHitRecord& r, const Dir&, const Dir* directions, int count, BsdfComponents* values,
                   float* pdfs) const override {
        const Dir n = r.shadingFrame.column(2);
        for (int i = 0; i < count; ++i) {
            const float c = dot(n, directions[i].xyz0());
            // Directions at or below the surface keep black and a zero density, so a caller that
            // divides by the density must test it first.
            values[i] = BsdfComponents::BLACK;
            pdfs[i] = 0.0f;
            if (c > 0.0f) {
                // The value leaves out the cosine. With albedo 0.5 and c = 0.8 it is 0.159 and the
                // density 0.255, so value * c / density gives back the albedo.
                values[i].diffuse = r.diffuse * (1.0f / PI);
                pdfs[i] = c / PI;
            }
        }
    }
    int sampleSpecular(const BsdfHitRecord&, const Dir&, const float*, int, Dir*, WideRGB*) const override { return 0; }
};

// Adds a fixed colour to direct diffuse when shaded and counts the calls; a Lambert BSDF of
// the given albedo when albedo >= 0.
class ShadedMaterial : public TestMaterial {
public:
    WideRGB colour;
    mutable std::atomic<int> shaded{0};
    ShadedMaterial(float opacityValue, const WideRGB& c, float albedo = -1.0f)
        : TestMaterial(Rgb(opacityValue, opacityValue, opacityValue), true, true), colour(c) {
        // Exact grey opacity in the working space (no albedo scaling).
        opacity.albedo = WideRGB(opacityValue, opacityValue, opacityValue, 0.0f);
        // The default of -1 leaves the BSDF as TestMaterial set it; an albedo of 0 still gets a
        // Lambert BSDF, only a black one.
        if (albedo >= 0.0f) bsdf = new LambertBsdf(albedo);
    }
    void shade(ShadeContext&, ShadeResult& result) const override {
        ++shaded;
        // Added at full strength: the integrator applies the weight of the hit, which the layer
        // tests rely on.
        result.direct.diffuse += colour;
    }
};

// What the solver doubles did, shared by all of them in a test.
struct SolverLog {
    std::vector<std::string> calls;
    int deleted = 0;
};

// A GI solver in both roles that records its calls.
class RecordingSolver : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    std::string name;
    // Not owned. The destructor still writes here, so the log has to outlive the solver.
    SolverLog* log;
    // False makes evaluate() refuse the hit; after a refusal by the primary solver the integrator
    // falls back to path tracing.
    bool answer = true;
    // When false, a primary solver also takes the secondary role and no other one is requested.
    bool needsSecondary = false;
    bool throwOnPrecompute = false;
    RecordingSolver(std::string n, SolverLog* l) : name(std::move(n)), log(l) {}
    ~RecordingSolver() override { ++log->deleted; }
    bool evaluate(ShadeContext&, ShadeResult& result) override {
        log->calls.push_back(name + ".evaluate");
        if (answer) result.indirect.diffuse += WideRGB(1, 1, 1, 0);
        return answer;
    }
    void precompute() override {
        log->calls.push_back(name + ".precompute");
        if (throwOnPrecompute) NUVELA_STOP("components/gi/TestSolver", 7);
    }
    void save(BinaryStream& s) override {
        log->calls.push_back(name + ".save");
        s.writeUint(0xabcd1234u);
    }
    void load(BinaryStream& s) override {
        log->calls.push_back(name + ".load");
        s.expectMagic(0xabcd1234u);
    }
    std::size_t memoryUsage() const override { return sizeof(*this); }
    bool needsSecondarySolver() const override { return needsSecondary; }
};

class GiStageLogger : public Abstract::Logger {
public:
    std::vector<int> stages;
    void setStage(int stage) override { stages.push_back(stage); }
    void log(const String&, int) override {}
    void progress(float) override {}
};

inline SettingsStore& registeredSettings() {
    // Registration comes before the static store is first constructed. It runs again for each
    // GiScene, while the store is built once and then copied.
    PropertyDescriptor::registerBuiltins(false);
    static SettingsStore s;
    return s;
}

// Geometry, lighting and the integrator over one scene, prepared like a render would.
class GiScene {
public:
    Scene scene;
    GeometryHarness harness{scene};
    SettingsStore settings{registeredSettings()};
    LightingContext lightingContext;
    DirectLightingCore lighting;
    ShadeServices services;
    ShadingCore shading;
    SeqSampler sampler;
    std::atomic<bool> stop{false};
    GiStageLogger logger;
    // Negative means no environment light. Zero still creates one, with black radiance.
    float environment = -1.0f;

    explicit GiScene(std::uint32_t seed = 12345u) : sampler(seed) {
        // These are plain pointers into this object, so a GiScene has to stay where it was built.
        services.scene = &scene;
        services.geometry = &harness.core;
        services.stats = &harness.stats;
        services.shadingCore = &shading;
    }

    // A group holding one unit square (z = 0, facing +z) placed at height z with material m.
    void addSquare(float half, float z, Abstract::Material* m) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        Testing::addSquare(*g, half, 0);
        // Node ids count up from 1 in the order shapes are added, squares and spheres together;
        // the host light tests name the first shape as node 1.
        g->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, z))), nextNode++, nullptr)
            ->addMaterial(materialRecord(m));
    }
    void addSphere(float radius, const Dir& centre, Abstract::Material* m) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        SphereData s;
        s.materialSlot = 0;
        g->addPrimitive(s);
        // No radius is set on the primitive. The instance matrix scales it instead, so radius 2
        // puts 2 on the diagonal.
        const AffineTm tm(Matrix33::fromColumns(Dir(radius, 0, 0), Dir(0, radius, 0), Dir(0, 0, radius)), centre);
        g->createInstance(staticTransform(tm), nextNode++, nullptr)->addMaterial(materialRecord(m));
    }

    // Builds geometry and lights (the environment when one was asked for) and inits the integrator.
    void prepare(const ShadingSetup* custom = nullptr) {
        scene.flushDeletedGroups();
        harness.core.build(harness.context);
        lightingContext.scene = &scene;
        lightingContext.settings = &settings;
        lightingContext.geometry = &harness.core;
        lightingContext.stats = &harness.stats;
        lightingContext.sceneBoxMin = harness.core.sceneBoxMin;
        lightingContext.sceneBoxMax = harness.core.sceneBoxMax;
        lightingContext.services = &services;
        // makeEnvironment() is static and gets only the lighting context, so the radiance reaches
        // it through a variable shared by all scenes. It has to be written before
        // lighting.prepare() runs.
        environmentRadiance() = environment;
        lightingContext.createEnviroLight = environment >= 0.0f ? &makeEnvironment : &noEnvironment;
        lighting.prepare(lightingContext);
        clearDirtyFlags(scene);
        // A copy, so the caller's setup can be used again. The fields set below override the
        // caller's; others, such as the solver factories and their owner, are kept.
        ShadingSetup setup = custom ? *custom : ShadingSetup();
        setup.settings = &settings;
        setup.geometry = &harness.core;
        setup.directLighting = &lighting;
        setup.stats = &harness.stats;
        setup.logger = &logger;
        setup.stop = &stop;
        // Last, because the setup points to geometry and lighting that have to be ready. Calling
        // prepare() again makes init() delete the solvers of the previous call.
        shading.init(setup);
    }

    // A camera-path context with its ray.
    ShadeContext cameraRay(const Pos& origin, const Dir& direction, RayType type = RAY_DIRECT) {
        ShadeContext c;
        c.startPath(&services, &sampler, 0.0f, 0, type);
        c.setRay(origin, direction.normalized(), 0.0f, std::numeric_limits<float>::infinity());
        return c;
    }
    ShadeResult trace(ShadeContext& c) {
        ShadeResult r;
        // A context may be traced again, so each trace starts from an empty result. The context
        // itself is passed by reference and keeps the hit for the test to read.
        r.clear();
        shading.shadeHits(c, r);
        return r;
    }
    std::uint64_t rays() const { return harness.counters[STATS_TOTAL_RAYS]; }

private:
    std::uint64_t nextNode = 1;
    static float& environmentRadiance() {
        static float value = 1.0f;
        return value;
    }
    static std::unique_ptr<Abstract::EnviroLight> makeEnvironment(const LightingContext&) {
        return std::make_unique<ConstantEnvironment>(environmentRadiance());
    }
    static std::unique_ptr<Abstract::EnviroLight> noEnvironment(const LightingContext&) { return nullptr; }
};

// Sum of the eight components and the emission (colour lanes), per channel.
inline WideRGB radianceOf(const ShadeResult& r) {
    WideRGB s = r.emission;
    for (int c = 0; c < BsdfComponents::COUNT; ++c) s += r.indirect[c] + r.direct[c];
    // The emission's fourth lane isn't colour: it is a density for the environment and 1 for the
    // exit colour.
    s.a = 0.0f;
    return s;
}

} // namespace Nuvela::Testing
