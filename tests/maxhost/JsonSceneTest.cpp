/*
 * Loads scenes from JSON, OBJ and binary files or texts into the host's one global scene and
 * checks what arrives there, what is written back and what is said when a load fails. A scene file
 * holding every host class is the common source: it is checked value by value, sent through the
 * binary and the JSON writer, compared by text dumps or bytes, and damaged. Since the scene is
 * shared by the tests, each clears it before it starts, and node pointers found before a clear or
 * a reload have to be looked up again.
 */
#include <gtest/gtest.h>

#include <regex>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "JsonSceneWriter.h"
#include "SceneDump.h"

namespace {

// Goes character by character without decoding, so it suits ASCII only. The test data path has to
// be plain ASCII for the comparisons of file names to hold.
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

const std::wstring kEveryClass = wide(MAXHOST_TEST_DATA) + L"/every_class.json";

// Walks depth first from the root and gives the first node of that name, or null. Several callers
// below use the result at once without a check, so a node missing from the loaded file stops the
// whole run there.
INode* find(const wchar_t* name) {
    std::function<INode*(INode*)> walk = [&](INode* n) -> INode* {
        if (std::wstring(n->GetName()) == name) {
            return n;
        }
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            if (INode* f = walk(n->GetChildNode(i))) {
                return f;
            }
        }
        return nullptr;
    };
    return walk(host::rootNode());
}

// mkdtemp replaces the X's in place and returns a pointer into the same array, so the template
// must be a writable local, and the path is copied into the returned string before the array goes.
// If no directory can be made, plain /tmp is used.
std::string tempDir() {
    char tmpl[] = "/tmp/maxhost-scene-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// GetRenderMesh asks for a view; this one simply drops z.
class TestView : public View {
public:
    Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// loaded right after the call.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// Gives the bytes unchanged; a file that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonScenes, EveryHostClassLoadsWithItsParameters) {
    host::clearScene();
    std::wstring error;
    std::vector<INode*> top;
    host::SceneGlobals globals;
    ASSERT_TRUE(host::loadScene(kEveryClass, error, &top, &globals)) << narrow(error);
    EXPECT_EQ(top.size(), 16u); // Ball is below Box01
    EXPECT_TRUE(globals.hasBackground);
    EXPECT_FLOAT_EQ(globals.background.b, 0.3f);
    int unitType = 0;
    double scale = 0;
    // The unit is read back from the host's master unit setting, not from globals, so loading a
    // scene also changes state outside the scene itself.
    GetMasterUnitInfo(&unitType, &scale);
    EXPECT_EQ(unitType, UNITS_CENTIMETERS);

    // Keyed node and keyed parameter.
    INode* box = find(L"Box01");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->NumTMKeys(), 2);
    // Times are ticks, 4800 to the second, so at 30 frames a second a frame has 160; these lines
    // look at frames 5 and 10. Row 0 of the matrix is where the node's x axis points, and a
    // quarter turn about z sends it to y.
    EXPECT_NEAR(box->GetNodeTM(5 * 160).GetTrans().x, 5.f, 1e-4f);
    EXPECT_NEAR(box->GetNodeTM(10 * 160).GetRow(0).y, 1.f, 1e-5f); // rotated 90 degrees about z
    EXPECT_FALSE(box->CastShadows());
    EXPECT_EQ(box->GetWireColor(), RGB(10, 20, 30));
    auto* boxObj = dynamic_cast<host::BoxObject*>(box->GetObjectRef());
    ASSERT_NE(boxObj, nullptr);
    // Read at frame 10, as this parameter has keys and its value depends on the time asked for.
    EXPECT_FLOAT_EQ(boxObj->pblock->GetFloat(host::kBoxHeight, 10 * 160), 10.f);
    INode* ball = find(L"Ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->GetParentNode(), box);
    EXPECT_NEAR((ball->GetObjectTM(0).GetTrans() - Point3(0.f, 0.f, 9.f)).Length(), 0.f, 1e-5f);

    // Materials: the multi-material's sub-materials, nested maps and shared named maps.
    auto* multi = dynamic_cast<host::MultiMaterial*>(box->GetMtl());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->NumSubMtls(), 2);
    auto* wood = dynamic_cast<host::StandardMaterial*>(multi->GetSubMtl(0));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood, ball->GetMtl()); // one material, used twice
    EXPECT_EQ(wood->GetName(), L"Wood");
    EXPECT_EQ(wood->GetGBufID(), 3u);
    EXPECT_EQ(std::wstring(multi->GetSubMtlSlotName(1)), L"mix");
    auto* bmp = dynamic_cast<host::BitmapTexture*>(wood->GetSubTexmap(ID_DI));
    ASSERT_NE(bmp, nullptr);
    const std::wstring file = bmp->pblock->GetStr(host::kFileName);
    EXPECT_EQ(file, wide(MAXHOST_TEST_DATA) + L"/wood.png"); // relative to the scene file
    auto* bump = dynamic_cast<host::NormalBumpMap*>(wood->GetSubTexmap(ID_BU));
    ASSERT_NE(bump, nullptr);
    auto* inner = dynamic_cast<host::CheckerMap*>(bump->GetSubTexmap(0));
    ASSERT_NE(inner, nullptr);
    // Reached the long way: Wood's bump slot, the checker inside it, and that checker's first map.
    // The blend material and Omni01's projector are compared with this pointer further down, which
    // shows that a map used by name is one object wherever it is named.
    auto* tiles = dynamic_cast<host::CheckerMap*>(inner->GetSubTexmap(0));
    ASSERT_NE(tiles, nullptr);
    auto* blend = dynamic_cast<host::BlendMaterial*>(multi->GetSubMtl(1));
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->GetSubTexmap(0), tiles);
    EXPECT_EQ(tiles->GetMapChannel(), 2);
    // Mix 25 % of blue into red.
    const Color mixed = blend->GetDiffuse();
    EXPECT_NEAR(mixed.r, 0.75f, 1e-6f);
    EXPECT_NEAR(mixed.b, 0.25f, 1e-6f);

    // Lights, shadow type, daylight and cameras.
    auto* omni = dynamic_cast<host::HostLight*>(find(L"Omni01")->GetObjectRef());
    ASSERT_NE(omni, nullptr);
    EXPECT_EQ(omni->Type(), OMNI_LIGHT);
    EXPECT_FLOAT_EQ(omni->GetIntensity(0), 2.f);
    EXPECT_TRUE(omni->GetShadow());
    ASSERT_NE(omni->shadowTypeRef(), nullptr);
    EXPECT_EQ(omni->shadowTypeRef()->ClassID(), SHADOW_MAP_CLASS_ID);
    EXPECT_EQ(omni->GetProjMap(), tiles);
    auto* photo = dynamic_cast<host::HostLight*>(find(L"Photo01")->GetObjectRef());
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->ClassID(), PHOTOMETRIC_TARGET_LIGHT_CLASS_ID);
    EXPECT_FLOAT_EQ(photo->GetIntensity(0), 2000.f);
    // The daylight object is not a light itself; its position and its sun are reached through an
    // interface it hands out, and the sun is then a light with an intensity of its own.
    Object* day = find(L"Daylight01")->GetObjectRef();
    auto* daylight = dynamic_cast<IDaylightSystem2*>(day->GetInterface(DAYLIGHT_SYSTEM_INTERFACE2));
    ASSERT_NE(daylight, nullptr);
    EXPECT_EQ(daylight->GetPosType(), 0);
    float alt = 0, az = 0;
    daylight->GetAltAz(0, alt, az);
    EXPECT_FLOAT_EQ(alt, 0.5f);
    EXPECT_FLOAT_EQ(az, 1.0f);
    ASSERT_NE(daylight->GetSun(), nullptr);
    EXPECT_FLOAT_EQ(daylight->GetSun()->GetIntensity(0), 3.f);
    INode* cam = find(L"Camera01");
    // The target is a node of its own in the scene, and the camera has to point at that very node.
    ASSERT_EQ(cam->GetTarget(), find(L"Camera01.Target"));
    EXPECT_FLOAT_EQ(dynamic_cast<GenCamera*>(cam->GetObjectRef())->GetFOV(0), 0.9f);
    auto* freeCam = dynamic_cast<GenCamera*>(find(L"FreeCam")->GetObjectRef());
    EXPECT_NEAR(freeCam->GetFOV(400), 0.75f, 1e-6f);

    // The deforming mesh moves between its keys.
    auto* wave = dynamic_cast<host::DeformingMesh*>(find(L"Wave")->GetObjectRef());
    ASSERT_NE(wave, nullptr);
    TestView view;
    BOOL del = FALSE;
    // Tick 800 is frame 5. The mesh is built for this call, and del comes back true to say that
    // the caller owns it, hence the DeleteThis below.
    Mesh* m = wave->GetRenderMesh(800, nullptr, view, del);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(del);
    EXPECT_FLOAT_EQ(m->verts[2].z, 0.5f);
    EXPECT_EQ(m->faces[0].getMatID(), 2);
    // The shape changes with time, so the result holds for this one tick only. A longer interval
    // would let a renderer go on using a mesh that is out of date.
    EXPECT_EQ(wave->ObjectValidity(800), Interval(800, 800));
    m->DeleteThis();
    host::clearScene();
}

TEST(JsonScenes, SavedAsMaxTheSceneHasTheSameObjectsAndParameters) {
    host::clearScene();
    std::wstring error;
    ASSERT_TRUE(host::loadScene(kEveryClass, error)) << narrow(error);
    // The dump turns the scene into text, so scenes can be compared after the objects of the first
    // are gone.
    hosttest::SceneDump dump;
    const std::string fromJson = dump.scene();
    std::vector<uint8_t> first;
    ASSERT_TRUE(host::saveSceneBytes(first, error)) << narrow(error);
    host::clearScene();
    ASSERT_TRUE(host::loadSceneBytes(first, error)) << narrow(error);
    EXPECT_EQ(dump.scene(), fromJson);
    std::vector<uint8_t> second;
    // Saving the reloaded scene must give the same bytes, so neither the order of objects nor
    // anything else in the file may depend on whether the scene came from JSON or from a binary
    // file.
    ASSERT_TRUE(host::saveSceneBytes(second, error));
    EXPECT_EQ(second, first);
    host::clearScene();
}

// The first line where two texts differ, with its number, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool moreA = static_cast<bool>(std::getline(sa, la)), moreB = static_cast<bool>(std::getline(sb, lb));
        if (!moreA && !moreB) return "";
        // A text that is the start of the other also differs, at the first line that only one of
        // them has.
        if (!moreA || !moreB || la != lb) return "line " + std::to_string(n) + ":\n  " + la + "\n  " + lb;
    }
}

// The JSON writer's file loads back as the scene it was written from, shared objects, keys,
// hierarchy, object offsets and node references included.
TEST(JsonScenes, WrittenAsJsonTheSceneLoadsBackWithTheSameObjectsAndParameters) {
    host::clearScene();
    std::wstring error;
    ASSERT_TRUE(host::loadScene(kEveryClass, error)) << narrow(error);
    // Keys that the file does not have: a keyed transform below a parent, keyed visibility.
    INode* ball = find(L"Ball");
    ASSERT_NE(ball, nullptr);
    // While animation is on, setting a value at a time makes a key there instead of changing the
    // value throughout. The keys land at frame 2 for the transform and frame 1 for the visibility.
    // The switch is global, so it is turned off before anything else is done.
    AnimateOn();
    ball->SetNodeTM(320, TransMatrix(Point3(1.f, 2.f, 3.f)));
    ball->SetVisibility(160, 0.25f);
    AnimateOff();
    hosttest::SceneDump dump;
    // Taken after the keys are added, so the written file has to carry them too.
    const std::string original = dump.scene();
    std::string first;
    ASSERT_TRUE(host::writeJsonSceneText(first, error)) << narrow(error);
    host::clearScene();
    // The data directory is passed as the scene's own, so that relative file names in the text
    // lead to the same files as in the first load.
    ASSERT_TRUE(host::loadJsonSceneText(first.data(), first.size(), L"w.json", wide(MAXHOST_TEST_DATA), error)) << narrow(error) << first;
    EXPECT_EQ(firstDifference(dump.scene(), original), "");
    host::clearScene();
}

// Loads the text as a scene (failing the test when it does not load).
void loadText(const std::string& text) {
    host::clearScene();
    host::registerNativeClasses();
    std::wstring error;
    // A failed assertion leaves only this helper, not the test that called it. The tests using it
    // therefore check the nodes they look up before they touch them.
    ASSERT_TRUE(host::loadJsonSceneText(text.data(), text.size(), L"t.json", L"", error)) << narrow(error);
}

// Saves the scene as a binary scene and loads it again.
void reloadAsMax() {
    // The scene is rebuilt from bytes, so node, object and material pointers taken before the call
    // are dead after it. The loops that use it look everything up again in each pass.
    std::wstring error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    host::clearScene();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << narrow(error);
}

TEST(JsonScenes, NodesNamingOneObjectHoldItInTheSceneAndInTheMaxFile) {
    // A, B and the unnamed node name the same entry and must share one object. C has an equal
    // sphere written out in place and must get its own: sharing comes from the name, not from
    // equal values.
    loadText(R"({"objects": {"Ball": {"class": "Sphere", "params": {"radius": 7}}},
                 "nodes": [{"name": "A", "object": "Ball", "transform": {"position": [-20, 0, 0]}},
                           {"name": "B", "object": "Ball", "material": {"class": "Standardmaterial"}},
                           {"object": "Ball"},
                           {"name": "C", "object": {"class": "Sphere", "params": {"radius": 7}}}]})");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "from the .max file" : "from the JSON file");
        INode *a = find(L"A"), *b = find(L"B"), *unnamed = find(L"Sphere"), *c = find(L"C");
        ASSERT_TRUE(a && b && unnamed && c);
        EXPECT_EQ(a->GetObjectRef(), unnamed->GetObjectRef());
        EXPECT_EQ(a->GetObjectRef(), b->GetObjectRef());
        EXPECT_NE(a->GetObjectRef(), c->GetObjectRef());
        // The material belongs to the node, so B can have one while its object is shared with two
        // others.
        EXPECT_NE(b->GetMtl(), nullptr);
        EXPECT_NEAR(a->GetNodeTM(0).GetTrans().x, -20.f, 1e-5f);
        // The first pass checks the scene as read from JSON, the second the same scene after it
        // went through the binary format.
        if (pass == 0) {
            reloadAsMax();
        }
    }
    host::clearScene();
}

// Keys written in a scene are the keys it gets: the first key's value holds before it and the
// last one's after it, for every kind of key.
TEST(JsonScenes, KeysHoldTheFirstValueBeforeTheFirstKeyAndTheLastAfterTheLast) {
    // Four tracks are keyed at frames 4 and 7: radius and position run from 30 to 60, visibility
    // from 0.3 to 0.6, and the diffuse colour from (0.2, 0.4, 0.6) to (0.8, 0.4, 0). One sample
    // value can therefore stand for all of them.
    loadText(R"({"materials": {"M": {"class": "Standardmaterial",
                   "params": {"diffuse": {"keys": [{"frame": 4, "value": [0.2, 0.4, 0.6]}, {"frame": 7, "value": [0.8, 0.4, 0]}]}}}},
                 "nodes": [{"name": "N", "material": "M",
                   "object": {"class": "Sphere", "params": {"radius": {"keys": [{"frame": 4, "value": 30}, {"frame": 7, "value": 60}]}}},
                   "keys": [{"frame": 4, "transform": {"position": [30, 0, 0]}}, {"frame": 7, "transform": {"position": [60, 0, 0]}}],
                   "visibility": {"keys": [{"frame": 4, "value": 0.3}, {"frame": 7, "value": 0.6}]}}]})");
    // Asked of the host, as the number of ticks in a frame follows from the frame rate.
    const int tpf = GetTicksPerFrame();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "from the .max file" : "from the JSON file");
        INode* n = find(L"N");
        ASSERT_NE(n, nullptr);
        auto* mtl = n->GetMtl();
        ASSERT_NE(mtl, nullptr);
        struct Sample {
            int frame;
            float value; // 30 .. 60 for each track, scaled
        };
        for (const Sample& at : {Sample {0, 30}, Sample {3, 30}, Sample {4, 30}, Sample {5, 40}, Sample {7, 60}, Sample {20, 60}}) {
            SCOPED_TRACE(at.frame);
            const TimeValue t = at.frame * tpf;
            // How far along the keys the sample is, from 0 to 1. Frame 5 is a third of the way
            // from 4 to 7, so the value is 30 + 30 / 3 = 40 and u is 1/3; visibility is then 0.4,
            // red 0.2 + 0.2 = 0.4 and blue 0.6 - 0.2 = 0.4.
            const float u = (at.value - 30.f) / 30.f;
            FPValue radius, diffuse;
            ASSERT_TRUE(host::getProperty(n->GetObjectRef(), L"radius", radius, t));
            EXPECT_NEAR(radius.f, at.value, 1e-3f);
            EXPECT_NEAR(n->GetNodeTM(t).GetTrans().x, at.value, 1e-3f);
            EXPECT_NEAR(n->GetVisibility(t), at.value / 100.f, 1e-5f);
            ASSERT_TRUE(host::getProperty(mtl, L"diffuse", diffuse, t));
            EXPECT_NEAR(diffuse.p->x, 0.2f + 0.6f * u, 1e-5f);
            EXPECT_NEAR(diffuse.p->z, 0.6f - 0.6f * u, 1e-5f);
        }
        // The values before the first key and after the last are held without further keys being
        // added to the tracks.
        EXPECT_EQ(n->NumTMKeys(), 2);
        EXPECT_EQ(n->NumVisibilityKeys(), 2);
        if (pass == 0) {
            reloadAsMax();
        }
    }
    host::clearScene();
}

// The child half of the fresh-process round trip: loads IN and saves it to OUT.
TEST(JsonScenes, FreshProcessChild) {
    const char* in = std::getenv("MAXHOST_ROUNDTRIP_IN");
    const char* out = std::getenv("MAXHOST_ROUNDTRIP_OUT");
    // In an ordinary run the variables are not set and the test skips itself; only the round-trip
    // test below sets them.
    if (!in || !out) {
        GTEST_SKIP() << "run by FreshProcessRoundTripIsByteIdentical";
    }
    // This process starts with nothing loaded, so the classes are registered before the file is
    // read.
    host::registerNativeClasses();
    host::clearScene();
    std::wstring error;
    ASSERT_TRUE(host::loadScene(wide(in), error)) << narrow(error);
    ASSERT_TRUE(host::saveScene(wide(out), error)) << narrow(error);
}

TEST(JsonScenes, FreshProcessRoundTripIsByteIdentical) {
    host::clearScene();
    std::wstring error;
    ASSERT_TRUE(host::loadScene(kEveryClass, error)) << narrow(error);
    const std::string dir = tempDir();
    // The first file is written by this process, the second by a new one that has loaded the
    // first. Equal bytes show that nothing particular to a process, such as addresses or what was
    // loaded earlier, gets into the file.
    const std::string a = dir + "/a.max", b = dir + "/b.max";
    ASSERT_TRUE(host::saveScene(wide(a), error)) << narrow(error);
    host::clearScene();
    char exe[4096] = {};
    // readlink does not end the path with a zero; the cleared buffer and the one byte held back do
    // that. The link leads to this test program, which is run again for the child.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    // The variables are set for the child alone. Paths stand in single quotes, so they may hold
    // spaces but not a single quote.
    const std::string cmd = "MAXHOST_ROUNDTRIP_IN='" + a + "' MAXHOST_ROUNDTRIP_OUT='" + b + "' '" + exe +
                            "' --gtest_filter=JsonScenes.FreshProcessChild > /dev/null 2>&1";
    // A skipped child also ends with 0, so this alone does not prove that it ran. Reading the
    // second file below does, since the directory is new and only the child writes it.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(host::readFile(wide(a), first, error));
    ASSERT_TRUE(host::readFile(wide(b), second, error));
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, second);
}

TEST(JsonScenes, BadScenesNameTheFileThePlaceAndTheFault) {
    host::clearScene();
    host::registerNativeClasses();
    const std::string dir = tempDir();
    // One vertex and a face that asks for vertices 1, 2 and 3, so corner 2 is the first that is
    // wrong. It lies beside the scene file because the scene names it by a relative path.
    writeText(dir + "/bad.obj", "v 0 0 0\nf 1 2 3\n");
    // The message is the part that must appear somewhere in the error; the file's name at the
    // front is checked for all cases in the loop.
    struct Case {
        const char* what;
        std::string text;
        std::wstring message;
    };
    std::vector<Case> cases = {
        {"syntax", "{\"nodes\": [\n  {\"name\": \"a\",}\n]}", L"line 2, column 16: syntax error"},
        {"not an object", "[1, 2]", L"(top): expected a scene"},
        {"number overflow", "{\"nodes\": 7E755}", L"number overflow parsing '7E755'"},
        {"unknown key", "{\"nodez\": []}", L"nodez: unknown key"},
        {"unknown class", "{\"nodes\": [{\"object\": {\"class\": \"Teapot\"}}]}", L"nodes[0].object.class: unknown class \"Teapot\""},
        {"material class as object", "{\"nodes\": [{\"object\": {\"class\": \"Standardmaterial\"}}]}", L"nodes[0].object: not an object a node can hold"},
        {"unknown parameter", "{\"nodes\": [{\"object\": {\"class\": \"Box\", \"params\": {\"lenght\": 1}}}]}",
         L"nodes[0].object.params.lenght: class \"Box\" has no parameter of this name"},
        {"out of range", "{\"nodes\": [{\"object\": {\"class\": \"Sphere\", \"params\": {\"segs\": 2}}}]}", L"nodes[0].object.params.segs: cannot set \"segs\": value 2 outside 4 .. 1000"},
        {"wrong type", "{\"nodes\": [{\"object\": {\"class\": \"Box\", \"params\": {\"length\": \"long\"}}}]}", L"params.length: expected a number"},
        {"not animatable", "{\"nodes\": [{\"object\": {\"class\": \"Sphere\", \"params\": {\"segs\": {\"keys\": [{\"frame\": 0, \"value\": 8}]}}}}]}",
         L"params.segs.keys: the parameter is not animatable"},
        {"face index", "{\"nodes\": [{\"object\": {\"class\": \"Editable_mesh\", \"mesh\": {\"verts\": [[0,0,0]], \"faces\": [[0, 0, 5]]}}}]}",
         L"mesh.faces[0][2]: value 5 outside 0 .. 0"},
        {"vertex key size", "{\"nodes\": [{\"object\": {\"class\": \"DeformingMesh\", \"mesh\": {\"verts\": [[0,0,0]], \"faces\": []}, "
                            "\"vertexKeys\": [{\"frame\": 0, \"verts\": [[0,0,0],[1,1,1]]}]}}]}",
         L"vertexKeys[0].verts: a key has 2 vertices, the mesh 1"},
        {"unknown parent", "{\"nodes\": [{\"name\": \"a\", \"parent\": \"b\"}]}", L"nodes[0].parent: no node named \"b\""},
        {"parent loop", "{\"nodes\": [{\"name\": \"a\", \"parent\": \"b\"}, {\"name\": \"b\", \"parent\": \"a\"}]}", L"the parents make a loop"},
        {"unknown material", "{\"nodes\": [{\"material\": \"Gold\"}]}", L"nodes[0].material: no material named \"Gold\""},
        {"unknown object", "{\"objects\": {\"Ball\": {\"class\": \"Sphere\"}}, \"nodes\": [{\"object\": \"Bal\"}]}",
         L"nodes[0].object: no object named \"Bal\" in \"objects\""},
        {"material among the objects", "{\"objects\": {\"M\": {\"class\": \"Standardmaterial\"}}, \"nodes\": [{\"object\": \"M\"}]}",
         L"nodes[0].object: not an object a node can hold"},
        {"objects not by name", "{\"objects\": [{\"class\": \"Sphere\"}]}", L"objects: expected objects by name"},
        {"visibility key above 1", "{\"nodes\": [{\"visibility\": {\"keys\": [{\"frame\": 0, \"value\": 0.5}, {\"frame\": 9, \"value\": 1.5}]}}]}",
         L"nodes[0].visibility.keys[1].value: visibility is between 0 and 1"},
        {"visibility keys empty", "{\"nodes\": [{\"visibility\": {\"keys\": []}}]}", L"nodes[0].visibility.keys: expected a list of keys"},
        {"material uses itself", "{\"materials\": {\"M\": {\"class\": \"Blend\", \"params\": {\"map1\": \"M\"}}}}", L"materials.M.params.map1: \"M\" uses itself"},
        {"map in a material slot", "{\"maps\": {\"C\": {\"class\": \"Checker\"}}, \"nodes\": [{\"material\": {\"class\": \"Blend\", \"params\": {\"map1\": {\"class\": \"Checker\"}}}}]}",
         L"params.map1.class: unknown class \"Checker\" of this kind"},
        {"duplicate name", "{\"nodes\": [{\"name\": \"a\"}, {\"name\": \"a\"}]}", L"nodes[1].name: a node named \"a\" exists already"},
        {"bad transform", "{\"nodes\": [{\"transform\": [[1,0,0],[0,1,0]]}]}", L"nodes[0].transform: a matrix has four rows"},
        {"bad frame rate", "{\"scene\": {\"frameRate\": 7}}", L"scene.frameRate: the frame rate must divide 4800"},
        // A key given twice in one object is refused where it is given the second time; the
        // same key in other objects is not a repeat.
        {"duplicate parameter",
         "{\"nodes\": [{\"name\": \"a\", \"object\": {\"class\": \"Sphere\", \"params\": {\"radius\": 2}}},\n"
         "  {\"name\": \"b\", \"object\": {\"class\": \"Sphere\", \"params\": {\"radius\": 25, \"radius\": 5}}}]}",
         L"line 2, column 72: the key \"radius\" is given twice in one object"},
        {"duplicate top-level key", "{\"nodes\": [],\n\"maps\": {},\n \"nodes\" : [{\"name\": \"x\"}]}",
         L"line 3, column 2: the key \"nodes\" is given twice in one object"},
        {"duplicate escaped key", "{\"maps\": {\"a\\\"b\": {\"class\": \"Checker\"}, \"a\\u0022b\": {\"class\": \"Checker\"}}}",
         L"line 1, column 41: the key \"a\"b\" is given twice in one object"},
        {"bad obj", "{\"nodes\": [{\"object\": {\"class\": \"Editable_mesh\", \"file\": \"bad.obj\"}}]}",
         L"nodes[0].object.file: \"" + wide(dir) + L"/bad.obj\": line 2: face vertex \"2\" is not one of the 1 vertices"},
    };
    // Maps nested in one another, in the text or by name, beyond what the loader follows.
    auto nested = [](int depth) {
        // Puts a checker inside as many others as asked. Each one opens two levels, its own object
        // and its params, so 20,000 of them pass the limit of 256 many times over and must be
        // refused before they can use up the stack.
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "{\"class\": \"Checker\", \"params\": {\"map1\": ";
            close += "}}";
        }
        return "{\"maps\": {\"deep\": " + open + "{\"class\": \"Checker\"}" + close + "}}";
    };
    // Here the text is only four levels deep, so the limit on nesting does not apply. The depth
    // comes from following names, m0 to m1 and on to m5000, and is limited separately.
    std::string chain = "{\"maps\": {";
    for (int i = 0; i < 5000; ++i)
        chain += "\"m" + std::to_string(i) + "\": {\"class\": \"Checker\", \"params\": {\"map1\": \"m" + std::to_string(i + 1) + "\"}},";
    chain += "\"m5000\": {\"class\": \"Checker\"}}}";
    cases.push_back({"20,000 nested maps", nested(20000), L"nested deeper than 256 levels of arrays and objects"});
    cases.push_back({"5,000 maps by name", chain, L"maps and materials name each other more than 256 deep"});
    const int before = host::rootNode()->NumberOfChildren();
    for (const Case& c : cases) {
        const std::string path = dir + "/scene.json";
        writeText(path, c.text);
        std::wstring error;
        EXPECT_FALSE(host::loadScene(wide(path), error)) << c.what;
        // rfind from position 0 can match only at the very start, so this checks that the message
        // begins with the scene file's quoted path. That holds for the fault inside bad.obj too,
        // which names both files.
        EXPECT_EQ(error.rfind(L"\"" + wide(path) + L"\": ", 0), 0u) << c.what << ": " << narrow(error);
        EXPECT_NE(error.find(c.message), std::wstring::npos) << c.what << ": " << narrow(error);
        // Whatever was read before the fault is taken back, so the scene has as many nodes as
        // before the load.
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), before) << c.what;
    }
    std::wstring error;
    EXPECT_FALSE(host::loadScene(L"/nonexistent/scene.json", error));
    EXPECT_NE(error.find(L"/nonexistent/scene.json"), std::wstring::npos);
    // No file of this name is written, and the message is still about the extension.
    EXPECT_FALSE(host::loadScene(wide(dir) + L"/scene.txt", error));
    EXPECT_NE(error.find(L"unknown scene file type"), std::wstring::npos);
}

// A binary scene under a text file's name is said to be one; what a message quotes of the file
// (a key, a name, a string that never ends) is cut to its start and its length.
TEST(JsonScenes, ABinarySceneByAnotherNameAndLongTextsAreToldInAShortLine) {
    host::clearScene();
    host::registerNativeClasses();
    const std::string dir = tempDir();
    std::wstring error;
    writeText(dir + "/ball.json", R"({"nodes": [{"name": "Ball", "object": {"class": "Sphere"}}]})");
    ASSERT_TRUE(host::loadScene(wide(dir + "/ball.json"), error)) << narrow(error);
    ASSERT_TRUE(host::saveScene(wide(dir + "/ball.max"), error)) << narrow(error);
    host::clearScene();
    const std::string binary = readText(dir + "/ball.max");
    // Ten million characters, so a message that quoted the text whole could not be missed.
    const std::string many(10000000, 'k');
    // A quoted text is cut to its first 40 characters and followed by its full length. In the case
    // of the string without an end the token is counted with its quote and the eight characters
    // shown for the line feed: 1 + 10,000,000 + 8 = 10,000,009, and 39 letters follow the quote.
    const struct {
        const char* file;
        std::string text;
        std::wstring message;
    } cases[] = {
        {"binary.json", binary, L"this is a binary scene file (.max), not JSON text: a scene file is read by its extension; give it the extension .max to load it"},
        {"binary.obj", binary, L"this is a binary scene file (.max), not an OBJ file"},
        {"key.json", "{\"" + many + "\": 1}", L": " + std::wstring(40, L'k') + L"... (10000000 characters): unknown key"},
        // The parser's token: the quote, the text and the line feed it shows as "<U+000A>".
        {"string.json", "{\"a\": \"" + many + "\n", L"last read: '\"" + std::wstring(39, L'k') + L"... (10000009 characters)'"},
        {"class.json", "{\"nodes\": [{\"object\": {\"class\": \"" + many + "\"}}]}",
         L"unknown class \"" + std::wstring(40, L'k') + L"...\" (10000000 characters)"},
        {"twice.json", "{\"" + many + "\": 1, \"" + many + "\": 2}", L"the key \"" + std::wstring(40, L'k') + L"...\" (10000000 characters) is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        writeText(path, c.text);
        EXPECT_FALSE(host::loadScene(wide(path), error));
        // Only the start of the error is printed, so that a failure here does not itself print
        // millions of characters.
        EXPECT_NE(error.find(c.message), std::wstring::npos) << narrow(error.substr(0, 500));
        // The path is part of the message and its length depends on the directory, so it is added
        // to the 300 characters allowed for the rest.
        EXPECT_LT(error.size(), 300u + path.size());
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0);
    }
}

TEST(JsonScenes, ObjImportTriangulatesAndKeepsGroupsMaterialsAndNormals) {
    // Five vertices; the quad uses the first four, and -1 in the triangle counts back from the end
    // to the fifth, which is index 4. The triangle has no texture or normal indices, which is
    // allowed beside a face that has them.
    const std::string text =
        "# a quad and a triangle\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\n"
        "usemtl red\ns 1\n"
        "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
        "usemtl blue\ns off\n"
        "f -1 1 2\n";
    Mesh m;
    std::wstring error;
    std::vector<std::wstring> names;
    ASSERT_TRUE(host::parseObj(text.data(), text.size(), m, error, &names)) << narrow(error);
    // The quad becomes faces 0 and 1, the triangle face 2.
    ASSERT_EQ(m.getNumFaces(), 3);
    EXPECT_EQ(m.getNumVerts(), 5);
    EXPECT_EQ(m.faces[2].v[0], 4u); // -1 is the last vertex
    // Smoothing groups are bits, so group 1 is the value 1, and "s off" leaves no bit set.
    EXPECT_EQ(m.faces[0].getSmGroup(), 1u);
    EXPECT_EQ(m.faces[2].getSmGroup(), 0u);
    // Material numbers follow the order in which the names first appear, red 0 and blue 1, and the
    // list of names is in that same order.
    EXPECT_EQ(m.faces[0].getMatID(), 0);
    EXPECT_EQ(m.faces[2].getMatID(), 1);
    EXPECT_EQ(names, (std::vector<std::wstring> {L"red", L"blue"}));
    // The quad's diagonal is invisible; the polygon's own edges are not.
    EXPECT_EQ(m.faces[0].getEdgeVis(2), EDGE_INVIS);
    // The quad is cut into corners 0, 1, 2 and 0, 2, 3. Edge i of a face runs from its corner i to
    // the next, so the diagonal is edge 2 of the first half and edge 0 of the second.
    EXPECT_EQ(m.faces[1].getEdgeVis(0), EDGE_INVIS);
    EXPECT_EQ(m.faces[0].getEdgeVis(0), EDGE_VIS);
    EXPECT_EQ(m.getNumTVerts(), 4);
    EXPECT_EQ(m.tvFace()[1].t[2], 3u);
    ASSERT_NE(m.GetSpecifiedNormals(), nullptr);
    EXPECT_FLOAT_EQ(m.GetSpecifiedNormals()->GetNormal(0, 0).z, 1.f);
    // The text and the start of what must be said of it. Indices begin at 1 and negative ones
    // count from the end of the list, so with one vertex 0, 2 and -2 are all out of range.
    struct Bad {
        const char* text;
        const wchar_t* message;
    };
    for (const Bad& b : std::vector<Bad> {{"v 0 0\n", L"line 1: \"v\" needs 3 numbers"},
                                          {"v 0 0 x\n", L"line 1: \"v\" has a value that is not a number"},
                                          {"v 0 0 0\nf 1 1\n", L"line 2: a face needs at least three corners"},
                                          {"v 0 0 0\nf 1 1 0\n", L"line 2: face vertex \"0\""},
                                          {"v 0 0 0\nf 1/2 1 1\n", L"line 2: face texture vertex in \"1/2\""},
                                          {"v 0 0 0\nf 1//1 1 1\n", L"line 2: face normal in \"1//1\""},
                                          {"v 0 0 0\nf 1x 1 1\n", L"line 2: face corner \"1x\" cannot be read"},
                                          {"s abc\n", L"line 1: smoothing group \"abc\""},
                                          // Indices whose negation overflows, or just past the list.
                                          {"v 0 0 0\nf -9223372036854775808 1 1\n", L"line 2: face vertex \"-9223372036854775808\""},
                                          {"v 0 0 0\nf 1 -2 1\n", L"line 2: face vertex \"-2\""},
                                          {"v 0 0 0\nvt 0 0\nf 1/-9223372036854775808 1 1\n", L"line 3: face texture vertex"},
                                          {"v 0 0 0\nvn 0 0 1\nf 1//-9223372036854775807 1 1\n", L"line 3: face normal"},
                                          {"v 0 0 0\nf 9223372036854775807 1 1\n", L"line 2: face vertex"}}) {
        // The mesh passed in already holds a box, two triangles on each of six sides. A parse that
        // fails must leave these 12 faces alone instead of clearing them or filling in half a
        // file.
        Mesh keep;
        host::buildBoxMesh(keep, 1.f, 1.f, 1.f);
        EXPECT_FALSE(host::parseObj(b.text, std::strlen(b.text), keep, error)) << b.text;
        EXPECT_NE(error.find(b.message), std::wstring::npos) << narrow(error);
        EXPECT_EQ(keep.getNumFaces(), 12); // untouched
    }
    // As a scene: one node named after the file, a multi-material for two names.
    host::clearScene();
    const std::string dir = tempDir();
    writeText(dir + "/quad.obj", text);
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadScene(wide(dir) + L"/quad.obj", error, &top)) << narrow(error);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_STREQ(top[0]->GetName(), L"quad");
    auto* multi = dynamic_cast<host::MultiMaterial*>(top[0]->GetMtl());
    ASSERT_NE(multi, nullptr);
    // Sub-material 1 is blue, matching the material number 1 that the triangle's face carries.
    EXPECT_EQ(multi->GetSubMtl(1)->GetName(), L"blue");
    host::clearScene();
}

} // namespace

namespace {

// A parameter of an object of the "scene" object names maps of the file's "maps" wherever the
// "scene" object stands in the file; a material that names the same map shares it.
TEST(JsonScenes, TheSceneObjectNamesMapsOfTheFile) {
    const std::string env = R"("scene": {"environment": {"class": "Checker", "params": {"map1": "Tiles"}}})";
    const std::string rest = R"("maps": {"Tiles": {"class": "Checker"}},
        "materials": {"M": {"class": "Standardmaterial", "params": {"diffuseMap": "Tiles"}}}, "nodes": [{"material": "M"}])";
    // The same scene twice, with the "scene" object before the maps and after them. In the first
    // order the name Tiles is met before the map is read.
    for (const std::string& text : {"{" + env + ", " + rest + "}", "{" + rest + ", " + env + "}"}) {
        host::clearScene();
        std::wstring error;
        std::vector<INode*> top;
        host::SceneGlobals g;
        ASSERT_TRUE(host::loadJsonSceneText(text.data(), text.size(), L"t.json", L"", error, &top, &g)) << narrow(error);
        ASSERT_NE(g.environment, nullptr);
        // The load hands the environment out through g; here it is put in place as the scene's
        // environment, and it is taken out again after the loop.
        GetCOREInterface()->SetEnvironmentMap(g.environment);
        Texmap* tiles = g.environment->GetSubTexmap(0);
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(std::wstring(tiles->GetName()), L"Tiles");
        ASSERT_EQ(top.size(), 1u);
        Mtl* m = top[0]->GetMtl();
        ASSERT_NE(m, nullptr);
        bool shared = false;
        // Looks through every map slot of the material, so the test does not depend on which index
        // the diffuse map has.
        for (int i = 0; i < m->NumSubTexmaps(); ++i) shared = shared || m->GetSubTexmap(i) == tiles;
        EXPECT_TRUE(shared);
    }
    // The environment is a global setting, so it is cleared here and does not stay for later
    // tests.
    GetCOREInterface()->SetEnvironmentMap(nullptr);
    // "Tile" is not the name of an entry, "Tiles" is: names must match exactly.
    const std::string missing = R"({"scene": {"environment": {"class": "Checker", "params": {"map1": "Tile"}}}, "maps": {"Tiles": {"class": "Checker"}}})";
    std::wstring error;
    host::SceneGlobals g;
    EXPECT_FALSE(host::loadJsonSceneText(missing.data(), missing.size(), L"t.json", L"", error, nullptr, &g));
    EXPECT_NE(error.find(L"scene.environment.params.map1: no map named \"Tile\""), std::wstring::npos) << narrow(error);
    host::clearScene();
}

// The example of the user documentation loads as it stands.
TEST(JsonScenes, TheDocumentedExampleLoads) {
    std::ifstream in(std::string(MAXHOST_TEST_DATA) + "/../../../docs/scenes.md");
    ASSERT_TRUE(in.good());
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The opening fence is eight characters with its line feed, hence the start + 8 below. Only
    // the first JSON block of the document is taken.
    const size_t start = doc.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    const size_t end = doc.find("```", start + 8);
    // The renderer and shadow classes are the plug-ins', which the host's tests do not load (the
    // plug-in's tests render the whole example through 3dsmaxcmd).
    const std::string text = std::regex_replace(
        std::regex_replace(doc.substr(start + 8, end - start - 8), std::regex(R"(,\s*"renderer":\s*\{[^{}]*\{[^{}]*\}\})"), ""),
        std::regex(R"(,\s*"shadowGenerator":\s*\{[^{}]*\})"), "");
    // The patterns above fit a renderer whose last entry is one flat object and a shadow generator
    // without inner objects, each after a comma. An example with another shape would not be cut
    // out, and the test stops here with the reason in plain sight instead of at an unknown class.
    ASSERT_EQ(text.find("renderer"), std::string::npos);
    ASSERT_EQ(text.find("shadowGenerator"), std::string::npos);
    host::clearScene();
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(text.data(), text.size(), L"scenes.md", L"", error, &top)) << narrow(error);
    EXPECT_EQ(top.size(), 6u);
    const std::string bad = "{\"nodes\": [{\"object\": {\"class\": \"Sphere\", \"params\": {\"radius\": -5}}}]}";
    EXPECT_FALSE(host::loadJsonSceneText(bad.data(), bad.size(), L"scene.json", L"", error));
    // Compared whole, not searched for a part, so any change to the wording of this message or to
    // the radius limits shows up here.
    EXPECT_EQ(error, L"\"scene.json\": nodes[0].object.params.radius: cannot set \"radius\": value -5 outside 0 .. 1e+30");
    host::clearScene();
}

} // namespace

namespace {

// Damaged copies of a file with every host class: cuts and flipped bytes load cleanly or
// fail with a message, and a failure leaves the scene as it was.
TEST(JsonScenes, DamagedFilesOfEveryClassFailCleanly) {
    host::clearScene();
    std::wstring error;
    ASSERT_TRUE(host::loadScene(kEveryClass, error)) << narrow(error);
    std::vector<uint8_t> good;
    ASSERT_TRUE(host::saveSceneBytes(good, error));
    host::clearScene();
    // Cuts the file at every 97th byte, starting with an empty one. A file that stops short must
    // always be refused, with a message and without leaving nodes behind.
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        error.clear();
        EXPECT_FALSE(host::loadSceneBytes(part, error)) << cut;
        EXPECT_FALSE(error.empty()) << cut;
        ASSERT_EQ(host::rootNode()->NumberOfChildren(), 0) << cut;
    }
    // A fixed seed gives the same damage in every run, so a failing trial can be repeated by its
    // number.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a short cycle, so they are dropped.
        return seed >> 8;
    };
    int failed = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> bad = good;
        // Flips three single bits at chosen places in a fresh copy of the file.
        for (int k = 0; k < 3; ++k) {
            bad[next() % bad.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
        }
        error.clear();
        // A flipped bit may only change a value, such as a coordinate, so a load that succeeds is
        // fine too. The scene is then cleared, so that the check for an empty root in a later
        // trial holds.
        if (host::loadSceneBytes(bad, error)) {
            host::clearScene();
        } else {
            ++failed;
            EXPECT_FALSE(error.empty());
            ASSERT_EQ(host::rootNode()->NumberOfChildren(), 0) << trial;
        }
    }
    // If no trial failed, the damage would not have reached anything the loader checks.
    EXPECT_GT(failed, 0);
    // A deforming mesh whose key chunk claims more keys than the file holds.
    const std::string text = "{\"nodes\": [{\"object\": {\"class\": \"DeformingMesh\", \"mesh\": {\"verts\": [[0,0,0]], \"faces\": []}, "
                             "\"vertexKeys\": [{\"frame\": 0, \"verts\": [[0,0,0]]}]}}]}";
    ASSERT_TRUE(host::loadJsonSceneText(text.data(), text.size(), L"t.json", L"", error)) << narrow(error);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error));
    host::clearScene();
    // The key chunk (0x3100, 24 bytes: one key of one vertex) holds the key count first.
    bool patched = false;
    // The six bytes compared are the chunk's id, 0x3100, and its length, 24, both with the low
    // byte first. The count follows at i + 6, and the loop's limit keeps those four bytes inside
    // the file.
    for (size_t i = 0; i + 14 <= bytes.size() && !patched; ++i) {
        if (bytes[i] == 0x00 && bytes[i + 1] == 0x31 && bytes[i + 2] == 24 && bytes[i + 3] == 0 && bytes[i + 4] == 0 && bytes[i + 5] == 0) {
            // At 12 bytes for a vertex, so many keys would take over a gigabyte. The loader has to
            // compare the count with what the chunk holds before it makes room for them.
            const int32_t huge = 100'000'000;
            std::memcpy(&bytes[i + 6], &huge, 4);
            patched = true;
        }
    }
    // Without the patch the file would be sound, and the checks below would say nothing about a
    // false count.
    ASSERT_TRUE(patched);
    EXPECT_FALSE(host::loadSceneBytes(bytes, error));
    EXPECT_NE(error.find(L"100000000 keys of 1 vertices do not fit"), std::wstring::npos) << narrow(error);
    EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0);
}

// Damaged files whose references point at other new objects: replacing or dropping a reference
// while the load wires or undoes them must not delete a new object the loader still holds
// (caught by the address sanitizer before the loader held them).
TEST(JsonScenes, DamagedReferencesNeverFreeObjectsTheLoaderHolds) {
    host::registerNativeClasses();
    host::clearScene();
    for (int i = 1; i <= 4; ++i) {
        const std::string path = std::string(MAXHOST_TEST_DATA) + "/damaged/rewired-" + std::to_string(i) + ".max";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring error;
        // Either outcome passes, since what matters is that the loader gets through without
        // touching a deleted object. A refusal must still give a reason and leave the scene empty.
        if (host::loadSceneBytes(bytes, error)) {
            host::clearScene();
        } else {
            EXPECT_FALSE(error.empty()) << path;
            EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0) << path;
        }
        // Keeps render settings that one damaged file may have set from carrying over to the next.
        host::resetRenderSettings();
    }
}

} // namespace
