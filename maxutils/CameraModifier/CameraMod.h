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
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box, ModContext* mc) override;

    // The focus rectangle's corners in the camera's space and its drawing transform (the
    // node's object transform, orthonormalised); false when nothing is drawn.
    bool focusRectangle(TimeValue t, INode* node, Point3 corners[4], Matrix3& tm);
};

ClassDescCommon& cameraModClassDesc();

} // namespace Nuvela
