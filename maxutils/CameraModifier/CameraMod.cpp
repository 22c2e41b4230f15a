#include "CameraModifier/CameraMod.h"

#include <cmath>
#include <limits>

#include "Camera.h"
#include "ClassIdTable.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "Light/Orthonormalize.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

class CameraModCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<CameraMod>(); }
    const MCHAR* ClassName() override { return L"NuvelaCamMod"; }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::CameraMod; }
    const MCHAR* Category() override { return L"Camera Modifiers"; }
};

CameraModCd gCameraModCd;

ParamBlockDesc2 gCameraModPbDesc(0, L"CameraModPb", 0, &gCameraModCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);

const bool gCameraModPbBuilt = [] {
    ParamBlockDesc2& pb = gCameraModPbDesc;
    pb.AddRollout(0, 5900, L"Nuvela Camera Modifier");
    pb.AddParam(camModUseDof, L"useDof", TYPE_BOOL, P_ANIMATABLE, 0).Default(false).LocalName(L"enable DOF");
    pb.AddParam(camModOverrideTargetDist, L"overrideTargetDist", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false).LocalName(L"Override camera target distance");
    pb.AddParam(camModTargetDist, L"targetDist", TYPE_WORLD, P_ANIMATABLE, 0).Default(100.f).Range(0.001, INF).LocalName(L"Focal distance");
    pb.AddParam(camModCameraType, L"cameraType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(2).Range(2, 4).IntComboText(5902, {L"Spherical", L"Cylindrical", L"Hemispherical"}, {2, 3, 4}).LocalName(L"Camera type");
    pb.AddParam(camModOverrideCameraType, L"overrideCameraType", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false).Tooltip(L"Overrides the camera type with a special projection type").LocalName(L"Override camera type");
    pb.AddParam(camModIso, L"iso", TYPE_FLOAT, P_ANIMATABLE, 0).Default(100.f).Range(0.00001, INF).LocalName(L"ISO");
    pb.AddParam(camModFStop, L"fStop", TYPE_FLOAT, P_ANIMATABLE, 0).Default(16.f).Range(0.01, 100.0).LocalName(L"f-Stop number");
    pb.AddParam(camModFilmWidth, L"filmWidth", TYPE_FLOAT, P_ANIMATABLE, 0).Default(35.f).Range(0.001, 999999.0).LocalName(L"Film (sensor) width");
    pb.AddParam(camModShutterSpeed, L"shutterSpeed", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(50.f).Range(0.001, 99999.0).LocalName(L"Shutter speed [1/s]");
    return true;
}();

} // namespace

ClassDescCommon& CameraModTraits::descriptor() { return gCameraModCd; }
ClassDescCommon& cameraModClassDesc() { return gCameraModCd; }

bool CameraMod::focusRectangle(TimeValue t, INode* node, Point3 corners[4], Matrix3& tm) {
    if (!node || !pblock || !pblock->GetInt(camModOverrideTargetDist, t)) return false;
    // The object that reaches the top of the stack (the modifier passes it through).
    auto* camera = dynamic_cast<GenCamera*>(node->EvalWorldState(t, TRUE).obj);
    if (!camera || !(camera->GetConeState() || node->Selected())) return false;
    tm = node->GetObjectTM(t);
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        const Point3 row = tm.GetRow(i);
        r[i][0] = row.x;
        r[i][1] = row.y;
        r[i][2] = row.z;
    }
    if (orthonormalizeRows(r))
        for (int i = 0; i < 3; ++i) tm.SetRow(i, Point3(float(r[i][0]), float(r[i][1]), float(r[i][2])));
    const float h = std::tan(camera->GetFOV(t) / 2.f);
    Interface* ip = GetCOREInterface();
    const float w = ip ? float(ip->GetRendWidth()) : 640.f, ht = ip ? float(ip->GetRendHeight()) : 480.f;
    const float d = pblock->GetFloat(camModTargetDist, t);
    const float x = 2.f * h * d, y = ht > 0.f ? 2.f * h * d * w / ht : 0.f;
    corners[0] = Point3(x, y, -d);
    corners[1] = Point3(x, -y, -d);
    corners[2] = Point3(-x, -y, -d);
    corners[3] = Point3(-x, y, -d);
    return true;
}

int CameraMod::Display(TimeValue t, INode* node, ViewExp* vpt, int, ModContext*) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    Point3 corners[4];
    Matrix3 tm;
    if (gw && focusRectangle(t, node, corners, tm)) {
        gw->setTransform(tm);
        gw->setColor(LINE_COLOR, 0.f, 0.f, 1.f);
        gw->polyline(4, corners, nullptr, TRUE, nullptr);
    }
    return 1;
}

void CameraMod::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box, ModContext*) {
    Point3 corners[4];
    Matrix3 tm;
    if (!focusRectangle(t, node, corners, tm)) return;
    box.Init();
    for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy) {
            // The box spanned by the rectangle (flat in z): its corners through the transform.
            const Point3 local(dx ? corners[0].x : corners[2].x, dy ? corners[0].y : corners[2].y, corners[0].z);
            box += tm.PointTransform(local);
        }
}

} // namespace Nuvela
