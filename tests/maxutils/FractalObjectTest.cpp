// The volume fractal object: its fractal record, its viewport displays on the recording
// window, the point cloud's cache and the ray-marched preview on the core's workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FractalObject/FractalObject.h"
#include "INode.h"
#include "JsonScene.h"
#include "MaxHost.h"
#include "SceneFile.h"
#include "api/ICore.h"

namespace {

using namespace Nuvela;

class Fractal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ICore::initLib(false); }
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        ASSERT_TRUE(host::classDirectory().add(&fractalObjectClassDesc()));
    }
    void TearDown() override {
        host::clearScene();
        host::classDirectory().remove(&fractalObjectClassDesc());
    }
    FractalObject* newFractal() { return static_cast<FractalObject*>(fractalObjectClassDesc().Create(FALSE)); }
    INode* place(FractalObject* f, float scale, const Point3& position) {
        INode* n = host::createNode(f, L"Fractal");
        Matrix3 tm = ScaleMatrix(Point3(scale, scale, scale));
        tm.SetTrans(position);
        n->SetNodeTM(0, tm);
        n->SetWireColor(RGB(255, 128, 0));
        return n;
    }
};

TEST_F(Fractal, NewObjectGivesTheBlockDefaults) {
    FractalObject* f = newFractal();
    INode* node = place(f, 1.f, Point3(0.f, 0.f, 0.f));
    Interval valid = FOREVER;
    const VolumeFractalData d = f->getVolumeFractalData(0, valid);
    EXPECT_EQ(d.fractalType, 0);
    EXPECT_EQ(d.iterations, 10);
    EXPECT_EQ(d.formulaPower, 8);
    EXPECT_EQ(d.boxR, 0.5f);
    EXPECT_EQ(d.boxS, 2.f);
    EXPECT_EQ(d.boxF, 1.f);
    EXPECT_EQ(d.raymarchingSteps, 400);
    EXPECT_EQ(d.cdgEpsilon, 0.25f);
    EXPECT_EQ(d.precisionIterations, 1); // the block's default, not the record's 5
    EXPECT_EQ(d.valueAdaptivity, 10.f);
    EXPECT_EQ(d.materialSlot, -1);
    EXPECT_EQ(d.faceId, -1);
    MSTR name;
    f->InitNodeName(name);
    EXPECT_EQ(name, MSTR(L"Nuvela Mandelbulb"));
    EXPECT_EQ(std::wstring(f->GetObjectName()), L"NuvelaFractal");
    Box3 box;
    f->GetLocalBoundBox(0, node, nullptr, box);
    EXPECT_EQ(box.pmin, Point3(-1.f, -1.f, -1.f));
    EXPECT_EQ(box.pmax, Point3(1.f, 1.f, 1.f));
}

// Each display mode on the recording window, and the polygon counts that go with it.
TEST_F(Fractal, DisplaysAndCountsFollowThePrevizType) {
    FractalObject* f = newFractal();
    INode* node = place(f, 3.f, Point3(1.f, 2.f, 3.f));
    IParamBlock2* pb = f->GetParamBlock(0);
    host::Viewport viewport;
    host::RecordingGraphicsWindow& gw = viewport.recorder();
    int faces = -1, verts = -1;

    // Sphere: the icon mesh (32 x 32) in the node's transform.
    f->Display(0, node, &viewport, 0);
    EXPECT_EQ(gw.polylines().size(), static_cast<size_t>(f->iconMesh().getNumFaces()));
    EXPECT_TRUE(gw.markers().empty());
    EXPECT_EQ(gw.polylines()[0].transform, node->GetObjectTM(0));
    EXPECT_TRUE(f->PolygonCount(0, faces, verts));
    EXPECT_EQ(faces, 2 * 32 * 32);
    EXPECT_EQ(verts, f->iconMesh().getNumVerts());

    // Full preview in a perspective view without the renderer (no viewport camera): the
    // sphere, and no count.
    gw.clear();
    host::ViewSetup perspective;
    perspective.perspective = true;
    perspective.worldToView = TransMatrix(Point3(0.f, 0.f, -50.f));
    viewport.setView(perspective);
    pb->SetValue(fractalPrevizType, 0, FRACTAL_PREVIZ_FULL);
    f->Display(0, node, &viewport, 0);
    EXPECT_EQ(gw.polylines().size(), static_cast<size_t>(f->iconMesh().getNumFaces()));
    EXPECT_FALSE(f->PolygonCount(0, faces, verts));

    // Point cloud: 1000 chords of the unit sphere, a dot per hit, shaded wire colour.
    gw.clear();
    pb->SetValue(fractalPrevizType, 0, FRACTAL_PREVIZ_POINTS);
    f->Display(0, node, &viewport, 0);
    const auto& cloud = f->pointCache();
    EXPECT_GT(cloud.size(), 50u);
    EXPECT_LT(cloud.size(), 1000u);
    ASSERT_EQ(gw.markers().size(), cloud.size());
    EXPECT_TRUE(gw.polylines().empty());
    for (size_t i = 0; i < cloud.size(); ++i) {
        const host::MarkerCall& m = gw.markers()[i];
        EXPECT_EQ(m.type, SM_DOT_MRKR);
        EXPECT_EQ(m.point, cloud[i].position);
        EXPECT_EQ(m.transform, node->GetObjectTM(0));
        EXPECT_NEAR(m.color.x, cloud[i].shade, 1e-6f);
        EXPECT_NEAR(m.color.y, cloud[i].shade * 128.f / 255.f, 1e-6f);
        EXPECT_LE(cloud[i].position.Length(), 1.1f * std::sqrt(3.f)); // the fractal's bounds
        EXPECT_GE(cloud[i].shade, 0.f);
        EXPECT_LE(cloud[i].shade, 1.f);
    }
    EXPECT_TRUE(f->PolygonCount(0, faces, verts));
    EXPECT_EQ(faces, 0);
    EXPECT_EQ(verts, static_cast<int>(cloud.size()));
    EXPECT_TRUE(host::messageBoxes().empty());
}

// An unknown display mode (a damaged block) is answered harmlessly inside the host's calls and
// reported once.
TEST_F(Fractal, UnknownPrevizTypeIsReportedOnceAndDrawsNothing) {
    FractalObject* f = newFractal();
    INode* node = place(f, 1.f, Point3(0.f, 0.f, 0.f));
    f->GetParamBlock(0)->SetValue(fractalPrevizType, 0, 7);
    if (f->GetParamBlock(0)->GetInt(fractalPrevizType) != 7) GTEST_SKIP() << "the block keeps the value in range";
    host::Viewport viewport;
    int faces = -1, verts = -1;
    EXPECT_EQ(f->Display(0, node, &viewport, 0), 0);
    EXPECT_FALSE(f->PolygonCount(0, faces, verts));
    EXPECT_EQ(f->Display(0, node, &viewport, 0), 0);
    EXPECT_TRUE(viewport.recorder().polylines().empty());
    EXPECT_TRUE(viewport.recorder().markers().empty());
    EXPECT_EQ(faces, 0);
    const auto boxes = host::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Nuvela exception");
    EXPECT_NE(boxes[0].text.find(L"FractalObject/FractalObject"), std::wstring::npos);
}

// The cloud depends on the fractal and the ray count only: another object, a moved node or a
// saved and reloaded scene gives the same points; another ray count gives another cloud.
TEST_F(Fractal, PointCloudIsTheSameForTheSameParametersAlsoAfterSaveAndLoad) {
    const char* json = R"({"nodes": [{"name": "Bulb", "object": {"class": "NFractal",
        "params": {"previzType": 2, "pointPrevizCount": 2, "formulaPower": 6, "iterations": 8, "boxS": 2.5}},
        "transform": {"position": [5, 0, 0], "scale": [10, 10, 10]}}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(json, std::strlen(json), L"f.json", L"", error, &top)) << std::string(error.begin(), error.end());
    ASSERT_EQ(top.size(), 1u);
    auto* original = dynamic_cast<FractalObject*>(top[0]->GetObjectRef());
    ASSERT_NE(original, nullptr);
    host::Viewport viewport;
    original->Display(0, top[0], &viewport, 0);
    const std::vector<FractalObject::CachedPoint> before = original->pointCache();
    EXPECT_GT(before.size(), 0u);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << std::string(error.begin(), error.end());
    host::clearScene();
    top.clear();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << std::string(error.begin(), error.end());
    ASSERT_EQ(top.size(), 1u);
    auto* loaded = dynamic_cast<FractalObject*>(top[0]->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    Interval valid = FOREVER;
    const VolumeFractalData d = loaded->getVolumeFractalData(0, valid);
    EXPECT_EQ(d.formulaPower, 6);
    EXPECT_EQ(d.iterations, 8);
    EXPECT_EQ(d.boxS, 2.5f);
    top[0]->SetNodeTM(0, TransMatrix(Point3(-7.f, 1.f, 0.f)));
    loaded->Display(0, top[0], &viewport, 0);
    const auto& after = loaded->pointCache();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].position, before[i].position) << i;
        EXPECT_EQ(after[i].shade, before[i].shade) << i;
    }
    // Only the chords that hit become points: half the rays give a smaller cloud.
    loaded->updatePointCache(d, 1000);
    EXPECT_LT(loaded->pointCache().size(), before.size());
}

// The ray-marched preview: one ray per b x b block, every pixel of a block taking the block's
// shade at its own viewing direction; a one-ray-per-pixel preview agrees at the block corners.
TEST_F(Fractal, FullPreviewTracesOneRayPerBlock) {
    FractalObject* f = newFractal();
    INode* node = place(f, 2.f, Point3(0.f, 0.f, 0.f));
    IParamBlock2* pb = f->GetParamBlock(0);
    host::Viewport viewport;
    host::RecordingGraphicsWindow& gw = viewport.recorder();
    gw.setWinSize(36, 24);
    FractalPreviewCamera camera;
    camera.origin = Point3(0.f, -8.f, 0.f);
    camera.target = Point3(0.f, 0.f, 0.f);
    camera.xVector = Point3(1.f, 0.f, 0.f);
    camera.yVector = Point3(0.f, 0.f, -1.f);
    camera.fov = 0.8f;
    camera.perspective = true;

    pb->SetValue(fractalPrevizResolution, 0, 0);
    f->drawFullPreview(0, node, &gw, camera);
    ASSERT_EQ(f->previewWidth(), 36);
    ASSERT_EQ(f->previewHeight(), 24);
    const std::vector<FractalObject::PreviewPixel> fine = f->previewPixels();
    size_t hits = 0;
    for (const auto& p : fine) hits += p.shade >= 0.f;
    EXPECT_GT(hits, 20u);
    EXPECT_LT(hits, fine.size());
    EXPECT_EQ(gw.markers().size(), hits);
    for (const auto& m : gw.markers()) {
        EXPECT_EQ(m.type, POINT_MRKR);
        EXPECT_EQ(m.transform, Matrix3());
    }
    // Hits lie inside the fractal's bounds (radius 1.1 scaled by 2) in world space.
    for (const auto& p : fine)
        if (p.shade >= 0.f) EXPECT_LE(p.position.Length(), 2.2f * 1.0001f * std::sqrt(3.f));

    for (int resolution : {-4, -10}) {
        SCOPED_TRACE(resolution);
        const int b = 1 - resolution;
        gw.clear();
        pb->SetValue(fractalPrevizResolution, 0, resolution);
        f->drawFullPreview(0, node, &gw, camera);
        const auto& coarse = f->previewPixels();
        // Rows start blocks at multiples of b; columns at multiples of b within each range of
        // columns the scheduler hands out (their size depends on the worker count), so a
        // pixel's block starts at one of the b columns up to its own.
        for (int i = 0; i < 36; ++i)
            for (int j = 0; j < 24; ++j) {
                const int bj = (j / b) * b;
                const auto& px = coarse[static_cast<size_t>(i) * 24 + j];
                EXPECT_EQ(px.shade, coarse[static_cast<size_t>(i) * 24 + bj].shade) << i << " " << j;
                bool found = false;
                for (int bi = std::max(0, i - b + 1); bi <= i && !found; ++bi) {
                    const auto& first = fine[static_cast<size_t>(bi) * 24 + bj];
                    found = first.shade == px.shade;
                    // The block's first pixel is the fine preview's pixel itself.
                    if (found && bi == i && j == bj && px.shade >= 0.f)
                        EXPECT_NEAR((px.position - first.position).Length(), 0.f, 1e-3f);
                }
                EXPECT_TRUE(found) << i << " " << j;
            }
    }

    // An orthographic view shows the sphere.
    gw.clear();
    camera.perspective = false;
    f->drawFullPreview(0, node, &gw, camera);
    EXPECT_TRUE(gw.markers().empty());
    EXPECT_EQ(gw.polylines().size(), static_cast<size_t>(f->iconMesh().getNumFaces()));
}

} // namespace
