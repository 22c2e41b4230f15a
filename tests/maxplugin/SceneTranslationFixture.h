/*
 * Gives each test a fresh core, scene and set of render records, and lets it run the translation
 * on host nodes without rendering. The suite set-up initialises the library before SetUp creates
 * the core, and the context then ties core, scene and settings together for the parsers. Tests
 * build meshes with the helper functions, hang them on nodes through addNode, and either walk
 * those nodes or translate one record into a RecordingGroup, whose public arrays they inspect.
 * TearDown starts from the node list and ends with the core.
 */
#pragma once
// A host node tree under a private root, a core scene and the render records that the scene
// translation reads, for tests of the translation units without a render.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <memory>
#include <vector>

#include "MaxHost.h"
#include "api/ICore.h"
#include "api/Settings.h"
#include "settings/SettingIds.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "settings/PropertyDescriptor.h"
#include "parsers/SceneParser.h"
#include "scene/materials/maps/Map.h"
#include "scene/primitives/Primitive.h"

#include "common/MapSettings.h"

namespace scenetest {

using namespace Nuvela;

using Nuvela::Testing::MapSettings;

// A geometry group that records what the mesh translation appends.
class RecordingGroup : public IGeometryGroup {
public:
    Stack<Pos>& getVertices() override { return vertices; }
    Stack<Dir>& getNormals() override { return normals; }
    Stack<Pos>& getMapCoords() override { return mapCoords; }
    Stack<int>& getMapIndices() override { return mapIndices; }
    void invalidate() override {}
    bool isDirty() const override { return false; }
    // Sorts records by their dynamic type and stores copies, so a test can read them after the
    // caller's record is gone. The result is null, so code that appends here must not use the
    // returned primitive.
    Abstract::Primitive* addPrimitive(const Abstract::PrimitiveData& record) override {
        if (auto* t = dynamic_cast<const TriangleData*>(&record)) triangles.push_back(*t);
        if (auto* d = dynamic_cast<const DisplacedTriangleData*>(&record)) {
            displaced.push_back(*d);
            maps.insert(d->displacementMap.get());
        }
        return nullptr;
    }
    int getPrimitiveCount() const override { return static_cast<int>(triangles.size() + displaced.size()); }
    void clearPrimitives() override { triangles.clear(); }
    // Ownership of the data passes to this call: it is freed here because no instance is made to
    // hold it.
    IInstance* createInstance(const AnimatedValue<AffineTm>&, std::uint64_t, Abstract::InstanceData* data) override {
        delete data;
        return nullptr;
    }
    IInstance* getInstance(int) override { return nullptr; }
    int getInstanceCount() const override { return 0; }
    void clearInstances() override {}

    Stack<Pos> vertices;
    Stack<Dir> normals;
    Stack<Pos> mapCoords;
    Stack<int> mapIndices;
    std::vector<TriangleData> triangles;
    std::vector<DisplacedTriangleData> displaced;
    // The distinct displacement maps of the records (which own them).
    std::set<const Abstract::Map*> maps;
};

// A triangle mesh of the given vertices and faces (smoothing group 1).
inline TriObject* makeMeshObject(const std::vector<Point3>& verts, const std::vector<std::array<int, 3>>& faces) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(static_cast<int>(verts.size()));
    for (size_t i = 0; i < verts.size(); ++i) m.setVert(static_cast<int>(i), verts[i]);
    m.setNumFaces(static_cast<int>(faces.size()));
    for (size_t i = 0; i < faces.size(); ++i) {
        m.faces[i].setVerts(faces[i][0], faces[i][1], faces[i][2]);
        m.faces[i].setSmGroup(1);
    }
    return tri;
}

// One quad of two triangles in the z = 0 plane.
inline TriObject* makeQuad() {
    return makeMeshObject({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}}, {{{0, 1, 2}}, {{0, 2, 3}}});
}

class SceneTranslation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ICore::initLib(false); }
    static void TearDownTestSuite() { ICore::shutdownLib(); }

    void SetUp() override {
        host::clearMessageBoxes();
        core = ICore::createInstance();
        context.core = core;
        context.scene = core->createScene();
        context.settings = &settings;
        root = host::rootNode();
        params.time = 0;
        // Opening and closing coincide, so there is no motion interval unless a test sets one.
        params.shutterOpen = params.shutterClose = 0;
        params.rendParams = RendParams();
    }
    // Nodes go before the scene, and the scene before the core that created it. A test that
    // deletes a node itself must also take it off the list, or it would be deleted a second time
    // here.
    void TearDown() override {
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        core->destroyScene(context.scene);
        ICore::destroyInstance(core);
    }

    // The node joins the list that parse() walks and TearDown deletes.
    INode* addNode(::Object* object, const Point3& position = Point3(0.f, 0.f, 0.f), const wchar_t* name = nullptr) {
        INode* n = host::createNode(object, name);
        n->SetNodeTM(0, TransMatrix(position));
        nodes.push_back(n);
        return n;
    }
    // Parses every node made by the test.
    void parse() {
        SceneParser parser(context, params);
        Stack<NodeRecord> records;
        for (INode* n : nodes) parser.walkNode(n, records);
        parsedRecords = records;
    }

    ICore* core = nullptr;
    RenderContext context;
    RenderParams params;
    MapSettings settings{MapSettings::Unset::DESCRIPTOR_DEFAULT};
    INode* root = nullptr;
    std::vector<INode*> nodes;
    Stack<NodeRecord> parsedRecords;
};

} // namespace scenetest
