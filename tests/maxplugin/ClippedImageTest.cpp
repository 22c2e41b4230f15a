// A frame that comes out mostly white says so: the share of clipped pixels over a frame buffer
// of known pixels, and the warning of a sun and sky rendered with and without exposure.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "Notify.h"
#include "InertFrameBuffer.h"
#include "core/ClippedImage.h"
#include "parsers/SkipReport.h"

#include "PluginFixture.h"

namespace Nuvela {
namespace {

// A frame buffer whose colour-mapped pixels a function gives; it checks that the colour
// mapping is asked for and the stamp left out.
class PixelFunctionBuffer : public InertFrameBuffer {
public:
    PixelFunctionBuffer(Pixel size, std::function<Rgb(int, int)> pixel) : size_(size), pixel_(std::move(pixel)) {}
    Pixel getSize() const override { return size_; }
    void readPixels(Pixel start, int count, int channel, bool colorMap, bool stamp, Rgb* out, float* alpha) const override {
        EXPECT_EQ(channel, -1);
        EXPECT_TRUE(colorMap);
        EXPECT_FALSE(stamp);
        for (int i = 0; i < count; ++i) out[i] = pixel_(start.x + i, start.y);
        if (alpha)
            for (int i = 0; i < count; ++i) alpha[i] = 1.f;
    }

private:
    Pixel size_;
    std::function<Rgb(int, int)> pixel_;
};

TEST(ClippedImage, MoreThanHalfOfTheRegionAtOrAboveOneInEveryChannelIsClipped) {
    const Rgb white(1.f, 1.f, 1.f), bright(40.f, 30.f, 20.f), grey(0.5f, 0.5f, 0.5f);
    struct Case {
        const char* name;
        std::function<Rgb(int, int)> pixel; // over 10 x 4
        int region[4];
        double share;
        bool clipped;
    };
    const Case cases[] = {
        {"all white", [&](int, int) { return white; }, {0, 0, 10, 4}, 1.0, true},
        {"exactly half", [&](int x, int) { return x < 5 ? bright : grey; }, {0, 0, 10, 4}, 0.5, false},
        {"one pixel over half", [&](int x, int y) { return x < 5 || (x == 5 && y == 0) ? bright : grey; }, {0, 0, 10, 4}, 0.525, true},
        {"just below one", [&](int, int) { return Rgb(0.999f, 1.f, 1.f); }, {0, 0, 10, 4}, 0.0, false},
        // A saturated colour keeps a channel below 1: it is not white.
        {"saturated red", [&](int, int) { return Rgb(50.f, 50.f, 0.4f); }, {0, 0, 10, 4}, 0.0, false},
        // Only the region counts, clipped to the image.
        {"white outside the region", [&](int x, int) { return x < 8 ? grey : white; }, {2, 1, 8, 3}, 0.0, false},
        {"white region of a grey image", [&](int x, int) { return x >= 8 ? white : grey; }, {8, 0, 40, 40}, 1.0, true},
        {"empty region", [&](int, int) { return white; }, {3, 3, 3, 4}, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelFunctionBuffer fb(Pixel(10, 4), c.pixel);
        EXPECT_DOUBLE_EQ(clippedWhiteShare(fb, c.region), c.share);
        resetSkipReports(true);
        EXPECT_EQ(reportClippedWhite(fb, c.region), c.clipped);
        EXPECT_EQ(skipReportCount(), c.clipped ? 1 : 0);
    }
}

} // namespace
} // namespace Nuvela

namespace plugtest {
namespace {

// The documented daylight scene: a default sun and sky over a grey ground, seen from above.
std::string daylight(const std::string& exposure) {
    return R"({"scene": {"units": "meters", "width": 40, "height": 30, "environment": {"class": "NuvelaSky"},
  "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2)" + exposure + R"(}}},
  "materials": {"Ground": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.5, 0.5, 0.5]}}},
  "nodes": [
    {"name": "Ground", "object": {"class": "Plane", "params": {"length": 200, "width": 200}}, "material": "Ground"},
    {"name": "Pole", "object": {"class": "Box", "params": {"length": 0.5, "width": 0.5, "height": 3}}, "material": "Ground"},
    {"name": "Sun", "object": {"class": "NuvelaSun", "params": {"isStandalone": true, "sunRotation": 0, "height": 45}}},
    {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 1.0}},
     "transform": {"position": [0, 0, 12]}, "target": "Camera.Target"},
    {"name": "Camera.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0.001, 0]}}]})";
}

class ClippedRender : public PluginFolder {};

// Without exposure the frames are white and the render says so once, naming the settings;
// either exposure of the docs' table brings the image below white and the render says nothing.
TEST_F(ClippedRender, ASunAndSkyWithoutExposureWarnsOncePerRender) {
    const std::string warning = "More than half of the image is clipped white";
    struct Case {
        const char* name;
        std::string exposure;
        bool warns;
    };
    for (const Case& c : {Case {"no exposure", "", true}, Case {"colour mapping exponent", R"(, "colorMappingexponent": -5.5)", false},
                          Case {"photographic", R"(, "cameraExposure": true, "dofFStop": 16, "mbshutterSpeed": 100, "iso": 100)", false}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "sun.json") << daylight(c.exposure);
        const fs::path out = dir / "out.txt";
        const std::string command = "NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE "' '" +
                                    (dir / "sun.json").string() + "' -start:0 -end:1 -o:'" + (dir / "sun.png").string() +
                                    "' -plugins:'" + (dir / "plugins").string() + "' >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        const std::string log = readFile(out);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_TRUE(fs::exists(dir / "sun0001.png")) << log;
        const size_t first = log.find(warning);
        EXPECT_EQ(first != std::string::npos, c.warns) << log;
        if (first == std::string::npos) continue;
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log; // once for both frames
        const std::string line = log.substr(first, log.find('\n', first) - first);
        for (const char* setting : {"colorMappingexponent", "cameraExposure", "dofFStop", "mbshutterSpeed", "iso"})
            EXPECT_NE(line.find(setting), std::string::npos) << setting << ": " << line;
        // The plug-in's log has it too.
        EXPECT_NE(readFile(dir / "nuvela" / "NuvelaMax_log.txt").find(warning), std::string::npos);
    }
}

// No false alarm: every sample scene renders at a small size without the warning, exterior.json
// with its exposure taken away is clipped and says so.
TEST_F(ClippedRender, TheSampleScenesWarnOnlyWhenTheirImageIsClipped) {
    const fs::path scenes = fs::path(NUVELA_TEST_DATA) / ".." / ".." / "scenes";
    int rendered = 0;
    for (const auto& entry : fs::directory_iterator(scenes)) {
        if (entry.path().extension() != ".json") continue;
        for (const bool unexposed : {false, true}) {
            if (unexposed && entry.path().filename() != "exterior.json") continue;
            SCOPED_TRACE(entry.path().filename().string() + (unexposed ? " without exposure" : ""));
            const fs::path out = dir / "out.txt";
            const std::string command = "cd '" + scenes.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() +
                                        "' timeout 120 '" NUVELA_MAXCMD_FILE "' '" + entry.path().filename().string() +
                                        "' -width:40 -height:30 -o:'" + (dir / "scene.png").string() + "' -plugins:'" +
                                        (dir / "plugins").string() + "'" +
                                        (unexposed ? " -param:colorMappingexponent=0" : "") + " >'" + out.string() + "' 2>&1";
            const int status = std::system(command.c_str());
            const std::string log = readFile(out);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
            EXPECT_EQ(log.find("clipped white") != std::string::npos, unexposed) << log;
            ++rendered;
        }
    }
    EXPECT_GT(rendered, 1);
}

} // namespace
} // namespace plugtest
