#include <gtest/gtest.h>

#include <memory>

#include "materials/NativeTestSupport.h"
#include "scene/materials/maps/ThinGlassMap.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// A record with a name, keys on both animated values and an exclude list.
void fillArrays(NativeMtlData& r) {
    r.name = "Glass.001";
    const Pos centres[3] = {Pos(1, 2, 3, 1), Pos(4, 5, 6, 1), Pos(7, 8, 9, 1)};
    r.emission.distributionCenter.setKeys(centres, 3);
    const AffineTm tms[2] = {AffineTm::IDENTITY, AffineTm::translation(Dir(1, 0, 0))};
    r.emission.distributionTm.setKeys(tms, 2);
    r.emission.emissionExclude.nodes.push(11);
    r.emission.emissionExclude.nodes.push(22);
    r.emission.emissionExclude.include = true;
}

void expectArrays(const NativeMtlData& r) {
    EXPECT_EQ(r.name, String("Glass.001"));
    ASSERT_EQ(r.emission.distributionCenter.keyCount(), 3);
    EXPECT_EQ(r.emission.distributionCenter.keys[2].z, 9.0f);
    ASSERT_EQ(r.emission.distributionTm.keyCount(), 2);
    EXPECT_EQ(r.emission.distributionTm.keys[1].transformPoint(Pos::ZERO).x, 1.0f);
    ASSERT_EQ(r.emission.emissionExclude.nodes.size(), 2);
    EXPECT_EQ(r.emission.emissionExclude.nodes[1], 22u);
    EXPECT_TRUE(r.emission.emissionExclude.include);
}

} // namespace

TEST(NativeMtlData, DefaultsOfTheRecords) {
    NativeMtlData r;
    EXPECT_FALSE(r.portal);
    EXPECT_TRUE(r.castsShadows);
    EXPECT_EQ(r.opacity.mean, 1.0f);
    EXPECT_EQ(r.name, String("Material"));
    EXPECT_EQ(r.refractGlossiness.mean, 1.0f);
    EXPECT_EQ(r.reflectGlossiness.mean, 1.0f);
    EXPECT_EQ(r.anisotropy.mean, 0.5f);
    EXPECT_EQ(r.glossyModel, 2);
    EXPECT_EQ(r.roundedCornersSamples, 10);
    EXPECT_EQ(r.emission.distributionCenter.keyCount(), 0);
    EXPECT_EQ(r.emission.distributionTm.value.transformPoint(Pos(1, 2, 3, 1)).y, 2.0f);
    EXPECT_EQ(r.emission.emissionExclude.nodes.size(), 0);
    EXPECT_FALSE(r.emission.selfIllumOnly);
    EXPECT_EQ(r.bump, nullptr);
    for (bool f : r.overrideFlags) EXPECT_FALSE(f);

    UnsupportedMtlData u;
    EXPECT_EQ(u.name, String("Material"));
    EXPECT_TRUE(u.castsShadows);
    EXPECT_EQ(u.text, String("Unsupported material"));
    EXPECT_EQ(u.color, Rgb::RED);
    LayeredMtlData l;
    EXPECT_EQ(l.base, nullptr);
    EXPECT_EQ(l.layerCount, 0);
    for (const MtlLayer& layer : l.layers) {
        EXPECT_EQ(layer.material, nullptr);
        EXPECT_EQ(layer.amount.mean, 0.0f);
        EXPECT_EQ(layer.amount.map, nullptr);
    }
}

// Copies own their name and arrays; map pointers are shared. Empty arrays and null maps copy
// and release without trouble.
TEST(NativeMtlData, CopiesOwnTheirArrays) {
    CountedMap map;
    auto source = std::make_unique<NativeMtlData>();
    fillArrays(*source);
    source->diffuse.map = &map;
    NativeMtlData copy(*source);
    NativeMtlData assigned;
    assigned = *source;
    source.reset();
    expectArrays(copy);
    expectArrays(assigned);
    EXPECT_EQ(copy.diffuse.map, &map);

    // The material keeps its own copy; the record may go at once.
    auto record = std::make_unique<NativeMtlData>(copy);
    MaterialPtr m(record->createMaterial());
    record.reset();
    expectArrays(native(m)->data());
    EXPECT_EQ(native(m)->getSubResource(0), &map);
    EXPECT_EQ(native(m)->getName(), String("Glass.001"));

    // Empty arrays and null maps: copies, self-assignment and materials of them.
    NativeMtlData empty;
    empty.emission.distributionCenter.setKeys(nullptr, 0);
    NativeMtlData emptyCopy(empty);
    emptyCopy = emptyCopy;
    emptyCopy = empty;
    MaterialPtr e(emptyCopy.createMaterial());
    EXPECT_EQ(native(e)->data().emission.distributionCenter.keyCount(), 0);
    EXPECT_EQ(native(e)->data().emission.emissionExclude.nodes.size(), 0);
}

TEST(CreateMaterial, NativeRecordIsUnchanged) {
    NativeMtlData r;
    r.shadowCatcher = true;
    r.diffuse = ColorOrMap(Rgb::BLACK);
    r.id = 5;
    const NativeMtlData& constRecord = r;
    MaterialPtr m(constRecord.createMaterial());
    EXPECT_EQ(r.diffuse.colour.r, 0.0f); // the clamp applies to the material's copy only
    EXPECT_EQ(native(m)->data().diffuse.colour.r, 0.001f);
    EXPECT_EQ(dynamic_cast<Abstract::Material*>(m.get())->getId(), 5);
}

// The scene deletes every map reachable from a native material exactly once, the thin-glass
// map included; the material alone deletes none.
TEST(CreateMaterial, SceneReleasesMapsOnce) {
    DeletionLog log;
    auto* shared = new CountedMap(&log);
    auto* opacity = new CountedMap(&log);
    auto* bump = new CountedMap(&log);
    NativeMtlData r;
    r.diffuse.map = shared;
    r.reflect.map = shared;
    r.refract = ColorOrMap(Rgb::WHITE, shared);
    r.twosidedGlass = 1;
    r.opacity.map = opacity;
    r.bump = bump;

    {
        MaterialPtr alone(r.createMaterial());
        delete native(alone)->opacity.map; // the thin-glass map is the scene's to delete
    }
    EXPECT_EQ(log.count(shared) + log.count(opacity) + log.count(bump), 0);

    {
        Scene scene;
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addSquare(*g, 1.0f, 0);
        IMaterial* m = r.createMaterial();
        g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(m));
        g->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(m));
    }
    EXPECT_EQ(log.count(shared), 1);
    EXPECT_EQ(log.count(opacity), 1);
    EXPECT_EQ(log.count(bump), 1);
}

TEST(CreateMaterial, PortalMaterial) {
    EnviroPortalMtlData record;
    MaterialPtr m(record.createMaterial());
    NativeMtl* n = native(m);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getName(), String("PortalMtl"));
    EXPECT_TRUE(n->isPortal);
    EXPECT_FALSE(n->castsShadows);
    EXPECT_EQ(n->opacity.mean, 0.0f);
    EXPECT_EQ(n->opacity.map, nullptr);
    EXPECT_FALSE(n->isShadowOpaque);
    EXPECT_TRUE(n->keepTransparentHits);
    EXPECT_FALSE(n->hasMedium);
    EXPECT_EQ(n->getId(), 0);
    EXPECT_NE(n->bsdf, nullptr);
}

TEST(CreateMaterial, LayeredRecord) {
    NativeMtlData baseRecord;
    baseRecord.id = 9;
    baseRecord.portal = true;
    IMaterial* base = baseRecord.createMaterial();
    IMaterial* layer = NativeMtlData().createMaterial();
    LayeredMtlData r;
    r.base = base;
    r.layers[0].material = layer;
    r.layers[0].amount = scalarChannel(0.5f);
    r.layerCount = 1;
    MaterialPtr m(r.createMaterial());
    auto* layered = dynamic_cast<Abstract::Material*>(m.get());
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(dynamic_cast<NativeMtl*>(layered), nullptr);
    // The common block comes from the base material.
    EXPECT_EQ(layered->getId(), 9);
    EXPECT_TRUE(layered->isPortal);
    m.reset();
    delete base;
    delete layer;
}

TEST(NativeMtlData, ARenamedMaterialSharesTheRecordUnderItsOwnName) {
    NativeMtlData r;
    r.name = "wire_A";
    r.diffuse = ColorOrMap(Rgb(0.2f, 0.4f, 0.6f));
    r.reflect = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    r.anisotropy = ColorOrMap(Rgb(0.8f, 0.8f, 0.8f));
    r.refract = ColorOrMap(Rgb::WHITE);
    r.twosidedGlass = 1;
    r.castsShadows = false;
    MaterialPtr first(r.createMaterial());
    MaterialPtr twin(createRenamedMaterial(first.get(), "wire_B"));
    ASSERT_NE(twin, nullptr);
    NativeMtl* a = native(first);
    NativeMtl* b = native(twin);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->getName(), String("wire_A"));
    EXPECT_EQ(b->getName(), String("wire_B"));
    // One record, one set of channels and one BSDF for both.
    EXPECT_EQ(&a->data(), &b->data());
    EXPECT_EQ(&a->channels(), &b->channels());
    EXPECT_TRUE(b->isAnisotropic());
    EXPECT_EQ(b->castsShadows, a->castsShadows);
    EXPECT_EQ(b->hasMedium, a->hasMedium);
    ASSERT_NE(b->bsdf, nullptr);
    EXPECT_EQ(b->bsdf, a->bsdf);
    // Each has its own thin-glass map, bound to itself.
    auto* glassA = dynamic_cast<ThinGlassMap*>(a->opacity.map);
    auto* glassB = dynamic_cast<ThinGlassMap*>(b->opacity.map);
    ASSERT_NE(glassA, nullptr);
    ASSERT_NE(glassB, nullptr);
    EXPECT_EQ(glassA->material, a);
    EXPECT_EQ(glassB->material, b);
    delete glassA; // the thin-glass maps are the scene's to delete
    delete glassB;
    // Only a native material can be renamed.
    LayeredMtlData l;
    l.base = first.get();
    MaterialPtr layered(l.createMaterial());
    EXPECT_EQ(createRenamedMaterial(layered.get(), "x"), nullptr);
    EXPECT_EQ(createRenamedMaterial(nullptr, "x"), nullptr);
    layered.reset();

    // The record and the BSDF outlive the first material.
    first.reset();
    EXPECT_EQ(b->data().diffuse.colour.g, 0.4f);
    EXPECT_EQ(b->channels().diffuse.colour.b, 0.6f);
    // (Read through its type: a BSDF freed with the first material fails here under ASan.)
    EXPECT_NE(dynamic_cast<const Polymorphic*>(b->bsdf), nullptr);
}
