#pragma once
// The camera modifier "NuvelaCamMod": carries the renderer's physical camera settings on a
// camera node (the renderer reads its block by parameter id) and leaves the object as it is.
// Viewports show the overridden focus distance as a rectangle in front of the camera.
#include "Modifier.h"
#include "PluginTemplate.h"

namespace Nuvela {

class CameraMod;

enum CameraModParam : ParamID {
    camModUseDof = 100,
    camModOverrideTargetDist = 101,
    camModTargetDist = 102,
    camModCameraType = 200,
    camModOverrideCameraType = 201,
    camModIso = 202,
    camModFStop = 203,
    camModFilmWidth = 204,
    camModShutterSpeed = 206,
};

// The rollout (dialog 5900) and its controls.
namespace CameraModUi {
inline constexpr int DIALOG = 5900;
inline constexpr int OVERRIDE_TYPE_CHECK = 5901;
inline constexpr int CAMERA_TYPE_LIST = 5902;
inline constexpr int FILM_WIDTH_EDIT = 5904, FILM_WIDTH_SPIN = 5905;
inline constexpr int FSTOP_EDIT = 5906, FSTOP_SPIN = 5907;
inline constexpr int ISO_EDIT = 5908, ISO_SPIN = 5909;
inline constexpr int SHUTTER_EDIT = 5910, SHUTTER_SPIN = 5911;
inline constexpr int DOF_CHECK = 5912;
inline constexpr int OVERRIDE_FOCUS_CHECK = 5913;
inline constexpr int FOCUS_EDIT = 5914, FOCUS_SPIN = 5915;
// Frames and labels.
inline constexpr int BASIC_FRAME = 5920, DOF_FRAME = 5921;
inline constexpr int FILM_WIDTH_LABEL = 5922, FSTOP_LABEL = 5923, ISO_LABEL = 5924, SHUTTER_LABEL = 5925;
} // namespace CameraModUi

struct CameraModTraits {
    using Class = CameraMod;
    using Base = ::Modifier;
    static ClassDescCommon& descriptor();
};

class CameraMod : public PluginTemplate<CameraModTraits> {
public:
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    ChannelMask ChannelsUsed() override { return 0x33; }
    ChannelMask ChannelsChanged() override { return 0x800037FF; }
    Class_ID InputType() override { return defObjectClassID; }
    const MCHAR* GetObjectName() { return L"NuvelaCameraMod"; }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags, ModContext* mc) override;
    // Editing tells the dependents (begin and end edit notices) around the rollout's life.
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box, ModContext* mc) override;

    // The focus rectangle's corners in the camera's space and its drawing transform (the
    // node's object transform, orthonormalised); false when nothing is drawn.
    bool focusRectangle(TimeValue t, INode* node, Point3 corners[4], Matrix3& tm);
};

ClassDescCommon& cameraModClassDesc();
// The rollout's dialog template (its controls in their order, with their labels).
void registerCameraModDialogs(HINSTANCE module);

} // namespace Nuvela
