// The area light object: shapes and meshes, emission units and colour, IES loading states,
// targets, cloning, scene files and what it draws into the host's recording viewport.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GraphicsWindow.h"
#include "JsonScene.h"
#include "Light/LightTypes.h"
#include "Light/NuvelaLight.h"
#include "Light/Orthonormalize.h"
#include "Modifier.h"
#include "SceneFile.h"
#include "UtilFunctions.h"
#include "UtilsTestSupport.h"

namespace utilstest {
namespace {

using namespace Nuvela;
namespace fs = std::filesystem;

// Exercises the area light through its parameter block: a test sets parameters, then reads the
// mesh, emission, bounding box or recorded polylines that result. The fixture gives it an empty
// host scene, the registered light class and a temporary folder. Lights come from newLight; those
// put on a node with place stay with the scene, while a test deletes the ones it keeps outside.
// IES files are loaded at drawing time, so the IES tests draw before they look for a loaded
// distribution. The last test needs no light and checks orthonormalize alone.
constexpr float PI = 3.14159265f;

// An IES file whose intensity falls from 100 cd straight down to 0 at the horizon.
const char* kDownlightIes = "IESNA:LM-63-2002\n[TEST] downlight\nTILT=NONE\n1 -1 1 3 1 1 1 0 0 0\n1 1 0\n0 45 90\n0\n100 50 0\n";

class AreaLight : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        ASSERT_TRUE(host::classDirectory().add(&lightClassDesc()));
        // mkdtemp writes the generated name over the six X characters, so it needs a writable
        // array and not a string literal.
        char pattern[] = "/tmp/nuvela-light-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // The scene goes first, while the class of its lights is still registered.
    void TearDown() override {
        host::clearScene();
        host::classDirectory().remove(&lightClassDesc());
        fs::remove_all(folder);
    }
    // No node holds the result yet: a test that does not put it into the scene must call
    // DeleteThis on it.
    Light* newLight() { return static_cast<Light*>(lightClassDesc().Create(FALSE)); }
    INode* place(Light* light, const Point3& at = Point3(0.f, 0.f, 0.f), const wchar_t* name = L"Light01") {
        INode* node = host::createNode(light, name);
        node->SetNodeTM(0, TransMatrix(at));
        return node;
    }
    // Returns the full path for the iesFile parameter. A file of the same name is overwritten, and
    // the temporary stream has closed by the time the path is returned, so a light that loads it
    // sees the complete text.
    std::wstring writeIes(const std::string& name, const char* text) {
        const fs::path path = folder / name;
        std::ofstream(path) << text;
        return path.wstring();
    }
    int boxesWith(const std::wstring& caption) {
        int n = 0;
        for (const host::MessageBoxRecord& r : host::messageBoxes()) n += r.caption == caption;
        return n;
    }

    fs::path folder;
};

// Cross product of two edges, not normalized: its length is twice the area of the face, and the
// test uses just the sign of z. Vertices (0,0,0), (0,1,0), (1,0,0) give z = 0*0 - 1*1 = -1, so a
// face that runs clockwise seen from above points down.
Point3 faceNormal(Mesh& m, int f) {
    const Point3 a = m.verts[m.faces[f].v[0]], b = m.verts[m.faces[f].v[1]], c = m.verts[m.faces[f].v[2]];
    const Point3 u = b - a, v = c - a;
    return Point3(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

TEST_F(AreaLight, EachShapeBuildsItsMeshFromTheCurrentSizes) {
    struct Case {
        int type;
        // The expected counts follow from it: n segments give the disk a centre and n rim points
        // (3 make 4 vertices, 3 faces), the cylinder two rings without caps (6 and 6), the sphere
        // n rings of 2n points and two poles (4 make 34 vertices, 64 faces). The rectangle ignores
        // it.
        int segments;
        int verts, faces;
        bool facesDown; // every face normal points to -Z
        // Width 5 is the radius of the round shapes, hence 5 on either side, but the full side of
        // the rectangle, hence 2.5. Height 7 sets the rectangle's y and the cylinder's z; sphere
        // and disk do not use it.
        Box3 box;
    };
    // Width 5, height 7.
    const Case cases[] = {
        {LightPb::SHAPE_SPHERE, 4, 8 * 4 + 2, 2 * 8 * 4, false, Box3(Point3(-5, -5, -5), Point3(5, 5, 5))},
        {LightPb::SHAPE_RECTANGLE, 4, 4, 2, true, Box3(Point3(-2.5f, -3.5f, 0.f), Point3(2.5f, 3.5f, 0.f))},
        {LightPb::SHAPE_DISK, 3, 4, 3, true, Box3(Point3(-5, -5, 0), Point3(5, 5, 0))},
        {LightPb::SHAPE_CYLINDER, 3, 6, 6, false, Box3(Point3(-5, -5, 0), Point3(5, 5, 7))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Light* light = newLight();
        IParamBlock2* pb = light->paramBlock();
        Abstract::LightType* before = light->lightType.get();
        pb->SetValue(LightPb::type, 0, c.type);
        // Setting type 0 is not required to replace the shape; the other types must. Later reads
        // go through lightType again, since the old pointer may be gone.
        EXPECT_TRUE(c.type == 0 || light->lightType.get() != before) << "a new type makes a new shape";
        pb->SetValue(LightPb::rectangleWidth, 0, 5.f);
        pb->SetValue(LightPb::rectangleHeight, 0, 7.f);
        pb->SetValue(LightPb::segments, 0, c.segments);
        Mesh& mesh = light->lightType->getMesh(0);
        EXPECT_EQ(mesh.getNumVerts(), c.verts);
        EXPECT_EQ(mesh.getNumFaces(), c.faces);
        if (c.facesDown)
            for (int f = 0; f < mesh.getNumFaces(); ++f) EXPECT_LT(faceNormal(mesh, f).z, 0.f) << "face " << f;
        const Box3 box = light->lightType->getLocalBox(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(box.pmin[i], c.box.pmin[i]);
            EXPECT_FLOAT_EQ(box.pmax[i], c.box.pmax[i]);
        }
        int faces = 0, verts = 0;
        EXPECT_TRUE(light->PolygonCount(0, faces, verts));
        EXPECT_EQ(faces, c.faces);
        EXPECT_EQ(verts, c.verts);
        // A later size change reaches the next mesh request.
        pb->SetValue(LightPb::rectangleWidth, 0, 2.f);
        const Box3 bounds = light->lightType->getMesh(0).getBoundingBox();
        // Width 2 is a radius for the round shapes, so they reach 2, and a side for the rectangle,
        // which reaches 1. The sphere is measured along z, where its pole lies, the others along
        // x.
        EXPECT_FLOAT_EQ(c.type == LightPb::SHAPE_SPHERE ? bounds.pmax.z : bounds.pmax.x, c.type == LightPb::SHAPE_RECTANGLE ? 1.f : 2.f);
        light->DeleteThis();
    }
}

// Meshes taken from scene nodes (proxy from scene, scatter distributions): an area light gives
// a copy of its current shape mesh that the caller deletes.
TEST_F(AreaLight, ItsNodeGivesACopyOfTheShapeMeshAsATriangleObject) {
    Light* light = newLight();
    IParamBlock2* pb = light->paramBlock();
    pb->SetValue(LightPb::type, 0, LightPb::SHAPE_RECTANGLE);
    pb->SetValue(LightPb::rectangleWidth, 0, 5.f);
    pb->SetValue(LightPb::rectangleHeight, 0, 7.f);
    INode* node = place(light);
    bool mustDelete = false;
    TriObject* tri = getTriObjectFromNode(node, mustDelete, 0);
    ASSERT_NE(tri, nullptr);
    EXPECT_TRUE(mustDelete);
    EXPECT_EQ(tri->GetMesh().getNumVerts(), 4);
    EXPECT_EQ(tri->GetMesh().getNumFaces(), 2);
    EXPECT_FLOAT_EQ(tri->GetMesh().getBoundingBox().pmax.x, 2.5f);
    // A copy: a later size change leaves it as it was.
    pb->SetValue(LightPb::rectangleWidth, 0, 2.f);
    // The copy keeps 5 / 2 = 2.5, while the light's own shape, asked again, follows the new width
    // to 2 / 2 = 1.
    EXPECT_FLOAT_EQ(tri->GetMesh().getBoundingBox().pmax.x, 2.5f);
    EXPECT_FLOAT_EQ(light->lightType->getMesh(0).getBoundingBox().pmax.x, 1.f);
    tri->DeleteThis();
}

TEST_F(AreaLight, AnUnknownTypeIsRefusedAndKeepsTheShape) {
    Light* light = newLight();
    light->setLightType(LightPb::SHAPE_CYLINDER);
    Abstract::LightType* kept = light->lightType.get();
    try {
        light->setLightType(4);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 123);
    }
    // The refusal must come before the old shape is released: a light left without a shape would
    // have nothing to draw or measure.
    EXPECT_EQ(light->lightType.get(), kept);
    light->DeleteThis();
}

TEST_F(AreaLight, UnitsScaleTheEmissionAndTellWhetherToDivideByArea) {
    Light* light = newLight();
    IParamBlock2* pb = light->paramBlock();
    // The combo lists candela before lumen but stores the values below.
    const ParamDef& units = pb->GetParamDef(LightPb::intensityUnits);
    ASSERT_EQ(units.ctrl_values.size(), 4u);
    EXPECT_EQ(units.ctrl_label_texts[1], L"Candela (cd)");
    EXPECT_EQ(units.ctrl_values[1], LightPb::UNITS_CANDELA);
    EXPECT_EQ(units.ctrl_label_texts[2], L"Lumen (lm)");
    EXPECT_EQ(units.ctrl_values[2], LightPb::UNITS_LUMEN);
    // Colour times intensity is (5, 10, 20) before the unit factor is applied.
    pb->SetValue(LightPb::color, 0, Color(0.5f, 1.f, 2.f));
    pb->SetValue(LightPb::intensity, 0, 10.f);
    struct Case {
        int units;
        // Multiplies colour times intensity. In candela red becomes 5 / 683 = 0.00732, in lumen or
        // lux 5 / (683 * pi) = 0.00233; those last two differ just in the area flag.
        float factor;
        bool perArea;
    };
    for (const Case& c : {Case {LightPb::UNITS_DEFAULT, 1.f, false}, Case {LightPb::UNITS_LUMEN, 1.f / (683.f * PI), true},
                          Case {LightPb::UNITS_CANDELA, 1.f / 683.f, true}, Case {LightPb::UNITS_LUX, 1.f / (683.f * PI), false}}) {
        SCOPED_TRACE(c.units);
        pb->SetValue(LightPb::intensityUnits, 0, c.units);
        Interval valid = FOREVER;
        // Starts at the wrong answer, so a getEmission that forgot to write the flag would fail.
        bool perArea = !c.perArea;
        const Rgb e = light->getEmission(0, valid, perArea);
        EXPECT_EQ(perArea, c.perArea);
        EXPECT_NEAR(e.r, 5.f * c.factor, 1e-5f * 5.f * c.factor + 1e-9f);
        EXPECT_NEAR(e.g, 10.f * c.factor, 1e-5f * 10.f * c.factor + 1e-9f);
        EXPECT_NEAR(e.b, 20.f * c.factor, 1e-5f * 20.f * c.factor + 1e-9f);
    }
    // Off: black, the flag untouched.
    pb->SetValue(LightPb::on, 0, false);
    Interval valid = FOREVER;
    // The units are still lux, which would set the flag to false; starting at true shows that the
    // off case leaves it alone.
    bool perArea = true;
    const Rgb off = light->getEmission(0, valid, perArea);
    EXPECT_TRUE(perArea);
    EXPECT_EQ(off.r + off.g + off.b, 0.f);
    EXPECT_EQ(light->GetIntensity(0), 0.f);
    light->DeleteThis();
}

TEST_F(AreaLight, KelvinColourOnlyChangesTheHue) {
    Light* light = newLight();
    IParamBlock2* pb = light->paramBlock();
    pb->SetValue(LightPb::colorMode, 0, 1);
    pb->SetValue(LightPb::intensity, 0, 30.f);
    for (float kelvin : {2000.f, 3000.f, 6500.f, 12000.f}) {
        SCOPED_TRACE(kelvin);
        pb->SetValue(LightPb::blackbodyTemperature, 0, kelvin);
        Interval valid = FOREVER;
        bool perArea = false;
        const Rgb e = light->getEmission(0, valid, perArea);
        // The mean of the channels stays at the intensity, so red + green + blue is 90 at each of
        // these temperatures and the temperature changes the tint alone.
        EXPECT_NEAR((e.r + e.g + e.b) / 3.f, 30.f, 1e-3f);
        // 2000 and 3000 K must lean to red and 12000 K to blue; 6500 K lies near white, so neither
        // check applies to it.
        if (kelvin < 5000.f) EXPECT_GT(e.r, e.b);
        if (kelvin > 8000.f) EXPECT_LT(e.r, e.b);
        // The host sees white in Kelvin mode.
        const Point3 shown = light->GetRGBColor(0);
        EXPECT_EQ(shown.x + shown.y + shown.z, 3.f);
    }
    light->DeleteThis();
}

TEST_F(AreaLight, IesFileStatesFollowTheFile) {
    Light* light = newLight();
    place(light);
    IParamBlock2* pb = light->paramBlock();
    host::Viewport viewport;
    // Drawing is what loads the file; setting the parameter alone does not. No node is passed, as
    // the label, message and distribution belong to the light.
    auto draw = [&] { light->drawGizmo(viewport.getGW(), nullptr, 0); };

    draw();
    EXPECT_EQ(light->iesLabel.toWide(), L"[---]");
    EXPECT_EQ(light->iesMessage.toWide(), L"No IES file selected.");
    pb->SetValue(LightPb::iesFile, 0, L"{00000000-0000-0000-0000-000000000000}");
    draw();
    EXPECT_EQ(light->iesLabel.toWide(), L"[---]");

    // Missing: retried at every drawing until the file appears.
    const std::wstring path = (folder / "later.ies").wstring();
    pb->SetValue(LightPb::iesFile, 0, path.c_str());
    draw();
    EXPECT_EQ(light->iesLabel.toWide(), L"[MISSING FILE]");
    EXPECT_EQ(light->iesMessage.toWide(), L"File \"" + path + L"\" was not found.");
    // The pending flag is what lets the drawing after writeIes load the file although the
    // parameter is not set again.
    EXPECT_TRUE(light->iesReloadPending);
    writeIes("later.ies", kDownlightIes);
    draw();
    ASSERT_NE(light->iesDistribution, nullptr);
    EXPECT_EQ(light->iesLabel.toWide(), path);
    // The header's lines stay lines (the parser joins them); the TILT line is not part of it.
    EXPECT_EQ(light->iesMessage.toWide(), L"IESNA:LM-63-2002\n[TEST] downlight");
    EXPECT_EQ(boxesWith(L"Nuvela exception"), 0);
    // Written with CR LF line ends, the lines are the same.
    writeIes("later.ies", "IESNA:LM-63-2002\r\n[TEST] downlight\r\n[MANUFAC] lab\r\nTILT=NONE\r\n1 -1 1 3 1 1 1 0 0 0\r\n1 1 0\r\n"
                          "0 45 90\r\n0\r\n100 50 0\r\n");
    // Sets the same path again to have the rewritten file read; the third header line in the
    // message proves that the new text was used.
    pb->SetValue(LightPb::iesFile, 0, path.c_str());
    draw();
    ASSERT_NE(light->iesDistribution, nullptr);
    EXPECT_EQ(light->iesMessage.toWide(), L"IESNA:LM-63-2002\n[TEST] downlight\n[MANUFAC] lab");

    // Damaged, not a regular file, too large: invalid, with one message box that names the
    // file and what is wrong, never a hang.
    const std::wstring damaged = writeIes("damaged.ies", "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 1 0 0 0\n1 1 0\n0 4");
    const std::wstring fifo = (folder / "pipe.ies").wstring();
    // A plain open of a pipe for reading blocks until something opens it for writing, so the light
    // has to find out the file type without waiting in such an open.
    ASSERT_EQ(mkfifo(fs::path(fifo).c_str(), 0600), 0);
    const std::wstring huge = (folder / "huge.ies").wstring();
    {
        std::ofstream(fs::path(huge)) << kDownlightIes;
        // One byte past the limit. The file starts with valid IES text, so its size is the reason
        // for the refusal; the added bytes read as zero.
        fs::resize_file(huge, MAX_IES_FILE_BYTES + 1);
    }
    const struct {
        std::wstring file, box;
    } cases[] = {
        {damaged, L"IES file \"" + damaged + L"\": Error in IES file: the file ends right after vertical angle 2 of 3"},
        {fifo, L"IES file \"" + fifo + L"\" is not a regular file"},
        {huge, L"IES file \"" + huge + L"\" is too large (" + std::to_wstring(MAX_IES_FILE_BYTES + 1) + L" bytes, at most " +
                   std::to_wstring(MAX_IES_FILE_BYTES) + L")"},
        {folder.wstring(), L"IES file \"" + folder.wstring() + L"\" is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file.begin(), c.file.end()));
        host::clearMessageBoxes();
        pb->SetValue(LightPb::iesFile, 0, c.file.c_str());
        // Setting the parameter already drops the old distribution, before any drawing: the first
        // case starts with one loaded from later.ies.
        EXPECT_EQ(light->iesDistribution, nullptr);
        draw();
        EXPECT_EQ(light->iesDistribution, nullptr);
        EXPECT_EQ(light->iesLabel.toWide(), L"[INVALID FILE]");
        EXPECT_EQ(light->iesMessage.toWide(), L"File \"" + c.file + L"\" is invalid.");
        ASSERT_EQ(boxesWith(L"Nuvela exception"), 1);
        EXPECT_EQ(host::messageBoxes().back().text, c.box);
        // An invalid file is not retried, unlike a missing one; otherwise redraws would open a new
        // message box again and again.
        EXPECT_FALSE(light->iesReloadPending);
    }
}

TEST_F(AreaLight, TargetOnOffKeepsTheDistance) {
    Light* light = newLight();
    INode* node = place(light, Point3(10.f, 0.f, 50.f));
    IParamBlock2* pb = light->paramBlock();
    // The target goes down the light's -Z axis by this distance: 50 - 30 = 20.
    pb->SetValue(LightPb::tDist, 0, 30.f);
    pb->SetValue(LightPb::targeted, 0, true);
    pb->SetValue(LightPb::targeted, 0, true);
    INode* target = node->GetTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(std::wstring(target->GetName()), L"Light01.target");
    int targets = 0;
    for (int i = 0; i < host::rootNode()->NumberOfChildren(); ++i) targets += host::rootNode()->GetChildNode(i)->GetObjectRef() && host::rootNode()->GetChildNode(i)->GetObjectRef()->ClassID() == targetClassID;
    EXPECT_EQ(targets, 1) << "switching on twice makes one target";
    const Point3 at = target->GetNodeTM(0).GetTrans();
    EXPECT_NEAR(at.x, 10.f, 1e-4f);
    EXPECT_NEAR(at.z, 20.f, 1e-4f);

    // The target moves away; switching off stores the distance, switching on restores it.
    target->SetNodeTM(0, TransMatrix(Point3(10.f, 0.f, 5.f)));
    Box3 box;
    light->GetLocalBoundBox(0, node, nullptr, box);
    // The box is in the light's own space: the target at 5 and the light at 50 give 5 - 50 = -45.
    EXPECT_NEAR(box.pmin.z, -45.f, 1e-3f) << "the box reaches the target";
    pb->SetValue(LightPb::targeted, 0, false);
    EXPECT_EQ(node->GetTarget(), nullptr);
    // The distance is taken from the two nodes, 50 - 5 = 45, and replaces the 30 set at the start,
    // so the new target lands at 50 - 45 = 5.
    EXPECT_NEAR(pb->GetFloat(LightPb::tDist, 0), 45.f, 1e-3f);
    EXPECT_NEAR(node->GetNodeTM(0).GetTrans().z, 50.f, 1e-4f);
    pb->SetValue(LightPb::targeted, 0, true);
    ASSERT_NE(node->GetTarget(), nullptr);
    EXPECT_NEAR(node->GetTarget()->GetNodeTM(0).GetTrans().z, 5.f, 1e-3f);
}

TEST_F(AreaLight, CloneLoadsItsOwnIesAndTargetsOnlyItsOwnNodes) {
    Light* light = newLight();
    INode* node = place(light);
    IParamBlock2* pb = light->paramBlock();
    pb->SetValue(LightPb::iesFile, 0, writeIes("a.ies", kDownlightIes).c_str());
    pb->SetValue(LightPb::targeted, 0, true);
    host::Viewport viewport;
    light->drawGizmo(viewport.getGW(), node, 0);
    ASSERT_NE(light->iesDistribution, nullptr);

    RemapDir remap;
    auto* copy = dynamic_cast<Light*>(light->Clone(remap));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->iesDistribution, nullptr);
    // The clone gets the file name but not the loaded data; the flag makes its first drawing load
    // the file.
    EXPECT_TRUE(copy->iesReloadPending);
    EXPECT_TRUE(copy->paramBlock()->GetInt(LightPb::targeted, 0));
    copy->drawGizmo(viewport.getGW(), nullptr, 0);
    ASSERT_NE(copy->iesDistribution, nullptr);
    EXPECT_NE(copy->iesDistribution.get(), light->iesDistribution.get());
    EXPECT_EQ(copy->lightType->getMesh(0).getNumFaces(), light->lightType->getMesh(0).getNumFaces());
    // The copy holds no node: the original keeps its one target and no other appears.
    EXPECT_NE(node->GetTarget(), nullptr);
    int targets = 0;
    for (int i = 0; i < host::rootNode()->NumberOfChildren(); ++i) targets += host::rootNode()->GetChildNode(i)->GetObjectRef() && host::rootNode()->GetChildNode(i)->GetObjectRef()->ClassID() == targetClassID;
    EXPECT_EQ(targets, 1);
    copy->DeleteThis();
}

TEST_F(AreaLight, SceneFilesKeepTheParametersAndTheIesFileName) {
    Light* light = newLight();
    place(light, Point3(1.f, 2.f, 3.f), L"Panel");
    IParamBlock2* pb = light->paramBlock();
    const std::wstring ies = writeIes("b.ies", kDownlightIes);
    pb->SetValue(LightPb::type, 0, LightPb::SHAPE_DISK);
    pb->SetValue(LightPb::intensityUnits, 0, LightPb::UNITS_CANDELA);
    pb->SetValue(LightPb::rectangleWidth, 0, 4.f);
    pb->SetValue(LightPb::iesFile, 0, ies.c_str());
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    // From here on light and pb belong to a cleared scene and must not be used; the path kept in
    // ies serves for the comparison.
    host::clearScene();
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << narrow(error);
    ASSERT_EQ(top.size(), 1u);
    auto* loaded = dynamic_cast<Light*>(top[0]->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    IParamBlock2* lpb = loaded->paramBlock();
    EXPECT_EQ(lpb->GetInt(LightPb::type, 0), LightPb::SHAPE_DISK);
    EXPECT_EQ(lpb->GetInt(LightPb::intensityUnits, 0), LightPb::UNITS_CANDELA);
    EXPECT_EQ(std::wstring(lpb->GetStr(LightPb::iesFile, 0)), ies);
    // The shape follows the loaded type and the IES file loads at the next drawing.
    EXPECT_EQ(lpb->GetOwner(), loaded);
    // Loading has to rebuild the shape as well as restore the stored number: a light left with
    // another shape would fail the cast below.
    EXPECT_EQ(loaded->lightTypeValue, LightPb::SHAPE_DISK);
    EXPECT_NE(dynamic_cast<DiskLightType*>(loaded->lightType.get()), nullptr);
    // One face per segment, with segments left at its default of 16.
    EXPECT_EQ(loaded->lightType->getMesh(0).getNumFaces(), 16);
    host::Viewport viewport;
    loaded->drawGizmo(viewport.getGW(), top[0], 0);
    EXPECT_NE(loaded->iesDistribution, nullptr);
}

TEST_F(AreaLight, TheIesFileIsAnAssetOfTheScene) {
    const std::wstring ies = writeIes("asset.ies", kDownlightIes);
    Light* light = newLight();
    light->paramBlock()->SetValue(LightPb::iesFile, 0, ies.c_str());
    place(light);
    // No file, the empty asset id, and a light under a modifier stack.
    place(newLight(), Point3(1.f, 0.f, 0.f), L"Plain");
    Light* emptyId = newLight();
    emptyId->paramBlock()->SetValue(LightPb::iesFile, 0, L"{00000000-0000-0000-0000-000000000000}");
    place(emptyId, Point3(2.f, 0.f, 0.f), L"EmptyId");
    Light* stacked = newLight();
    const std::wstring other = writeIes("stacked.ies", kDownlightIes);
    stacked->paramBlock()->SetValue(LightPb::iesFile, 0, other.c_str());
    // The node holds a derived object and the light lies beneath it, so the search for files has
    // to look through the modifier stack.
    host::createNode(CreateDerivedObject(stacked), L"Stacked");
    const std::vector<std::wstring> both {ies, other};
    EXPECT_EQ(host::sceneAuxFiles(FILE_ENUM_RENDER), both);
    EXPECT_TRUE(host::sceneAuxFiles(FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY).empty());
    EXPECT_TRUE(host::sceneAuxFiles(0).empty());
    // The flag marks an object as already visited; with FILE_ENUM_CHECK_AWORK1 such a light is
    // skipped, so the list shrinks to the other file.
    light->SetAFlag(A_WORK1);
    EXPECT_EQ(host::sceneAuxFiles(FILE_ENUM_RENDER | FILE_ENUM_CHECK_AWORK1), std::vector<std::wstring> {other});
    light->ClearAFlag(A_WORK1);
    fs::remove(folder / "asset.ies");
    EXPECT_EQ(host::sceneAuxFiles(FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY), std::vector<std::wstring> {ies});
}

TEST_F(AreaLight, JsonScenesCreateTheLightByNameWithItsParameters) {
    // The light excludes Floor, which is defined after it, so the name cannot be turned into a
    // node until the later nodes exist.
    const std::string json = R"({"nodes": [{"name": "Key", "object": {"class": "NuvelaLight", "params": {"type": 1,
        "rectangleWidth": 20, "rectangleHeight": 8, "intensity": 3, "intensityUnits": 2, "colorMode": 1,
        "blackbodyTemperature": 3200, "visibleDirectly": false, "excludeList": ["Floor"]}}},
        {"name": "Floor", "object": {"class": "Plane"}}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(json.data(), json.size(), L"t.json", folder.wstring(), error, &top)) << narrow(error);
    auto* light = dynamic_cast<Light*>(top[0]->GetObjectRef());
    ASSERT_NE(light, nullptr);
    IParamBlock2* pb = light->paramBlock();
    EXPECT_NE(dynamic_cast<RectangleLightType*>(light->lightType.get()), nullptr);
    EXPECT_EQ(pb->GetFloat(LightPb::rectangleHeight, 0), 8.f);
    EXPECT_EQ(pb->GetInt(LightPb::intensityUnits, 0), LightPb::UNITS_CANDELA);
    EXPECT_EQ(pb->GetInt(LightPb::visibleDirectly, 0), 0);
    ASSERT_EQ(pb->Count(LightPb::excludeList), 1);
    EXPECT_EQ(pb->GetINode(LightPb::excludeList, 0, 0), top[1]);
}

// ---- Viewport ------------------------------------------------------------------------------

float length(const host::DrawnLine& l) {
    const Point3 d = l.to - l.from;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST_F(AreaLight, DisplayDrawsTheShapeEdgesAndDirectionLines) {
    struct Case {
        int type;
        // Height 0 leaves the rectangle and the cylinder without area, so they draw nothing at
        // all; the sphere does not use the height and still gives its 4 * 16 * 16 = 1024 faces.
        float height;
        int meshPolylines; // one per face
        int directionLines;
    };
    // Rectangle 10 x 10 (the height default), disk and cylinder of 16 segments, sphere of 16.
    for (const Case& c : {Case {LightPb::SHAPE_RECTANGLE, 10.f, 2, 16}, Case {LightPb::SHAPE_DISK, 10.f, 16, 27},
                          Case {LightPb::SHAPE_CYLINDER, 10.f, 32, 45}, Case {LightPb::SHAPE_SPHERE, 0.f, 1024, 50},
                          Case {LightPb::SHAPE_RECTANGLE, 0.f, 0, 0}, Case {LightPb::SHAPE_CYLINDER, 0.f, 0, 0}}) {
        SCOPED_TRACE(c.type * 100 + c.height);
        host::clearScene();
        Light* light = newLight();
        INode* node = place(light, Point3(0.f, 0.f, 100.f));
        IParamBlock2* pb = light->paramBlock();
        pb->SetValue(LightPb::type, 0, c.type);
        pb->SetValue(LightPb::rectangleHeight, 0, c.height);
        host::Viewport viewport;
        viewport.redraw(0);
        const auto& calls = viewport.recorder().polylines();
        ASSERT_EQ(static_cast<int>(calls.size()), c.meshPolylines + c.directionLines);
        if (calls.empty()) continue;
        // Yellow while on; the lines start on the shape and leave it.
        EXPECT_EQ(calls[0].lineColor.z, 0.f);
        EXPECT_EQ(calls[0].lineColor.x, 1.f);
        for (size_t i = static_cast<size_t>(c.meshPolylines); i < calls.size(); ++i) {
            ASSERT_EQ(calls[i].points.size(), 2u);
            const Point3 d = calls[i].points[1] - calls[i].points[0];
            EXPECT_GT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.1f);
            // The flat shapes emit to one side, down; the lines of the sphere and the cylinder
            // leave in many directions, so theirs is not checked.
            if (c.type == LightPb::SHAPE_RECTANGLE || c.type == LightPb::SHAPE_DISK) EXPECT_LT(d.z, 0.f);
        }
        // Off: the lines collapse onto their start points, which the box still covers.
        pb->SetValue(LightPb::on, 0, false);
        viewport.redraw(0);
        const auto& off = viewport.recorder().polylines();
        EXPECT_EQ(off[0].lineColor.x, 0.f);
        // Frozen and selected: the host's colours, as for every object.
        node->Freeze(true);
        viewport.redraw(0);
        EXPECT_EQ(viewport.recorder().polylines()[0].lineColor, GetUIColor(COLOR_FREEZE));
        node->SetSelected(true);
        viewport.redraw(0);
        // The node is still frozen as well: the selection colour wins over the frozen one.
        EXPECT_EQ(viewport.recorder().polylines()[0].lineColor, GetUIColor(COLOR_SELECTION));
        node->Freeze(false);
        node->SetSelected(false);
        for (size_t i = static_cast<size_t>(c.meshPolylines); i < off.size(); ++i) EXPECT_EQ(off[i].points[0], off[i].points[1]);
        Box3 box;
        light->GetLocalBoundBox(0, node, nullptr, box);
        for (size_t i = static_cast<size_t>(c.meshPolylines); i < off.size(); ++i) EXPECT_TRUE(box.Contains(off[i].points[0]));
        // Gizmo size 0: zero-length lines with the light on.
        pb->SetValue(LightPb::on, 0, true);
        pb->SetValue(LightPb::gizmoDisplaySize, 0, 0.f);
        viewport.redraw(0);
        const auto& none = viewport.recorder().polylines();
        for (size_t i = static_cast<size_t>(c.meshPolylines); i < none.size(); ++i) EXPECT_EQ(none[i].points[0], none[i].points[1]);
    }
}

TEST_F(AreaLight, AnIesWebReplacesTheDirectionLinesWhileIesIsOn) {
    Light* light = newLight();
    place(light);
    IParamBlock2* pb = light->paramBlock();
    pb->SetValue(LightPb::type, 0, LightPb::SHAPE_RECTANGLE);
    pb->SetValue(LightPb::iesFile, 0, writeIes("web.ies", kDownlightIes).c_str());
    host::Viewport viewport;
    viewport.redraw(0);
    // 2 faces, 12 azimuth polylines of the 3 vertical angles, 3 closed rings of 12 points.
    const auto& calls = viewport.recorder().polylines();
    // Polylines 0 and 1 are the faces, 2 to 13 the azimuth lines and 14 to 16 the rings at 0, 45
    // and 90 degrees; the first point of an azimuth line lies straight down.
    ASSERT_EQ(calls.size(), 2u + 12u + 3u);
    for (size_t i = 2; i < 14; ++i) EXPECT_EQ(calls[i].points.size(), 3u);
    // Straight down the value is the maximum: the web reaches c = half the box diagonal.
    const Point3 down = calls[2].points[0];
    // The default rectangle is 10 x 10 x 0: the diagonal is sqrt(100 + 100) = 14.14, so the web
    // goes down to -7.07.
    EXPECT_NEAR(down.z, -0.5f * std::sqrt(200.f), 1e-3f);
    // The horizon ring (90 degrees, value 0) collapses onto the centre.
    for (const Point3& p : calls[16].points) EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 0.f, 1e-4f);
    EXPECT_TRUE(calls[16].closed);
    // The gizmo box must grow with the web, which hangs below a shape that is itself flat at z =
    // 0.
    EXPECT_NEAR(light->gizmoBox.pmin.z, down.z, 1e-4f);

    pb->SetValue(LightPb::iesOn, 0, false);
    viewport.redraw(0);
    // The file stays selected but its web is not drawn: the 16 direction lines of the plain
    // rectangle return.
    EXPECT_EQ(viewport.recorder().polylines().size(), 2u + 16u);
}

TEST_F(AreaLight, UnsupportedHostOperationsStop) {
    Light* light = newLight();
    Interval valid = FOREVER;
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"SetHotspot", [&] { light->SetHotspot(0, 30.f); }},
        {"SetFallsize", [&] { light->SetFallsize(0, 30.f); }},
        {"SetAtten", [&] { light->SetAtten(0, ATTEN_END, 2.f); }},
        {"GetAtten", [&] { light->GetAtten(0, ATTEN_END, valid); }},
        {"SetTDist", [&] { light->SetTDist(0, 2.f); }},
        {"GetTDist", [&] { light->GetTDist(0, valid); }},
        {"SetConeDisplay", [&] { light->SetConeDisplay(1); }},
        {"GetConeDisplay", [&] { light->GetConeDisplay(); }},
        {"SetAspect", [&] { light->SetAspect(0, 2.f); }},
        {"GetAspect", [&] { light->GetAspect(0, valid); }},
        {"SetUseAtten", [&] { light->SetUseAtten(1); }},
        {"GetUseAtten", [&] { light->GetUseAtten(); }},
        {"SetAttenDisplay", [&] { light->SetAttenDisplay(1); }},
        {"GetAttenDisplay", [&] { light->GetAttenDisplay(); }},
        {"SetProjMap", [&] { light->SetProjMap(nullptr); }},
        {"UpdateTargDistance", [&] { light->UpdateTargDistance(0, nullptr); }},
        {"ShallowCopy", [&] { light->ShallowCopy(); }},
    };
    for (const auto& [name, op] : ops) {
        try {
            op();
            ADD_FAILURE() << name << " did not stop";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 123) << name;
            // rfind from position 0 can match only at the start, so this checks the prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(e.getMessage().toNarrow().rfind("STOP@Light/Light(", 0), 0u) << name << ": " << e.getMessage().toNarrow();
        }
    }
    // The harmless queries keep their answers.
    EXPECT_EQ(light->GetHotspot(0, valid), 0.f);
    EXPECT_EQ(light->GetFallsize(0, valid), 0.f);
    light->DeleteThis();

    // A colour mode out of range (a damaged scene or a script) does not throw into a redraw.
    Light* damaged = newLight();
    place(damaged);
    damaged->paramBlock()->SetValue(LightPb::colorMode, 0, 5);
    host::Viewport viewport;
    EXPECT_NO_THROW(viewport.redraw(0));
}

TEST(Orthonormalize, GivesTheRotationOfScaledMapsAndRefusesSingularOnes) {
    const AffineTm rotation = AffineTm::rotation(Dir(0.f, 0.6f, 0.8f), 0.7f);
    struct Case {
        AffineTm tm;
        bool ok;
    };
    // The scaling is applied before the rotation, so it stretches the columns by 1, 2 and 3 and
    // leaves them at right angles; with the lengths divided out the rotation itself comes back.
    AffineTm scaled = rotation * AffineTm::scaling(Dir(1.f, 2.f, 3.f));
    scaled.setTranslation(Dir(5.f, 6.f, 7.f));
    // A zero scale along y leaves that column without a direction to recover.
    AffineTm flat = rotation * AffineTm::scaling(Dir(1.f, 0.f, 1.f));
    AffineTm nan = rotation;
    // Comparisons such as less-than are false for NaN, so a check for lengths that are too small
    // would let this map through unless it is written the other way round.
    nan.m[1][1] = std::nanf("");
    for (const Case& c : {Case {scaled, true}, Case {AffineTm::scaling(0.f), false}, Case {flat, false}, Case {nan, false}}) {
        AffineTm out = AffineTm::IDENTITY;
        const bool ok = orthonormalize(c.tm, out);
        EXPECT_EQ(ok, c.ok);
        if (!ok) continue;
        for (int i = 0; i < 3; ++i) {
            // The translation is passed on unchanged and compared exactly; the rotation is
            // computed and picks up rounding, so it gets a tolerance.
            EXPECT_EQ(out.m[i][3], c.tm.m[i][3]);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(out.m[i][j], rotation.m[i][j], 1e-3f) << i << j;
        }
    }
}

} // namespace
} // namespace utilstest
