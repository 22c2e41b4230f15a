// The proxy object: loading and its texts, the automatic reload, what it keeps in memory, the
// point cloud, writing a file from a scene node, clones, and the render thread's mesh.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "MaxHost.h"
#include "Proxy/Proxy.h"
#include "Proxy/ProxyFormats.h"
#include "base/Exception.h"
#include "win/RecordingHostUi.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// Time stands still until a test moves it, so the retry interval of 3000 can be tested to the
// exact unit without sleeping. It is a global because the proxy's clock is a plain function
// pointer and cannot carry state.
std::int64_t gNow = 0;
std::int64_t fakeClock() { return gNow; }

// Triangles share no vertices, so n faces always come with 3n vertices; the threading test uses
// this to recognise a mixed-up mesh. For n = 2 the bounds run from (0, 0, -1) to (2, 2, 0).
Mesh triangleMesh(int triangles) {
    Mesh m;
    m.setNumVerts(3 * triangles);
    m.setNumFaces(triangles);
    for (int i = 0; i < triangles; ++i) {
        m.setVert(3 * i, static_cast<float>(i), 0.f, 0.f);
        m.setVert(3 * i + 1, static_cast<float>(i) + 1.f, 0.f, 0.f);
        m.setVert(3 * i + 2, static_cast<float>(i), 2.f, -1.f);
        m.faces[i].setVerts(3 * i, 3 * i + 1, 3 * i + 2);
        m.faces[i].setMatID(static_cast<MtlID>(i));
    }
    return m;
}

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets up the host, the fake clock and an empty folder for each test. A proxy put into a node is
// left to the scene; one without a node is deleted by the test itself.
class ProxyObject : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        host::classDirectory().add(&proxyClassDesc());
        // The clock is shared by all proxies, so the earlier one is kept here and put back in
        // TearDown.
        previousClock = Proxy::setClock(fakeClock);
        gNow = 1000000;
        dir = fs::temp_directory_path() / ("nuvela_proxyobj_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The scene goes first, while the proxy class is still registered and the fake clock still
        // installed.
        host::clearScene();
        host::classDirectory().remove(&proxyClassDesc());
        Proxy::setClock(previousClock);
        fs::remove_all(dir);
    }
    Proxy* newProxy() { return static_cast<Proxy*>(proxyClassDesc().Create(FALSE)); }
    // Writes a mesh of that many triangles in the format the name's extension asks for, and
    // returns the full path.
    std::string file(const std::string& name, int triangles) {
        Mesh m = triangleMesh(triangles);
        const fs::path p = dir / name;
        writeProxyMesh(String(p.string()), m);
        return p.string();
    }
    // Setting the file name parameter is itself what makes the proxy load; no separate load call
    // follows. Each char is widened on its own, which fits ASCII paths.
    static void setFile(Proxy* p, const std::string& path) {
        p->GetParamBlock(0)->SetValue(proxyFilename, 0, std::wstring(path.begin(), path.end()).c_str());
    }
    Proxy::ClockFn previousClock = nullptr;
    fs::path dir;
};

} // namespace

TEST_F(ProxyObject, NewProxyShowsItsIconAndNoObject) {
    Proxy* p = newProxy();
    EXPECT_EQ(p->infoText(), "[No object loaded]");
    p->GetParamBlock(0)->SetValue(proxyDisplayIconSize, 0, 2.f);
    Box3 box;
    p->GetLocalBoundBox(0, nullptr, nullptr, box);
    // With an icon size of 2 the box reaches 2 to each side in x and y, and 0.4, a fifth of the
    // size, upwards.
    EXPECT_EQ(box.pmin, Point3(-2.f, -2.f, 0.f));
    EXPECT_EQ(box.pmax, Point3(2.f, 2.f, 0.4f));
    // Starts at -1 so that a count left unwritten cannot pass for the expected 0 faces.
    int faces = -1, verts = -1;
    p->PolygonCount(0, faces, verts);
    EXPECT_EQ(faces, 0);
    EXPECT_EQ(verts, 8);
    // The world box follows the node; the deform box the matrix it is given.
    INode* node = host::createNode(p, L"proxy");
    // The scale applies before the move: the lowest x becomes -2 * 3 + 10 = 4, the lowest y -6,
    // and the height 0.4 * 3 = 1.2. The other order would scale the offset too.
    node->SetNodeTM(0, ScaleMatrix(Point3(3.f, 3.f, 3.f)) * TransMatrix(Point3(10.f, 0.f, 0.f)));
    p->GetWorldBoundBox(0, node, nullptr, box);
    EXPECT_EQ(box.pmin, Point3(4.f, -6.f, 0.f));
    EXPECT_NEAR(box.pmax.z, 1.2f, 1e-6f);
    Matrix3 up = TransMatrix(Point3(0.f, 0.f, 5.f));
    p->GetDeformBBox(0, box, &up);
    // The matrix lifts the local box by 5 and the node's own transform plays no part. Without a
    // matrix, as in the next call, the local box comes back as it is.
    EXPECT_EQ(box.pmin, Point3(-2.f, -2.f, 5.f));
    p->GetDeformBBox(0, box);
    EXPECT_EQ(box.pmax, Point3(2.f, 2.f, 0.4f));
}

TEST_F(ProxyObject, InfoTextCutsThePathIntoLinesOf28) {
    // A file name that makes the path exactly 60 characters long.
    const fs::path shortDir = fs::temp_directory_path() / ("np" + std::to_string(::getpid()));
    fs::create_directories(shortDir);
    // Joining an empty name adds the closing separator, so the size counts everything before the
    // file name.
    const std::string base = (shortDir / "").string();
    ASSERT_LT(base.size(), 50u);
    // The six characters of ".nmesh" are taken off before filling up to 60. The base is at most 49
    // long, so at least five letters remain for the name.
    const std::string path = base + std::string(60 - base.size() - 6, 'a') + ".nmesh";
    Mesh m = triangleMesh(2);
    writeProxyMesh(String(path), m);
    Proxy* p = newProxy();
    setFile(p, path);
    // 60 characters split into 28, 28 and 4, so the last line is just "mesh". The words before the
    // path do not count towards the first 28.
    const std::string expected = "Loaded file " + path.substr(0, 28) + "\n" + path.substr(28, 28) + "\n" + path.substr(56) + "\n" +
                                 "Vertices: 6,\nFaces: 2.";
    EXPECT_EQ(p->infoText().toNarrow(), expected);
    Pos b[2];
    p->bounds(b);
    EXPECT_EQ(b[0].z, -1.f);
    EXPECT_EQ(b[1].x, 2.f);
    p->DeleteThis();
    // This folder lies outside the fixture's own, so TearDown would not remove it.
    fs::remove_all(shortDir);
}

TEST_F(ProxyObject, MissingFileIsRetriedOnceTheIntervalPassed) {
    Proxy* p = newProxy();
    const fs::path target = dir / "later.nmesh";
    setFile(p, target.string());
    EXPECT_EQ(p->infoText(), "[MISSING FILE]");
    // A missing file shows up in the info text alone; a file that exists but cannot be parsed
    // raises a box.
    EXPECT_TRUE(host::messageBoxes().empty());
    file("source.nmesh", 3);
    fs::copy_file(dir / "source.nmesh", target);
    // One unit short of the interval: the file is already there, but asking must not look at the
    // disk yet. The next unit completes 3000, and the same question then triggers the load.
    gNow += 2999;
    EXPECT_FALSE(p->isLoaded());
    gNow += 1;
    EXPECT_TRUE(p->isLoaded());
    EXPECT_NE(p->infoText().toNarrow().find("Faces: 3."), std::string::npos);
    p->DeleteThis();
}

TEST_F(ProxyObject, ABrokenFileIsReportedAndNothingStaysLoaded) {
    const fs::path broken = dir / "broken.nmesh";
    std::ofstream(broken, std::ios::binary) << "not a mesh";
    Proxy* p = newProxy();
    setFile(p, broken.string());
    // The interval has not passed since the failed load, so this question makes no new attempt and
    // adds no second box.
    EXPECT_FALSE(p->isLoaded());
    EXPECT_EQ(p->infoText(), "[No object loaded]");
    // Kept as a copy, because the host's list grows with the later attempts and the first text is
    // compared again at the end.
    const auto boxes = host::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Nuvela proxy error");
    EXPECT_NE(boxes[0].text.find(L"File is not valid nuvela binary mesh"), std::wstring::npos);
    // Every load attempt says it again: the automatic retry once the interval passed, then a
    // reload of the same file ("Reload from disk").
    gNow += 3000;
    EXPECT_FALSE(p->isLoaded());
    ASSERT_EQ(host::messageBoxes().size(), 2u);
    // A direct load does not wait for the interval: the clock has not moved since the last
    // attempt, yet a third box appears.
    p->loadFromFile(String(broken.string()), String(broken.string()));
    ASSERT_EQ(host::messageBoxes().size(), 3u);
    EXPECT_EQ(host::messageBoxes()[2].text, boxes[0].text);
    // Starts as TRUE so the check below proves that the call clears it. With a null mesh, the
    // caller must not be told to delete anything.
    BOOL needDelete = TRUE;
    struct : View {
        Point2 ViewToScreen(Point3 q) override { return Point2(q.x, q.y); }
    } view;
    EXPECT_EQ(p->GetRenderMesh(0, nullptr, view, needDelete), nullptr);
    EXPECT_FALSE(needDelete);
    p->DeleteThis();
}

// Being loaded and holding the mesh in memory are separate states: with the cache off the proxy
// still counts as loaded.
TEST_F(ProxyObject, WhatIsKeptInMemory) {
    const std::string path = file("kept.nmesh", 2);
    struct Row {
        const char* name;
        int cacheInRam, previzType;
        bool kept;
    } rows[] = {
        {"cache on", 1, PROXY_PREVIZ_WIRE_BOX, true},
        {"cache off", 0, PROXY_PREVIZ_WIRE_BOX, false},
        {"cache off, point cloud", 0, PROXY_PREVIZ_POINT_CLOUD, false},
        {"full mesh switches the cache on", 0, PROXY_PREVIZ_FULL_MESH, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Proxy* p = newProxy();
        IParamBlock2* pb = p->GetParamBlock(0);
        pb->SetValue(proxyCacheInRam, 0, row.cacheInRam);
        pb->SetValue(proxyPrevizType, 0, row.previzType);
        // Comes after the other two parameters, because the decision to keep the mesh is made
        // during the load.
        setFile(p, path);
        EXPECT_TRUE(p->isLoaded());
        EXPECT_EQ(p->hasCachedMesh(), row.kept);
        // Switching the cache off always drops the mesh; switching it on keeps it from the next load.
        pb->SetValue(proxyCacheInRam, 0, 0);
        EXPECT_FALSE(p->hasCachedMesh());
        pb->SetValue(proxyCacheInRam, 0, 1);
        EXPECT_FALSE(p->hasCachedMesh());
        // The path is the same as before, yet setting it loads the file again, and this time the
        // cache setting is on.
        setFile(p, path);
        EXPECT_TRUE(p->hasCachedMesh());
        p->DeleteThis();
    }
}

TEST_F(ProxyObject, PointCloudTakesEveryStepthVertex) {
    Mesh m;
    m.setNumVerts(10);
    // The x coordinate of each vertex equals its index, so the list of x values shows which
    // vertices were picked.
    for (int i = 0; i < 10; ++i) m.setVert(i, static_cast<float>(i), 0.f, 0.f);
    const fs::path path = dir / "points.nmesh";
    writeProxyMesh(String(path.string()), m);
    Proxy* p = newProxy();
    // With the cache off the proxy holds no mesh to pick points from, and the last check makes
    // sure that building the cloud leaves none behind.
    p->GetParamBlock(0)->SetValue(proxyCacheInRam, 0, 0);
    setFile(p, path.string());
    struct Row {
        float percent;
        // The step is 100 divided by the percentage, cut to a whole number: 30 gives 3 and so the
        // vertices 0, 3, 6 and 9, four points rather than three. Zero percent still yields the
        // first vertex.
        std::vector<float> xs;
    } rows[] = {{30.f, {0, 3, 6, 9}}, {100.f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0.f, {0}}, {50.f, {0, 2, 4, 6, 8}}};
    p->GetParamBlock(0)->SetValue(proxyPrevizType, 0, PROXY_PREVIZ_POINT_CLOUD);
    for (const Row& row : rows) {
        p->GetParamBlock(0)->SetValue(proxyDisplayVertexFraction, 0, row.percent);
        std::vector<float> xs;
        for (const Point3& q : p->pointCloud()) xs.push_back(q.x);
        EXPECT_EQ(xs, row.xs) << row.percent;
    }
    EXPECT_FALSE(p->hasCachedMesh());
    p->DeleteThis();
}

TEST(ProxyFromScene, ExtensionRule) {
    struct Row {
        const char* path;
        // 0 stands for .nmesh, 1 for .nbin and 2 for .obj; 3 is refused with an exception. An
        // extension that differs from the filter's, even only in case, is kept and the right one
        // added after it.
        int filter;
        const char* expected;
    } rows[] = {{"/t/a", 2, "/t/a.obj"},       {"/t/a.OBJ", 2, "/t/a.OBJ.obj"}, {"/t/a.obj", 2, "/t/a.obj"},
                {"/t/a", 0, "/t/a.nmesh"},     {"/t/a.nbin", 1, "/t/a.nbin"},   {"/t/a.nmesh", 1, "/t/a.nmesh.nbin"}};
    for (const Row& row : rows) EXPECT_EQ(withProxyExtension(String(row.path), row.filter).toNarrow(), row.expected);
    EXPECT_THROW(withProxyExtension(String("/t/a"), 3), Exception);
}

TEST_F(ProxyObject, FromSceneAsksBeforeReplacingAFileAndPlacesTheProxy) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = triangleMesh(4);
    INode* source = host::createNode(tri, L"source");
    Matrix3 tm;
    tm.SetTrans(Point3(5.f, 6.f, 7.f));
    source->SetNodeTM(0, tm);
    Proxy* p = newProxy();
    INode* proxyNode = host::createNode(p, L"proxy");

    const fs::path target = dir / "out.obj";
    std::ofstream(target, std::ios::binary) << "keep me";
    Win::RecordingHostUi ui;
    Win::ScopedHostUi scoped(ui);
    // The answer must be queued before the call, since the question is asked and answered inside
    // it.
    ui.queueMessageAnswer(Win::MessageAnswer::No);
    EXPECT_FALSE(createProxyFromNode(p, String(target.string()), source));
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].request.buttons, Win::MessageButtons::YesNo);
    EXPECT_EQ(readBytes(target), "keep me");
    // Answering No stops everything: besides the untouched file, the proxy has not been pointed at
    // it either.
    EXPECT_FALSE(p->isLoaded());

    ui.queueMessageAnswer(Win::MessageAnswer::Yes);
    EXPECT_TRUE(createProxyFromNode(p, String(target.string()), source));
    // The new content starts with the writer's comment line, so the old text has been replaced and
    // not added to.
    EXPECT_EQ(readBytes(target).rfind("#Nuvela Proxy mesh", 0), 0u);
    EXPECT_TRUE(p->isLoaded());
    EXPECT_NE(p->infoText().toNarrow().find("Faces: 4."), std::string::npos);
    // The placement reaches the proxy's node at its next box query; the source stays.
    Box3 box;
    // This call is made for its effect; the box itself is not looked at.
    p->GetLocalBoundBox(0, proxyNode, nullptr, box);
    EXPECT_EQ(proxyNode->GetNodeTM(0).GetTrans(), Point3(5.f, 6.f, 7.f));
    EXPECT_EQ(source->GetNodeTM(0).GetTrans(), Point3(5.f, 6.f, 7.f));
    EXPECT_EQ(tri->mesh.getNumFaces(), 4);

    // A file that cannot be written: the proxy is left without a file, the old one is whole.
    EXPECT_FALSE(createProxyFromNode(p, String((dir / "no" / "such.nmesh").string()), source));
    // The proxy had out.obj loaded from the step before. The failed write clears that name too, so
    // it does not go on showing an older mesh.
    EXPECT_EQ(p->auxiliaryFile().toNarrow(), "");
    EXPECT_FALSE(p->isLoaded());
    EXPECT_EQ(ui.messageBoxes().back().request.caption, L"Error");
}

TEST_F(ProxyObject, ABatchRunAnswersFailuresWithoutBoxes) {
    host::setQuietMode(true);
    struct Loud {
        // The destructor switches quiet mode off even when a failed assertion leaves the test
        // early; otherwise the tests after it would run without boxes.
        ~Loud() { host::setQuietMode(false); }
    } loud;
    const fs::path broken = dir / "broken.nmesh";
    std::ofstream(broken, std::ios::binary) << "not a mesh";
    Proxy* p = newProxy();
    setFile(p, broken.string());
    EXPECT_FALSE(p->isLoaded());
    // In a quiet run the text that would have been in the box can be read from the proxy instead.
    EXPECT_NE(p->loadError().find(L"File is not valid nuvela binary mesh"), std::wstring::npos);

    TriObject* tri = CreateNewTriObject();
    tri->mesh = triangleMesh(1);
    INode* source = host::createNode(tri, L"source");
    std::wstring why;
    // The target is the test's own folder, which cannot be replaced by a file. The reason comes
    // back through the last argument.
    EXPECT_FALSE(createProxyFromNode(p, String(dir.string()), source, true, &why));
    EXPECT_NE(why.find(L"is a folder"), std::wstring::npos) << std::string(why.begin(), why.end());
    EXPECT_TRUE(host::messageBoxes().empty());
    p->DeleteThis();
}

TEST_F(ProxyObject, ACloneReadsTheFileOnItsOwn) {
    const std::string path = file("clone.nmesh", 2);
    Proxy* p = newProxy();
    setFile(p, path);
    RemapDir remap;
    auto* copy = static_cast<Proxy*>(p->Clone(remap));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isLoaded());
    EXPECT_TRUE(copy->hasCachedMesh());
    // Clearing the original must not reach the copy, which has its own mesh and keeps its own file
    // name.
    p->resetMesh(true);
    EXPECT_TRUE(copy->isLoaded());
    EXPECT_EQ(copy->auxiliaryFile().toNarrow(), path);
    copy->DeleteThis();
    p->DeleteThis();
}

// GetRenderMesh runs on the render thread while the main thread reloads the file: every mesh
// handed out is whole and owned by the caller (run under the thread sanitizer to see races).
TEST_F(ProxyObject, RenderMeshWhileTheFileReloads) {
    const std::string small = file("small.nmesh", 2), large = file("large.nmesh", 50);
    Proxy* p = newProxy();
    setFile(p, small);
    std::atomic<bool> stop {false};
    // The render thread only counts, and the main thread checks the totals after joining it.
    std::atomic<int> bad {0}, meshes {0};
    std::thread render([&] {
        struct : View {
            Point2 ViewToScreen(Point3 q) override { return Point2(q.x, q.y); }
        } view;
        while (!stop.load()) {
            BOOL needDelete = FALSE;
            Mesh* m = p->GetRenderMesh(0, nullptr, view, needDelete);
            // No mesh at this moment is an allowed answer and is not counted as bad.
            if (!m) continue;
            const int f = m->getNumFaces();
            // A mesh pieced together from both files, such as 2 faces with 150 vertices, breaks
            // the 3-per-face rule. A mesh the caller does not own counts as bad as well.
            if ((f != 2 && f != 50) || m->getNumVerts() != 3 * f || !needDelete) ++bad;
            ++meshes;
            if (needDelete) m->DeleteThis();
        }
    });
    // Even passes load the large file and odd ones the small. The cache goes off on every third
    // pass, so the two settings meet in changing combinations.
    for (int i = 0; i < 200; ++i) {
        setFile(p, i % 2 ? small : large);
        p->GetParamBlock(0)->SetValue(proxyCacheInRam, 0, i % 3 ? 1 : 0);
    }
    while (meshes.load() < 20) std::this_thread::yield();
    // The flag must be set before the join, or the thread would never leave its loop; the proxy is
    // deleted only after the join because the thread uses it until then.
    stop = true;
    render.join();
    EXPECT_EQ(bad.load(), 0);
    p->DeleteThis();
}

TEST_F(ProxyObject, SceneListsTheMeshFileAndKeepsItInBinaryScenes) {
    const std::string path = file("listed.nmesh", 2);
    Proxy* p = newProxy();
    host::createNode(p, L"proxy");
    setFile(p, path);
    const std::wstring wide(path.begin(), path.end());
    // Comparing the whole list also shows that the file is named exactly once.
    EXPECT_EQ(host::sceneAuxFiles(FILE_ENUM_RENDER), std::vector<std::wstring> {wide});
    EXPECT_TRUE(host::sceneAuxFiles(FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY).empty());
    // With the matching enumeration flag, a proxy already marked this way is passed over. The mark
    // is cleared again so that it does not go into the saved scene.
    p->SetAFlag(A_WORK1);
    EXPECT_TRUE(host::sceneAuxFiles(FILE_ENUM_RENDER | FILE_ENUM_CHECK_AWORK1).empty());
    p->ClearAFlag(A_WORK1);
    // A saved scene loads the proxy with its file (the block sets its values on load).
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << std::string(error.begin(), error.end());
    // Takes the original proxy away, so p must not be used from here on; the checks below work on
    // the loaded one.
    host::clearScene();
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << std::string(error.begin(), error.end());
    ASSERT_EQ(top.size(), 1u);
    auto* loaded = dynamic_cast<Proxy*>(top[0]->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isLoaded()) << loaded->infoText().toNarrow();
    EXPECT_NE(loaded->infoText().toNarrow().find("Faces: 2."), std::string::npos);
    fs::remove(path);
    // The proxy loaded its mesh earlier, but whether the file is missing depends on the disk now,
    // so the deleted file is listed.
    EXPECT_EQ(host::sceneAuxFiles(FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY), std::vector<std::wstring> {wide});
}
