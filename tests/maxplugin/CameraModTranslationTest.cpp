// The utility module's camera modifier on a view node as the camera translation reads it: its
// shutter, the global settings that override it, its switched-off states and its camera type.
#include "Camera.h"
#include "ClassIdTable.h"
#include "CameraModifier/CameraMod.h"
#include "Modifier.h"
#include "PluginFixture.h"
#include "SceneTranslationFixture.h"
#include "parsers/CameraParser.h"
#include "scene/CameraParams.h"
#include "settings/PluginSettings.h"

namespace scenetest {
namespace {

// Loads the utility module for each test and unloads it afterwards, so the modifier is created
// through the host's class lookup as a real plug-in class.
class CameraModTranslation : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        registerPluginSettings(false); // cameraOverride is the plug-in's
        host::registerNativeClasses();
        host::PluginProblem problem;
        // The wide literal beside the macro joins with it into one wide string, as loadFile()
        // takes a wide path.
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    void TearDown() override {
        // Unloading comes last, because a modifier still alive in the scene would lose its code
        // with the module.
        SceneTranslation::TearDown();
        host::PluginManager::instance().unloadAll();
    }
};

TEST_F(CameraModTranslation, TheModifiersShutterAndTypeAndWhatSetsThemAside) {
    constexpr DWORD DISABLED = 0x200, DISABLED_IN_RENDERS = 0x20;
    const struct Case {
        const char* what;
        bool modifier;
        DWORD flags;
        bool cameraOverride, typeOverride;
        float shutterSeconds;
        int projection;
    } cases[] = {
        {"no modifier: the global 1/50 s", false, 0, false, false, 0.02f, CameraParams::PROJECTION_PERSPECTIVE},
        {"the modifier's 1/100 s", true, 0, false, false, 0.01f, CameraParams::PROJECTION_PERSPECTIVE},
        {"cameraOverride: the global shutter wins", true, 0, true, false, 0.02f, CameraParams::PROJECTION_PERSPECTIVE},
        {"modifier switched off", true, DISABLED, false, false, 0.02f, CameraParams::PROJECTION_PERSPECTIVE},
        {"modifier off in renders", true, DISABLED_IN_RENDERS, false, false, 0.02f, CameraParams::PROJECTION_PERSPECTIVE},
        // Rendered as a perspective camera (the core has no other), with the warning.
        {"cylindrical type", true, 0, false, true, 0.01f, CameraParams::PROJECTION_PERSPECTIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops earlier messages so that the count below belongs to this case alone.
        host::clearMessageBoxes();
        auto* camera = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        camera->SetFOV(0, 0.8f);
        camera->SetTDist(0, 100.f);
        ::Object* top = camera;
        if (c.modifier) {
            auto* mod = host::create<Modifier>(OSM_CLASS_ID, ClassIdTable::CameraMod);
            ASSERT_NE(mod, nullptr);
            IParamBlock2* pb = mod->GetParamBlock(0);
            // The parameter is the reciprocal of seconds: 100 gives a shutter of 0.01 s, against
            // 0.02 s from the global settings.
            pb->SetValue(camModShutterSpeed, 0, 100.f);
            pb->SetValue(camModOverrideCameraType, 0, c.typeOverride ? 1 : 0);
            // Set in each case with a modifier, so the cases without the override show that the
            // type alone neither warns nor changes anything.
            pb->SetValue(camModCameraType, 0, 3);
            // Zero sets no flag and leaves the modifier on.
            mod->SetAFlag(c.flags);
            IDerivedObject* derived = CreateDerivedObject(camera);
            derived->AddModifier(mod);
            // The node must refer to the derived object, which holds the modifier over the camera;
            // the bare camera would carry no modifier.
            top = derived;
        }
        params.viewNode = addNode(top, Point3(0.f, 0.f, 0.f), L"Camera01");
        settings.set(PluginSettingId::CAMERA_OVERRIDE, PropertyValue(c.cameraOverride));
        parseCamera(params, context);
        EXPECT_FLOAT_EQ(params.shutterSeconds, c.shutterSeconds);
        // The shutter has to arrive both in the render parameters and in the scene's camera.
        EXPECT_FLOAT_EQ(context.scene->getCamera().shutter, c.shutterSeconds);
        EXPECT_EQ(context.scene->getCamera().projection, c.projection);
        const auto boxes = host::messageBoxes();
        // The modifier's type is the only thing here that may raise a message, and it must do so
        // exactly once.
        ASSERT_EQ(boxes.size(), c.typeOverride ? 1u : 0u);
        if (c.typeOverride) {
            EXPECT_EQ(boxes[0].text, L"Warning: camera type overrides not yet implemented");
            EXPECT_EQ(boxes[0].caption, L"Nuvela warning");
        }
        params.viewNode->DeleteMe();
        // Takes the deleted node off the fixture's list, so that the next case starts without it
        // and nothing later reaches it through the list.
        nodes.pop_back();
    }
}

} // namespace
} // namespace scenetest
