// The camera modifier's focus rectangle: when it is drawn, its corners and its bounds.
#include <gtest/gtest.h>

#include "CameraModifier/CameraMod.h"
#include "GraphicsWindow.h"
#include "MaxHost.h"

using namespace Nuvela;

namespace {

// Fixture that puts one target-less camera, with the modifier on top of it, into an otherwise
// empty scene. SetUp leaves a focus distance of 100, an output size of 640 x 480 and a field of
// view of pi/2, and the expected numbers in the tests depend on these. The fixture deletes none of
// its three pointers itself; clearing the scene is its only clean-up.
class CameraModifier : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        // The descriptor has to be in the class directory before a scene is loaded, because the
        // JSON tests name the modifier by its class and expect it to be found.
        host::classDirectory().add(&cameraModClassDesc());
        camera = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        // A fatal failure here ends SetUp and keeps the test body from running, so the null camera
        // is not dereferenced below.
        ASSERT_NE(camera, nullptr);
        camera->SetFOV(0, 1.5707964f);
        // The cone starts off, so a test that wants the rectangle has to select the node or switch
        // the cone on itself.
        camera->SetConeState(0);
        mod = static_cast<CameraMod*>(cameraModClassDesc().Create(FALSE));
        // The derived object wraps the camera and becomes the node's object, so evaluating the
        // node runs through the modifier and still ends at a camera.
        IDerivedObject* stack = CreateDerivedObject(camera);
        stack->AddModifier(mod);
        node = host::createNode(stack, L"Camera");
        GetCOREInterface()->SetRendWidth(640);
        GetCOREInterface()->SetRendHeight(480);
        mod->GetParamBlock(0)->SetValue(camModTargetDist, 0, 100.f);
    }
    void TearDown() override {
        // The scene is emptied while the modifier's class is still registered; the reverse order
        // would leave a live modifier whose class is gone from the directory.
        host::clearScene();
        host::classDirectory().remove(&cameraModClassDesc());
    }
    // The lines the modifier draws into a recording viewport.
    size_t drawnLines() {
        // A new viewport for each call starts the recorder empty, so lines from an earlier row
        // can't be counted again.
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
    // The rows amount to override && (cone || selected). The first has cone and selection on but
    // no override and draws nothing; the last two show that either one is enough once the override
    // is on.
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
    // A uniform scale of 3 with a shift of 10 along X. If the scale leaked into the rectangle, the
    // x corner would land at 600 instead of 200.
    tm.SetRow(0, Point3(3.f, 0.f, 0.f));
    tm.SetRow(1, Point3(0.f, 3.f, 0.f));
    tm.SetRow(2, Point3(0.f, 0.f, 3.f));
    tm.SetTrans(Point3(10.f, 0.f, 0.f));
    node->SetNodeTM(0, tm);
    Point3 corners[4];
    Matrix3 drawTm;
    ASSERT_TRUE(mod->focusRectangle(0, node, corners, drawTm));
    // The corners are in the camera's own space, before drawTm is applied. 266.6667 is 200 x 640 /
    // 480, so the output size from SetUp enters here.
    EXPECT_NEAR(corners[0].x, 200.f, 1e-3f);
    EXPECT_NEAR(corners[0].y, 266.6667f, 1e-3f);
    // The camera looks along its negative Z axis, so a distance of 100 puts the plane at z = -100.
    EXPECT_EQ(corners[0].z, -100.f);
    EXPECT_NEAR(corners[2].x, -200.f, 1e-3f);
    // The node's scale of 3 is taken out; its position stays.
    EXPECT_NEAR(drawTm.GetRow(0).x, 1.f, 1e-4f);
    EXPECT_EQ(drawTm.GetTrans(), Point3(10.f, 0.f, 0.f));
    Box3 box;
    mod->GetWorldBoundBox(0, node, nullptr, box, nullptr);
    // The box is in world space: the corners at x = -200 moved by the node's 10 give -190. Y and Z
    // have no shift, so their bounds equal the corner values.
    EXPECT_NEAR(box.pmin.x, -190.f, 1e-2f);
    EXPECT_NEAR(box.pmax.y, 266.6667f, 1e-2f);
    EXPECT_NEAR(box.pmin.z, -100.f, 1e-3f);
    // On a node that is no camera nothing is drawn and the box is left alone.
    INode* other = host::createNode(CreateNewTriObject(), L"Mesh");
    // The override is still on and this node is selected, so neither of those switches can be the
    // reason why its box stays as it was.
    other->SetSelected(true);
    // The box starts with recognisable values, so both resetting it and enlarging it to the
    // rectangle would change pmin.
    Box3 untouched(Point3(1.f, 2.f, 3.f), Point3(4.f, 5.f, 6.f));
    mod->GetWorldBoundBox(0, other, nullptr, untouched, nullptr);
    EXPECT_EQ(untouched.pmin, Point3(1.f, 2.f, 3.f));
}

namespace {

// Records the messages a target sends its dependents.
class MessageRecorder : public ReferenceMaker {
public:
    // Member initialisers run before the constructor body, so target_ is already null when
    // ReplaceReference comes back through SetReference to store the target.
    explicit MessageRecorder(ReferenceTarget* t) { ReplaceReference(0, t); }
    // Detaching first keeps the target from sending messages to a destroyed recorder. As a local
    // of the test body, the recorder goes before TearDown clears the scene.
    ~MessageRecorder() override { ReplaceReference(0, nullptr); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target_; }
    void SetReference(int, RefTargetHandle r) override { target_ = r; }
    // Stores the message in order of arrival and reports success, so recording doesn't interfere
    // with the notification.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m, BOOL) override {
        messages.push_back(m);
        return REF_SUCCEED;
    }
    std::vector<RefMessage> messages;

private:
    RefTargetHandle target_ = nullptr;
};

} // namespace

TEST_F(CameraModifier, RolloutEditsEveryParameterBetweenBeginAndEndEditNotices) {
    using namespace CameraModUi;
    ClassDesc2& cd = cameraModClassDesc();
    // The dialog templates must be registered before BeginEditParams builds the rollout from them.
    registerCameraModDialogs(cd.HInstance());
    IParamBlock2* pb = mod->GetParamBlock(0);
    // Both values are set before the recorder is attached, because a change notice would otherwise
    // precede the begin notice and break the exact comparison below.
    pb->SetValue(camModCameraType, 0, 3);
    pb->SetValue(camModOverrideCameraType, 0, 1);
    MessageRecorder recorder(mod);
    mod->BeginEditParams(nullptr, 0, nullptr);
    ASSERT_EQ(recorder.messages, std::vector<RefMessage> {REFMSG_BEGIN_EDIT});
    IParamMap2* map = cd.GetParamMap(cd.GetParamBlockDescByID(0), 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->title(), MSTR(L"Nuvela Camera Modifier"));
    HWND dlg = map->GetHWnd();
    host::pumpMessages();
    // The frames and labels of the rollout.
    for (auto [id, text] : {std::pair {BASIC_FRAME, L"Basic settings"}, {FILM_WIDTH_LABEL, L"Film width [mm]:"}, {FSTOP_LABEL, L"F-stop:"},
                            {ISO_LABEL, L"ISO:"}, {SHUTTER_LABEL, L"Shutter speed[1/s]:"}, {DOF_FRAME, L"DOF:"}, {DOF_CHECK, L"On"},
                            {OVERRIDE_FOCUS_CHECK, L"Override focus:"}, {OVERRIDE_TYPE_CHECK, L"Override type:"}}) {
        // The fatal check comes first because the next line dereferences the control.
        ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
        EXPECT_EQ(GetDlgItem(dlg, id)->text, text) << id;
    }
    // Outside developer mode the camera type is hidden but keeps its values.
    for (int id : {OVERRIDE_TYPE_CHECK, CAMERA_TYPE_LIST}) EXPECT_FALSE(GetDlgItem(dlg, id)->visible) << id;
    EXPECT_EQ(pb->GetInt(camModCameraType, 0), 3);
    EXPECT_EQ(pb->GetInt(camModOverrideCameraType, 0), 1);
    // The focus distance follows its override switch.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, FOCUS_SPIN)));
    // The override is off by default, so the spinner is disabled and the drag is refused. Clicking
    // the switch below is what makes the later drag to 250 possible.
    EXPECT_FALSE(host::dragSpinner(dlg, FOCUS_SPIN, 250.f));
    ASSERT_TRUE(host::clickButton(dlg, OVERRIDE_FOCUS_CHECK));
    host::pumpMessages();
    EXPECT_EQ(pb->GetInt(camModOverrideTargetDist, 0), 1);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, FOCUS_SPIN)));
    ASSERT_TRUE(host::clickButton(dlg, DOF_CHECK));
    EXPECT_EQ(pb->GetInt(camModUseDof, 0), 1);
    struct Spin {
        int id;
        ParamID param;
        float value;
    };
    for (const Spin& s : {Spin {FOCUS_SPIN, camModTargetDist, 250.f}, Spin {FILM_WIDTH_SPIN, camModFilmWidth, 24.f},
                          Spin {FSTOP_SPIN, camModFStop, 5.6f}, Spin {ISO_SPIN, camModIso, 400.f}, Spin {SHUTTER_SPIN, camModShutterSpeed, 125.f}}) {
        ASSERT_TRUE(host::dragSpinner(dlg, s.id, s.value)) << s.id;
        EXPECT_FLOAT_EQ(pb->GetFloat(s.param, 0), s.value) << s.id;
    }
    // Values set elsewhere show in the controls.
    pb->SetValue(camModOverrideTargetDist, 0, 0);
    host::pumpMessages();
    EXPECT_EQ(GetDlgItem(dlg, OVERRIDE_FOCUS_CHECK)->check, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, FOCUS_SPIN)));
    // The edits above sent notices of their own; clearing them lets the comparison demand that
    // closing sends exactly one message.
    recorder.messages.clear();
    mod->EndEditParams(nullptr, 0, nullptr);
    EXPECT_EQ(recorder.messages, std::vector<RefMessage> {REFMSG_END_EDIT});
    // The parameter map lives only between begin and end, so the map and dlg obtained above must
    // not be used from here on.
    EXPECT_EQ(cd.GetParamMap(cd.GetParamBlockDescByID(0), 0), nullptr);
}

namespace {

bool loadText(const std::string& text, std::wstring& error, std::vector<INode*>* top = nullptr) {
    return host::loadJsonSceneText(text.data(), text.size(), L"scene.json", L".", error, top);
}

// Cuts each wide character to one byte, which keeps ASCII text such as the expected messages
// intact but not other characters.
std::string narrowText(const std::wstring& w) { return std::string(w.begin(), w.end()); }

} // namespace

TEST_F(CameraModifier, ScenesCarryTheModifierStackInJsonAndBinaryFiles) {
    // Removes the fixture's own camera so that the saved file holds just the loaded node. The
    // members camera, mod and node must not be used after this.
    host::clearScene();
    const std::string text = R"({"nodes": [{"name": "Cam", "object": {"class": "Freecamera", "params": {"fov": 0.5}},
        "modifiers": [{"class": "NuvelaCamMod", "params": {"fStop": 2.8, "useDof": true, "targetDist": {"keys":
                       [{"frame": 0, "value": 40}, {"frame": 10, "value": 80}]}}}]}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(loadText(text, error, &top)) << narrowText(error);
    ASSERT_EQ(top.size(), 1u);
    // Run on the loaded scene and again on the one read back from bytes, so both must satisfy the
    // same values. A failed ASSERT leaves only this lambda, not the test.
    auto check = [](INode* n) {
        auto* stack = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->NumModifiers(), 1);
        Modifier* m = stack->GetModifier(0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->ClassID(), cameraModClassDesc().ClassID());
        IParamBlock2* pb = m->GetParamBlock(0);
        EXPECT_FLOAT_EQ(pb->GetFloat(camModFStop, 0), 2.8f);
        EXPECT_EQ(pb->GetInt(camModUseDof, 0), 1);
        // Frame 5 lies midway between the keys 40 at frame 0 and 80 at frame 10, so 60 proves that
        // the animation survived and not just one value.
        EXPECT_FLOAT_EQ(pb->GetFloat(camModTargetDist, 5 * GetTicksPerFrame()), 60.f);
        EXPECT_FALSE(m->IsEnabled());
        // The camera is what the stack evaluates to.
        auto* cam = dynamic_cast<CameraObject*>(n->EvalWorldState(0).obj);
        ASSERT_NE(cam, nullptr);
        EXPECT_FLOAT_EQ(cam->GetFOV(0), 0.5f);
    };
    // Disabled after loading, since the JSON doesn't say so; the second check then proves that the
    // binary file carries the flag.
    dynamic_cast<IDerivedObject*>(top[0]->GetObjectRef())->GetModifier(0)->DisableMod();
    check(top[0]);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrowText(error);
    host::clearScene();
    top.clear();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << narrowText(error);
    ASSERT_EQ(top.size(), 1u);
    check(top[0]);
}

TEST_F(CameraModifier, BadModifierListsAreSceneErrors) {
    struct Case {
        const char* node;
        const char* message;
    } cases[] = {
        {R"("object": {"class": "Freecamera"}, "modifiers": {"class": "NuvelaCamMod"})", "nodes[0].modifiers: expected a list of modifiers"},
        {R"("modifiers": [{"class": "NuvelaCamMod"}])", "nodes[0].modifiers: modifiers need the node's \"object\""},
        {R"("object": {"class": "Freecamera"}, "modifiers": [{"class": "Box"}])", "nodes[0].modifiers[0].class: unknown class \"Box\" of this kind"},
        {R"("object": {"class": "Freecamera"}, "modifiers": [{"class": "NuvelaCamMod", "params": {"fStop": 1000}}])", "nodes[0].modifiers[0].params.fStop"},
        {R"("object": {"class": "NuvelaCamMod"})", "nodes[0].object: a modifier goes in the node's \"modifiers\" list"},
    };
    // Each fragment completes a node named N. The message is searched as a substring, so the fStop
    // case pins only the path of the bad value and leaves the rest of the wording free.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // The fixture's camera must go first, or the child count of 0 at the end could not show
        // that a failed load leaves no node behind.
        host::clearScene();
        std::wstring error;
        EXPECT_FALSE(loadText(std::string(R"({"nodes": [{"name": "N", )") + c.node + "}]}", error));
        EXPECT_NE(narrowText(error).find(c.message), std::string::npos) << narrowText(error);
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0);
    }
}
