// The utility plug-in's volume fractal rendered through the host and the renderer plug-in.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FractalObject/FractalPb.h"
#include "GraphicsWindow.h"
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

// With the renderer loaded, the full preview takes a perspective viewport's camera through the
// renderer's published interface and ray-marches the fractal; a parallel view keeps the sphere.
TEST_F(PluginHost, FractalFullPreviewSeesThroughTheViewportCamera) {
    Nuvela::ICore::initLib(false);
    host::registerNativeClasses();
    host::PluginProblem problem;
    ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    const char* json = R"({"nodes": [{"name": "Bulb", "object": {"class": "NFractal", "params": {"iterations": 6}},
                                        "transform": {"scale": [10, 10, 10]}}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(json, std::strlen(json), L"bulb.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    Object* bulb = top[0]->GetObjectRef();
    bulb->GetParamBlock(0)->SetValue(Nuvela::fractalPrevizType, 0, Nuvela::FRACTAL_PREVIZ_FULL);
    bulb->GetParamBlock(0)->SetValue(Nuvela::fractalPrevizResolution, 0, 0);

    host::Viewport viewport;
    host::RecordingGraphicsWindow& gw = viewport.recorder();
    gw.setWinSize(32, 24);
    // Eye at (0, -40, 0) looking along +Y with Z up.
    host::ViewSetup view;
    view.worldToView = Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, -1.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, -40.f));
    view.perspective = true;
    view.fov = 0.8f;
    viewport.setView(view);
    viewport.redraw(0);
    // The fractal (radius about 11 at 40 units, a field of 0.8 rad) covers the centre of the
    // view and misses its corners: points, no mesh, each hit on the scaled fractal.
    EXPECT_TRUE(gw.polylines().empty());
    EXPECT_GT(gw.markers().size(), 32u * 24u / 8u);
    EXPECT_LT(gw.markers().size(), 32u * 24u);
    for (const host::MarkerCall& m : gw.markers()) {
        EXPECT_EQ(m.type, POINT_MRKR);
        EXPECT_LE(m.point.Length(), 11.f * std::sqrt(3.f) * 1.001f);
        EXPECT_LT(m.point.y, 11.f); // seen from the -Y side
    }

    gw.clear();
    view.perspective = false;
    viewport.setView(view);
    viewport.redraw(0);
    EXPECT_TRUE(gw.markers().empty());
    EXPECT_FALSE(gw.polylines().empty());
    host::clearScene();
}

} // namespace
} // namespace plugtest
