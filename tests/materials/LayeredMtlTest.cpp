// The layered material: weights, blend modes, normals, media, sub-resources and incomplete
// records, with a shading integrator double that answers a fixed result per material.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NativeTestSupport.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "scene/GeometryCore.h"
#include "scene/MediumTransition.h"
#include "scene/MediumWalk.h"
#include "scene/materials/LayeredMtl.h"
#include "scene/primitives/Sphere.h"

namespace Nuvela::Testing {
namespace {

ShadeResult resultOf(float v) {
    ShadeResult r;
    r.clear();
    r.shadow = WideRGB(v, 2 * v, 3 * v, 0.1f * v);
    r.emission = WideRGB(4 * v, 5 * v, 6 * v, 0.2f * v);
    for (int i = 0; i < BsdfComponents::COUNT; ++i) {
        r.direct[i] = WideRGB(v + i, v, v, v);
        r.indirect[i] = WideRGB(v, v + i, v, v);
    }
    return r;
}

void expectLanes(const WideRGB& got, const WideRGB& want, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " lane " << i;
}

void expectResult(const ShadeResult& got, const ShadeResult& want) {
    expectLanes(got.shadow, want.shadow, "shadow");
    expectLanes(got.emission, want.emission, "emission");
    for (int i = 0; i < BsdfComponents::COUNT; ++i) {
        expectLanes(got.direct[i], want.direct[i], "direct");
        expectLanes(got.indirect[i], want.indirect[i], "indirect");
    }
}

// A material whose perturbNormal turns the normal to a fixed direction and whose prepare is logged.
class LayerMaterial : public TestMaterial {
public:
    std::vector<const Abstract::Material*>* prepared = nullptr;
    bool perturbs = false;
    Dir perturbed = Dir(1.0f, 0.0f, 0.0f);

    LayerMaterial() : TestMaterial(Rgb::WHITE, true) {}
    void perturbNormal(ShadeContext& c) const override {
        if (perturbs) c.hit.setNormal(perturbed);
    }
    void prepare(Abstract::Settings&) override {
        if (prepared) prepared->push_back(this);
    }
};

// The shading integrator double: adds the result registered for the hit material and records
// what each call saw. It may also change the context's normal, as an integrator's own work would.
class FakeShadingCore : public ShadingCore {
public:
    struct Call {
        const Abstract::Material* material;
        float multiplier;
        Dir normal;
        bool bsdfReady;
        int lightEstimates;
        PathRecord path;
    };
    std::map<const Abstract::Material*, ShadeResult> answers;
    mutable std::vector<Call> calls;
    bool tiltAfterShading = false;

    void shade(ShadeContext& k, ShadeResult& result) const override {
        calls.push_back({k.hit.material, k.sampleMultiplier, k.hit.getNormal(), k.bsdfHit.bsdfReady,
                         k.lightEstimates.count, k.pathRecord});
        auto it = answers.find(k.hit.material);
        if (it != answers.end()) result += it->second;
        if (tiltAfterShading) k.hit.setNormal(Dir(0.0f, 1.0f, 0.0f));
    }
};

class LayeredMtlTest : public ::testing::Test {
protected:
    LayerMaterial base, layerA, layerB;
    FakeShadingCore core;
    LayeredMtlData record;

    void SetUp() override {
        record.base = &base;
        core.answers[&base] = resultOf(1.0f);
        core.answers[&layerA] = resultOf(10.0f);
        core.answers[&layerB] = resultOf(100.0f);
    }
    void addLayer(Abstract::Material* m, float amount, int mode, Abstract::Map* mask = nullptr) {
        MtlLayer& l = record.layers[record.layerCount++];
        l.material = m;
        l.amount = ColorOrMap(Rgb(amount, amount, amount), mask);
        l.mode = mode;
    }
    ShadeContext point(RayType type = RAY_REFLECT, float multiplier = 1.0f) {
        ShadeContext c = surfacePoint(Pos(0.0f, 0.0f, 0.0f), Dir::UNIT_Z, Dir(0.0f, 0.0f, -1.0f), type);
        c.sampleMultiplier = multiplier;
        c.bsdfHit.bsdfReady = true;
        c.lightEstimates.count = 3;
        return c;
    }
    ShadeResult shade(const LayeredMtl& m, ShadeContext c) {
        ShadeResult r;
        r.clear();
        m.shade(c, r, core);
        return r;
    }
    std::vector<const Abstract::Material*> shadedMaterials() const {
        std::vector<const Abstract::Material*> v;
        for (const auto& c : core.calls) v.push_back(c.material);
        return v;
    }
};

ShadeResult over(const ShadeResult& acc, const ShadeResult& l, float a) {
    ShadeResult r;
    r.shadow = acc.shadow * (1 - a) + l.shadow * a;
    r.emission = acc.emission * (1 - a) + l.emission * a;
    r.emission.a = acc.emission.a + l.emission.a;
    r.direct = acc.direct * (1 - a) + l.direct * a;
    r.indirect = acc.indirect * (1 - a) + l.indirect * a;
    return r;
}

TEST_F(LayeredMtlTest, BlendCasesGiveTheirResultAndShadeOnlyVisibleParts) {
    const ShadeResult b = resultOf(1.0f), la = resultOf(10.0f), lb = resultOf(100.0f);
    ShadeResult addHalf = b;
    addHalf.shadow += la.shadow * 0.5f;
    addHalf.direct += la.direct * 0.5f;
    addHalf.indirect += la.indirect * 0.5f;
    struct Case {
        const char* name;
        std::vector<std::pair<float, int>> layers; // amount, mode; materials A then B
        ShadeResult want;
        std::vector<const Abstract::Material*> shaded;
    };
    const std::vector<Case> cases = {
        {"no layers", {}, b, {&base}},
        {"over with amount 1 hides the base", {{1.0f, 1}}, la, {&layerA}},
        {"second over layer with amount 1 hides all", {{0.5f, 1}, {1.0f, 1}}, lb, {&layerB}},
        {"add with amount 0.5", {{0.5f, 0}}, addHalf, {&base, &layerA}},
        {"over with amount 0.25", {{0.25f, 1}}, over(b, la, 0.25f), {&base, &layerA}},
        {"two over layers", {{0.5f, 1}, {0.5f, 1}}, over(over(b, la, 0.5f), lb, 0.5f), {&base, &layerA, &layerB}},
        {"amount 2 counts as 1", {{2.0f, 1}}, la, {&layerA}},
        {"negative amount counts as 0", {{-1.0f, 1}}, b, {&base}},
        {"not-a-number amount counts as 0", {{std::numeric_limits<float>::quiet_NaN(), 1}}, b, {&base}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        record = LayeredMtlData();
        record.base = &base;
        Abstract::Material* mats[2] = {&layerA, &layerB};
        for (std::size_t j = 0; j < tc.layers.size(); ++j) addLayer(mats[j], tc.layers[j].first, tc.layers[j].second);
        LayeredMtl m(record);
        core.calls.clear();
        expectResult(shade(m, point()), tc.want);
        EXPECT_EQ(shadedMaterials(), tc.shaded);
    }
}

TEST_F(LayeredMtlTest, ResultIsAddedToWhatTheCallerHolds) {
    LayeredMtl m(record);
    ShadeContext c = point();
    ShadeResult r = resultOf(7.0f);
    m.shade(c, r, core);
    ShadeResult want = resultOf(7.0f);
    want += resultOf(1.0f);
    expectResult(r, want);
}

TEST_F(LayeredMtlTest, SampleMultipliersFollowTheSharesAndEachPartStartsFresh) {
    addLayer(&layerA, 0.5f, 1);
    addLayer(&layerB, 0.5f, 1);
    LayeredMtl m(record);
    shade(m, point(RAY_REFLECT, 2.0f));
    ASSERT_EQ(core.calls.size(), 3u);
    // Shares: base 0.25, first layer 0.5 x 0.5, second 0.5.
    EXPECT_FLOAT_EQ(core.calls[0].multiplier, 0.5f);
    EXPECT_FLOAT_EQ(core.calls[1].multiplier, 0.5f);
    EXPECT_FLOAT_EQ(core.calls[2].multiplier, 1.0f);
    for (const auto& call : core.calls) EXPECT_FALSE(call.bsdfReady);
    EXPECT_EQ(core.calls[1].lightEstimates, 0);
    EXPECT_EQ(core.calls[2].lightEstimates, 0);
}

TEST_F(LayeredMtlTest, MaskMapBlendsTheAmountByItsAlpha) {
    CountedMap mask(nullptr, Rgb::WHITE, 1.0f, 0.5f); // mono 1, alpha 0.5
    addLayer(&layerA, 0.2f, 1, &mask);                 // amount 0.5 x 0.2 + 0.5 x 1 = 0.6
    LayeredMtl m(record);
    expectResult(shade(m, point()), over(resultOf(1.0f), resultOf(10.0f), 0.6f));
}

TEST_F(LayeredMtlTest, UnknownModesStopOnlyWhenTheLayerIsShaded) {
    const std::pair<int, int> modeLines[] = {{2, 92}, {3, 101}, {4, 104}, {5, 98}, {6, 95}, {7, 110}, {-1, 110}};
    for (auto [mode, line] : modeLines) {
        SCOPED_TRACE(mode);
        record = LayeredMtlData();
        record.base = &base;
        addLayer(&layerA, 0.0f, mode);
        LayeredMtl hidden(record);
        EXPECT_EQ(stopMessage([&] { shade(hidden, point()); }), "");

        record.layers[0].amount = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
        LayeredMtl shown(record);
        EXPECT_EQ(stopMessage([&] { shade(shown, point()); }),
                  "STOP@NuvelaCore\\scene\\materials\\LayeredMtl(" + std::to_string(line) + ")");
    }
}

TEST_F(LayeredMtlTest, RayKindZeroShadesLayersWithTheEntryNormal) {
    layerA.perturbs = true;
    addLayer(&layerA, 0.5f, 1);
    LayeredMtl m(record);
    core.tiltAfterShading = true; // the base's shading leaves another normal in the copy

    shade(m, point(RAY_OTHER));
    ASSERT_EQ(core.calls.size(), 2u);
    EXPECT_EQ(core.calls[1].normal, Dir::UNIT_Z);

    core.calls.clear();
    shade(m, point(RAY_REFLECT));
    ASSERT_EQ(core.calls.size(), 2u);
    EXPECT_EQ(core.calls[1].normal, layerA.perturbed);
}

TEST_F(LayeredMtlTest, LayerNormalIsLimitedAgainstTheGeometricNormal) {
    GeometryCore geometry;
    geometry.viewNormalLimit = NormalLimit::fromAngle(1.5f);
    geometry.normalDeviationLimit = NormalLimit::fromAngle(0.5f);
    ShadeServices services;
    services.geometry = &geometry;
    layerA.perturbs = true; // (1, 0, 0): 90 degrees from the geometric normal
    addLayer(&layerA, 1.0f, 1);
    LayeredMtl m(record);
    ShadeContext c = point(RAY_REFLECT);
    c.services = &services;
    shade(m, c);
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_NEAR(dot(core.calls[0].normal, Dir::UNIT_Z), std::cos(0.5f), 1e-4f);
}

TEST_F(LayeredMtlTest, LayerEntersTheMediumOfItsMaterial) {
    LayerMaterial glass;
    glass.hasMedium = true;
    glass.mediumAttenuation = WideRGB(-1.0f, -2.0f, -3.0f);
    glass.ior = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    addLayer(&glass, 1.0f, 1);
    LayeredMtl m(record);

    ShadeContext parent = point();
    parent.pathRecord = PathRecord::uniform(MediumEntry::vacuum());
    ShadeContext c = point();
    c.parent = &parent;
    SphereData sphereRecord;
    Sphere surface(sphereRecord);
    c.hit.primitive = &surface;
    shade(m, c);
    ASSERT_EQ(core.calls.size(), 1u);
    const PathRecord& path = core.calls[0].path;
    EXPECT_EQ(path.surfaceMedia[PathRecord::FAR_SIDE].material, &glass);
    EXPECT_FLOAT_EQ(path.surfaceMedia[PathRecord::FAR_SIDE].ior, 1.5f);
    EXPECT_EQ(path.surfaceMedia[PathRecord::FAR_SIDE].attenuation.g, -2.0f);
    EXPECT_EQ(path.surfaceMedia[PathRecord::NEAR_SIDE].material, nullptr);
    EXPECT_EQ(path.mediumCount, 0);
}

// The ray to c leaves its parent's surface of material A (record: far side A, near side B). A
// layer decides whether the ray went into A as the walk of the ray's own media does: by the
// parent's geometric normal (+z), also where the parent's shading normal lies across it, and
// without a completed parent hit in the outermost medium.
TEST_F(LayeredMtlTest, LayerMediaStartWhereTheRaysMediaStart) {
    LayerMaterial a, b;
    a.hasMedium = true;
    a.mediumAttenuation = WideRGB(-1.0f, -1.0f, -1.0f);
    b.hasMedium = true;
    b.mediumAttenuation = WideRGB(-2.0f, -2.0f, -2.0f);
    addLayer(&layerA, 1.0f, 1);
    LayeredMtl m(record);
    SphereData sphereRecord;
    Sphere surface(sphereRecord);
    auto name = [&](const MediumEntry& e) { return e.material == &a ? 'A' : e.material == &b ? 'B' : 'o'; };

    struct Case {
        const char* what;
        Abstract::Material* parentMaterial;
        Dir shadingNormal;
        Dir direction;
        char medium;  // the medium the ray to c ran in
    };
    const Case cases[] = {
        {"through the back of the geometric normal, the shading normal's front", &a,
         Dir(1.0f, 0.0f, 0.1f).normalized(), Dir(1.0f, 0.0f, -0.05f).normalized(), 'A'},
        {"out of the front of the geometric normal, the shading normal's back", &a,
         Dir(1.0f, 0.0f, 0.1f).normalized(), Dir(-1.0f, 0.0f, 0.05f).normalized(), 'B'},
        {"through the back of both normals", &a, Dir::UNIT_Z, Dir(0.0f, 0.0f, -1.0f), 'A'},
        {"a parent hit recorded unevaluated", HitRecord::blockingMarker(), Dir::UNIT_Z, Dir(0.0f, 0.0f, -1.0f), 'o'},
    };
    for (const Case& t : cases) {
        core.calls.clear();
        ShadeContext parent = point();
        parent.hit.primitive = &surface;
        parent.hit.material = t.parentMaterial;
        parent.hit.setNormal(t.shadingNormal);
        parent.pathRecord = PathRecord::uniform(mediumOf(b, parent, nullptr));
        parent.pathRecord.surfaceMedia[PathRecord::FAR_SIDE] = mediumOf(a, parent, nullptr);
        ShadeContext c = point(RAY_REFRACT);
        c.parent = &parent;
        c.hit.primitive = &surface;
        c.rayDirection = t.direction;
        const MediumWalk walk = MediumWalk::fromParent(c, nullptr, MediumEntry::vacuum());
        EXPECT_EQ(name(walk.medium()), t.medium) << t.what << " (the ray's walk)";
        shade(m, c);
        ASSERT_EQ(core.calls.size(), 1u) << t.what;
        EXPECT_EQ(name(core.calls[0].path.surfaceMedia[PathRecord::NEAR_SIDE]), t.medium) << t.what;
    }
}

// A camera ray without a parent starts in the media around the camera, as the shading core's
// walk of it does; other rays without a parent in the default medium.
TEST_F(LayeredMtlTest, CameraRayLayersStartInTheMediaAroundTheCamera) {
    LayerMaterial fog;
    fog.hasMedium = true;
    fog.mediumAttenuation = WideRGB(-1.0f, -1.0f, -1.0f);
    addLayer(&layerA, 1.0f, 1);
    LayeredMtl m(record);
    GeometryCore geometry;
    geometry.rootMedia.cameraEnclosed = true;
    geometry.rootMedia.camera = PathRecord::uniform(mediumOf(fog, ShadeContext{}, nullptr));
    geometry.rootMedia.camera.mediumStack[0] = geometry.rootMedia.camera.surfaceMedia[PathRecord::NEAR_SIDE];
    geometry.rootMedia.camera.mediumCount = 1;
    ShadeServices services;
    services.geometry = &geometry;
    SphereData sphereRecord;
    Sphere surface(sphereRecord);
    for (const RayType type : {RAY_DIRECT, RAY_REFLECT}) {
        core.calls.clear();
        ShadeContext c = point(type);
        c.services = &services;
        c.hit.primitive = &surface;
        shade(m, c);
        ASSERT_EQ(core.calls.size(), 1u);
        const PathRecord& path = core.calls[0].path;
        const bool camera = type == RAY_DIRECT;
        EXPECT_EQ(path.surfaceMedia[PathRecord::NEAR_SIDE].material, camera ? &fog : nullptr) << "ray type " << type;
        EXPECT_EQ(path.mediumCount, camera ? 1 : 0) << "ray type " << type;
    }
}

TEST_F(LayeredMtlTest, TakesTheCommonBlockOfItsBaseAndShadesItself) {
    CountedMap env, opacityMap;
    base.alphaMode = 2;
    base.id = 42;
    base.opacity = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f), &opacityMap);
    base.hasMedium = true;
    base.environmentOverride = &env;
    base.ior = ColorOrMap(Rgb(0.3f, 0.3f, 0.3f));
    LayeredMtl m(record);
    EXPECT_EQ(m.alphaMode, 2);
    EXPECT_EQ(m.getId(), 42);
    EXPECT_EQ(m.opacity.map, &opacityMap);
    EXPECT_TRUE(m.hasMedium);
    EXPECT_TRUE(m.castsShadows);
    EXPECT_FLOAT_EQ(m.ior.mean, 0.3f);
    EXPECT_EQ(m.getName(), "LayeredMtl");

    ASSERT_NE(dynamic_cast<const NoBsdf*>(m.bsdf), nullptr);
    EXPECT_TRUE(m.bsdf->selfShading);
    BsdfHitRecord hr;
    hr.diffuse = hr.translucency = hr.reflect = hr.refract = WideRGB::WHITE;
    m.bsdf->setup(BsdfShadingPoint{}, hr);
    EXPECT_TRUE(hr.diffuse.isBlack() && hr.translucency.isBlack() && hr.reflect.isBlack() && hr.refract.isBlack());
    Dir dirs[2] = {Dir::UNIT_Z, Dir::UNIT_X};
    BsdfComponents values[2] = {BsdfComponents::BLACK, BsdfComponents::BLACK};
    values[1].diffuse = WideRGB::WHITE;
    float pdfs[2] = {1.0f, 1.0f};
    m.bsdf->evalBatch(hr, Dir::UNIT_Z, dirs, 2, values, pdfs);
    EXPECT_TRUE(values[1].diffuse.isBlack());
    EXPECT_EQ(pdfs[0] + pdfs[1], 0.0f);
    EXPECT_EQ(m.bsdf->sampleSpecular(hr, Dir::UNIT_Z, pdfs, 0, dirs, nullptr), 0);
}

TEST_F(LayeredMtlTest, SubResourcesListBaseCommonMapsThenMaskAndMaterialPerLayer) {
    CountedMap env, opacityMap, mask;
    base.environmentOverride = &env;
    base.opacity = ColorOrMap(Rgb::WHITE, &opacityMap);
    addLayer(&layerA, 0.5f, 1, &mask);
    addLayer(&layerB, 0.5f, 0);
    LayeredMtl m(record);
    ASSERT_EQ(m.getSubResourceCount(), 9);
    const Resource* want[9] = {&base, &env, &opacityMap, nullptr, nullptr, &mask, &layerA, nullptr, &layerB};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.getSubResource(i), want[i]) << i;
    EXPECT_EQ(m.getSubResource(9), nullptr);
    EXPECT_EQ(stopMessage([&] { m.getSubResource(-1); }), "STOP@NuvelaCore\\scene\\materials\\AbstractMaterial(113)");
}

TEST_F(LayeredMtlTest, PreparesBaseThenLayersAndWritesNoExportLines) {
    std::vector<const Abstract::Material*> order;
    base.prepared = layerA.prepared = layerB.prepared = &order;
    addLayer(&layerB, 0.5f, 1);
    addLayer(&layerA, 0.5f, 1);
    MaterialPtr m(record.createMaterial());
    auto* layered = dynamic_cast<LayeredMtl*>(m.get());
    ASSERT_NE(layered, nullptr);
    TestSettings settings;
    layered->prepare(settings);
    EXPECT_EQ(order, (std::vector<const Abstract::Material*>{&base, &layerB, &layerA}));
}

TEST_F(LayeredMtlTest, MissingBaseOrLayerMaterialShadesAsBlackWithoutCrashing) {
    record.base = nullptr;
    addLayer(nullptr, 0.5f, 1);
    addLayer(&layerA, 0.5f, 0);
    LayeredMtl m(record);
    EXPECT_EQ(m.getSubResource(0), nullptr);
    EXPECT_EQ(m.getSubResource(6), nullptr);
    TestSettings settings;
    m.prepare(settings);
    // Base and first layer black: the second layer adds half of its result.
    ShadeResult want;
    want.clear();
    want.shadow = resultOf(10.0f).shadow * 0.5f;
    want.direct = resultOf(10.0f).direct * 0.5f;
    want.indirect = resultOf(10.0f).indirect * 0.5f;
    expectResult(shade(m, point()), want);
    EXPECT_EQ(shadedMaterials(), (std::vector<const Abstract::Material*>{&layerA}));
}

TEST_F(LayeredMtlTest, LayerCountOutsideTheArrayIsClamped) {
    for (int j = 0; j < LayeredMtlData::MAX_LAYERS; ++j) addLayer(&layerA, 0.0f, 1);
    record.layerCount = 1000;
    LayeredMtl many(record);
    EXPECT_EQ(many.getSubResourceCount(), 5 + 2 * LayeredMtlData::MAX_LAYERS);
    expectResult(shade(many, point()), resultOf(1.0f));

    record.layerCount = -4;
    LayeredMtl none(record);
    EXPECT_EQ(none.getSubResourceCount(), 5);
    core.calls.clear();
    expectResult(shade(none, point()), resultOf(1.0f));
}

TEST_F(LayeredMtlTest, ShadeWithoutAnIntegratorAddsNothing) {
    LayeredMtl m(record);
    ShadeContext c = point();
    ShadeResult r;
    r.clear();
    m.shade(c, r);
    ShadeResult zero;
    zero.clear();
    expectResult(r, zero);
    EXPECT_TRUE(core.calls.empty());
}

} // namespace
} // namespace Nuvela::Testing
