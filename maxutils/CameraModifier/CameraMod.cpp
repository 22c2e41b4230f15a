/*
 * Defines a camera modifier: its class descriptor, its animatable parameters with their rollout,
 * and a viewport rectangle marking the overridden focus distance. The descriptor, dialog procedure
 * and parameter block are file-level objects set up during static initialisation, and
 * registerCameraModDialogs supplies the dialog layout for that block separately. Display and
 * GetWorldBoundBox both get their geometry from focusRectangle, which decides whether there is
 * anything to show. What is drawn and what is bounded therefore follow the same conditions.
 */
#include "CameraModifier/CameraMod.h"

#include <cmath>
#include <limits>

#include "Camera.h"
#include "ClassIdTable.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "rollouts/RolloutTable.h"
#include "Light/Orthonormalize.h"
#include "MaxWin.h"
#include "base/WinApi.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

class CameraModCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<CameraMod>(); }
    const MCHAR* ClassName() override { return L"NuvelaCamMod"; }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    // Max saves the class id and super class id in scene files and finds the plug-in by them, so
    // changing either one stops existing scenes from loading this modifier.
    Class_ID ClassID() override { return ClassIdTable::CameraMod; }
    const MCHAR* Category() override { return L"Camera Modifiers"; }
};

CameraModCd gCameraModCd;

// Camera-type controls only for developers; the focus distance only while it overrides the
// camera's.
class CameraModDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        switch (msg) {
        case WM_INITDIALOG:
            if (!WinApi::isDevelopmentEnviro()) {
                for (int id : {CameraModUi::OVERRIDE_TYPE_CHECK, CameraModUi::CAMERA_TYPE_LIST}) {
                    // A missing control is tolerated, so a dialog template without these two items
                    // still opens.
                    if (HWND item = GetDlgItem(hWnd, id)) ShowWindow(item, SW_HIDE);
                }
            }
            break;
        // The enabled state is refreshed on repaint because the override flag is animatable: its
        // value at t can change without a click on the check box.
        case WM_PAINT:
            if (IParamBlock2* pb = map ? map->GetParamBlock() : nullptr)
                map->Enable(camModTargetDist, pb->GetInt(camModOverrideTargetDist, t) ? TRUE : FALSE);
            break;
        default: break;
        }
        return 0;
    }
};

CameraModDlgProc gCameraModDlgProc;

// Objects in one source file are constructed from top to bottom, so the class descriptor and
// dialog procedure must stay above this block, and the block above the lambda that fills it.
ParamBlockDesc2 gCameraModPbDesc(0, L"CameraModPb", 0, &gCameraModCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);

// The constant exists so that its initialiser runs at load time and adds the rollout and
// parameters. The rollout comes first because the parameters attach to it through Map(0).
const bool gCameraModPbBuilt = [] {
    using namespace CameraModUi;
    ParamBlockDesc2& pb = gCameraModPbDesc;
    pb.AddRollout(0, DIALOG, L"Nuvela Camera Modifier", 0, 0, &gCameraModDlgProc);
    pb.AddParam(camModUseDof, L"useDof", TYPE_BOOL, P_ANIMATABLE, 0).Default(false).Map(0).CheckBox(DOF_CHECK).LocalName(L"enable DOF");
    pb.AddParam(camModOverrideTargetDist, L"overrideTargetDist", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false).Map(0).CheckBox(OVERRIDE_FOCUS_CHECK).LocalName(L"Override camera target distance");
    // The lower limit keeps the distance above zero, so the focus plane stays in front of the
    // camera; INF leaves the upper end open.
    pb.AddParam(camModTargetDist, L"targetDist", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(100.f).Range(0.001, INF).Map(0).Spinner(EDITTYPE_UNIVERSE, FOCUS_EDIT, FOCUS_SPIN).LocalName(L"Focal distance");
    // The stored value is the projection number from the second list, not the position in the
    // combo box. Picking Hemispherical, the third entry, stores 4, and Range(2, 4) has to cover
    // the same numbers.
    pb.AddParam(camModCameraType, L"cameraType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(2).Range(2, 4).Map(0).IntComboText(CAMERA_TYPE_LIST, {L"Spherical", L"Cylindrical", L"Hemispherical"}, {2, 3, 4})
        .LocalName(L"Camera type");
    pb.AddParam(camModOverrideCameraType, L"overrideCameraType", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false).Map(0).CheckBox(OVERRIDE_TYPE_CHECK).Tooltip(L"Overrides the camera type with a special projection type")
        .LocalName(L"Override camera type");
    pb.AddParam(camModIso, L"iso", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(100.f).Range(0.00001, INF).Map(0).Spinner(EDITTYPE_FLOAT, ISO_EDIT, ISO_SPIN).LocalName(L"ISO");
    pb.AddParam(camModFStop, L"fStop", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(16.f).Range(0.01, 100.0).Map(0).Spinner(EDITTYPE_FLOAT, FSTOP_EDIT, FSTOP_SPIN).LocalName(L"f-Stop number");
    pb.AddParam(camModFilmWidth, L"filmWidth", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(35.f).Range(0.001, 999999.0).Map(0).Spinner(EDITTYPE_FLOAT, FILM_WIDTH_EDIT, FILM_WIDTH_SPIN)
        .LocalName(L"Film (sensor) width");
    // The value is a reciprocal, as its label says: the default 50 means 1/50 s, or 0.02 s, so a
    // larger number is a shorter exposure.
    pb.AddParam(camModShutterSpeed, L"shutterSpeed", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(50.f).Range(0.001, 99999.0).Map(0).Spinner(EDITTYPE_FLOAT, SHUTTER_EDIT, SHUTTER_SPIN).LocalName(L"Shutter speed [1/s]");
    return true;
}();

} // namespace

// Both accessors return the one descriptor instance, so the class template and the plug-in's
// registration code refer to the same object.
ClassDescCommon& CameraModTraits::descriptor() { return gCameraModCd; }
ClassDescCommon& cameraModClassDesc() { return gCameraModCd; }

void registerCameraModDialogs(HINSTANCE module) {
    using namespace CameraModUi;
    using K = host::ControlKind;
    // The labels and frames are statics of their own ids.
    const auto labelled = [](const wchar_t* label, int labelId, int edit) { return field(label, {{edit, K::Window, L""}}, labelId); };
    // The camera type list and the focus edit have empty labels because the check box placed
    // before each of them already carries the caption.
    registerRollouts(module, gCameraModPbDesc, L"Nuvela Camera Modifier pbdesc",
                     {{0,
                       {107,
                        0,
                        {caption(OVERRIDE_TYPE_CHECK, L"Override type:"), beside(field(L"", CAMERA_TYPE_LIST)),
                         group(L"Basic settings", BASIC_FRAME), labelled(L"Film width [mm]:", FILM_WIDTH_LABEL, FILM_WIDTH_EDIT),
                         labelled(L"F-stop:", FSTOP_LABEL, FSTOP_EDIT), labelled(L"ISO:", ISO_LABEL, ISO_EDIT),
                         labelled(L"Shutter speed[1/s]:", SHUTTER_LABEL, SHUTTER_EDIT), group(L"DOF:", DOF_FRAME), caption(DOF_CHECK, L"On"),
                         caption(OVERRIDE_FOCUS_CHECK, L"Override focus:"), beside(field(L"", FOCUS_EDIT))}}}});
}

void CameraMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    Interface* core = GetCOREInterface();
    // The notice covers the single instant now, or time 0 when there is no core interface.
    const TimeValue now = core ? core->GetTime() : 0;
    NotifyDependents(Interval(now, now), PART_ALL, REFMSG_BEGIN_EDIT);
    PluginTemplate::BeginEditParams(ip, flags, prev);
}

void CameraMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    Interface* core = GetCOREInterface();
    const TimeValue now = core ? core->GetTime() : 0;
    NotifyDependents(Interval(now, now), PART_ALL, REFMSG_END_EDIT);
    PluginTemplate::EndEditParams(ip, flags, next);
}

// Returns false before touching corners or tm when there is nothing to show, so callers may use
// them on true alone. The corners are in the camera's local space and tm takes them to the world.
bool CameraMod::focusRectangle(TimeValue t, INode* node, Point3 corners[4], Matrix3& tm) {
    if (!node || !pblock || !pblock->GetInt(camModOverrideTargetDist, t)) return false;
    // The object that reaches the top of the stack (the modifier passes it through).
    auto* camera = dynamic_cast<GenCamera*>(node->EvalWorldState(t, TRUE).obj);
    // A camera counts if its cone is displayed or its node is selected; the cast gives null for an
    // object that is not a camera.
    if (!camera || !(camera->GetConeState() || node->Selected())) return false;
    tm = node->GetObjectTM(t);
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        const Point3 row = tm.GetRow(i);
        r[i][0] = row.x;
        r[i][1] = row.y;
        r[i][2] = row.z;
    }
    // Scale in the node's matrix would stretch the distance: with axis rows of length 2, a focus
    // distance of 100 would appear at 200. The translation row is left alone, and if the call
    // returns false the matrix stays as it was.
    if (orthonormalizeRows(r))
        for (int i = 0; i < 3; ++i) tm.SetRow(i, Point3(float(r[i][0]), float(r[i][1]), float(r[i][2])));
    const float h = std::tan(camera->GetFOV(t) / 2.f);
    Interface* ip = GetCOREInterface();
    const float w = ip ? float(ip->GetRendWidth()) : 640.f, ht = ip ? float(ip->GetRendHeight()) : 480.f;
    const float d = pblock->GetFloat(camModTargetDist, t);
    const float x = 2.f * h * d, y = ht > 0.f ? 2.f * h * d * w / ht : 0.f;
    // A camera looks along its local negative z, so a distance of 100 lies at z = -100. The
    // corners run round the edge, which lets a closed polyline draw the outline without crossing,
    // and entries 0 and 2 must stay opposite each other for GetWorldBoundBox.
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
        // The transform has to be set before drawing because the corners are local.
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
    // Init empties the box so that it grows from these points alone; when there is no rectangle
    // the caller's box is left untouched.
    box.Init();
    // All four corners are needed, as two opposite ones do not bound a rotated rectangle. A square
    // with corners (1, 1) and (-1, -1), turned by 45 degrees, puts both on one axis, and a box
    // from them would have no width.
    for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy) {
            // The box spanned by the rectangle (flat in z): its corners through the transform.
            const Point3 local(dx ? corners[0].x : corners[2].x, dy ? corners[0].y : corners[2].y, corners[0].z);
            box += tm.PointTransform(local);
        }
}

} // namespace Nuvela
