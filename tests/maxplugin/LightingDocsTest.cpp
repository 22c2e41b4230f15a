// Light units, IES profiles, exposure, self-illumination and the depth element as a user meets
// them through the command-line renderer: renders against physics and the documented examples of
// docs/scenes.md rendered as written.
#include <sys/wait.h>

#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "PluginFixture.h"

namespace plugtest {
namespace {

constexpr double DOC_PI = 3.14159265358979323846;

struct LinearImage {
    int width = 0, height = 0;
    std::vector<Imf::Rgba> px;
    double mean(int x, int y) const {
        const Imf::Rgba& p = px[static_cast<size_t>(y * width + x)];
        return (static_cast<float>(p.r) + static_cast<float>(p.g) + static_cast<float>(p.b)) / 3.0;
    }
};

LinearImage readLinearImage(const fs::path& file) {
    LinearImage e;
    Imf::RgbaInputFile in(file.c_str());
    const Imath::Box2i dw = in.dataWindow();
    e.width = dw.max.x - dw.min.x + 1;
    e.height = dw.max.y - dw.min.y + 1;
    e.px.resize(static_cast<size_t>(e.width * e.height));
    in.setFrameBuffer(e.px.data() - dw.min.x - dw.min.y * e.width, 1, static_cast<size_t>(e.width));
    in.readPixels(dw.min.y, dw.max.y);
    return e;
}


size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct DocRun {
    int code = -1;
    std::string out;
};

class LightingDocs : public PluginFolder {
protected:

    // Renders the scene text in dir with the further arguments; stdout and stderr together.
    DocRun run(const std::string& scene, const std::string& arguments) {
        std::ofstream(dir / "scene.json") << scene;
        const fs::path out = dir / "output.txt";
        const std::string command = "cd '" + dir.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE
                                    "' scene.json -plugins:'" + (dir / "plugins").string() + "' " + arguments + " >'" + out.string() +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        DocRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        return r;
    }
};

// ---- A small disk light with an IES file, against a figure computed from the file ----------

// A downlight falling as cos^2 from its nadir, tabulated every 5 degrees up to 90.
struct CandelaTable {
    std::vector<double> angles, candela;
    // Linear in the vertical angle between the file's angles; beyond the last, the last value.
    double at(double degrees) const {
        if (degrees >= angles.back()) return candela.back();
        size_t i = 1;
        while (angles[i] < degrees) ++i;
        const double f = (degrees - angles[i - 1]) / (angles[i] - angles[i - 1]);
        return candela[i - 1] + f * (candela[i] - candela[i - 1]);
    }
    // Mean over the whole sphere of directions.
    double sphereMean() const {
        const int n = 20000;
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            const double a = (k + 0.5) * DOC_PI / n;
            sum += at(a * 180.0 / DOC_PI) * std::sin(a) * (DOC_PI / n);
        }
        return sum / 2.0;
    }
    std::string text() const {
        std::string s = "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 " + std::to_string(angles.size()) + " 1 1 2 0 0 0\n1 1 0\n";
        for (double a : angles) s += std::to_string(a) + " ";
        s += "\n0\n";
        for (double c : candela) s += std::to_string(c) + " ";
        return s + "\n";
    }
};

TEST_F(LightingDocs, IesLightsLightTheFloorAsTheirFileSays) {
    CandelaTable file;
    for (int a = 0; a <= 90; a += 5) {
        file.angles.push_back(a);
        file.candela.push_back(1000.0 * std::pow(std::cos(a * DOC_PI / 180.0), 2));
    }
    std::ofstream(dir / "down.ies") << file.text();
    // A disk (64 segments) or a sphere of 1 cm radius 1 m above a white floor, radiance 1000,
    // seen from 3 m straight above with a 90 degree view.
    const double radius = 0.01, height = 1.0, L = 1000.0, view = 3.0;
    const int size = 96, segments = 64;
    auto scene = [&](int type, const std::string& ies) {
        return R"({"scene": {"units": "meters", "background": [0, 0, 0], "width": 96, "height": 96,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 16}}},
          "materials": {"White": {"class": "NuvelaMtl", "params": {"colorDiffuse": [1, 1, 1]}}},
          "nodes": [
            {"name": "Floor", "object": {"class": "Plane", "params": {"length": 10, "width": 10}}, "material": "White"},
            {"name": "Lamp", "object": {"class": "NuvelaLight", "params": {"type": )" +
               std::to_string(type) + R"(, "rectangleWidth": 0.01, "segments": 64, "intensity": 1000, "visibleDirectly": false)" + ies +
               R"(}}, "transform": {"position": [0, 0, 1]}},
            {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 1.5707963}}, "transform": {"position": [0, 0, 3]}}]})";
    };
    const std::string withFile = R"(, "iesFile": "down.ies", "iesOn": true)";
    const double mean = file.sphereMean();
    // Intensity towards the angle a from the nadir over the radiance: a disk shows its area
    // times cos a, a sphere pi r^2 every way; the file multiplies either by its value over its
    // mean on the sphere.
    const double diskArea = 0.5 * segments * std::sin(2.0 * DOC_PI / segments) * radius * radius;
    struct Case {
        const char* what;
        int type;
        bool ies;
    };
    const Case cases[] = {{"plain disk", 2, false}, {"disk with the file", 2, true}, {"sphere with the file", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DocRun r = run(scene(c.type, c.ies ? withFile : ""), "-o:floor.exr -camera:Camera");
        ASSERT_EQ(r.code, 0) << r.out;
        const LinearImage image = readLinearImage(dir / "floor.exr");
        ASSERT_EQ(image.width, size);
        // Rings of pixels around angles from the nadir, as seen from the light.
        for (double degrees : {0.0, 15.0, 30.0, 45.0, 54.0, 60.0, 65.0}) {
            SCOPED_TRACE(degrees);
            double sum = 0.0, expected = 0.0;
            int n = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const double fx = (2.0 * (x + 0.5) / size - 1.0) * view, fy = (2.0 * (y + 0.5) / size - 1.0) * view;
                    const double a = std::atan(std::hypot(fx, fy) / height) * 180.0 / DOC_PI;
                    if (std::fabs(a - degrees) > (degrees == 0.0 ? 4.0 : 1.5)) continue;
                    const double cosine = std::cos(a * DOC_PI / 180.0);
                    const double intensity = L * (c.type == 2 ? diskArea * cosine : DOC_PI * radius * radius) *
                                             (c.ies ? file.at(a) / mean : 1.0);
                    // A white floor's radiance: the irradiance I cos^3 a / h^2 over pi.
                    expected += intensity * std::pow(cosine, 3) / (height * height) / DOC_PI;
                    sum += image.mean(x, y);
                    ++n;
                }
            ASSERT_GT(n, 3);
            EXPECT_NEAR(sum / n, expected / n, 0.035 * expected / n);
        }
    }
}

// ---- Self-illumination above the sample clamp --------------------------------------------------

TEST_F(LightingDocs, SelfIlluminationAboveTheSampleClampIsToldOnceByName) {
    struct Case {
        const char* what;
        double level;
        const char* rendererParams;
        bool told;
    };
    const Case cases[] = {
        {"radiance 100 over the default clamp 20", 100, "", true},
        {"radiance 10 under it", 10, "", false},
        // An exposure of -3 stops lets eight times the radiance through the clamp.
        {"radiance 100 under the clamp at exposure -3", 100, R"(, "colorMappingexponent": -3)", false},
        {"no clamp", 100, R"(, "maxPtSampleIntensity": 0)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scene = R"({"scene": {"width": 16, "height": 12, "background": [0, 0, 0],
              "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1)" +
                                  std::string(c.rendererParams) + R"(}}},
            "materials": {"Lamp": {"class": "NuvelaMtl", "params": {"colorSelfIllum": [1, 1, 1], "levelSelfIllum": )" +
                                  std::to_string(c.level) + R"(}}},
            "nodes": [{"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}}},
              {"name": "A", "object": {"class": "Sphere", "params": {"radius": 10}}, "material": "Lamp", "transform": {"position": [-20, 0, 20]}},
              {"name": "B", "object": {"class": "Sphere", "params": {"radius": 10}}, "material": "Lamp", "transform": {"position": [20, 0, 20]}},
              {"name": "Camera", "object": {"class": "Targetcamera"}, "transform": {"position": [0, -200, 100]}, "target": "Camera.Target"},
              {"name": "Camera.Target", "object": {"class": "Target"}}]})";
        const DocRun r = run(scene, "-o:out.png -camera:Camera");
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(countOf(r.out, "Material \"Lamp\" is self-illuminated with radiance"), c.told ? 1u : 0u) << r.out;
        if (c.told) EXPECT_NE(r.out.find("a lamp is a NuvelaLightMtl or a NuvelaLight"), std::string::npos) << r.out;
    }
}

// ---- The depth element's range ---------------------------------------------------------------

// The depth element falls linearly from 1 at minZ to 0 at maxZ and is not clamped; a scene past
// the range and an image clipped white (a sun and sky without exposure) render without a word.
TEST_F(LightingDocs, DepthElementFallsFromMinZToMaxZAndNothingIsSaidOfRangesOrWhites) {
    // A ball 300 units from the camera before a floor reaching 550, under a sun and sky.
    auto scene = [](const std::string& range) {
        return R"({"scene": {"width": 32, "height": 24, "background": [0, 0, 0], "environment": {"class": "NuvelaSky"},
              "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}},
              "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Depth")" +
               range + R"(}}]},
            "nodes": [{"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}}},
              {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 20}}},
              {"name": "Sun", "object": {"class": "NuvelaSun"}, "transform": {"position": [0, -100, 100]}},
              {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 0.8}}, "transform": {"position": [0, -300, 0.01]}, "target": "Camera.Target"},
              {"name": "Camera.Target", "object": {"class": "Target"}}]})";
    };
    struct Case {
        const char* range;
        double ballDepth;  // the ball's front, 280 from the camera, in the middle of the image
    };
    const Case cases[] = {{"", 1.0 - 280.0 / 100.0}, {R"(, "minZ": 250, "maxZ": 600)", 1.0 - (280.0 - 250.0) / 350.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const DocRun r = run(scene(c.range), "-o:out.exr -camera:Camera");
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("NGeometry_ZDepth"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("clipped white"), std::string::npos) << r.out;
        const LinearImage depth = readLinearImage(dir / "out_Depth.exr");
        EXPECT_NEAR(depth.mean(depth.width / 2, depth.height / 2), c.ballDepth, 0.02);
    }
}

// ---- Documented examples -------------------------------------------------------------------

// The candela panel: the floor below it as its candela, height and the exposure say.
TEST_F(LightingDocs, DocumentedCandelaPanelLightsTheFloorByItsCandela) {
    const std::string example = docExample("candela-panel");
    ASSERT_FALSE(example.empty());
    const DocRun r = run(example, "-o:panel.exr -camera:Camera -width:64 -height:48");
    ASSERT_EQ(r.code, 0) << r.out;
    const LinearImage image = readLinearImage(dir / "panel.exr");
    // The floor right under the panel, seen from the camera at (0, -4, 1.6) looking at
    // (0, 0, 0.8): the point (0, 0, 0) lies below the image centre. Find the brightest floor
    // row along the centre column in the lower half instead of the exact projection.
    double best = 0.0;
    for (int y = image.height / 2 + 2; y < image.height; ++y) best = std::max(best, image.mean(image.width / 2, y));
    // 1000 cd at 2.5 m: 1000 / (683 x 2.5^2) W/m^2 on a floor of albedo 0.8, times 2^3.
    const double expected = 0.8 * 1000.0 / (683.0 * 2.5 * 2.5) / DOC_PI * 8.0;
    EXPECT_NEAR(best, expected, 0.06 * expected);
    // The panel itself, 4.1 x 8, is far above white.
    double panel = 0.0;
    for (int y = 0; y < image.height / 2; ++y) panel = std::max(panel, image.mean(image.width / 2, y));
    EXPECT_GT(panel, 20.0);
}

// The daylight example: exposed to mid grey with -5.5 stops, white without; the sun at
// sunRotation 0 throws the pole's shadow towards -X (the image's left).
TEST_F(LightingDocs, DocumentedDaylightIsExposedAndCastsItsShadowAwayFromTheSun) {
    const std::string example = docExample("daylight");
    ASSERT_FALSE(example.empty());
    DocRun r = run(example, "-o:day.exr -camera:Camera -width:64 -height:48");
    ASSERT_EQ(r.code, 0) << r.out;
    const LinearImage day = readLinearImage(dir / "day.exr");
    const int cx = day.width / 2;
    const double ground = day.mean(2, 2);
    EXPECT_GT(ground, 0.05);
    EXPECT_LT(ground, 0.9);
    // 3 m of shadow in a view 12 m away with a field of view of 1 radian: about a quarter of the
    // image width, on the left. Count the pixels well below the ground's level on either side
    // (the pole itself stands at the centre).
    auto shaded = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < day.height; ++y)
            for (int x = x0; x < x1; ++x) n += day.mean(x, y) < 0.6 * ground;
        return n;
    };
    EXPECT_GE(shaded(0, cx - 2), 6);
    EXPECT_EQ(shaded(cx + 2, day.width), 0);
    // Turned anticlockwise by 90 degrees the sun stands towards +Y: the shadow falls towards -Y,
    // the image's bottom (the camera's up is +Y).
    std::string turned = example;
    const size_t at = turned.find("\"sunRotation\": 0");
    ASSERT_NE(at, std::string::npos);
    turned.replace(at, 16, "\"sunRotation\": 90");
    r = run(turned, "-o:turned.exr -camera:Camera -width:64 -height:48");
    ASSERT_EQ(r.code, 0) << r.out;
    const LinearImage side = readLinearImage(dir / "turned.exr");
    auto shadedRows = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < side.width; ++x) n += side.mean(x, y) < 0.6 * ground;
        return n;
    };
    const int cy = side.height / 2;
    EXPECT_GE(shadedRows(cy + 2, side.height), 6);
    EXPECT_EQ(shadedRows(0, cy - 4), 0);
    // The documented photographic equivalent: f/16, 1/100 s, ISO 100.
    r = run(example, "-o:photo.exr -camera:Camera -width:64 -height:48 -param:colorMappingexponent=0 -param:cameraExposure=true "
                     "-param:dofFStop=16 -param:mbshutterSpeed=100 -param:iso=100");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NEAR(readLinearImage(dir / "photo.exr").mean(2, 2), ground, 0.03 * ground);
    // Without the exposure the sunlit ground is far above white.
    r = run(example, "-o:white.exr -camera:Camera -width:64 -height:48 -param:colorMappingexponent=0");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_GT(readLinearImage(dir / "white.exr").mean(2, 2), 5.0);
}

// The photometric room: right at -3 stops, where the same candela on a NuvelaLight wants +3.
TEST_F(LightingDocs, DocumentedPhotometricRoomIsExposedSixStopsBelowANuvelaLight) {
    const std::string example = docExample("photometric-room");
    ASSERT_FALSE(example.empty());
    // The brightest floor pixel of the centre column below the image's middle: the floor under
    // the light (the camera as in the candela panel).
    auto floorUnderTheLight = [&](const std::string& scene, const char* file) {
        const DocRun r = run(scene, std::string("-o:") + file + " -camera:Camera -width:64 -height:48");
        EXPECT_EQ(r.code, 0) << r.out;
        const LinearImage image = readLinearImage(dir / file);
        double best = 0.0;
        for (int y = image.height / 2 + 2; y < image.height; ++y) best = std::max(best, image.mean(image.width / 2, y));
        return best;
    };
    // 1500 cd at 2.55 m through the host's photometric light: 1500 / (33 x 2.55^2) on albedo 0.8.
    const double expected = 0.8 * 1500.0 / (33.0 * 2.55 * 2.55) / 8.0;
    const double photometric = floorUnderTheLight(example, "photometric.exr");
    EXPECT_NEAR(photometric, expected, 0.06 * expected);
    // A small NuvelaLight panel of the same candela, six stops brighter exposed.
    std::string nuvela = example;
    const std::string lamp = R"("class": "Free_Light", "params": {"intensity": 1500, "hotspot": 120, "falloff": 140})";
    const size_t at = nuvela.find(lamp);
    ASSERT_NE(at, std::string::npos);
    nuvela.replace(at, lamp.size(),
                   R"("class": "NuvelaLight", "params": {"type": 1, "rectangleWidth": 0.1, "rectangleHeight": 0.1, "intensity": 1500, "intensityUnits": 2, "visibleDirectly": false})");
    const size_t exposure = nuvela.find("\"colorMappingexponent\": -3");
    ASSERT_NE(exposure, std::string::npos);
    nuvela.replace(exposure, 26, "\"colorMappingexponent\": 3");
    const double own = floorUnderTheLight(nuvela, "nuvela.exr");
    // 683 pi / 33 = 65 = 2^6.02: the same floor brightness within a few percent.
    EXPECT_NEAR(own / photometric, 1.0, 0.06);
}

} // namespace
} // namespace plugtest
