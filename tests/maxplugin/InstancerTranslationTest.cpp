// Other makers' instancers and the scatter module's instances become records of the walk:
// copies of their source nodes' records with the instances' transforms, sharing geometry groups.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "InstancerStandIns.h"
#include "SceneTranslationFixture.h"
#include "parsers/MultiScatter.h"
#include "parsers/SkipReport.h"

namespace scenetest {
namespace {

using standin::CallLog;
using standin::placement;

// Both matrices are compared in the renderer's 3 by 4 form, where column 3 holds the translation.
// The tolerance is absolute, so it is tightest, relatively, for large translations.
void expectTransform(const AffineTm& got, const Matrix3& want) {
    const AffineTm w = toAffineTm(want);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], w.m[r][c], 1e-4f) << "row " << r << " column " << c;
}

class InstancerTranslation : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        // The reports are cleared so that a test's count does not include what earlier tests
        // reported.
        resetSkipReports(true);
    }
    // A hidden source node (instancers keep their sources out of the render).
    INode* addSource(::Object* object, const wchar_t* name, DWORD wire = RGB(10, 20, 30)) {
        INode* n = addNode(object, Point3(0.f, 0.f, 0.f), name);
        n->Hide(TRUE);
        n->SetWireColor(wire);
        return n;
    }
    // Finds the node's first group with an instance of the given object, by comparing addresses.
    // The node must have groups, since at() throws otherwise; null means that none of them holds
    // the object.
    IGeometryGroup* onlyGroupOf(const SceneParser& parser, INode* node, const ::Object* object) {
        // The map is held in a local, so it stays alive for the whole search.
        const auto groups = parser.groupsByNode();
        for (IGeometryGroup* g : groups.at(node))
            for (int i = 0; i < g->getInstanceCount(); ++i) {
                auto* data = static_cast<MaxInstanceData*>(g->getInstance(i)->getInstanceData());
                if (reinterpret_cast<const ::Object*>(data->object) == object) return g;
            }
        return nullptr;
    }
};

// Four elements, one without a source, have to give three records. Each record names the source as
// its node and the instancer as its owner, and keeps the element's own index.
TEST_F(InstancerTranslation, NodeInstancerElementsBecomeCopiesOfTheirSourcesInTheInstancersSpace) {
    CallLog log;
    // The order of declaration matters: the interface and the registration point to the
    // descriptor, and the interface also to the log. Destruction runs backwards, so the class
    // leaves the host before its descriptor dies.
    standin::GeomDesc desc(NODE_INSTANCER_CLASS, L"NodeInstancerStandIn");
    standin::StaticInterface staticFp(NODE_INSTANCER_STATIC_INTERFACE, &desc, log);
    standin::RegisteredClass registered(&desc);
    TriObject* boxObject = makeQuad();
    TriObject* otherObject = makeMeshObject({{0.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, {0.f, 2.f, 0.f}}, {{{0, 1, 2}}});
    INode* a = addSource(boxObject, L"A");
    INode* b = addSource(otherObject, L"B");
    Mtl* overrideMtl = new Mtl();
    auto* instancer = new standin::NodeInstancer(&log);
    // Element 1 has no source and element 2 carries a material override. Element 3 has a different
    // source object and no colour of its own.
    instancer->elements = {standin::nodeElement(a, placement(Point3(1.f, 0.f, 0.f), 0.5f, 2.f), Point3(0.25f, 0.5f, 0.75f)),
                           standin::nodeElement(nullptr, placement(Point3(2.f, 0.f, 0.f))),
                           standin::nodeElement(a, placement(Point3(3.f, 0.f, 0.f)), Point3(1.f, 0.f, 0.f), overrideMtl),
                           standin::nodeElement(b, placement(Point3(0.f, 4.f, 0.f), 1.f))};
    INode* node = addNode(instancer, Point3(0.f, 0.f, 10.f), L"Instancer");
    // The instancer's own material (unused by its instances) keeps the override alive.
    node->SetMtl(overrideMtl);
    const Matrix3 frame = node->GetObjTMAfterWSM(0);

    parse();
    // The log is compared as a whole, so a repeated call or a changed order fails too. The static
    // call comes before the render begins, and release follows the reading of the list.
    EXPECT_EQ(log, (CallLog {"static", "begin", "mesh", "list", "release", "end"}));
    // An element without a source is passed over silently; it is not a skipped object.
    EXPECT_EQ(skipReportCount(), 0);
    ASSERT_EQ(parsedRecords.size(), 3);
    const struct {
        INode* source;
        int element;
        float red;
        // The index counts the elements given, not the records made: record 1 comes from element
        // 2. The red of 0 for b is the element's black, where the wire colour would give 10/255.
        Mtl* material;
    } expected[] = {{a, 0, 0.25f, nullptr}, {a, 2, 1.f, overrideMtl}, {b, 3, 0.f, nullptr}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const NodeRecord& r = parsedRecords[i];
        EXPECT_EQ(r.node, expected[i].source);
        EXPECT_EQ(r.ownerNode, node);
        EXPECT_EQ(r.instanceIndex, expected[i].element);
        EXPECT_EQ(r.materialOverride, expected[i].material);
        EXPECT_FLOAT_EQ(r.color[0], expected[i].red);
        EXPECT_FALSE(r.transform.hasKeys());
        // The element's matrix is applied first and the instancer's frame second: element 3 at (0,
        // 4, 0) ends at (0, 4, 10).
        expectTransform(r.transform.value, instancer->elements[static_cast<size_t>(expected[i].element)].tm * frame);
    }

    // Two source objects: two groups under the instancer's node; the material override keeps
    // its instance in its object's group.
    SceneParser parser(context, params);
    parser.parseScene(root);
    ASSERT_EQ(parser.groupsByNode().count(node), 1u);
    // The groups are filed under the instancer's node, and the hidden source a gets no entry of
    // its own.
    EXPECT_EQ(parser.groupsByNode().at(node).size(), 2u);
    EXPECT_EQ(parser.groupsByNode().count(a), 0u);
    IGeometryGroup* groupA = onlyGroupOf(parser, node, boxObject);
    IGeometryGroup* groupB = onlyGroupOf(parser, node, otherObject);
    ASSERT_TRUE(groupA && groupB);
    // Elements 0 and 2 share one group although one of them overrides the material, so the
    // geometry is not built twice for a different material.
    EXPECT_EQ(groupA->getInstanceCount(), 2);
    EXPECT_EQ(groupB->getInstanceCount(), 1);
}

// Instances of a node instancer get one fixed transform even when the instancer moves during the
// shutter. The test pins down which moment that transform belongs to.
TEST_F(InstancerTranslation, MovingNodeInstancerPlacesItsInstancesAtTheMiddleOfItsKeys) {
    INode* a = addSource(makeQuad(), L"A");
    auto* instancer = new standin::NodeInstancer();
    instancer->elements = {standin::nodeElement(a, placement(Point3(0.f, 1.f, 0.f)))};
    INode* node = addNode(instancer, Point3(0.f, 0.f, 0.f), L"Instancer");
    node->SetLocalTMKey(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
    // The node moves 4800 units in 4800 ticks, so its x position can be read directly as a time.
    node->SetLocalTMKey(4800, TransMatrix(Point3(4800.f, 0.f, 0.f)));
    params.mbUseGeometry = true;
    params.shutterOpen = 100;
    params.shutterClose = 1100;
    params.time = 600;
    // Even key counts blend the two middle keys; odd ones take the middle key.
    for (int segments : {3, 4}) {
        SCOPED_TRACE(segments);
        params.tmSegments = segments;
        parse();
        ASSERT_EQ(parsedRecords.size(), 1);
        EXPECT_FALSE(parsedRecords[0].transform.hasKeys());
        // Four segments have five keys, and key 2 is the middle one. Three segments have four
        // keys, so the positions at keys 1 and 2 are averaged.
        const float middle = segments == 4 ? static_cast<float>(motionKeyTime(2, 4, 100, 1100))
                                           : 0.5f * static_cast<float>(motionKeyTime(1, 3, 100, 1100) + motionKeyTime(2, 3, 100, 1100));
        // The expected values are in the hundreds, so the tolerance is wider here than for the y
        // offset below. That offset of 1 is the element's own and has to survive the blending.
        EXPECT_NEAR(parsedRecords[0].transform.value.m[0][3], middle, 1e-2f);
        EXPECT_NEAR(parsedRecords[0].transform.value.m[1][3], 1.f, 1e-4f);
    }
}

// The array's frame comes from a reference node, which the test places elsewhere than the array's
// own node so that a mix-up shows.
TEST_F(InstancerTranslation, ArrayInstancerRepeatsItsSourceInTheReferenceNodesSpace) {
    standin::ArrayInstancer::desc();
    TriObject* object = makeQuad();
    INode* source = addSource(object, L"Source", RGB(255, 0, 0));
    INode* reference = addNode(makeQuad(), Point3(0.f, 0.f, 5.f), L"Reference");
    // The reference has a visible quad of its own. Left renderable, it would add a fourth record.
    reference->SetRenderable(FALSE);
    auto* instancer = new standin::ArrayInstancer();
    instancer->pblock->SetValue(0, 0, reference);
    instancer->pblock->SetValue(1, 0, source);
    for (int i = 0; i < 3; ++i) {
        instancer->outer.push_back(placement(Point3(static_cast<float>(i), 0.f, 0.f), 0.3f * static_cast<float>(i)));
        // The inner matrices scale by 1, 2 and 3, while the outer ones move by 0, 1 and 2 and turn
        // by 0, 0.3 and 0.6 radians. Swapping the two would also scale the move: for i = 1 the x
        // offset would be 2 instead of 1.
        instancer->inner.push_back(placement(Point3(0.f, 0.f, 0.f), 0.f, 1.f + static_cast<float>(i)));
    }
    // If the array's own node were used as the frame, each instance would be off by 100 in x.
    INode* node = addNode(instancer, Point3(100.f, 0.f, 0.f), L"Array");

    parse();
    ASSERT_EQ(parsedRecords.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const NodeRecord& r = parsedRecords[i];
        EXPECT_EQ(r.node, source);
        EXPECT_EQ(r.ownerNode, node);
        EXPECT_EQ(r.instanceIndex, i);
        EXPECT_FLOAT_EQ(r.color[0], 1.f); // the source's wire colour
        // The inner matrix first, then the outer, then the reference node (not the array's own).
        expectTransform(r.transform.value, instancer->inner[static_cast<size_t>(i)] * instancer->outer[static_cast<size_t>(i)] *
                                               reference->GetObjTMAfterWSM(0));
    }
    SceneParser parser(context, params);
    parser.parseScene(root);
    IGeometryGroup* group = onlyGroupOf(parser, node, object);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getInstanceCount(), 3);

    // Without a source or without instances nothing is made and nothing reported; without a
    // reference node the array is reported.
    resetSkipReports(true);
    // Emptying the outer list is enough for a count of 0; the three inner matrices that remain are
    // not asked for.
    instancer->outer.clear();
    parse();
    EXPECT_EQ(parsedRecords.size(), 0);
    instancer->outer.push_back(Matrix3());
    // The array has one instance again, so the missing source alone has to stop it. The cast makes
    // the null an INode pointer, which selects the right SetValue overload.
    instancer->pblock->SetValue(1, 0, static_cast<INode*>(nullptr));
    parse();
    EXPECT_EQ(parsedRecords.size(), 0);
    EXPECT_EQ(skipReportCount(), 0);
    // The source is put back first, so that the single report below can come only from the missing
    // reference node.
    instancer->pblock->SetValue(1, 0, source);
    instancer->pblock->SetValue(0, 0, static_cast<INode*>(nullptr));
    parse();
    EXPECT_EQ(parsedRecords.size(), 0);
    EXPECT_EQ(skipReportCount(), 1);
}

// Mesh elements have no source node. Their records therefore name the instancer's node as both
// node and owner, carry the mesh in the object field and, unlike node elements, keep the motion
// keys.
TEST_F(InstancerTranslation, MeshInstancerElementsAreRecordsOfItsOwnNodeWithItsMeshesAndKeys) {
    CallLog log;
    auto* instancer = new standin::MeshInstancer(&log);
    const auto meshOf = [&](TriObject* object) {
        // addMesh takes a copy, so the temporary object can be deleted at once. The order matters:
        // GetMesh refers to memory inside the object.
        Mesh* mesh = instancer->addMesh(object->GetMesh());
        object->DeleteThis();
        return mesh;
    };
    Mesh* quad = meshOf(makeQuad());
    Mesh* triangle = meshOf(makeMeshObject({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}}, {{{0, 1, 2}}}));
    instancer->add(quad, placement(Point3(1.f, 0.f, 0.f)));
    // The element without a mesh gives no record, but it still uses up index 1.
    instancer->add(nullptr, placement(Point3(2.f, 0.f, 0.f)));
    instancer->add(triangle, placement(Point3(3.f, 0.f, 0.f), 0.5f));
    instancer->add(quad, placement(Point3(4.f, 0.f, 0.f), 0.f, 3.f));
    INode* node = addNode(instancer, Point3(0.f, 0.f, 0.f), L"Meshes");
    node->SetLocalTMKey(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
    // As y equals the tick, each key of the moving node has a different, known position.
    node->SetLocalTMKey(4800, TransMatrix(Point3(0.f, 4800.f, 0.f)));
    params.mbUseGeometry = true;
    // Sixteen segments make seventeen keys, one at each end of every segment.
    params.tmSegments = 16;
    params.shutterOpen = 100;
    params.shutterClose = 1100;
    params.time = 600;

    {
        // This parser lives in a block of its own. The log is cleared after the block, so nothing
        // its destruction might record can reach the check of the full parse.
        SceneParser parser(context, params);
        Stack<NodeRecord> records;
        // The node is walked directly, without parseScene, which makes the state between begin and
        // end visible.
        parser.walkNode(node, records);
        // Render-begin by the walk; the render-end waits for the end of the parse.
        EXPECT_EQ(log, (CallLog {"begin", "prepare", "list", "release", "close"}));
        ASSERT_EQ(records.size(), 3);
        const int elements[] = {0, 2, 3};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const NodeRecord& r = records[i];
            const MeshInstancerElement& e = instancer->elements[static_cast<size_t>(elements[i])];
            EXPECT_EQ(r.node, node);
            EXPECT_EQ(r.ownerNode, node);
            // For these records the object field holds the mesh's address, so it is cast back
            // before the comparison.
            EXPECT_EQ(reinterpret_cast<Mesh*>(r.object), e.mesh);
            EXPECT_EQ(r.instanceIndex, elements[i]);
            ASSERT_EQ(r.transform.keyCount(), 17);
            // The first key, the last and one between them are checked. The element's matrix is
            // the same for each; the node's transform at the key's time supplies the motion.
            for (int k : {0, 7, 16})
                expectTransform(r.transform.keys[k], e.tm * node->GetObjTMAfterWSM(motionKeyTime(k, 16, 100, 1100)));
        }
    }
    log.clear();
    SceneParser parser(context, params);
    parser.parseScene(root);
    EXPECT_EQ(log, (CallLog {"begin", "prepare", "list", "release", "close", "end"}));
    // One group per mesh, named by the instancer's object.
    ASSERT_EQ(parser.groupsByNode().count(node), 1u);
    // Two groups for three instances: the quad is used twice and shared, the triangle has its own.
    EXPECT_EQ(parser.groupsByNode().at(node).size(), 2u);
    // The instance data names the instancer's object, not the mesh, so the search takes the
    // instancer here, although the records held the mesh.
    IGeometryGroup* group = onlyGroupOf(parser, node, instancer);
    ASSERT_NE(group, nullptr);
    int instances = 0;
    const auto groups = parser.groupsByNode();
    for (IGeometryGroup* g : groups.at(node)) instances += g->getInstanceCount();
    EXPECT_EQ(instances, 3);
    // A group without primitives would mean that the mesh was never turned into geometry.
    for (IGeometryGroup* g : groups.at(node)) EXPECT_GT(g->getPrimitiveCount(), 0);
}

// One instancer works and the other throws from its render mesh, after its begin call. Both need
// their end call although parseScene leaves by the exception.
TEST_F(InstancerTranslation, ATranslationThatThrowsStillEndsEveryBegunInstancer) {
    CallLog meshLog, nodeLog;
    auto* meshes = new standin::MeshInstancer(&meshLog);
    auto* throwing = new standin::NodeInstancer(&nodeLog);
    throwing->throws = true;
    addNode(meshes, Point3(0.f, 0.f, 0.f), L"Meshes");
    addNode(throwing, Point3(0.f, 0.f, 0.f), L"Throwing");
    // The parser is still alive when the logs are checked, so the end calls must come from
    // parseScene itself and not from the parser's destructor.
    SceneParser parser(context, params);
    EXPECT_THROW(parser.parseScene(root), std::runtime_error);
    EXPECT_EQ(meshLog, (CallLog {"begin", "prepare", "list", "release", "close", "end"}));
    // There is no "list", since the throw comes before the list is asked for. The release is made
    // all the same.
    EXPECT_EQ(nodeLog, (CallLog {"begin", "mesh", "release", "end"}));
}

// ActiveShade's updates translate a mesh instancer again and again: each update that walks it
// ends what it began, also when a translator throws.
TEST_F(InstancerTranslation, EachInteractiveUpdateEndsTheMeshInstancersItBegan) {
    CallLog log, nodeLog;
    auto* instancer = new standin::MeshInstancer(&log);
    TriObject* source = makeQuad();
    // The instancer keeps its own copy of the quad, which has to last through several updates, so
    // the source object can go at once.
    Mesh* quad = instancer->addMesh(source->GetMesh());
    source->DeleteThis();
    instancer->add(quad, placement(Point3(1.f, 0.f, 0.f)));
    INode* node = addNode(instancer, Point3(0.f, 0.f, 0.f), L"Meshes");
    params.interactive = true;
    SceneParser parser(context, params);
    const CallLog once {"begin", "prepare", "list", "release", "close", "end"};
    // Changing the root makes the first update translate the scene below it, the instancer
    // included.
    std::set<INode*> changed {root}, removed;
    parser.updateNodes(changed, removed);
    EXPECT_EQ(log, once);
    log.clear();
    // The same parser is used again with the instancer's node alone. A begin left open by the
    // first update, or an end made twice, would show in the exact comparison.
    changed = {node};
    parser.updateNodes(changed, removed);
    EXPECT_EQ(log, once);

    auto* throwing = new standin::NodeInstancer(&nodeLog);
    throwing->throws = true;
    INode* thrower = addNode(throwing, Point3(0.f, 0.f, 0.f), L"Throwing");
    log.clear();
    // The set is ordered by address, so it is not fixed which of the two nodes is walked first.
    changed = {node, thrower};
    EXPECT_THROW(parser.updateNodes(changed, removed), std::runtime_error);
    // The walk may reach the thrower first: whatever was begun is ended.
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin"), std::count(log.begin(), log.end(), "end"));
    EXPECT_EQ(nodeLog, (CallLog {"begin", "mesh", "release", "end"}));
}

// Two instancers deny their interface and the third has one element that cannot be rendered. Each
// of the three gives one report under its node's name.
TEST_F(InstancerTranslation, InstancersThatAnswerNoInterfaceOrPlaceNothingRenderableAreReportedOnceByName) {
    INode* a = addSource(makeQuad(), L"A");
    auto* nodeInstancer = new standin::NodeInstancer();
    nodeInstancer->answers = false;
    auto* meshInstancer = new standin::MeshInstancer();
    meshInstancer->answers = false;
    auto* singular = new standin::NodeInstancer();
    // The scale of 0 flattens the first element to a point, so its matrix has no inverse. The
    // second element is usable and has to survive its neighbour.
    singular->elements = {standin::nodeElement(a, placement(Point3(0.f, 0.f, 0.f), 0.f, 0.f)),
                          standin::nodeElement(a, placement(Point3(1.f, 0.f, 0.f)))};
    addNode(nodeInstancer, Point3(0.f, 0.f, 0.f), L"Silent nodes");
    addNode(meshInstancer, Point3(0.f, 0.f, 0.f), L"Silent meshes");
    addNode(singular, Point3(0.f, 0.f, 0.f), L"Flat");
    // The second pass meets the same three problems. The count has to stay at 3, which shows that
    // reports are not repeated from parse to parse.
    for (int pass = 0; pass < 2; ++pass) {
        parse();
        EXPECT_EQ(parsedRecords.size(), 1); // the flat instancer's usable element
        EXPECT_EQ(skipReportCount(), 3);
    }
}

// ---- The scatter module ------------------------------------------------------------------------

// The stand-in module loaded from its plug-in folder, unloaded (and the binding cleared) after.
class MultiScatterModule : public InstancerTranslation {
protected:
    void TearDown() override {
        // The module is unloaded before the binding is renewed. The new binding then finds no
        // module and drops the function pointers, which would otherwise lead into unloaded code.
        host::PluginManager::instance().unloadAll();
        bindMultiScatter();
        InstancerTranslation::TearDown();
    }
    // Returns the handle of the module that the folder added, or null if the directory did not
    // grow. The count is taken before the load, so a module that was already there is not mistaken
    // for the new one.
    void* load(const char* folder) {
        const int before = host::PluginManager::instance().dllDir().Count();
        const std::string narrow(folder);
        host::PluginManager::instance().loadFolder(std::wstring(narrow.begin(), narrow.end()));
        DllDir& dir = host::PluginManager::instance().dllDir();
        return dir.Count() > before ? dir[dir.Count() - 1].GetHandle() : nullptr;
    }
};

// The binding is tried in steps: with nothing loaded, with the class alone, with an incomplete
// module, and with two complete ones.
TEST_F(MultiScatterModule, BindsOnlyWhenTheModuleWithItsClassAndAllFourFunctionsIsLoaded) {
    bindMultiScatter();
    EXPECT_FALSE(multiScatterBound());
    // The class known, but from no module of that name.
    struct Creating : standin::GeomDesc {
        using GeomDesc::GeomDesc;
        // This class can really create an object, unlike its base. The refusal below is thus due
        // to the missing module and not to a Create that returns null.
        void* Create(BOOL) override { return new TriObject(); }
    } creating(MULTISCATTER_CLASS, L"ScatterStandIn");
    {
        standin::RegisteredClass registered(&creating);
        bindMultiScatter();
        EXPECT_FALSE(multiScatterBound());
    }
    // The module from its plug-in folder: bound by its name in any case, with all four functions.
    const struct {
        const char* folder;
        // The first folder's module lacks part of what is needed and must not be bound halfway.
        // The second differs in the case of its name and has to work like the third.
        bool bound;
    } modules[] = {{NUVELA_MULTISCATTER_PARTIAL_DIR, false}, {NUVELA_MULTISCATTER_LOWER_DIR, true}, {NUVELA_MULTISCATTER_DIR, true}};
    for (const auto& m : modules) {
        SCOPED_TRACE(m.folder);
        // The load has to succeed for the incomplete module too. Otherwise its expected false
        // would prove only that nothing was loaded.
        ASSERT_NE(load(m.folder), nullptr);
        bindMultiScatter();
        EXPECT_EQ(multiScatterBound(), m.bound);
        // Each round starts without a module, so a complete one cannot lend its functions to the
        // next round.
        host::PluginManager::instance().unloadAll();
    }
    // The module is optional, and neither its absence nor an incomplete one counts as a skipped
    // object.
    EXPECT_EQ(skipReportCount(), 0);
}

// The scatter instances are first translated directly, to look at their records, and then through
// whole parses, to see the groups and when the module is called.
TEST_F(MultiScatterModule, InstancesCopyTheirSourceNodesOnlyInFinalRenders) {
    void* module = load(NUVELA_MULTISCATTER_DIR);
    ASSERT_NE(module, nullptr);
    bindMultiScatter();
    ASSERT_TRUE(multiScatterBound());
    // The module's test functions are reached by name, so these casts have to match their exported
    // signatures. The check below keeps a missing symbol from being called.
    auto setInstances = reinterpret_cast<void (*)(const MultiScatterInstance*, int)>(dlsym(module, "standInSetInstances"));
    auto calls = reinterpret_cast<const int* (*)()>(dlsym(module, "standInCalls"));
    auto released = reinterpret_cast<bool (*)()>(dlsym(module, "standInReleased"));
    ASSERT_TRUE(setInstances && calls && released);

    TriObject* object = makeQuad();
    INode* source = addSource(object, L"Tree");
    MultiScatterInstance instances[3] {};
    const Matrix3 tms[3] = {placement(Point3(1.f, 0.f, 0.f), 0.2f), placement(Point3(5.f, 0.f, 0.f)), placement(Point3(9.f, 0.f, 0.f), 0.f, 2.f)};
    for (int i = 0; i < 3; ++i) {
        instances[i].tm = tms[i];
        // Instance 1 has no source and gives no record.
        instances[i].source = i == 1 ? nullptr : source;
        // The IDs start at 100, which tells them from positions in the list.
        instances[i].id = 100 + i;
        instances[i].color[0] = 0.1f * static_cast<float>(i + 1);
    }
    setInstances(instances, 3);
    params.time = 320;

    SceneParser parser(context, params);
    Stack<NodeRecord> records;
    parser.translateMultiScatter(records);
    // The module's data has to be given back by the time the translation returns.
    EXPECT_TRUE(released());
    ASSERT_EQ(records.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Record 1 comes from instance 2, because instance 1 was dropped. Its ID is therefore 102.
        const int e = i == 0 ? 0 : 2;
        EXPECT_EQ(records[i].node, source);
        // There is no instancer node for these instances, so the source is its own owner.
        EXPECT_EQ(records[i].ownerNode, source);
        EXPECT_EQ(records[i].object, object);
        EXPECT_EQ(records[i].instanceIndex, 100 + e);
        EXPECT_FLOAT_EQ(records[i].color[0], instances[e].color[0]);
        // The instance's matrix is taken as the world transform, with no node's frame applied to
        // it.
        expectTransform(records[i].transform.value, tms[e]);
    }

    // A final render: the two instances share the source object's group, and the hidden source
    // adds no instance of its own. A material-editor render makes no call.
    const int before = calls()[0];
    SceneParser finalRender(context, params);
    finalRender.parseScene(root);
    EXPECT_EQ(calls()[0], before + 1);
    ASSERT_EQ(finalRender.groupsByNode().count(source), 1u);
    // The hidden source is filed under the same node, so an instance of its own would raise this
    // count to 3.
    EXPECT_EQ((*finalRender.groupsByNode().at(source).begin())->getInstanceCount(), 2);
    // The flag is set before the preview parser is built. The counter then has to stay where the
    // final render left it.
    params.rendParams.inMtlEdit = TRUE;
    SceneParser preview(context, params);
    preview.parseScene(root);
    EXPECT_EQ(calls()[0], before + 1);
}

} // namespace
} // namespace scenetest
