// Editing the proxy and the scatter in the host: picking in the viewport, creation by the
// mouse, the proxy's script interface, and the rollouts' buttons, lists and enable rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "CreateMouse.h"
#include "ExclusionDialog.h"
#include "FileDialogs.h"
#include "MaxHost.h"
#include "MeshFixtures.h"
#include "ModalDialog.h"
#include "PluginTemplate.h"
#include "Proxy/Proxy.h"
#include "Proxy/ProxyFormats.h"
#include "Scatter/Scatter.h"
#include "SelectByName.h"
#include "win/RecordingHostUi.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// Stands in for the system clock during the tests: SetUp installs it through Proxy::setClock, and
// whatever asks that clock gets 5000, so results do not depend on when the run happens.
std::int64_t fixedClock() { return 5000; }

// One triangle (0,0,0) (20,0,0) (0,20,5): its box is (0,0,0)-(20,20,5).
Mesh wedge() {
    // The long edge runs from (20,0) to (0,20), so seen from above a point is inside the triangle
    // when x + y is below 20. (5,5) is inside, (15,15) is in the box but off the triangle, and
    // (10,10) is on the edge itself. The pick tests rely on these three cases to tell the triangle
    // from its box.
    Mesh m;
    m.setNumVerts(3);
    m.setVert(0, 0.f, 0.f, 0.f);
    m.setVert(1, 20.f, 0.f, 0.f);
    m.setVert(2, 0.f, 20.f, 5.f);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    return m;
}

using utilstest::meshNode;
using utilstest::squareMesh;

// Takes the matrix as three rows of four, with the translation in the last column, and the point
// as a column. A Matrix3 in this file keeps its translation in a row of its own, so the two
// layouts must not be mixed.
Point3 apply(const AffineTm& a, const Point3& p) {
    return Point3(a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z + a.m[0][3],
                  a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z + a.m[1][3],
                  a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z + a.m[2][3]);
}

// Widens byte by byte without decoding, so the text has to be plain ASCII. The paths and names
// passed here are the test's own file names below the temporary folder.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Gives each test an empty scene, both plug-in classes in the class directory, a clock that stands
// still and a folder of its own. Tests make their objects through newProxy and newScatter, which
// hand back raw pointers that the tests do not delete; clearScene empties the scene between cases
// and at the end.
class Instancing : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        // The host's scene, message boxes, modal scripts and queued file answers are global and
        // outlive a test, so they are emptied before as well as after. An answer left over from a
        // failed test would otherwise be taken by the next dialog.
        host::clearScene();
        host::clearMessageBoxes();
        host::clearModalScripts();
        host::clearFileDialogAnswers();
        host::classDirectory().add(&proxyClassDesc());
        host::classDirectory().add(&scatterClassDesc());
        registerProxyDialogs(moduleHandle());
        registerScatterDialogs(moduleHandle());
        // The clock is a process-wide setting; the old function is kept here so that TearDown can
        // put it back for tests outside this fixture.
        previousClock = Proxy::setClock(fixedClock);
        // The process id keeps parallel runs apart, and the test name keeps apart the tests within
        // one process.
        dir = fs::temp_directory_path() / ("nuvela_instedit_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder with the same process id and
        // test name, and its files would make the fs::exists checks pass for the wrong reason.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        host::clearModalScripts();
        host::clearFileDialogAnswers();
        // The scene is emptied while the two class descriptors are still in the directory, so no
        // proxy or scatter node is left in it once its class is removed.
        host::clearScene();
        host::classDirectory().remove(&proxyClassDesc());
        host::classDirectory().remove(&scatterClassDesc());
        Proxy::setClock(previousClock);
        fs::remove_all(dir);
    }
    // Turns a world point into the nearest pixel. With 200 units across 640 pixels a pixel is
    // 0.3125 units wide, so rounding can move a point by about 0.16 units along each axis; the
    // position checks in the creation test allow 0.3 for this.
    IPoint2 pixel(const Point3& world) {
        Point3 s;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(viewport.recorder().worldToScreen(world, s));
        return IPoint2 {static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y))};
    }
    // Writes the mesh into the test's folder under the given name and returns the full path.
    // TearDown deletes it together with the folder.
    std::string meshFile(const std::string& name, Mesh mesh) {
        const fs::path p = dir / name;
        writeProxyMesh(String(p.string()), mesh);
        return p.string();
    }
    // The cast holds because proxyClassDesc creates Proxy objects. The default node name matters:
    // the script test addresses the node as "proxy" in its command line.
    Proxy* newProxy(INode** node = nullptr, const std::wstring& name = L"proxy") {
        auto* p = static_cast<Proxy*>(proxyClassDesc().Create(FALSE));
        INode* n = host::createNode(p, name.c_str());
        if (node) *node = n;
        return p;
    }
    // The node is named "scatter", and the object list test selects it by that name in the include
    // dialog and looks for the name in the refusal message.
    Scatter* newScatter(INode** node = nullptr) {
        auto* s = static_cast<Scatter*>(scatterClassDesc().Create(FALSE));
        INode* n = host::createNode(s, L"scatter");
        if (node) *node = n;
        return s;
    }

    host::Viewport viewport; // a top view, 200 units across 640 pixels
    Proxy::ClockFn previousClock = nullptr;
    fs::path dir;
};

} // namespace

// ---- Picking ---------------------------------------------------------------------------------

TEST_F(Instancing, ProxyIsPickedOnTheRepresentationItShows) {
    const std::string file = meshFile("wedge.nmesh", wedge());
    struct Case {
        const char* what;
        int previz; // -1: no file loaded
        // cached says whether the mesh stays in memory after loading; cloudDrawn says whether the
        // viewport is redrawn once before the pick.
        bool cached, cloudDrawn;
        Point3 pick;
        bool hit;
    };
    // The icon of size 10 reaches from -10 to 10 on both axes: (10,10) is its corner, (0,0) the
    // crossing of its diagonals, and (5,0) lies between the lines. The wire box is picked at
    // (10,10), on the triangle's long edge, so the miss there also shows that the triangle is not
    // tested in that mode.
    const Case cases[] = {
        {"icon corner", -1, false, false, {10.f, 10.f, 0.f}, true},
        {"icon diagonals' crossing", -1, false, false, {0.f, 0.f, 0.f}, true},
        {"inside the icon, off its lines", -1, false, false, {5.f, 0.f, 0.f}, false},
        {"solid box: inside, off the triangle", 0, true, false, {15.f, 15.f, 0.f}, true},
        {"solid box: beside it", 0, true, false, {30.f, 10.f, 0.f}, false},
        {"wire box: on an edge", 1, true, false, {10.f, 0.f, 0.f}, true},
        {"wire box: its middle", 1, true, false, {10.f, 10.f, 0.f}, false},
        {"point cloud not drawn yet: on a vertex", 2, true, false, {20.f, 0.f, 0.f}, false},
        {"point cloud drawn: on a vertex", 2, true, true, {20.f, 0.f, 0.f}, true},
        {"point cloud drawn: between vertices", 2, true, true, {10.f, 10.f, 0.f}, false},
        {"full mesh: inside the triangle", 3, true, false, {5.f, 5.f, 0.f}, true},
        {"full mesh: in the box, off the triangle", 3, true, false, {15.f, 15.f, 0.f}, false},
        {"full mesh without a kept mesh: the wire box", 3, false, false, {10.f, 0.f, 0.f}, true},
        {"full mesh without a kept mesh: not the triangle", 3, false, false, {5.f, 5.f, 0.f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with a fresh proxy in an empty scene, so neither a loaded file nor a
        // cloud drawn for the previous row can influence the next pick.
        host::clearScene();
        INode* node = nullptr;
        Proxy* p = newProxy(&node);
        IParamBlock2* pb = p->GetParamBlock(0);
        pb->SetValue(proxyDisplayIconSize, 0, 10.f);
        if (c.previz >= 0) {
            pb->SetValue(proxyPrevizType, 0, c.previz);
            // At 100 percent the cloud holds all three vertices. With a smaller share the vertex
            // at (20,0) might be left out and the pick on it would depend on the selection.
            pb->SetValue(proxyDisplayVertexFraction, 0, 100.f);
            // Setting the file name is what loads the file; there is no separate load call, and
            // the assertion on the next line depends on it.
            pb->SetValue(proxyFilename, 0, wide(file).c_str());
            ASSERT_TRUE(p->isLoaded());
            // The cache is switched off after loading, which drops the kept mesh. This leads to
            // the rows where the full mesh type falls back to the wire box: (10,0) on the box's
            // edge is hit, (5,5) inside the triangle is not.
            if (!c.cached) pb->SetValue(proxyCacheInRam, 0, 0);
            ASSERT_EQ(p->hasCachedMesh(), c.cached);
            // A pick on the point cloud uses what the last redraw prepared. Without this redraw
            // the same pick on the vertex at (20,0) finds nothing, as the row before it in the
            // table expects.
            if (c.cloudDrawn) viewport.redraw(0);
        }
        // The redraw above leaves its own lines and markers in the recorder. They are cleared so
        // that the emptiness checks below speak about the pick alone.
        viewport.recorder().clear();
        EXPECT_EQ(viewport.hitTest(0, node, pixel(c.pick)), c.hit ? 1 : 0);
        // Picking draws nothing and leaves the window's limits as they were.
        EXPECT_TRUE(viewport.recorder().polylines().empty());
        EXPECT_TRUE(viewport.recorder().markers().empty());
        EXPECT_EQ(viewport.recorder().getRndLimits(), GW_ILLUM);
    }
}

TEST_F(Instancing, ScatterIsPickedOnItsVisibleInstancesAndItsIcon) {
    Mesh tree;
    host::buildBoxMesh(tree, 1.f, 1.f, 1.f);
    INode* scatterNode = nullptr;
    Scatter* s = newScatter(&scatterNode);
    IParamBlock2* pb = s->GetParamBlock(0);
    INode* treeNode = meshNode(tree, L"tree");
    INode* ground = meshNode(squareMesh(10.f), L"ground");
    pb->Append(ScatterPb::scatteredObject, 1, &treeNode);
    pb->Append(ScatterPb::distributionObject, 1, &ground);
    pb->SetValue(ScatterPb::count, 0, 3);
    pb->SetValue(ScatterPb::displaySize, 0, 2.f);
    // The scatter's node is moved away so that its icon does not overlap the instances on the
    // ground square. The instance positions are used as world points below without this offset, so
    // the move shifts the icon but not the instances.
    scatterNode->SetNodeTM(0, TransMatrix(Point3(-60.f, -60.f, 0.f)));
    // Asking for the distribution gives the instances for the current parameters. This has to be
    // fatal, because the next lines take references to the first element.
    ASSERT_EQ(s->distribution().instances.size(), 3u);
    // This and the next are references into the scatter's own distribution and hold only as long
    // as it is not generated again. The pick points are therefore worked out as plain values
    // before the loop changes any parameter.
    const ScatterInstance& first = s->distribution().instances[0];
    const ScatterObjectRecord& record = s->distribution().objects[0];
    const AffineTm tm = Scatter::instanceTransform(first, s->params(), record);
    const Point3 boxMin(record.boxMin[0], record.boxMin[1], record.boxMin[2]);
    const Point3 boxMax(record.boxMax[0], record.boxMax[1], record.boxMax[2]);
    const Point3 position(first.position[0], first.position[1], first.position[2]);
    // The centre of the object's box carried into the world by the instance's transform: a point
    // inside the instance whatever its rotation and scale are.
    const Point3 middle = apply(tm, (boxMin + boxMax) * 0.5f);
    // Edges of the wire box meet in this corner, so it is a hit in a mode where the middle of a
    // face need not be one.
    const Point3 corner = apply(tm, boxMin);
    // The icon's corner: the node stands at (-60,-60) and the display size is 2, which gives
    // (-58,-58). The other point is far from both the ground square and the icon.
    const Point3 icon(-58.f, -58.f, 0.f), nothing(60.f, 60.f, 0.f);
    struct Case {
        const char* what;
        int type;
        float percent;
        Point3 pick;
        bool hit;
    };
    // The icon can be picked with type 0, where the instances cannot, and also with type 4, where
    // they can. The box rows use the same point twice, so that only the fraction, 100 or 0,
    // decides between hit and miss.
    const Case cases[] = {
        {"none: an instance", 0, 100.f, position, false},   {"none: the icon", 0, 100.f, icon, true},
        {"dot: an instance", 1, 100.f, position, true},     {"dot: empty ground", 1, 100.f, nothing, false},
        {"box: inside an instance", 2, 100.f, middle, true}, {"box: hidden by fraction 0", 2, 0.f, middle, false},
        {"wire box: a corner", 3, 100.f, corner, true},     {"wire box: empty ground", 3, 100.f, nothing, false},
        {"full: inside an instance", 4, 100.f, middle, true}, {"full: the icon", 4, 100.f, icon, true},
        {"full: empty ground", 4, 100.f, nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb->SetValue(ScatterPb::previzType, 0, c.type);
        pb->SetValue(ScatterPb::previzFraction, 0, c.percent);
        viewport.redraw(0); // the display takes the snapshot a pick uses
        viewport.recorder().clear();
        EXPECT_EQ(viewport.hitTest(0, scatterNode, pixel(c.pick)), c.hit ? 1 : 0);
        EXPECT_TRUE(viewport.recorder().polylines().empty());
        EXPECT_EQ(viewport.recorder().getRndLimits(), GW_ILLUM);
    }
    // Switching the display type and fraction and picking must not change how many instances
    // exist; the fraction limits what is shown, not what is generated.
    EXPECT_EQ(s->distribution().instances.size(), 3u);
}

// ---- Creation by the mouse -------------------------------------------------------------------

TEST_F(Instancing, ProxyAndScatterAreCreatedByPlaceAndDrag) {
    struct Case {
        const char* what;
        bool scatter;
        Point3 first, second;
        // The expected size is the length of the drag: from (10,10) to (13,14) it is the root of 9
        // + 16, so 5. A release on the starting point has length 0 and gives the smallest size,
        // 0.0001, instead.
        float size;
    };
    const Case cases[] = {
        {"proxy dragged 5", false, {10.f, 10.f, 0.f}, {13.f, 14.f, 0.f}, 5.f},
        {"proxy released on its place", false, {10.f, 10.f, 0.f}, {10.f, 10.f, 0.f}, 0.0001f},
        {"scatter dragged 5", true, {-20.f, 5.f, 0.f}, {-20.f, 0.f, 0.f}, 5.f},
        {"scatter released on its centre", true, {-20.f, 5.f, 0.f}, {-20.f, 5.f, 0.f}, 0.0001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::clearScene();
        INode* node = nullptr;
        ::Object* obj = c.scatter ? static_cast<::Object*>(newScatter(&node)) : static_cast<::Object*>(newProxy(&node));
        IParamBlock2* pb = obj->GetParamBlock(0);
        // Both classes go through the same steps; only the parameter that receives the dragged
        // size differs.
        const ParamID sizeId = c.scatter ? ParamID(ScatterPb::displaySize) : ParamID(proxyDisplayIconSize);
        // The node starts rotated and at (100,100), so the checks below can only pass if creation
        // replaces the whole transform and not just the position.
        node->SetNodeTM(0, RotateZMatrix(0.5f) * TransMatrix(Point3(100.f, 100.f, 0.f)));
        // The free move goes to (50,50), away from the first click, so a node left at the hover
        // position would fail the position check.
        const std::vector<host::MouseStep> placed = {{MOUSE_FREEMOVE, 0, pixel(Point3(50.f, 50.f, 0.f))}, {MOUSE_POINT, 0, pixel(c.first)}};
        // One click only places the object, so creation has to ask for more.
        EXPECT_EQ(host::createByMouse(viewport, *obj, *node, placed), CREATE_CONTINUE);
        EXPECT_NEAR(node->GetNodeTM(0).GetTrans().x, c.first.x, 0.3f);
        // Between the two clicks the proxy has the provisional size 0.001, which differs from the
        // 0.0001 it gets when released without a drag. The scatter's size at this stage is not
        // checked.
        if (!c.scatter) EXPECT_FLOAT_EQ(pb->GetFloat(sizeId, 0), 0.001f);
        // Each call to createByMouse gets the complete sequence from the free move on, so the
        // longer list starts as a copy of the shorter one.
        std::vector<host::MouseStep> dragged = placed;
        dragged.push_back({MOUSE_MOVE, 1, pixel((c.first + c.second) * 0.5f)});
        EXPECT_EQ(host::createByMouse(viewport, *obj, *node, dragged), CREATE_CONTINUE);
        dragged.push_back({MOUSE_POINT, 1, pixel(c.second)});
        EXPECT_EQ(host::createByMouse(viewport, *obj, *node, dragged), CREATE_STOP);
        const Matrix3 tm = node->GetNodeTM(0);
        EXPECT_NEAR(tm.GetTrans().x, c.first.x, 0.3f);
        EXPECT_NEAR(tm.GetTrans().y, c.first.y, 0.3f);
        EXPECT_TRUE(tm.GetRow(0) == Point3(1.f, 0.f, 0.f) && tm.GetRow(1) == Point3(0.f, 1.f, 0.f)) << "no rotation after creation";
        // A real drag is measured between two rounded pixels, hence the wide margin of about one
        // pixel. A release in place has the same pixel at both ends, so its length is exactly 0
        // and the result can be compared closely.
        EXPECT_NEAR(pb->GetFloat(sizeId, 0), c.size, c.size > 1.f ? 0.35f : 1e-6f);
        // Aborting after the first click must be reported as an abort, not as a finished object.
        EXPECT_EQ(host::createByMouse(viewport, *obj, *node, {{MOUSE_POINT, 0, pixel(c.first)}, {MOUSE_ABORT, 1, {}}}), CREATE_ABORT);
    }
}

// ---- The proxy's script interface ------------------------------------------------------------

TEST_F(Instancing, ProxyFpWritesTheFileOrSaysWhatIsWrong) {
    INode* proxyNode = nullptr;
    Proxy* p = newProxy(&proxyNode);
    INode* source = meshNode(wedge(), L"source");
    // An offset unlike the proxy's own position, so that the check after the loop can tell whether
    // the proxy moved to the source.
    source->SetNodeTM(0, TransMatrix(Point3(1.f, 2.f, 3.f)));
    INode* scatterNode = nullptr;
    newScatter(&scatterNode); // an object that does not become triangles
    const std::wstring good = wide((dir / "fp.nmesh").string());
    struct Case {
        const char* what;
        // The three arguments of fromScene in their calling order: the node holding the proxy, the
        // source node and the file to write.
        FPValue proxy, node, file;
        FPStatus status;
        const wchar_t* error; // a part of the error text
    };
    // Wraps a node as a script value; a null pointer stands for undefined in the rows below.
    auto node = [](INode* n) {
        FPValue v;
        v.LoadNode(n);
        return v;
    };
    auto text = [](const std::wstring& s) {
        FPValue v;
        v.LoadString(s.c_str(), TYPE_FILENAME);
        return v;
    };
    // Each failing row spoils one argument and keeps the other two valid, so the error text can be
    // tied to that argument. The valid row comes last because the checks after the loop look at
    // the state it leaves: the written file, the loaded proxy and its new place.
    const Case cases[] = {
        {"the first node holds no proxy", node(source), node(source), text(good), FPS_FAIL, L"proxy"},
        {"undefined proxy node", node(nullptr), node(source), text(good), FPS_FAIL, L"proxy"},
        {"undefined source node", node(proxyNode), node(nullptr), text(good), FPS_FAIL, L"source node is undefined"},
        {"empty file name", node(proxyNode), node(source), text(L""), FPS_FAIL, L"file name is empty"},
        {"a source without triangles", node(proxyNode), node(scatterNode), text(good), FPS_FAIL, L"no proxy file was written"},
        {"a folder that does not exist", node(proxyNode), node(source), text(wide((dir / "no" / "x.nmesh").string())), FPS_FAIL,
         L"no proxy file was written"},
        {"valid", node(proxyNode), node(source), text(good), FPS_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FPParams params {c.proxy, c.node, c.file};
        FPValue result;
        std::wstring error;
        EXPECT_EQ(host::callFunction(L"ProxyFp", L"fromScene", params, result, &error), c.status);
        // Only a part of the message is compared, so the wording around it can change without
        // breaking the test. The valid row has no text to look for.
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::wstring::npos) << std::string(error.begin(), error.end());
        }
    }
    EXPECT_TRUE(fs::exists(dir / "fp.nmesh"));
    // A successful call does more than write the file: the proxy also loads it.
    EXPECT_TRUE(p->isLoaded());
    // The proxy's node takes the source's place at once (a command line never redraws).
    EXPECT_EQ(proxyNode->GetNodeTM(0).GetTrans(), Point3(1.f, 2.f, 3.f));

    // Another function id, and the call as a command line gives it (nodes by name).
    FPValue result;
    FPParams none;
    // Id 1 is not one of the interface's functions, and the call has to say so by its status
    // instead of running fromScene.
    EXPECT_EQ(host::findInterface(L"ProxyFp")->Invoke(1, 0, result, &none), FPS_NO_SUCH_FUNCTION);
    const std::wstring second = wide((dir / "cmd.obj").string());
    host::ScriptCall call;
    // The names in the call are those given to createNode above. Parsing only splits the text; the
    // nodes are looked up when the call runs.
    ASSERT_TRUE(host::parseScriptCall(L"ProxyFp.fromScene(proxy, source, \"" + second + L"\")", call));
    std::wstring error;
    EXPECT_TRUE(host::runScriptCall(call, result, &error)) << std::string(error.begin(), error.end());
    EXPECT_TRUE(fs::exists(second));
    // An unknown node name still parses, so the parse is asserted to succeed and the error is
    // expected from the run.
    ASSERT_TRUE(host::parseScriptCall(L"ProxyFp.fromScene(proxy, nobody, \"" + second + L"\")", call));
    EXPECT_FALSE(host::runScriptCall(call, result, &error));
    EXPECT_NE(error.find(L"no node named \"nobody\""), std::wstring::npos);
}

// ---- Rollouts ----------------------------------------------------------------------------------

TEST_F(Instancing, ProxyRolloutButtonsAndTheirRules) {
    INode* proxyNode = nullptr;
    Proxy* p = newProxy(&proxyNode);
    INode* source = meshNode(wedge(), L"source");
    INode* scatterNode = nullptr;
    newScatter(&scatterNode);
    ClassDesc2& cd = proxyClassDesc();
    // Opens the rollout for this proxy. The parameter map and its window are asked for after this
    // call, and EndEditParams at the end of the test closes it.
    cd.BeginEditParams(nullptr, p, 0, nullptr);
    IParamMap2* map = cd.GetParamMap(cd.GetParamBlockDescByID(0), 0);
    ASSERT_NE(map, nullptr);
    HWND dlg = map->GetHWnd();
    IParamBlock2* pb = p->GetParamBlock(0);
    // Invalidates the dialog and pumps the waiting messages before reading, so that the text
    // returned is the one after the dialog has repainted and not an earlier state.
    auto info = [&] {
        InvalidateRect(dlg, nullptr, TRUE);
        host::pumpMessages();
        return GetDlgItem(dlg, PROXY_INFO_TEXT)->text;
    };
    EXPECT_EQ(info(), L"[No object loaded]");
    // No rule disables a control: the fraction can be set before the point cloud is chosen,
    // and "Reload from disk" is there without a file.
    for (int type : {PROXY_PREVIZ_WIRE_BOX, PROXY_PREVIZ_POINT_CLOUD, PROXY_PREVIZ_FULL_MESH}) {
        pb->SetValue(proxyPrevizType, 0, type);
        InvalidateRect(dlg, nullptr, TRUE);
        host::pumpMessages();
        for (int id : {PROXY_FRACTION_SPINNER, PROXY_FRACTION_EDIT, PROXY_RELOAD_BUTTON})
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, id))) << "control " << id << ", previz type " << type;
    }
    // The wire box type is chosen on purpose before the drag: the fraction has no visible effect
    // there, yet the spinner must still write 30 into the parameter block.
    pb->SetValue(proxyPrevizType, 0, PROXY_PREVIZ_WIRE_BOX);
    ASSERT_TRUE(host::dragSpinner(dlg, PROXY_FRACTION_SPINNER, 30.f));
    EXPECT_FLOAT_EQ(pb->GetFloat(proxyDisplayVertexFraction, 0), 30.f);
    pb->SetValue(proxyDisplayVertexFraction, 0, 1.f);

    // "From file": a cancelled dialog changes nothing; a chosen file loads.
    const std::string file = meshFile("picked.nmesh", wedge());
    // An answer without a value plays a cancelled dialog. It has to be queued before the click,
    // because the button's handler opens the dialog and uses the answer before the click returns.
    host::queueFileDialogAnswer(std::nullopt);
    ASSERT_TRUE(host::clickButton(dlg, PROXY_FROM_FILE_BUTTON));
    EXPECT_FALSE(p->isLoaded());
    host::queueFileDialogAnswer(std::make_pair(wide(file), 0));
    ASSERT_TRUE(host::clickButton(dlg, PROXY_FROM_FILE_BUTTON));
    EXPECT_TRUE(p->isLoaded());
    EXPECT_NE(info().find(L"Faces: 1."), std::wstring::npos);
    ASSERT_FALSE(host::fileDialogsShown().empty());
    EXPECT_EQ(host::fileDialogsShown().back().filters.size(), 1u); // "All formats"

    // "Reload from disk" reads the file again.
    Mesh two = wedge();
    two.setNumFaces(2);
    two.faces[1].setVerts(2, 1, 0);
    // The path stays the same while the content grows from one face to two, so a count of 2 can
    // only come from reading the file again.
    writeProxyMesh(String(file), two);
    ASSERT_TRUE(host::clickButton(dlg, PROXY_RELOAD_BUTTON));
    EXPECT_NE(info().find(L"Faces: 2."), std::wstring::npos);

    // "From scene": the pick list offers only objects that become triangles; cancelling the
    // pick or the save dialog writes nothing.
    std::vector<std::wstring> listed;
    // A modal dialog does not return until it is ended, so the script is queued first and runs
    // inside the click. It collects the offered names and then cancels.
    host::queueModalScript([&](HWND pick) {
        for (const auto& item : GetDlgItem(pick, host::selectByName::kNodeList)->items) listed.push_back(item.first);
        EndDialog(pick, IDCANCEL);
    });
    const size_t dialogs = host::fileDialogsShown().size();
    ASSERT_TRUE(host::clickButton(dlg, PROXY_FROM_SCENE_BUTTON));
    // The scene also holds the proxy and the scatter, and neither may be offered as a source.
    EXPECT_EQ(listed, std::vector<std::wstring>({L"source"}));
    EXPECT_EQ(host::fileDialogsShown().size(), dialogs); // no save dialog after a cancelled pick

    auto pickSource = [](HWND pick) {
        host::selectListItem(pick, host::selectByName::kNodeList, L"source");
        host::clickButton(pick, IDOK);
    };
    host::queueModalScript(pickSource);
    // Here the pick is confirmed and the save dialog cancelled, so the proxy has to keep the file
    // it had.
    host::queueFileDialogAnswer(std::nullopt);
    ASSERT_TRUE(host::clickButton(dlg, PROXY_FROM_SCENE_BUTTON));
    EXPECT_EQ(p->auxiliaryFile().toNarrow(), file);

    // The chosen filter's extension is appended unless the name ends with it exactly.
    struct Row {
        const char* name;
        int filter;
        const char* written;
    } rows[] = {{"tree", 2, "tree.obj"}, {"tree.OBJ", 2, "tree.OBJ.obj"}, {"bush.nbin", 1, "bush.nbin"}, {"rock", 0, "rock.nmesh"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each click opens two dialogs, first the pick and then the save, so both answers are
        // queued again for each row.
        host::queueModalScript(pickSource);
        host::queueFileDialogAnswer(std::make_pair(wide((dir / r.name).string()), r.filter));
        ASSERT_TRUE(host::clickButton(dlg, PROXY_FROM_SCENE_BUTTON));
        EXPECT_TRUE(fs::exists(dir / r.written));
        EXPECT_EQ(p->auxiliaryFile().toNarrow(), (dir / r.written).string());
        EXPECT_TRUE(p->isLoaded());
    }
    // Saving offers the three filters that the rows above index from 0 to 2, while opening offered
    // a single one for all formats.
    EXPECT_EQ(host::fileDialogsShown().back().filters.size(), 3u);
    // The source stays selected; the proxy took its place.
    EXPECT_EQ(host::selectedNodes(), std::vector<INode*>({source}));
    cd.EndEditParams(nullptr, p, 0, nullptr);
}

TEST_F(Instancing, ScatterObjectListsFollowTheRolloutButtons) {
    Mesh tree;
    host::buildBoxMesh(tree, 1.f, 1.f, 1.f);
    INode* scatterNode = nullptr;
    Scatter* s = newScatter(&scatterNode);
    INode* treeA = meshNode(tree, L"treeA");
    INode* treeB = meshNode(tree, L"treeB");
    INode* ground = meshNode(squareMesh(10.f), L"ground");
    INode* hill = meshNode(squareMesh(4.f), L"hill");
    IParamBlock2* pb = s->GetParamBlock(0);
    ClassDesc2& cd = scatterClassDesc();
    cd.BeginEditParams(nullptr, s, 0, nullptr);
    ParamBlockDesc2* pbd = cd.GetParamBlockDescByID(0);
    IParamMap2* objects = cd.GetParamMap(pbd, SCATTER_OBJECTS_ROLLOUT);
    IParamMap2* display = cd.GetParamMap(pbd, SCATTER_DISPLAY_ROLLOUT);
    ASSERT_TRUE(objects && display);
    HWND dlg = objects->GetHWnd();

    // "+": the pick list holds only what the list accepts and lacks.
    std::vector<std::wstring> listed;
    // Records what the dialog offers and then selects two entries, so one confirmation has to
    // append both nodes.
    host::queueModalScript([&](HWND pick) {
        for (const auto& item : GetDlgItem(pick, host::selectByName::kNodeList)->items) listed.push_back(item.first);
        host::selectListItem(pick, host::selectByName::kNodeList, L"treeA");
        host::selectListItem(pick, host::selectByName::kNodeList, L"treeB");
        host::clickButton(pick, IDOK);
    });
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_SCATTERED_ADD));
    EXPECT_EQ(listed, std::vector<std::wstring>({L"treeA", L"treeB", L"ground", L"hill"}));
    ASSERT_EQ(pb->Count(ScatterPb::scatteredObject), 2);
    // The weights are kept in a second list that runs parallel to the nodes and must grow and
    // shrink with it, entry by entry.
    EXPECT_EQ(pb->Count(ScatterPb::scatteredObjectFrequency), 2);
    listed.clear();
    host::queueModalScript([&](HWND pick) {
        for (const auto& item : GetDlgItem(pick, host::selectByName::kNodeList)->items) listed.push_back(item.first);
        host::selectListItem(pick, host::selectByName::kNodeList, L"ground");
        host::clickButton(pick, IDOK);
    });
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_DISTRIBUTION_ADD));
    // Both trees are offered again although they are already scattered: a node is left out only if
    // this same list holds it.
    EXPECT_EQ(listed, std::vector<std::wstring>({L"treeA", L"treeB", L"ground", L"hill"}));
    EXPECT_EQ(pb->GetINode(ScatterPb::distributionObject, 0, 0), ground);
    // The count is not set in this test, so 10 is the value the scatter starts with. The instances
    // appear once both lists have an entry.
    EXPECT_EQ(s->distribution().instances.size(), 10u);
    // The lists show node names.
    EXPECT_EQ(GetDlgItem(dlg, SCATTER_SCATTERED_LIST)->items[1].first, L"treeB");

    // No rule disables a control: with nothing selected "-", Density and Frequency are there and
    // change nothing.
    for (int id : {SCATTER_FREQUENCY_SPINNER, SCATTER_FREQUENCY_EDIT, SCATTER_SCATTERED_REMOVE, SCATTER_DENSITY_SPINNER,
                   SCATTER_DENSITY_EDIT, SCATTER_DISTRIBUTION_REMOVE})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, id))) << "control " << id;
    // The spinner can be moved without a selected entry, but there is no weight to write to, so
    // both stay at 1.
    ASSERT_TRUE(host::dragSpinner(dlg, SCATTER_FREQUENCY_SPINNER, 5.f));
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_SCATTERED_REMOVE));
    ASSERT_EQ(pb->Count(ScatterPb::scatteredObject), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 0), 1.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 1), 1.f);
    ASSERT_TRUE(host::selectListItem(dlg, SCATTER_SCATTERED_LIST, L"treeB"));
    ASSERT_TRUE(host::dragSpinner(dlg, SCATTER_FREQUENCY_SPINNER, 3.f));
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 0), 1.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 1), 3.f);
    ASSERT_TRUE(host::dragSpinner(dlg, SCATTER_FREQUENCY_SPINNER, -2.f)); // clamped at 0
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 1), 0.f);
    // With weight 0 treeB may not be chosen, which leaves index 0, treeA, for each instance.
    for (const ScatterInstance& inst : s->distribution().instances) EXPECT_EQ(inst.objectIndex, 0); // regenerated at once
    // treeB gets 2, a value unlike the default of 1, so that the check after the removal can tell
    // a weight that moved along from one that was reset.
    pb->SetValue(ScatterPb::scatteredObjectFrequency, 0, 2.f, 1);

    // "-" removes the selected entry and its weight: the others keep theirs.
    ASSERT_TRUE(host::selectListItem(dlg, SCATTER_SCATTERED_LIST, L"treeA"));
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_SCATTERED_REMOVE));
    ASSERT_EQ(pb->Count(ScatterPb::scatteredObject), 1);
    // treeB moves from index 1 to index 0 and brings its weight of 2 with it.
    EXPECT_EQ(pb->GetINode(ScatterPb::scatteredObject, 0, 0), treeB);
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 0), 2.f);

    // "[...]": the include dialog keeps the chosen nodes in place, appends the new ones and
    // refuses, by name, what does not become triangles.
    pb->SetValue(ScatterPb::distributionObjectDensity, 0, 4.f, 0);
    host::queueModalScript([](HWND list) {
        // Adds one node that is acceptable and one that is not. The first must be taken although
        // the second is refused.
        for (const wchar_t* name : {L"hill", L"scatter"}) host::selectListItem(list, host::exclusion::kSceneList, name);
        host::clickButton(list, host::exclusion::kAdd);
        host::clickButton(list, IDOK);
    });
    // The boxes are counted below, so earlier ones have to go first.
    host::clearMessageBoxes();
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_DISTRIBUTION_PICK));
    ASSERT_EQ(pb->Count(ScatterPb::distributionObject), 2);
    EXPECT_EQ(pb->GetINode(ScatterPb::distributionObject, 0, 1), hill);
    // The ground keeps its 4, and the newly added hill starts with the default of 1.
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::distributionObjectDensity, 0, 0), 4.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::distributionObjectDensity, 0, 1), 1.f);
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_NE(host::messageBoxes()[0].text.find(L"scatter"), std::wstring::npos);
    host::queueModalScript([](HWND list) {
        host::selectListItem(list, host::exclusion::kChosenList, L"ground");
        host::clickButton(list, host::exclusion::kRemove);
        host::clickButton(list, IDOK);
    });
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_DISTRIBUTION_PICK));
    ASSERT_EQ(pb->Count(ScatterPb::distributionObject), 1);
    EXPECT_EQ(pb->GetINode(ScatterPb::distributionObject, 0, 0), hill);
    // Removing the ground takes its 4 along, so the hill's own 1 is now at index 0. A 4 here would
    // mean that the densities had not been moved with the nodes.
    EXPECT_FLOAT_EQ(pb->GetFloat(ScatterPb::distributionObjectDensity, 0, 0), 1.f);
    // Cancelled: nothing changes.
    host::queueModalScript([](HWND list) { host::clickButton(list, IDCANCEL); });
    ASSERT_TRUE(host::clickButton(dlg, SCATTER_DISTRIBUTION_PICK));
    EXPECT_EQ(pb->Count(ScatterPb::distributionObject), 1);

    // The visible fraction can be set under any display type, None too; "Update" regenerates
    // when node changes are not followed.
    HWND displayDlg = display->GetHWnd();
    for (int type : {0, 2}) {
        pb->SetValue(ScatterPb::previzType, 0, type);
        InvalidateRect(displayDlg, nullptr, TRUE);
        host::pumpMessages();
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(displayDlg, 5626))) << "display type " << type;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(displayDlg, 5624))) << "display type " << type;
    }
    pb->SetValue(ScatterPb::interactiveUpdate, 0, 0);
    // Copied as a value, because the distribution may be generated again before the comparison.
    const float before = s->distribution().instances[0].position[0];
    hill->SetNodeTM(0, TransMatrix(Point3(100.f, 0.f, 0.f)));
    // A redraw is the moment at which a moved node could be noticed; with following switched off
    // the instances must stay where they were.
    viewport.redraw(0);
    EXPECT_FLOAT_EQ(s->distribution().instances[0].position[0], before);
    ASSERT_TRUE(host::clickButton(display->GetHWnd(), SCATTER_UPDATE_BUTTON));
    // The hill is the only distribution object left and was moved by 100 along x, so a regenerated
    // instance has to lie at 100 or beyond.
    EXPECT_GE(s->distribution().instances[0].position[0], 100.f);
    cd.EndEditParams(nullptr, s, 0, nullptr);
    (void)treeA;
}

// The captions a rollout shows: its labels (in order, repeats counted) and its check boxes.
std::vector<std::wstring> labelsOf(HWND rollout) {
    std::vector<std::wstring> texts;
    // Static texts with the id -1 are plain labels that the code does not address. Those with an
    // id of their own are skipped, as are other kinds of control, and the children's order is kept
    // for the comparison.
    for (const auto& child : rollout->children)
        if (child->kind == host::ControlKind::Static && child->id == -1) texts.push_back(child->text);
    return texts;
}

TEST_F(Instancing, ProxyAndScatterRolloutsShowTheirTexts) {
    Scatter* s = newScatter();
    Proxy* p = newProxy();
    using Texts = std::vector<std::wstring>;
    // One row for each rollout: which class and map to open, its labels in full and in order, and
    // a selection of captions and tooltips. The labels are compared as a whole list, so a missing,
    // extra or moved label fails, and repeats such as "From:" and "To:" have to appear as often as
    // listed.
    const struct {
        ClassDesc2* cd;
        ReferenceMaker* object;
        MapID map;
        Texts labels;
        std::vector<std::pair<int, std::wstring>> captions, tooltips; // by control id
    } rollouts[] = {
        {&scatterClassDesc(), s, SCATTER_OBJECTS_ROLLOUT, {L"Distribution objects:", L"Density:", L"Scattered objects:", L"Frequency:"},
         {{SCATTER_DISTRIBUTION_ADD, L"+"}, {SCATTER_DISTRIBUTION_REMOVE, L"-"}, {SCATTER_SCATTERED_PICK, L"[...]"}}, {}},
        {&scatterClassDesc(), s, SCATTER_SCATTERING_ROLLOUT, {L"Scatter type:", L"Instances:", L"Rand generator:", L"Seed:"}, {},
         {{5618, L"Determines the particular random distribution used. Changing the value makes random permutations of the "
                 L"scattered objects."}}},
        {&scatterClassDesc(), s, SCATTER_TRANSFORMATIONS_ROLLOUT,
         {L"Rotation", L"From:", L"To:", L"X:", L"Y:", L"Z:", L"Translation", L"From:", L"To:", L"X:", L"Y:", L"Z:", L"Scale", L"Uni:",
          L"X:", L"Y:", L"Z:"},
         {{5602, L"Align frame to normal"}},
         {{5602, L"If true, each scattered object is rotated so that its Z axis matches the local normal on the distribution surface"}}},
        {&scatterClassDesc(), s, SCATTER_DISPLAY_ROLLOUT, {L"Previz type:", L"Displayed [%]:", L"Icon size:"},
         {{5622, L"Update on ref changes"}, {SCATTER_UPDATE_BUTTON, L"Update"}}, {{5606, L"Display size of the gizmo"}}},
        {&proxyClassDesc(), p, 0, {L"Viewport visualization", L"Method", L"Point cloud displayed [%]"},
         {{PROXY_CACHE_CHECK, L"Cache in RAM"}, {PROXY_FROM_SCENE_BUTTON, L"From scene"}, {PROXY_RELOAD_BUTTON, L"Reload from disk"}},
         {{PROXY_CACHE_CHECK, L"Do not flush the model from RAM between renders. Increases scene parsing speed and memory "
                              L"consumption when enabled."}}},
    };
    for (const auto& r : rollouts) {
        SCOPED_TRACE(std::string(r.cd == &proxyClassDesc() ? "proxy" : "scatter") + " rollout " + std::to_string(r.map));
        // Each row opens and closes its own editing session, so the scatter's four rollouts are
        // checked independently of one another.
        r.cd->BeginEditParams(nullptr, r.object, 0, nullptr);
        IParamMap2* map = r.cd->GetParamMap(r.cd->GetParamBlockDescByID(0), r.map);
        ASSERT_NE(map, nullptr);
        HWND dlg = map->GetHWnd();
        EXPECT_EQ(labelsOf(dlg), r.labels);
        for (const auto& [id, text] : r.captions) {
            ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
            EXPECT_EQ(GetDlgItem(dlg, id)->text, text) << id;
        }
        for (const auto& [id, text] : r.tooltips) EXPECT_EQ(GetDlgItem(dlg, id)->tooltip, text) << id;
        r.cd->EndEditParams(nullptr, r.object, 0, nullptr);
    }
    // The range parameters' local names end in their axis.
    IParamBlock2* pb = s->GetParamBlock(0);
    // Samples from translation, rotation and scale, mixing lower and upper bounds, so that a
    // swapped axis or bound in the names would show.
    const std::pair<ParamID, const wchar_t*> names[] = {
        {ScatterPb::translationMinX, L"Translate min x"}, {ScatterPb::translationMaxZ, L"Translate max z"},
        {ScatterPb::rotationMinY, L"Rotate min y"},       {ScatterPb::rotationMaxX, L"Rotate max x"},
        {ScatterPb::scaleMinZ, L"Scale min z"},           {ScatterPb::scaleMaxY, L"Scale max y"},
        {ScatterPb::scaleMinUniform, L"Scale min uni"},   {ScatterPb::scaleMaxUniform, L"Scale max uni"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(pb->GetLocalName(id), name) << id;
}

// The node lists refuse an empty entry as they refuse a node that does not become triangles.
TEST_F(Instancing, ScatterNodeListsRefuseEmptyEntries) {
    Scatter* s = newScatter();
    IParamBlock2* pb = s->GetParamBlock(0);
    INode* ground = meshNode(squareMesh(10.f), L"ground");
    // Both lists are subject to the same rule, and the same ground node may stand in both.
    for (ParamID list : {ScatterPb::distributionObject, ScatterPb::scatteredObject}) {
        SCOPED_TRACE(list);
        pb->Append(list, 1, &ground);
        // The refusal has to be reported by the return value and must leave the old entry in
        // place, which the next line checks.
        EXPECT_FALSE(pb->SetValue(list, 0, static_cast<INode*>(nullptr), 0));
        EXPECT_EQ(pb->GetINode(list, 0, 0), ground);
        // Setting a proper node on the same entry succeeds, so the refusal above was due to the
        // empty node and not to the entry or the index.
        EXPECT_TRUE(pb->SetValue(list, 0, ground, 0));
    }
}

// ---- The host's save dialog without a scripted answer ----------------------------------------

TEST(HostFileDialogs, PlatformAnswersGetTheFilterTheirNameMatches) {
    // This test runs without the fixture, so it clears the host's dialog state itself. No answer
    // may be queued there, or the dialog would use it instead of asking the platform's interface.
    host::clearFileDialogAnswers();
    // The text holds pairs of description and pattern separated by bars; each pair becomes one
    // filter, and a pattern may list several endings separated by semicolons.
    const auto filters = parseFileTypes(L"Mesh (*.nmesh)|*.nmesh|Old (*.nbin)|*.nbin|Any (*.obj, *.nbin)|*.obj;*.nbin|");
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[2].second, L"*.obj;*.nbin");
    struct Case {
        std::optional<std::wstring> answer;
        int initial;
        std::wstring path;
        int filter;
    };
    // The first matching filter wins: "a.nbin" fits filters 1 and 2 and gets 1, while "a.OBJ" fits
    // only filter 2. The third row starts with filter 2, so that keeping the shown filter can be
    // told from falling back to 0.
    const Case cases[] = {
        {L"/tmp/a.nbin", 0, L"/tmp/a.nbin", 1},
        {L"/tmp/a.OBJ", 0, L"/tmp/a.OBJ", 2},   // matched without regard to case
        {L"/tmp/a.txt", 2, L"/tmp/a.txt", 2},   // no match: the filter shown stays
        {std::nullopt, 1, L"", -1},             // cancelled
    };
    for (const Case& c : cases) {
        // The recorder is declared before the scope that installs it, so it is destroyed after it
        // and the host does not keep a reference to a dead object. A new one for each row also
        // starts with an empty record.
        Win::RecordingHostUi ui;
        Win::ScopedHostUi scoped(ui);
        ui.queueFileAnswer(c.answer);
        FileDialogChoice dialog;
        dialog.filters = filters;
        dialog.filterIndex = c.initial;
        // The path is the return value, and the filter comes back through the same structure that
        // carried the initial index in. A cancelled dialog gives an empty path and the index -1.
        EXPECT_EQ(GetSaveFileName(dialog), c.path);
        EXPECT_EQ(dialog.filterIndex, c.filter);
        ASSERT_EQ(ui.fileDialogs().size(), 1u);
        EXPECT_TRUE(ui.fileDialogs()[0].save);
    }
    // One entry for each of the four rows: the host lists dialogs answered by the platform as
    // well, including the cancelled one.
    EXPECT_EQ(host::fileDialogsShown().size(), 4u);
    host::clearFileDialogAnswers();
}
