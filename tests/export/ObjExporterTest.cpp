// The scene export set: a golden set of a small fixed scene compared byte for byte (also under a
// decimal-comma locale), export names, maps, stop and failure paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "core/CoreDoubles.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "io/ConfParser.h"
#include "io/ObjExporter.h"
#include "threads/Scheduler.h"
#include "wx/ImageIo.h"
#include "wx/WxLibrary.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "support/RandomGeometry.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace {

namespace fs = std::filesystem;

// Exports a small scene through ObjExporter into a private folder and checks the files that come
// out. The fixture builds the scene and settings before each test; a test may then alter them, and
// the export runs on a session made from that state. Results are checked as raw bytes against
// stored golden files, by loading images and the configuration back, or by which files exist. The
// last two tests call static helpers of the exporter and need no scene.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A map that rasterises to a constant w x h image.
class ConstantMap : public Abstract::Map {
public:
    // The size is what tells two maps of the same name apart once they are exported, since it
    // becomes the width of the image.
    ConstantMap(const char* name, Rgb value, int size = 2) : name_(name), value_(value), size_(size) {}
    String getName() const override { return name_; }
    Rgb evalColor(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return value_;
    }
    float evalMono(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return value_.r;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    // Sets the bitmap's size itself, so whatever size the caller gave it is replaced. The work
    // grows with the square of size_: 4 pixels by default, 1,440,000 for size 1200.
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override {
        bitmap.setSize(size_, size_);
        for (int x = 0; x < size_; ++x)
            for (int y = 0; y < size_; ++y) bitmap(x, y) = value_;
    }

private:
    String name_;
    Rgb value_;
    int size_;
};

// The map is optional; with null the material has a plain diffuse colour. Names are passed through
// unchanged, so empty and colliding ones reach the exporter as they are.
IMaterial* nativeMaterial(const char* name, Rgb diffuse, Abstract::Map* map = nullptr) {
    NativeMtlData d;
    d.name = name;
    d.diffuse = ColorOrMap(diffuse, map);
    return d.createMaterial();
}

// The golden scene: colliding material names (three "Glass", "a/b:c", an empty name, one of
// removed characters only), a map and a material both named "Wood", a group of three
// triangles with mapping data placed once, a second group without mapping data placed once,
// one group placed twice, a sphere, a group with no instance and a sun.
class ExportTest : public RegistryTest {
protected:
    Scene scene;
    LooseSettings settings;
    StageLogger logger;
    Stats stats{2};
    Scheduler scheduler{2};
    FrameBuffer frameBuffer;
    std::unique_ptr<RenderSession> session;
    // Owned here because the frame buffer is set up with a raw pointer to it.
    std::unique_ptr<Abstract::RenderPass> alphaPass;
    fs::path folder;

    void SetUp() override {
        RegistryTest::SetUp();
        initWxLibrary(); // image handlers for the baked maps
        // The process id and test name keep test processes that run at the same time out of each
        // other's folders.
        folder = fs::path(::testing::TempDir()) / ("nuvela_export_" + std::to_string(::getpid()) + "_" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can recur, so files left by an earlier run are cleared; the file listing in
        // GoldenSet would otherwise count them.
        fs::remove_all(folder);
        fs::create_directories(folder);
        settings.put(SettingId::IMAGE_WIDTH, 8);
        settings.put(SettingId::IMAGE_HEIGHT, 6);
        settings.put(SettingId::LOW_THREAD_PRIORITY, false);
        // Set as a host would have it for an export, so that tests can see it is still true
        // afterwards.
        settings.put(SettingId::EXPORT_ONLY, true);
        buildScene();
    }
    void TearDown() override {
        // The session holds pointers to the fixture's scene, settings, frame buffer and pass, so
        // it goes first, while they are all alive.
        session.reset();
        fs::remove_all(folder);
        RegistryTest::TearDown();
    }

    void buildScene() {
        auto* wood = new ConstantMap("Wood", Rgb(0.5f, 0.25f, 0.125f));
        IMaterial* glass[3] = {nativeMaterial("Glass", Rgb(0.1f, 0.2f, 0.3f)),
                               nativeMaterial("Glass", Rgb(0.4f, 0.5f, 0.6f)),
                               nativeMaterial("Glass", Rgb(0.7f, 0.8f, 0.9f))};
        IMaterial* slashed = nativeMaterial("a/b:c", Rgb(1, 1, 1));
        IMaterial* empty = nativeMaterial("", Rgb(0.5f, 0.5f, 0.5f));
        IMaterial* removedOnly = nativeMaterial(" ?*", Rgb(0.25f, 0.25f, 0.25f));
        IMaterial* woodMaterial =
            nativeMaterial("Wood", Rgb(0, 0, 0), new ConstantMap("Grain", Rgb(1.0001f, 0.5f, 0.5f)));

        // One instance, three triangles of one material then one of another, with mapping data.
        auto* a = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        // All four triangles share the corner starts 0, 1 and 2, which read entries 1, 2 and 3 of
        // the index table below and so coordinates 0, 1 and 2. Entry 0 holds 9, beyond the three
        // coordinates, so a lookup that forgets the + 1 changes the output.
        auto mapped = [&](Pos p, Pos q, Pos r, int slot) {
            TriangleData t = flatTriangle(*a, p, q, r, slot);
            t.mapStarts = {{0, 1, 2}};
            a->addPrimitive(t);
        };
        // Triangle i is shifted by i along x: for i = 2 the corners are (2,0,0), (3,0,0) and
        // (2,1,0). These three use slot 0 and the next one slot 1, which gives a run of faces
        // followed by a change of material.
        for (int i = 0; i < 3; ++i) mapped(Pos(float(i), 0, 0, 1), Pos(float(i) + 1, 0, 0, 1), Pos(float(i), 1, 0, 1), 0);
        mapped(Pos(0, 0, 1, 1), Pos(1, 0, 1, 1), Pos(0, 1, 1, 1), 1);
        a->mapCoords.push(Pos(0, 0, 0, 1));
        a->mapCoords.push(Pos(1, 0, 0, 1));
        a->mapCoords.push(Pos(0.5f, 1, 0, 1));
        // Entry r + 1 of the table is corner start r's channel-1 index.
        for (int v : {9, 0, 1, 2}) a->mapIndices.push(v);
        IInstance* ia = a->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, 2))), 1, nullptr);
        // Materials are added in slot order, so slot 0 gets the first Glass and slot 1 the second,
        // two different colours under one name.
        ia->addMaterial(materialRecord(glass[0]));
        ia->addMaterial(materialRecord(glass[1]));

        // One instance, no mapping data: its faces name no texture coordinate.
        auto* b = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addTriangle(*b, Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1), 0);
        AffineTm scaled = AffineTm::scaling(Dir(2, 1, 1));
        b->createInstance(staticTransform(scaled), 2, nullptr)->addMaterial(materialRecord(slashed));

        // Two instances of one group.
        auto* c = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addTriangle(*c, Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), 0);
        addTriangle(*c, Pos(0, 0, 0, 1), Pos(0, 1, 0, 1), Pos(0, 0, 1, 1), 1);
        IInstance* c0 = c->createInstance(staticTransform(), 3, nullptr);
        c0->addMaterial(materialRecord(glass[2]));
        c0->addMaterial(materialRecord(empty));
        IInstance* c1 = c->createInstance(staticTransform(AffineTm::translation(Dir(5, 0, 0))), 4, nullptr);
        // The second placement has its own materials for the same two slots, so the group's
        // materials cannot be settled once for both instances.
        c1->addMaterial(materialRecord(removedOnly));
        c1->addMaterial(materialRecord(woodMaterial));

        // A sphere placed once.
        auto* s = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        SphereData sphere;
        sphere.materialSlot = 0;
        s->addPrimitive(sphere);
        s->createInstance(staticTransform(AffineTm::translation(Dir(0, 3, 0))), 5, nullptr)
            ->addMaterial(materialRecord(woodMaterial));

        // A group nobody placed.
        auto* orphan = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        // Slot 3 has no material behind it, because no instance supplies a list.
        addTriangle(*orphan, Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), 3);

        // This map shares its name with woodMaterial, whose own map is called Grain.
        scene.setEnvironment(ColorOrMap(Rgb(0.2f, 0.3f, 0.4f), wood));
        scene.sun.on = true;
        // Already of unit length: 0.36 + 0.64 = 1.
        scene.sun.direction = Dir(0, 0.6f, 0.8f);
        scene.sun.color = Rgb(1.5f, 1.25f, 1);
        scene.sun.sizeMultiplier = 2;
        scene.camera.setLookAt(AnimatedValue<Pos>(Pos(0, -5, 1.5f, 1)), AnimatedValue<Pos>(Pos(0, 0, 0.5f, 1)),
                               AnimatedValue<Dir>(Dir(0, 0, 1)), AnimatedValue<float>(0.75f));
    }

    // Builds a fresh frame buffer setup and session from the current settings and scene, so
    // changes must be made before the call. A second call replaces both the pass and the session,
    // and a reference returned earlier is then no longer valid.
    RenderSession& makeSession() {
        RenderPassData pass;
        pass.type = "Alpha";
        pass.name = "My alpha";
        alphaPass.reset(createRenderPass(pass));
        Stack<IRenderPass*> passes;
        passes.push(alphaPass.get());
        frameBuffer.setup(&settings, &passes);
        session = std::make_unique<RenderSession>(&scene, &settings, &frameBuffer, &logger,
                                                  RenderPaths{String(folder.string()), String(), String()}, &stats, &scheduler);
        return *session;
    }

    // The folder is passed with a trailing slash and the base name separately; together they give
    // names such as export.scn.
    void exportAll() {
        ObjExporter exporter;
        exporter.exportScene(makeSession(), String(folder.string() + "/"), "export");
    }
};

// The configuration and the baked images are left out of the byte comparison; the tests load those
// back and check values instead.
const char* const GOLDEN_FILES[] = {"export.scn", "export.mtl", "export.obj", "Instance0.obj", "Instance0_0.mtl",
                                    "Instance0_1.mtl", "Instance1.obj"};

// Set NUVELA_UPDATE_GOLDEN=1 to rewrite the golden files from this build.
void compareWithGolden(const fs::path& folder, const char* suffix = "") {
    // A missing file ends this helper at once, but only the helper: the calling test goes on with
    // its next check, already marked as failed.
    const fs::path golden = fs::path(NUVELA_TEST_DATA) / "export";
    const bool update = std::getenv("NUVELA_UPDATE_GOLDEN") != nullptr;
    for (const char* name : GOLDEN_FILES) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(folder / name));
        std::string goldenName = std::string(name);
        // Only the scene file takes the suffix, so "_ortho" reads export_ortho.scn while materials
        // and geometry must still match the common golden files. A change of camera may not alter
        // them.
        if (*suffix && goldenName == "export.scn") goldenName = std::string("export") + suffix + ".scn";
        // In update mode nothing is compared, so a run with the variable set says nothing about
        // whether the output is right.
        if (update) {
            fs::copy_file(folder / name, golden / goldenName, fs::copy_options::overwrite_existing);
            continue;
        }
        EXPECT_EQ(readBytes(folder / name), readBytes(golden / goldenName));
    }
}

TEST_F(ExportTest, GoldenSet) {
    exportAll();
    compareWithGolden(folder);
    // No other files than the set, the maps and the configuration (no temporary names left).
    std::set<std::string> files;
    // Names go into a sorted set, so the order in which the folder is listed does not matter, and
    // the comparison catches extra files as well as missing ones.
    for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"export.scn", "export.mtl", "export.obj", "export.conf", "Instance0.obj",
                                            "Instance0_0.mtl", "Instance0_1.mtl", "Instance1.obj", "Wood-0.png",
                                            "Grain.exr"}));
    // The map named like a material became Wood-0; the high-range map is a float image.
    Bitmap<Rgb, 1> image;
    loadImage(String((folder / "Wood-0.png").string()), image, nullptr, FROM_EXTENSION);
    // The tolerance allows for a PNG's integer levels: with 8 bits, 0.25 is stored as 64/255,
    // about 0.251.
    EXPECT_NEAR(image(1, 1).g, 0.25f, 0.01f);
    loadImage(String((folder / "Grain.exr").string()), image, nullptr, FROM_EXTENSION);
    // 1.0001 shows both clamping and lost precision. A clamped image would give 1, and so would
    // half floats, whose next value above 1 is about 1.00098.
    EXPECT_FLOAT_EQ(image(0, 0).r, 1.0001f);
    EXPECT_TRUE(logger.logged(Abstract::Logger::LOG_PASS_CAPTION));
}

TEST_F(ExportTest, OrthographicCamera) {
    // The fixture has already built a perspective view, so only the projection and the two
    // orthographic values are changed before the export.
    scene.camera.projection = CameraParams::PROJECTION_ORTHOGRAPHIC;
    scene.camera.orthoUp = AnimatedValue<Dir>(Dir(0, 0, 1));
    scene.camera.orthoWidth = AnimatedValue<float>(12.5f);
    exportAll();
    compareWithGolden(folder, "_ortho");
}

// A decimal-comma locale must not reach the numbers of any file.
TEST_F(ExportTest, NumbersIgnoreADecimalCommaLocale) {
    // A null locale only queries the current one. The name is copied because later setlocale calls
    // may overwrite the returned buffer.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        // A successful call also switches the locale, so the loop stops with the comma locale in
        // force. A failed call leaves the locale as it was.
        if (std::setlocale(LC_ALL, name)) {
            comma = true;
            break;
        }
    }
    if (!comma && std::system("command -v localedef >/dev/null 2>&1") == 0) {
        // Build one for this test when the machine has none installed.
        const fs::path locales = fs::path(::testing::TempDir()) / ("nuvela_locales_" + std::to_string(::getpid()));
        const std::string command = "localedef -i de_DE -f UTF-8 " + (locales / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
        fs::create_directories(locales);
        // localedef can return non-zero for mere warnings and still write the locale, so the
        // presence of its LC_NUMERIC file counts as success too. LOCPATH then tells glibc where to
        // find it.
        if (std::system(command.c_str()) == 0 || fs::exists(locales / "de_DE.UTF-8" / "LC_NUMERIC")) {
            ::setenv("LOCPATH", locales.c_str(), 1);
            comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!comma) GTEST_SKIP() << "no decimal-comma locale on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    // Proves that the C library really prints commas now; without this the test could pass with no
    // comma locale in force.
    ASSERT_STREQ(probe, "0,5");
    exportAll();
    // The locale belongs to the whole process, so it is put back before the comparison and before
    // later tests run.
    std::setlocale(LC_ALL, previous.c_str());
    compareWithGolden(folder);
    const std::string conf = readBytes(folder / "export.conf");
    // A value such as 0.5 written under the wrong locale would appear as "0,5".
    EXPECT_EQ(conf.find("0,"), std::string::npos);
}

TEST_F(ExportTest, ConfigurationRendersAndTheHostKeepsExportOnly) {
    exportAll();
    EXPECT_TRUE(settings.get(SettingId::EXPORT_ONLY).getBool());
    // Parsing into separate settings ensures that the values checked come from the file. The file
    // must say false, or rendering it would only export again, while the host's own setting stays
    // true.
    LooseSettings loaded;
    ConfParser().parseFile(String((folder / "export.conf").string()), &loaded, 0, nullptr);
    EXPECT_FALSE(loaded.get(SettingId::EXPORT_ONLY).getBool());
    EXPECT_EQ(loaded.get(SettingId::IMAGE_WIDTH).getInt(), 8);
}

// A configuration that cannot be written: the host's exportOnly is restored and the earlier
// export's files stay whole.
TEST_F(ExportTest, FailedWriteRestoresExportOnlyAndKeepsEarlierFiles) {
    exportAll();
    const std::string before = readBytes(folder / "export.scn");
    fs::remove(folder / "export.conf");
    fs::create_directory(folder / "export.conf"); // a folder where the file goes
    // The inner folder keeps export.conf from being empty, so a plain remove cannot clear the way
    // for the file either.
    fs::create_directory(folder / "export.conf" / "x");
    ObjExporter exporter;
    // The view angle changes from the fixture's 0.75, so a newly written scene file would differ
    // from the saved bytes. Without this, an overwritten file could look like a kept one.
    scene.camera.fov = AnimatedValue<float>(0.5f);
    EXPECT_THROW(exporter.exportScene(makeSession(), String(folder.string() + "/"), "export"), Exception);
    EXPECT_TRUE(settings.get(SettingId::EXPORT_ONLY).getBool());
    EXPECT_EQ(readBytes(folder / "export.scn"), before);
    // Temporary files must be gone after the failure as well.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ExportTest, MapsOfOneNameAreNamedInTheOrderTheSceneReachesThem) {
    // Two maps named "Tiles": the first reached is slow to bake, so that with two threads the
    // second finishes first. Each export names them by the scene's order, not by which finished.
    auto* group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    addTriangle(*group, Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), 0);
    IInstance* instance = group->createInstance(staticTransform(), 6, nullptr);
    // Slot 0 holds the slow map and slot 1 the fast one, so the scene's order and the likely
    // finishing order are opposite.
    instance->addMaterial(materialRecord(nativeMaterial("Slow", Rgb(1, 1, 1), new ConstantMap("Tiles", Rgb(0.25f, 0, 0), 1200))));
    instance->addMaterial(materialRecord(nativeMaterial("Fast", Rgb(1, 1, 1), new ConstantMap("Tiles", Rgb(0.75f, 0, 0)))));
    settings.put(SettingId::NUM_THREADS, 2);
    exportAll();
    Bitmap<Rgb, 1> image;
    ASSERT_TRUE(fs::exists(folder / "Tiles.png"));
    loadImage(String((folder / "Tiles.png").string()), image, nullptr, FROM_EXTENSION);
    // The width shows which map got which name: the first reached, 1200 wide, keeps the plain
    // Tiles, and the second, 2 wide, becomes Tiles-0.
    EXPECT_EQ(image.getWidth(), 1200);
    loadImage(String((folder / "Tiles-0.png").string()), image, nullptr, FROM_EXTENSION);
    EXPECT_EQ(image.getWidth(), 2);
}

TEST_F(ExportTest, StopDuringBakingWritesNoGeometry) {
    RenderSession& s = makeSession();
    // The stop is raised before the export begins, so the result does not depend on timing. The
    // export must return normally, without throwing.
    s.stop.store(true);
    ObjExporter exporter;
    exporter.exportScene(s, String(folder.string() + "/"), "export");
    EXPECT_TRUE(fs::exists(folder / "export.scn"));
    EXPECT_TRUE(fs::exists(folder / "export.mtl"));
    EXPECT_TRUE(fs::exists(folder / "export.conf"));
    EXPECT_FALSE(fs::exists(folder / "export.obj"));
    // The scene file is still written, but it must not refer to geometry that was never exported.
    EXPECT_EQ(readBytes(folder / "export.scn").find("geometryGroup"), std::string::npos);
}

TEST(ExportNames, Sanitising) {
    // Whitespace and the characters /\?%*:|"<> are dropped, not replaced, so "a/b:c" becomes
    // "abc". A name with nothing left becomes BLANK. Letters outside ASCII stay: U+00E9 comes out
    // as the UTF-8 bytes c3 a9.
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"Glass", "Glass"},       {L"a/b:c", "abc"},   {L"", "BLANK"},       {L" \t\n\r/\\?%*:|\"<>", "BLANK"},
        {L"x y\tz", "xyz"},        {L"caf\u00e9", "caf\xc3\xa9"}, {L"a<b>c|d", "abcd"}};
    for (const auto& c : cases) EXPECT_EQ(ObjExporter::sanitizeExportName(String(c.first)).toNarrow(), c.second);
}

TEST(ExportNames, GeneralPlaneWhenTheAxesAreNotPerpendicular) {
    CameraParams camera;
    camera.setLookAt(AnimatedValue<Pos>(Pos(0, -5, 0, 1)), AnimatedValue<Pos>(Pos(0, 0, 0, 1)),
                     AnimatedValue<Dir>(Dir(0, 0, 1)), AnimatedValue<float>(0.75f));
    EXPECT_FALSE(ObjExporter::needsGeneralPlane(camera));
    Dir x = camera.xVect.evaluate(0.5f);
    // The camera looks along +y, so adding to the y part tilts the x axis towards the viewing
    // direction. A tilt of 2e-5 must need the general plane and 5e-6 must not, which puts the
    // tolerance between the two and leaves room for rounding in ordinary cameras.
    camera.xVect = AnimatedValue<Dir>(Dir(x.x, x.y + 2e-5f, x.z));
    EXPECT_TRUE(ObjExporter::needsGeneralPlane(camera));
    // Starts again from the saved axis, so the two tilts do not add up.
    camera.xVect = AnimatedValue<Dir>(Dir(x.x, x.y + 5e-6f, x.z));
    EXPECT_FALSE(ObjExporter::needsGeneralPlane(camera));
}

} // namespace
} // namespace Nuvela::Testing
