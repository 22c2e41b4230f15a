// The utility plug-in's volume fractal rendered through the host and the renderer plug-in.
#include <cstring>
#include <string>
#include <vector>

#include "Interface.h"
#include "JsonScene.h"
#include "PluginFixture.h"
#include "api/ICore.h"

namespace plugtest {
namespace {

TEST_F(PluginHost, VolumeFractalRendersThroughTheHost) {
    Nuvela::ICore::initLib(false);
    host::registerNativeClasses();
    host::PluginProblem problem;
    ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    // A white Mandelbulb of radius about 11 in a grey environment, seen from 40 units away.
    const char* json = R"({
      "nodes": [
        {"name": "Bulb", "object": {"class": "NFractal", "params": {"iterations": 6, "raymarchingSteps": 200}},
         "wireColor": [255, 255, 255], "transform": {"scale": [10, 10, 10]}},
        {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
         "transform": {"position": [0, -40, 0], "rotationDegrees": [90, 0, 0]}}
      ]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(json, std::strlen(json), L"bulb.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    host::RenderJob job;
    job.width = 24;
    job.height = 24;
    job.camera = top[1];
    job.frames = {0};
    makeRenderer("int progressive.maxPasses = 8\nint raycaster.maxDepth = 64\n");
    std::vector<BMM_Color_fl> row(24);
    // The centre 8 x 8 pixels see the fractal, the corners the environment.
    auto centreAndCorner = [&](double& centre, double& corner) {
        host::RenderResult result = host::renderProduction(renderer, job);
        ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        centre = corner = 0.0;
        for (int y = 0; y < 24; ++y) {
            result.bitmap->GetPixels(0, y, 24, row.data());
            for (int x = 0; x < 24; ++x) {
                if (x >= 8 && x < 16 && y >= 8 && y < 16) centre += row[static_cast<size_t>(x)].g / 64.0;
                if ((x < 2 || x >= 22) && (y < 2 || y >= 22)) corner += row[static_cast<size_t>(x)].g / 16.0;
            }
        }
    };
    // White: a furnace; the fractal gives back exactly the environment, folds and all.
    double centre = 0.0, corner = 0.0;
    centreAndCorner(centre, corner);
    EXPECT_NEAR(corner, 0.5, 0.005);
    EXPECT_NEAR(centre, 0.5, 0.02);
    // Grey: the fractal stands out darker.
    top[0]->SetWireColor(RGB(100, 100, 100));
    centreAndCorner(centre, corner);
    EXPECT_NEAR(corner, 0.5, 0.005);
    EXPECT_LT(centre, 0.35);
    EXPECT_GT(centre, 0.02);
    host::clearScene();
}

} // namespace
} // namespace plugtest
