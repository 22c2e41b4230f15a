/*
 * Checks which kind of light LightFactory builds for a primitive, its geometry group and one
 * instance of that group. The choice shows in the concrete type of the result, a PrimitiveLight
 * templated on a shape sampler and a direction sampler, so the tests tell the outcomes apart with
 * dynamic_cast. Each test builds its own FactoryScene, adds instances that carry the material
 * under test, and then calls createLight on one of the three shared primitives. Materials that do
 * not count as emitters must give a null light, and an unknown kind of primitive must end in an
 * exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "components/directLighting/LightingContext.h"
#include "base/Exception.h"
#include "scene/lights/LightFactory.h"
#include "colors/ColorSpaces.h"
#include "scene/SceneInstance.h"
#include "scene/lights/DirectionDistribution.h"
#include "scene/lights/EmissionDirSamplers.h"
#include "scene/lights/GoniometricEmission.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/ReprojectedTriangle.h"
#include "scene/lights/SphereSamplers.h"
#include "scene/lights/TexturedTriangleEmission.h"
#include "scene/lights/TriangleSamplers.h"
#include "scene/materials/NativeMtl.h"
#include "scene/primitives/Sphere.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

using LightPtr = std::unique_ptr<Abstract::Light>;

// Emits 1 into the local +z half and 0 into the other, so the average over the whole sphere is
// 0.5, as getAverage reports.
class FlatDistribution : public Abstract::DirectionDistribution {
public:
    float eval(const Dir& d) const override { return d.z > 0.0f ? 1.0f : 0.0f; }
    Pixel getResolution() const override { return Pixel(8, 4); }
    float getAverage() const override { return 0.5f; }
};

// A grey emitter with all other fields at their defaults; the tests change single fields of the
// result before passing it to make().
NativeMtlData emitterRecord(float value) {
    NativeMtlData d;
    d.emission.emission = ColorOrMap(Rgb(value, value, value));
    return d;
}

IMaterial* make(const NativeMtlData& d) { return d.createMaterial(); }

// One group with a still triangle (0), an animated triangle (1) and a sphere (2), all slot 0.
struct FactoryScene {
    // The group and primitives below are raw pointers into what this scene and its group created,
    // so the scene has to outlive every use of them.
    Scene scene;
    GeometryGroup* group;
    Abstract::Primitive* prims[3];

    FactoryScene() {
        group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        prims[0] = addTriangle(*group, Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1), 0);
        // Both keys hold the same index triples, so this triangle counts as animated through its
        // two keys although its indices never change.
        TriangleData keyed;
        IndexTriple v{{0, 1, 2}};
        IndexTriple n{{0, 0, 0}};
        IndexTriple vk[2] = {v, v};
        IndexTriple nk[2] = {n, n};
        keyed.vertexIndices.setKeys(vk, 2);
        keyed.normalIndices.setKeys(nk, 2);
        keyed.materialSlot = 0;
        prims[1] = group->addPrimitive(keyed);
        SphereData sphere;
        sphere.materialSlot = 0;
        prims[2] = group->addPrimitive(sphere);
    }
    // Each call adds another instance of the same group, with the given material as its first
    // record. All three primitives use slot 0, so they all resolve to that material.
    SceneInstance* instance(IMaterial* material, std::uint64_t node = 1) {
        auto* inst = static_cast<SceneInstance*>(group->createInstance(staticTransform(), node, nullptr));
        inst->addMaterial(materialRecord(material));
        return inst;
    }
};

// True only if both template arguments match, since every PrimitiveLight instantiation is a
// separate type. A null light gives false, so EXPECT_TRUE also proves that a light was made.
template <class S, class D>
bool is(const Abstract::Light* l) {
    return dynamic_cast<const PrimitiveLight<S, D>*>(l) != nullptr;
}

TEST(LightFactory, ShapeSamplerFollowsKindAndAreaMethod) {
    FactoryScene s;
    SceneInstance* inst = s.instance(make(emitterRecord(1.0f)));
    // Nonzero asks for the reprojecting and projecting samplers, 0 for uniform area sampling. The
    // direction sampler must stay the cosine one in both rounds.
    for (int areaMethod : {1, 0}) {
        LightFactory factory(nullptr, areaMethod);
        LightPtr tri(factory.createLight(*s.prims[0], *s.group, *inst));
        LightPtr anim(factory.createLight(*s.prims[1], *s.group, *inst));
        LightPtr sphere(factory.createLight(*s.prims[2], *s.group, *inst));
        if (areaMethod) {
            // The second pair of parentheses is needed: without it the preprocessor would split
            // the macro argument at the comma between the template arguments.
            EXPECT_TRUE((is<ReprojectTriangleSampler<TransformedTriangle>, CosineDirSampler>(tri.get())));
            EXPECT_TRUE((is<ReprojectTriangleSampler<TransformedAnimatedTriangle>, CosineDirSampler>(anim.get())));
            EXPECT_TRUE((is<ProjectionSphereSampler, CosineDirSampler>(sphere.get())));
        } else {
            EXPECT_TRUE((is<UniformAreaSampler<TransformedTriangle>, CosineDirSampler>(tri.get())));
            EXPECT_TRUE((is<UniformAreaSampler<TransformedAnimatedTriangle>, CosineDirSampler>(anim.get())));
            EXPECT_TRUE((is<UniformAreaSampler<TransformedSphere>, CosineDirSampler>(sphere.get())));
        }
        EXPECT_EQ(tri->instance, inst);
        // Power: emission colour in the working space x area 0.5.
        EXPECT_NEAR(tri->getPower(), toWideRGB(Rgb(1, 1, 1)).average() * 0.5f, 1e-5f);
    }
}

// The expected powers equal 9999 times the tenth power of the exponent: 0.3 gives 5.9049e-6 *
// 9999, about 0.05904, and 1 gives 9999. For 0.12 the same formula yields only about 6.2e-6, and
// the plain cosine sampler is expected. The last case has a nonzero exponent as well as a
// distribution and shows that the distribution wins.
TEST(LightFactory, DirectionSamplerFollowsExponentAndDistribution) {
    FactoryScene s;
    struct Case {
        float exponent;
        bool gonio;
        int expected; // 0 cosine, 1 powered cosine, 2 goniometric
        float power;
    } cases[] = {
        {0.0f, false, 0, 0.0f}, {0.3f, false, 1, 0.059049f * 0.9999f}, {0.12f, false, 0, 0.0f},
        {1.0f, false, 1, 9999.0f}, {0.5f, true, 2, 0.0f},
    };
    for (const Case& c : cases) {
        NativeMtlData d = emitterRecord(1.0f);
        d.emission.emissionExponent = c.exponent;
        if (c.gonio) d.emission.distribution = new FlatDistribution; // the scene deletes it
        SceneInstance* inst = s.instance(make(d));
        // The factory is a temporary that is gone after this statement, while the light is still
        // inspected below, so a light must not depend on its factory.
        LightPtr light(LightFactory(nullptr, 1).createLight(*s.prims[0], *s.group, *inst));
        using Shape = ReprojectTriangleSampler<TransformedTriangle>;
        EXPECT_EQ((is<Shape, CosineDirSampler>(light.get())), c.expected == 0) << c.exponent;
        EXPECT_EQ((is<Shape, GonioSampler>(light.get())), c.expected == 2) << c.exponent;
        // Casts by hand instead of using is() because the sampler's exponent is read below.
        auto* powered = dynamic_cast<PrimitiveLight<Shape, PowerCosSampler>*>(light.get());
        ASSERT_EQ(powered != nullptr, c.expected == 1) << c.exponent;
        if (powered) {
            // The tolerance is relative, because the expected powers span from about 0.06 to 9999.
            EXPECT_NEAR(powered->direction.exponent, c.power, c.power * 1e-4f);
        }
    }
}

// Three ways to be no light: an emission too weak to count, emission marked as self-illumination
// only, and a material not made from a NativeMtlData record. The predicate emits() and createLight
// must agree on each.
TEST(LightFactory, MaterialsThatAreNoLights) {
    FactoryScene s;
    NativeMtlData dim = emitterRecord(1e-7f);
    NativeMtlData selfIllum = emitterRecord(1.0f);
    selfIllum.emission.selfIllumOnly = true;
    IMaterial* materials[] = {make(dim), make(selfIllum), new TestMaterial(Rgb::WHITE, true)};
    for (IMaterial* m : materials) {
        SceneInstance* inst = s.instance(m);
        EXPECT_FALSE(LightFactory::emits(inst->getMaterial(0, 0)));
        EXPECT_EQ(LightFactory(nullptr, 1).createLight(*s.prims[0], *s.group, *inst), nullptr);
    }
}

TEST(LightFactory, EachInstanceGetsItsOwnLightFlagsAndLinks) {
    FactoryScene s;
    NativeMtlData d = emitterRecord(1.0f);
    // Node 77 goes on the material's exclude list and must come back through rejects() of the
    // light; 78 is the counterexample that is not listed.
    d.emission.emissionExclude.nodes.push(77);
    IMaterial* mtl = make(d);
    SceneInstance* plain = s.instance(mtl, 1);
    auto* hidden = static_cast<SceneInstance*>(s.group->createInstance(staticTransform(), 2, nullptr));
    // Same material as the plain instance, but the record around it differs in two points, a
    // reflection override and cleared visibility for refracted rays. They stand behind the two
    // flags expected on b, so flags come from the instance's record and not from the shared
    // material.
    InstanceMaterial record = materialRecord(mtl);
    record.reflectOverride = new TestMaterial(Rgb::WHITE, true);
    record.visible[RAY_REFRACT] = 0;
    hidden->addMaterial(record);

    LightFactory factory(nullptr, 1);
    LightPtr a(factory.createLight(*s.prims[0], *s.group, *plain));
    LightPtr b(factory.createLight(*s.prims[0], *s.group, *hidden));
    EXPECT_EQ(a->instance, plain);
    EXPECT_EQ(b->instance, hidden);
    EXPECT_EQ(a->rayFlags, 0);
    EXPECT_EQ(b->rayFlags, NoReflect | NoRefract);
    EXPECT_TRUE(a->rejects(77));
    EXPECT_FALSE(a->rejects(78));
}

// A map on the emission replaces the shape sampler for both triangle kinds, whatever the area
// method. The sphere must still become a light, only with a different sampler.
TEST(LightFactory, TexturedEmittersUseTheTexturedSamplerOnTrianglesOnly) {
    FactoryScene s;
    NativeMtlData d = emitterRecord(1.0f);
    d.emission.emission = ColorOrMap(Rgb(1, 1, 1), new CountedMap(nullptr, Rgb(0.5f, 0.5f, 0.5f)));
    SceneInstance* inst = s.instance(make(d));
    for (int areaMethod : {0, 1}) {
        LightFactory factory(nullptr, areaMethod);
        LightPtr tri(factory.createLight(*s.prims[0], *s.group, *inst));
        LightPtr anim(factory.createLight(*s.prims[1], *s.group, *inst));
        LightPtr sphere(factory.createLight(*s.prims[2], *s.group, *inst));
        EXPECT_TRUE((is<TriangleTexSampler, CosineDirSampler>(tri.get())));
        EXPECT_TRUE((is<TriangleTexSampler, CosineDirSampler>(anim.get())));
        EXPECT_FALSE((is<TriangleTexSampler, CosineDirSampler>(sphere.get())));
        EXPECT_NE(sphere, nullptr);
    }
}

// A primitive whose world-space copy is of no emitting kind.
class OddTransformed : public Abstract::TransformedPrimitive {};
class OddPrimitive : public Abstract::Primitive {
public:
    // Slot 0 leads to the emitting material of the instance, so the factory gets past the material
    // and fails on the shape alone.
    OddPrimitive() { materialSlot = 0; }
    Box getBounds(const GeometryGroup&, float, float) const override { return Box::point(Pos::ZERO); }
    float getIntersectionCost() const override { return 1.0f; }
    bool intersect(float, const RaySpan&, const GeometryGroup&, HitRecord&) const override { return false; }
    void fillHit(float, const GeometryGroup&, HitRecord&) const override {}
    Abstract::TransformedPrimitive* instantiate(const GeometryGroup&, const SceneInstance&) const override {
        return new OddTransformed;
    }
};

// The material does emit, which leaves the unknown transformed type as the only reason to stop.
// Returning normally, even with null, reaches ADD_FAILURE.
TEST(LightFactory, PrimitiveOfNoEmittingKindStops) {
    FactoryScene s;
    SceneInstance* inst = s.instance(make(emitterRecord(1.0f)));
    OddPrimitive odd;
    try {
        LightPtr l(LightFactory(nullptr, 1).createLight(odd, *s.group, *inst));
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The whole text is compared, including the number in brackets, so any change to the
        // message in the factory has to be repeated here.
        EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\misc\\LightFactory(86)");
        EXPECT_EQ(e.getCode(), 123);
    }
}

} // namespace
