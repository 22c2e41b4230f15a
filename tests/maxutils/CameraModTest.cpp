// The camera modifier's focus rectangle: when it is drawn, its corners and its bounds.
#include <gtest/gtest.h>

#include "CameraModifier/CameraMod.h"
#include "GraphicsWindow.h"
#include "MaxHost.h"

using namespace Nuvela;

namespace {

class CameraModifier : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::classDirectory().add(&cameraModClassDesc());
        camera = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        ASSERT_NE(camera, nullptr);
        camera->SetFOV(0, 1.5707964f);
        camera->SetConeState(0);
        mod = static_cast<CameraMod*>(cameraModClassDesc().Create(FALSE));
        IDerivedObject* stack = CreateDerivedObject(camera);
        stack->AddModifier(mod);
        node = host::createNode(stack, L"Camera");
        GetCOREInterface()->SetRendWidth(640);
        GetCOREInterface()->SetRendHeight(480);
        mod->GetParamBlock(0)->SetValue(camModTargetDist, 0, 100.f);
    }
    void TearDown() override {
        host::clearScene();
        host::classDirectory().remove(&cameraModClassDesc());
    }
    // The lines the modifier draws into a recording viewport.
    size_t drawnLines() {
        host::Viewport vp;
        mod->Display(0, node, &vp, 0, nullptr);
        return vp.recorder().lines().size();
    }
    GenCamera* camera = nullptr;
    CameraMod* mod = nullptr;
    INode* node = nullptr;
};

} // namespace

TEST_F(CameraModifier, RectangleIsDrawnOnlyWhenOverriddenAndShown) {
    struct Row {
        bool override, cone, selected;
        bool drawn;
    } rows[] = {{false, true, true, false}, {true, false, false, false}, {true, false, true, true}, {true, true, false, true}};
    for (const Row& row : rows) {
        mod->GetParamBlock(0)->SetValue(camModOverrideTargetDist, 0, row.override ? 1 : 0);
        camera->SetConeState(row.cone ? 1 : 0);
        node->SetSelected(row.selected);
        EXPECT_EQ(drawnLines() > 0, row.drawn) << row.override << row.cone << row.selected;
    }
}

TEST_F(CameraModifier, CornersFollowFovOutputSizeAndDistanceButNotScale) {
    mod->GetParamBlock(0)->SetValue(camModOverrideTargetDist, 0, 1);
    node->SetSelected(true);
    Matrix3 tm;
    tm.SetRow(0, Point3(3.f, 0.f, 0.f));
    tm.SetRow(1, Point3(0.f, 3.f, 0.f));
    tm.SetRow(2, Point3(0.f, 0.f, 3.f));
    tm.SetTrans(Point3(10.f, 0.f, 0.f));
    node->SetNodeTM(0, tm);
    Point3 corners[4];
    Matrix3 drawTm;
    ASSERT_TRUE(mod->focusRectangle(0, node, corners, drawTm));
    EXPECT_NEAR(corners[0].x, 200.f, 1e-3f);
    EXPECT_NEAR(corners[0].y, 266.6667f, 1e-3f);
    EXPECT_EQ(corners[0].z, -100.f);
    EXPECT_NEAR(corners[2].x, -200.f, 1e-3f);
    // The node's scale of 3 is taken out; its position stays.
    EXPECT_NEAR(drawTm.GetRow(0).x, 1.f, 1e-4f);
    EXPECT_EQ(drawTm.GetTrans(), Point3(10.f, 0.f, 0.f));
    Box3 box;
    mod->GetWorldBoundBox(0, node, nullptr, box, nullptr);
    EXPECT_NEAR(box.pmin.x, -190.f, 1e-2f);
    EXPECT_NEAR(box.pmax.y, 266.6667f, 1e-2f);
    EXPECT_NEAR(box.pmin.z, -100.f, 1e-3f);
    // On a node that is no camera nothing is drawn and the box is left alone.
    INode* other = host::createNode(CreateNewTriObject(), L"Mesh");
    other->SetSelected(true);
    Box3 untouched(Point3(1.f, 2.f, 3.f), Point3(4.f, 5.f, 6.f));
    mod->GetWorldBoundBox(0, other, nullptr, untouched, nullptr);
    EXPECT_EQ(untouched.pmin, Point3(1.f, 2.f, 3.f));
}
