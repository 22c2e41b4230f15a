// Host scenes rendered through the plug-in module as the command-line renderer drives it.
#include <cmath>
#include <vector>

#include "NativeGeom.h"
#include "PluginFixture.h"

namespace plugtest {
namespace {

struct Mean {
    double r = 0, g = 0, b = 0;
    int n = 0;
};

// Mean of the pixels in [x0, x1) x [y0, y1).
Mean regionMean(Bitmap* bm, int x0, int y0, int x1, int y1) {
    Mean m;
    std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
    for (int y = y0; y < y1; ++y) {
        bm->GetPixels(0, y, bm->Width(), row.data());
        for (int x = x0; x < x1; ++x) {
            m.r += row[static_cast<size_t>(x)].r;
            m.g += row[static_cast<size_t>(x)].g;
            m.b += row[static_cast<size_t>(x)].b;
            ++m.n;
        }
    }
    m.r /= m.n;
    m.g /= m.n;
    m.b /= m.n;
    return m;
}

class SceneRender : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
    }
    void TearDown() override {
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        PluginHost::TearDown();
    }
    INode* add(Object* object, const Point3& position) {
        INode* n = host::createNode(object, nullptr);
        n->SetNodeTM(0, TransMatrix(position));
        nodes.push_back(n);
        return n;
    }
    // A camera at (0, -d, 0) looking along +y with horizontal field of view fov.
    INode* camera(float d, float fov) {
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        cam->SetFOV(0, fov);
        cam->SetTDist(0, d);
        INode* n = host::createNode(cam, L"Camera");
        Matrix3 tm = RotateXMatrix(1.5707963f);
        tm.SetTrans(Point3(0.f, -d, 0.f));
        n->SetNodeTM(0, tm);
        nodes.push_back(n);
        return n;
    }
    static Object* sphere(float radius) {
        auto* s = host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID);
        s->GetParamBlock(0)->SetValue(host::kSphereRadius, 0, radius);
        return s;
    }
    std::vector<INode*> nodes;
};

// A white (unit albedo) sphere filling the view inside a constant environment reflects exactly
// the environment: the image is the background colour everywhere.
TEST_F(SceneRender, WhiteFurnaceRendersTheEnvironmentThroughTheSphere) {
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    INode* ball = add(sphere(10.f), Point3(0.f, 0.f, 0.f));
    ball->SetWireColor(RGB(255, 255, 255));
    host::RenderJob job;
    job.width = 24;
    job.height = 16;
    job.camera = camera(40.f, 0.45f);
    job.frames = {0};
    makeRenderer("int progressive.maxPasses = 64\nint raycaster.maxDepth = 64\n");
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    // The sphere covers the image (measured 0.4996 at 64 passes; wire colour 230 instead of
    // 255 gives 0.465).
    const Mean centre = regionMean(result.bitmap.get(), 8, 4, 16, 12);
    const Mean whole = regionMean(result.bitmap.get(), 0, 0, 24, 16);
    EXPECT_NEAR(whole.g, 0.5, 0.01);
    for (double c : {centre.r, centre.g, centre.b}) EXPECT_NEAR(c, 0.5, 0.01) << centre.r << " " << centre.g << " " << centre.b;
}

// Only the region is rendered; the rest of the image stays empty.
TEST_F(SceneRender, RegionRenderFillsOnlyTheRegion) {
    GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
    host::RenderJob job;
    job.width = 16;
    job.height = 8;
    job.frames = {0};
    job.region = Box2(4, 1, 12, 3);
    makeRenderer();
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    const Mean inside = regionMean(result.bitmap.get(), 4, 1, 12, 3);
    EXPECT_NEAR(inside.b, 0.6, 0.01);
    for (const Mean& outside : {regionMean(result.bitmap.get(), 0, 0, 16, 1), regionMean(result.bitmap.get(), 0, 3, 16, 8),
                                regionMean(result.bitmap.get(), 0, 1, 4, 3), regionMean(result.bitmap.get(), 12, 1, 16, 3)})
        EXPECT_LT(outside.b, 1e-6);
}

} // namespace
} // namespace plugtest
