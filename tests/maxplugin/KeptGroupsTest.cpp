// The parser's records of the geometry groups it made: groups are made in the order of the walk,
// and over interactive updates a group that is deleted takes its record with it, also when its
// memory goes to the next group made; materials given again in place outlive those the scene
// released; instances carry their nodes' handles, not addresses, as their order.
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "Light/LightPb.h"
#include "SceneTranslationFixture.h"
#include "scene/materials/Material.h"
#include "scene/materials/NativeMtl.h"
#include "scene/SceneInstance.h"

namespace scenetest {
namespace {

// A renderable object whose render mesh has no faces: its group is made and deleted again.
class FacelessObject : public GeomObject {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57AC, 1); }
    int CanConvertToType(Class_ID c) override { return c == triObjectClassID; }
    Mesh* GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) override {
        needDelete = TRUE;
        return new Mesh();
    }
};

class HeldInstance : public IInstance {
public:
    explicit HeldInstance(Abstract::InstanceData* data_) : data(data_) {}
    ~HeldInstance() override { delete data; }
    std::uint32_t addMaterial(const InstanceMaterial& m) override {
        materials.push_back(m);
        return static_cast<std::uint32_t>(materials.size() - 1);
    }
    std::uint32_t getMaterialCount() const override { return static_cast<std::uint32_t>(materials.size()); }
    Abstract::InstanceData* getInstanceData() const override { return data; }
    void clearMaterials() override {
        dropped.insert(dropped.end(), materials.begin(), materials.end());
        materials.clear();
    }

    Abstract::InstanceData* data;
    std::vector<InstanceMaterial> materials, dropped;
};

class HeldGroup : public RecordingGroup {
public:
    IInstance* createInstance(const AnimatedValue<AffineTm>&, std::uint64_t, Abstract::InstanceData* data) override {
        instances.push_back(std::make_unique<HeldInstance>(data));
        return instances.back().get();
    }
    IInstance* getInstance(int i) override { return instances[static_cast<size_t>(i)].get(); }
    int getInstanceCount() const override { return static_cast<int>(instances.size()); }
    void clearInstances() override { instances.clear(); }

    std::vector<std::unique_ptr<HeldInstance>> instances;
};

// A scene whose groups live in a few fixed places: a deleted group is destroyed at once and the
// next group made takes its place, at its address. The rest is the core scene's.
class ReusingScene : public IScene {
public:
    static constexpr int PLACES = 4;
    explicit ReusingScene(IScene& inner_) : inner(inner_) {}
    ~ReusingScene() override {
        for (int i = 0; i < PLACES; ++i)
            if (live[i]) group(i)->~HeldGroup();
    }
    IGeometryGroup* createGeometryGroup() override {
        for (int i = 0; i < PLACES; ++i)
            if (!live[i]) {
                live[i] = true;
                ++made;
                return new (storage[i]) HeldGroup();
            }
        throw std::bad_alloc();
    }
    bool hasGeometryGroup(IGeometryGroup* g) const override { return placeOf(g) >= 0; }
    void deleteGeometryGroup(IGeometryGroup* g) override {
        const int i = placeOf(g);
        ASSERT_GE(i, 0) << "a group deleted twice, or not this scene's";
        keepMaterials(*group(i));
        group(i)->~HeldGroup();
        live[i] = false;
    }
    int getGeometryGroupCount() const override {
        int n = 0;
        for (bool l : live) n += l ? 1 : 0;
        return n;
    }
    IGeometryGroup* getGeometryGroup(int index) override {
        for (int i = 0; i < PLACES; ++i)
            if (live[i] && index-- == 0) return group(i);
        return nullptr;
    }
    CameraParams& getCamera() override { return inner.getCamera(); }
    Sun& getSun() override { return inner.getSun(); }
    void addLight(Abstract::LightShader* light) override { inner.addLight(light); }
    void deleteLight(Abstract::LightShader* light) override { inner.deleteLight(light); }
    bool hasLight(Abstract::LightShader* light) const override { return inner.hasLight(light); }
    int getLightCount() const override { return inner.getLightCount(); }
    void clearLights() override { inner.clearLights(); }
    void setEnvironment(const ColorOrMap& e) override { inner.setEnvironment(e); }
    ColorOrMap getEnvironment() const override { return inner.getEnvironment(); }
    IMaterial* getGlobalMaterial() const override { return inner.getGlobalMaterial(); }
    void setGlobalMaterial(IMaterial* m) override { inner.setGlobalMaterial(m); }

    HeldGroup* group(int i) const { return std::launder(reinterpret_cast<HeldGroup*>(const_cast<unsigned char*>(storage[i]))); }
    int placeOf(const IGeometryGroup* g) const {
        for (int i = 0; i < PLACES; ++i)
            if (live[i] && static_cast<const IGeometryGroup*>(group(i)) == g) return i;
        return -1;
    }
    // The core scene's flush: the materials the instances dropped and wear no more are released.
    void releaseDropped() {
        std::set<IMaterial*> worn, dropped;
        for (int i = 0; i < PLACES; ++i)
            if (live[i])
                for (auto& instance : group(i)->instances) {
                    for (const InstanceMaterial& m : instance->materials) worn.insert(m.main);
                    for (const InstanceMaterial& m : instance->dropped) dropped.insert(m.main);
                    instance->dropped.clear();
                }
        for (IMaterial* m : dropped)
            if (!worn.count(m)) delete m;
    }
    // The translated materials, freed with the scene (the core's groups own theirs).
    void keepMaterials(HeldGroup& g) {
        for (auto& instance : g.instances)
            for (const auto* list : {&instance->materials, &instance->dropped})
                for (const InstanceMaterial& m : *list) materials.insert(m.main);
    }

    IScene& inner;
    alignas(HeldGroup) unsigned char storage[PLACES][sizeof(HeldGroup)];
    bool live[PLACES] = {};
    int made = 0;
    std::set<IMaterial*> materials;
};

class KeptGroups : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        params.interactive = true;
        scene = std::make_unique<ReusingScene>(*context.scene);
        inner = context.scene;
        context.scene = scene.get();
    }
    void TearDown() override {
        for (int i = 0; i < ReusingScene::PLACES; ++i)
            if (scene->live[i]) scene->keepMaterials(*scene->group(i));
        for (IMaterial* m : scene->materials) delete m;
        scene.reset();
        context.scene = inner;
        SceneTranslation::TearDown();
    }
    void update(SceneParser& parser, std::set<INode*> changed, std::set<INode*> removed = {}) {
        parser.updateNodes(changed, removed);
    }
    static std::set<IGeometryGroup*> groupsOf(const SceneParser& parser, INode* node) {
        const auto groups = parser.groupsByNode();
        auto found = groups.find(node);
        return found == groups.end() ? std::set<IGeometryGroup*> {} : found->second;
    }

    std::unique_ptr<ReusingScene> scene;
    IScene* inner = nullptr;
};

TEST_F(KeptGroups, ANodesRecordsComeInTheOrderOfMakingEachOnceAndErasingOneLeavesTheOthers) {
    INode* a = host::createNode(nullptr, L"A");
    INode* b = host::createNode(nullptr, L"B");
    GeometryRecords records(*scene);
    GeometryRecord& first = records.create(a);
    GeometryRecord& second = records.create(b);
    records.addNode(second, a);
    records.addNode(second, a);
    GeometryRecord& third = records.create(a);
    records.addNode(third, b);
    EXPECT_EQ(records.ofNode(a), (std::vector<GeometryRecord*> {&first, &second, &third}));
    EXPECT_EQ(records.ofNode(b), (std::vector<GeometryRecord*> {&second, &third}));
    EXPECT_EQ(second.nodes, (std::vector<INode*> {b, a})) << "a node added twice is held once";
    IGeometryGroup* kept[] = {first.group, third.group};

    records.erase(second);
    EXPECT_EQ(records.ofNode(a), (std::vector<GeometryRecord*> {&first, &third}));
    EXPECT_EQ(records.ofNode(b), (std::vector<GeometryRecord*> {&third}));
    const auto byNode = records.groupsByNode();
    EXPECT_EQ(byNode.at(a), (std::set<IGeometryGroup*> {kept[0], kept[1]}));
    EXPECT_EQ(byNode.at(b), (std::set<IGeometryGroup*> {kept[1]}));
    EXPECT_EQ(scene->getGeometryGroupCount(), 2);

    records.erase(first);
    records.erase(third);
    EXPECT_TRUE(records.ofNode(a).empty());
    EXPECT_TRUE(records.groupsByNode().empty());
    EXPECT_EQ(scene->getGeometryGroupCount(), 0);
}

TEST_F(KeptGroups, AGroupAtTheAddressOfADeletedOneBelongsToItsOwnNodeAlone) {
    INode* faceless = addNode(new FacelessObject(), Point3(0.f, 0.f, 0.f), L"Faceless");
    SceneParser parser(context, params);
    update(parser, {faceless});
    // The group was made, found empty and deleted.
    EXPECT_EQ(scene->made, 1);
    EXPECT_EQ(scene->getGeometryGroupCount(), 0);
    EXPECT_TRUE(groupsOf(parser, faceless).empty());

    INode* quad = addNode(makeQuad(), Point3(2.f, 0.f, 0.f), L"Quad");
    update(parser, {quad});
    ASSERT_EQ(scene->made, 2);
    ASSERT_EQ(groupsOf(parser, quad), std::set<IGeometryGroup*> {scene->group(0)}) << "the fixture reuses the place";
    EXPECT_TRUE(groupsOf(parser, faceless).empty()) << "the faceless node holds the quad's group";

    // Translating the faceless node again (or removing it) leaves the quad's group alone.
    update(parser, {faceless});
    update(parser, {}, {faceless});
    EXPECT_EQ(scene->made, 3);
    ASSERT_EQ(groupsOf(parser, quad).size(), 1u);
    EXPECT_TRUE(scene->hasGeometryGroup(*groupsOf(parser, quad).begin()));
    EXPECT_EQ((*groupsOf(parser, quad).begin())->getInstanceCount(), 1);
    EXPECT_EQ(scene->getGeometryGroupCount(), 1);
}

// The area light's class, from the utility plug-in.
class KeptEmitters : public KeptGroups {
protected:
    void SetUp() override {
        KeptGroups::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    void TearDown() override {
        KeptGroups::TearDown();
        host::PluginManager::instance().unloadAll();
    }
    INode* addAreaLight() {
        auto* light = host::create<LightObject>(LIGHT_CLASS_ID, Class_ID(0x423045E5, 0x294C5879));
        EXPECT_NE(light, nullptr);
        IParamBlock2* pb = light->GetParamBlock(0);
        pb->SetValue(LightPb::type, 0, LightPb::SHAPE_RECTANGLE);
        pb->SetValue(LightPb::rectangleWidth, 0, 4.f);
        pb->SetValue(LightPb::rectangleHeight, 0, 3.f);
        return addNode(light, Point3(0.f, 0.f, 10.f), L"Panel");
    }
};

TEST_F(KeptEmitters, AnEmitterAtTheAddressOfADeletedGroupIsKept) {
    INode* faceless = addNode(new FacelessObject(), Point3(0.f, 0.f, 0.f), L"Faceless");
    SceneParser parser(context, params);
    update(parser, {faceless});
    INode* panel = addAreaLight();
    update(parser, {panel});
    ASSERT_EQ(groupsOf(parser, panel), std::set<IGeometryGroup*> {scene->group(0)}) << "the fixture reuses the place";
    // Nothing moved: the emitter takes its material again in place.
    EXPECT_EQ(parser.updateAreaLights({panel}), std::set<INode*> {panel});
    EXPECT_EQ(scene->made, 2);
    EXPECT_EQ(scene->group(0)->getInstance(0)->getMaterialCount(), 1u);
}

// The node material's wire colour. The test program links the renderer as a shared library,
// which exports no type information of the native material: the sanitizer's type check is left
// out here.
__attribute__((no_sanitize("undefined"))) Rgb diffuseOf(IMaterial* material) {
    return static_cast<const NativeMtl*>(material)->data().diffuse.colour;
}

// Nodes without material take their materials again in place frame after frame, while the scene
// releases the materials of the frame before: each time they get materials of their own look
// and name, whose record outlives the materials it was first made for.
TEST_F(KeptGroups, NodeMaterialsGivenAgainInPlaceOutliveTheMaterialsTheSceneReleased) {
    INode* a = addNode(makeQuad(), Point3(0.f, 0.f, 0.f), L"A");
    INode* b = addNode(makeQuad(), Point3(2.f, 0.f, 0.f), L"B");
    for (INode* n : {a, b}) n->SetWireColor(0x336699);
    SceneParser parser(context, params);
    update(parser, {a, b});
    for (int frame = 1; frame <= 3; ++frame) {
        int given = 0;
        EXPECT_TRUE(parser.updateMaterials({a, b}, given).empty());
        EXPECT_EQ(given, 2);
        scene->releaseDropped();
        for (INode* n : {a, b}) {
            ASSERT_EQ(groupsOf(parser, n).size(), 1u);
            auto* group = static_cast<HeldGroup*>(*groupsOf(parser, n).begin());
            ASSERT_EQ(group->instances.size(), 1u);
            ASSERT_EQ(group->instances[0]->materials.size(), 1u);
            IMaterial* m = group->instances[0]->materials[0].main;
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(dynamic_cast<Resource*>(m)->getName(), String("wire_") + String(n->GetName())) << "frame " << frame;
            EXPECT_EQ(diffuseOf(m).r, float(0x99) / 255.f) << "frame " << frame;
            EXPECT_EQ(diffuseOf(m).b, float(0x33) / 255.f) << "frame " << frame;
        }
    }
}

TEST_F(SceneTranslation, GroupsAreMadeInTheOrderOfTheWalkNotOfTheObjectsAddresses) {
    // The node walked first holds the object at the higher address.
    TriObject* x = makeQuad();
    TriObject* y = makeQuad();
    const bool xHigher = std::greater<TriObject*>()(x, y);
    INode* first = addNode(xHigher ? x : y, Point3(0.f, 0.f, 0.f), L"First");
    INode* second = addNode(xHigher ? y : x, Point3(3.f, 0.f, 0.f), L"Second");
    SceneParser parser(context, params);
    parser.parseScene(root);
    ASSERT_EQ(context.scene->getGeometryGroupCount(), 2);
    // The scene lists its groups in the order they were made.
    const auto groups = parser.groupsByNode();
    EXPECT_EQ(groups.at(first), std::set<IGeometryGroup*> {context.scene->getGeometryGroup(0)});
    EXPECT_EQ(groups.at(second), std::set<IGeometryGroup*> {context.scene->getGeometryGroup(1)});
}

// Area lights in a real scene: each instance is ordered by its node's handle, also where the
// node made later sits at the lower address (the light list is sorted by this order).
class EmitterOrder : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    void TearDown() override {
        SceneTranslation::TearDown();
        host::PluginManager::instance().unloadAll();
    }
    INode* addAreaLight(const wchar_t* name, float x) {
        auto* light = host::create<LightObject>(LIGHT_CLASS_ID, Class_ID(0x423045E5, 0x294C5879));
        EXPECT_NE(light, nullptr);
        IParamBlock2* pb = light->GetParamBlock(0);
        pb->SetValue(LightPb::type, 0, LightPb::SHAPE_RECTANGLE);
        pb->SetValue(LightPb::rectangleWidth, 0, 4.f);
        pb->SetValue(LightPb::rectangleHeight, 0, 3.f);
        return addNode(light, Point3(x, 0.f, 10.f), name);
    }
};

// The renderer's shared library exports no type information of its instances: the sanitizer's
// type check is left out here.
__attribute__((no_sanitize("undefined"))) std::uint64_t nodeOrderOf(IInstance* instance) {
    return static_cast<SceneInstance*>(instance)->nodeOrder;
}

TEST_F(EmitterOrder, InstancesAreOrderedByTheNodesHandles) {
    // The second node takes the place the deleted one left below the first, where the allocator
    // reuses it.
    INode* hole = host::createNode(nullptr, L"Hole");
    INode* first = addAreaLight(L"First", 0.f);
    hole->DeleteMe();
    INode* second = addAreaLight(L"Second", 10.f);
    SceneParser parser(context, params);
    parser.parseScene(root);
    const auto groups = parser.groupsByNode();
    for (INode* n : {first, second}) {
        ASSERT_EQ(groups.count(n), 1u);
        IGeometryGroup* group = *groups.at(n).begin();
        ASSERT_EQ(group->getInstanceCount(), 1);
        EXPECT_EQ(nodeOrderOf(group->getInstance(0)), static_cast<std::uint64_t>(n->GetHandle()))
            << (n == first ? "first" : "second");
    }
    EXPECT_LT(first->GetHandle(), second->GetHandle());
}

} // namespace
} // namespace scenetest
