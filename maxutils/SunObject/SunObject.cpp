/*
 * Presents the sun light to the host, with its parameter block, two rollouts and natural-light
 * interface, and draws and picks its viewport gizmo. The gizmo has two forms, chosen by the
 * isStandalone parameter: a standalone sun points where its rotation and height parameters say,
 * any other sun is drawn in its node's frame and sized by the distance to its target. The
 * transform, the bounding box and the drawing all branch on that same choice and have to agree.
 * Picking redraws the gizmo in the host's pick mode, so whatever is drawn can also be clicked.
 */
#include "SunObject/SunObject.h"

#include <cmath>
#include <limits>

#include "CreateMouse.h"
#include "CustomControls.h"
#include "FunctionPublishing.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "rollouts/RolloutTable.h"
#include "UtilFunctions.h"
#include "base/WinApi.h"

namespace Nuvela {

namespace {

using namespace SunPb;

// The largest float, used as an open limit for ranges; it is held as a double like the other range
// limits.
constexpr double INF = std::numeric_limits<float>::max();
// The smallest displaySize.
constexpr double MIN_DISPLAY_SIZE = 0.001;

class SunObjectCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<SunObject>(); }
    const MCHAR* ClassName() override { return L"NuvelaSun"; }
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::SunObject; }
    const MCHAR* Category() override { return L"Nuvela"; }
};

SunObjectCd gSunCd;

// The natural-light interface: the daylight system accepts a class that says it is a sun.
class SunInterface : public FPStaticInterface {
public:
    enum { isSunId = 0, isSkyId = 1 };
    // Publishes the two functions under the ids that _dispatch_fn switches on. A function added
    // here needs a case there, or its callers get FPS_NO_SUCH_FUNCTION.
    SunInterface() : FPStaticInterface(NATURAL_LIGHT_INTERFACE, L"NaturalLightClass", 0, &gSunCd, 0) {
        AppendFunction(isSunId, L"IsSun", 0, TYPE_BOOL);
        AppendFunction(isSkyId, L"IsSky", 0, TYPE_BOOL);
    }
    bool isSun() const { return true; }
    bool isSky() const { return false; }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) override {
        switch (fid) {
        case isSunId: result.LoadBool(isSun()); return FPS_OK;
        case isSkyId: result.LoadBool(isSky()); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;
        }
    }
};

// Constructing this object is what attaches the interface to gSunCd, so it has to stand after the
// descriptor even though nothing here refers to it again.
SunInterface gSunInterface;

// Main rollout: the include/exclude button, and "Separate sampling" only for developers.
class SunProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        switch (msg) {
        case WM_INITDIALOG:
            // Each GetICustButton needs a matching ReleaseICustButton, which WM_DESTROY makes.
            button = GetICustButton(GetDlgItem(hWnd, EXCLUDE_BUTTON));
            // Only the check box is hidden; the parameter stays in the block and keeps its value.
            if (!WinApi::isDevelopmentEnviro()) {
                ShowWindow(GetDlgItem(hWnd, SEPARATE_SAMPLING_CHECK), SW_HIDE);
            }
            return TRUE;
        case WM_DESTROY:
            // The pointer is null if the dialog had no such button, and clearing it after the
            // release prevents a second one.
            if (button) {
                ReleaseICustButton(button);
                button = nullptr;
            }
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == EXCLUDE_BUTTON && map) {
                // The button is not bound to a parameter, so the click is handled here: the editor
                // gets the block with the ids of the node list and of the include flag.
                editExclusionList(map->GetParamBlock(), excludeList, includeMod);
                return TRUE;
            }
            return FALSE;
        default: return FALSE;
        }
    }

private:
    // Held from WM_INITDIALOG to WM_DESTROY.
    ICustButton* button = nullptr;
};

// Position rollout: rotation and height only mean something for a standalone sun.
class SunStandaloneProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        if ((msg == WM_PAINT || msg == WM_INITDIALOG) && map && map->GetParamBlock()) {
            const BOOL standalone = map->GetParamBlock()->GetInt(isStandalone) != 0;
            // The edit box and arrows of sunRotation, then those of height. Changing only controls
            // in the wrong state avoids a needless redraw on every WM_PAINT.
            for (int id : {5348, 5350, 5344, 5346}) {
                if (HWND control = GetDlgItem(hWnd, id); control && IsWindowEnabled(control) != standalone) {
                    EnableWindow(control, standalone);
                }
            }
        }
        return FALSE;
    }
};

SunProc gSunProc;
SunStandaloneProc gSunStandaloneProc;

// Parameters are spread over two rollouts, so each one with a control names its map. isStandalone,
// excludeList and includeMod have no control of their own: the first is set by the constructor and
// the creation procedure, the other two are edited through the include/exclude button.
void buildSunBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(ROLLOUT_MAIN, MAIN_DIALOG, L"Nuvela Sun", 0, 0, &gSunProc);
    pb.AddRollout(ROLLOUT_POSITION, POSITION_DIALOG, L"Sun position", 0, 0, &gSunStandaloneProc);
    pb.AddParam(on, L"on", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(ROLLOUT_MAIN).CheckBox(5546).LocalName(L"On");
    pb.AddParam(visibleDirectly, L"visibleDirectly", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(ROLLOUT_MAIN)
        .CheckBox(5550)
        .LocalName(L"Directly visible");
    pb.AddParam(visibleRefl, L"visibleRefl", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(ROLLOUT_MAIN)
        .CheckBox(5552)
        .LocalName(L"Visible in reflections");
    pb.AddParam(visibleRefr, L"visibleRefr", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(ROLLOUT_MAIN)
        .CheckBox(5554)
        .LocalName(L"Visible in refractions");
    pb.AddParam(intensity, L"intensity", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 9999.0)
        .Map(ROLLOUT_MAIN)
        .Spinner(EDITTYPE_FLOAT, 5750, 5752)
        .LocalName(L"Sun intensity");
    // Radio buttons and values pair up by position, so 5756 selects COLOR_DIRECT, 5754
    // COLOR_KELVIN and 5758 COLOR_FROM_SKY. Reordering one list means reordering the other.
    pb.AddParam(colorMode, L"colorMode", TYPE_INT, P_ANIMATABLE, 0)
        .Default(int(COLOR_FROM_SKY))
        .Range(0, 2)
        .Map(ROLLOUT_MAIN)
        .Radio({5756, 5754, 5758}, {COLOR_DIRECT, COLOR_KELVIN, COLOR_FROM_SKY})
        .LocalName(L"Sun color mode");
    pb.AddParam(colorDirect, L"colorDirect", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(1.f, 0.95f, 0.9f))
        .Map(ROLLOUT_MAIN)
        .ColorSwatch(5746)
        .LocalName(L"Sun direct input color");
    pb.AddParam(blackbodyTemperature, L"blackbodyTemperature", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(6500.f)
        .Range(1000.0, 99999.0)
        .Map(ROLLOUT_MAIN)
        .Spinner(EDITTYPE_FLOAT, 5742, 5744)
        .LocalName(L"Sun blackbody radiation color");
    pb.AddParam(sizeMultiplier, L"sizeMultiplier", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.1, 200.0)
        .Map(ROLLOUT_MAIN)
        .Spinner(EDITTYPE_FLOAT, 5352, 5354)
        .LocalName(L"Sun size")
        .Tooltip(L"Size of the emissive disk, relative to the real world Sun. The physically plausible Sun or Moon objects "
                 L"have value 1");
    // The lower limit is shared with creationProcedure, so a drag in the viewport and the spinner
    // stop at the same smallest size.
    pb.AddParam(displaySize, L"displaySize", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(10.f)
        .Range(MIN_DISPLAY_SIZE, INF)
        .Map(ROLLOUT_MAIN)
        .Spinner(EDITTYPE_FLOAT, 5318, 5320)
        .LocalName(L"display size")
        .Tooltip(L"Size of the viewport gizmo for standalone sun object");
    pb.AddParam(isStandalone, L"isStandalone", TYPE_BOOL, P_ANIMATABLE, 0).Default(false).LocalName(L"Assembly part");
    pb.AddParam(separateSampling, L"separateSampling", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(ROLLOUT_MAIN)
        .CheckBox(SEPARATE_SAMPLING_CHECK)
        .LocalName(L"Separate sampling from enviro");
    pb.AddParam(textured, L"textured", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(ROLLOUT_MAIN)
        .CheckBox(5760)
        .LocalName(L"Textured sun")
        .Tooltip(L"When disabled, the sun disk has uniform color on its entire surface. When enabled, there are subtle color "
                 L"differences towards its borders/horizon. Enabling this option can slow down rendering and produces no "
                 L"visible difference except when the sun is viewed directly in detail, so there is usually no need to "
                 L"enable it.");
    pb.AddParam(excludeList, L"excludeList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).LocalName(L"List of excluded objects");
    pb.AddParam(includeMod, L"includeMod", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .LocalName(L"Include instead of exclude objects");
    // Degrees, deliberately unbounded, so an animation can turn past a full circle; displayGizmo
    // wraps the angle for drawing.
    pb.AddParam(sunRotation, L"sunRotation", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f)
        .Range(-INF, INF)
        .Map(ROLLOUT_POSITION)
        .Spinner(EDITTYPE_FLOAT, 5348, 5350, 1.f)
        .LocalName(L"Sun rotation");
    // Degrees, which displayGizmo measures from the vertical: 0 points straight up and 90 lies on
    // the horizon.
    pb.AddParam(height, L"height", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(45.f)
        .Range(0.0, 90.0)
        .Map(ROLLOUT_POSITION)
        .Spinner(EDITTYPE_FLOAT, 5344, 5346, 1.f)
        .LocalName(L"Sun height");
}

ParamBlockDesc2 gSunPbDesc(BLOCK_ID, L"NuvelaSunPb", 0, &gSunCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 0);
// Runs buildSunBlock at load. The order of definitions matters: the descriptor and both dialog
// handlers are constructed by now.
const bool gSunPbBuilt = (buildSunBlock(gSunPbDesc), true);

// Sun's angular radius at size 1, radians.
constexpr float DISC_ANGLE = 0.0044505894f;

// An orthonormal frame (u, v) around d; the auxiliary axis is X near the poles, else Z.
void frameAround(const Point3& d, Point3& u, Point3& v) {
    // d must have unit length. Crossing it with a nearly parallel axis would give a vector close
    // to zero that cannot be normalised reliably, hence the switch to X. For d = (1, 0, 0) the
    // result is u = (0, 1, 0) and v = (0, 0, 1).
    const Point3 aux = std::fabs(d.z) > 0.999f ? Point3(1.f, 0.f, 0.f) : Point3(0.f, 0.f, 1.f);
    u = Normalize(CrossProd(aux, d));
    // Needs no normalising, since d and u are perpendicular unit vectors.
    v = CrossProd(d, u);
}

} // namespace

ClassDescCommon& SunObjectTraits::descriptor() { return gSunCd; }
ClassDescCommon& sunObjectClassDesc() { return gSunCd; }

// Tabulates 32 points of the unit circle in steps of 11.25 degrees, so entry 8 is (0, 1) up to
// rounding. The drawing code scales them instead of calling sine and cosine for every redraw.
SunObject::SunObject() {
    for (int i = 0; i < 32; ++i) {
        const float t = static_cast<float>(i) * PI / 16.f;
        circleTable[i][0] = std::cos(t);
        circleTable[i][1] = std::sin(t);
    }
    // New objects start as non-standalone with a display size of 2, which replaces the
    // descriptor's default of 10; creationProcedure turns on isStandalone for suns placed by hand.
    if (pblock) {
        pblock->SetValue(isStandalone, 0, 0);
        pblock->SetValue(displaySize, 0, 2.f);
    }
}

Matrix3 SunObject::gizmoTransform(TimeValue t, INode* node) {
    Matrix3 tm = node ? node->GetNodeTM(t) : Matrix3(1);
    // Node scaling is dropped so that the gizmo's size depends only on the parameters or the
    // target distance.
    tm.NoScale();
    // A standalone sun takes its direction from its parameters in world axes, so the node's
    // rotation is removed too and only its position remains.
    if (isStandaloneSun()) {
        const Point3 pos = tm.GetTrans();
        tm = Matrix3(1);
        tm.SetTrans(pos);
    }
    return tm;
}

// The box is in the frame that gizmoTransform sets up, and its sizes must follow those in
// displayGizmo. A change to the drawn shapes belongs here as well.
Box3 SunObject::localBox(TimeValue t, INode* node) {
    const float size = pblock->GetFloat(sizeMultiplier, t);
    if (isStandaloneSun()) {
        const float s = pblock->GetFloat(displaySize, t) + 1e-6f;
        return Box3(Point3(-s, -s, 0.f), Point3(s, s, s));
    }
    const float c = targetDistance(t, node);
    // The disc outline or the star's outer tips, whichever reach further. At size 1 and distance
    // 100 the outline has a radius of about 0.45 but the tips reach 6, so the box spans -6 to 6;
    // the outline takes over at a size of about 13.5.
    const float r = std::fmax(std::sin(DISC_ANGLE * (size + 1e-6f)), 0.06f) * c;
    return Box3(Point3(-r, -r, 0.f), Point3(r, r, 0.f));
}

// Distance from the node to its target, both at time t. Without a node or a target it is 0, which
// shrinks the targeted gizmo and its box to a point.
float SunObject::targetDistance(TimeValue t, INode* node) {
    INode* target = node ? node->GetTarget() : nullptr;
    if (!target) {
        return 0.f;
    }
    return Length(node->GetNodeTM(t).GetTrans() - target->GetNodeTM(t).GetTrans());
}

// Tests by drawing: the gizmo is rendered in pick mode against a region around the cursor, with a
// tolerance of 4, and the window records whether a line touched it. Answers 1 for a hit, else 0.
int SunObject::hitTestGizmo(TimeValue t, INode* node, int type, int crossing, void* p, ViewExp* vpt) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !p) {
        return 0;
    }
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, static_cast<const IPoint2*>(p));
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->setHitRegion(&region);
    // Has to come before the drawing, or a hit left from an earlier test would count for this
    // gizmo.
    gw->clearHitCode();
    displayGizmo(t, node, vpt, 0);
    const int hit = gw->checkHitCode() ? 1 : 0;
    // The window is shared with other drawing, so pick mode must not outlast the test.
    gw->setRndLimits(limits);
    return hit;
}

// Click the sun's place, drag its display size (never below the size's range).
CreateMouseCallBack* SunObject::creationProcedure() {
    // A sun made by hand has no target to take a direction from, so it is marked standalone before
    // its size is dragged.
    pblock->SetValue(SunPb::isStandalone, 0, 1);
    // One callback object serves every creation, so it is bound to this sun's block on each call.
    static PlaceAndSizeCreateCallBack procedure;
    return procedure.bind(paramBlock(), SunPb::displaySize, static_cast<float>(MIN_DISPLAY_SIZE));
}

int SunObject::displayGizmo(TimeValue t, INode* node, ViewExp* vpt, int) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw) {
        return 0;
    }
    // Kept because the window's transform is replaced here and put back at the end.
    const Matrix3 previous = gw->getTransform();
    gw->setTransform(gizmoTransform(t, node));
    gw->setColor(LINE_COLOR, lightLineColour(node, GetUseLight()));
    const float size = pblock->GetFloat(sizeMultiplier, t);
    if (isStandaloneSun()) {
        const float s = pblock->GetFloat(displaySize, t) + 1e-6f;
        // fmod keeps the sign of its argument, so a negative angle is shifted by a full turn: -90
        // degrees becomes 270. The ground arc below then runs from 0 up to r.
        float r = std::fmod(pblock->GetFloat(sunRotation, t) * (PI / 180.f), TWO_PI);
        if (r < 0.f) {
            r += TWO_PI;
        }
        const float h = pblock->GetFloat(height, t) * (PI / 180.f);
        // Unit direction of the sun. Rotation 0 and height 45 give about (0.707, 0, 0.707).
        const Point3 d(std::sin(h) * std::cos(r), std::sin(h) * std::sin(r), std::cos(h));
        Point3 u, v;
        frameAround(d, u, v);
        // A flat four-pointed star marks the sun's place, with tips at half the display size and
        // notches between them.
        const Point3 star[8] = {{0.5f * s, 0.f, 0.f},  {0.1f * s, 0.1f * s, 0.f},   {0.f, 0.5f * s, 0.f},
                                {-0.1f * s, 0.1f * s, 0.f}, {-0.5f * s, 0.f, 0.f},   {-0.1f * s, -0.1f * s, 0.f},
                                {0.f, -0.5f * s, 0.f},  {0.1f * s, -0.1f * s, 0.f}};
        gw->polyline(8, star, nullptr, TRUE, nullptr);
        const float k = 0.06f * s;
        auto inFrame = [&](float a, float b, float c) { return u * a + v * b + d * c; };
        // One stroke draws a pyramid with its apex at the origin and its base 2k along d,
        // including both base diagonals, then runs from the apex out to the display size. Some
        // moves cross the base so that no second polyline is needed.
        const Point3 arrow[12] = {inFrame(0, 0, 0),   inFrame(k, k, 2 * k),  inFrame(k, -k, 2 * k), inFrame(-k, -k, 2 * k),
                                  inFrame(-k, k, 2 * k), inFrame(0, 0, 0),    inFrame(k, -k, 2 * k), inFrame(-k, k, 2 * k),
                                  inFrame(k, k, 2 * k),  inFrame(-k, -k, 2 * k), inFrame(0, 0, 0),   inFrame(0, 0, s)};
        gw->polyline(12, arrow, nullptr, FALSE, nullptr);
        const float a = DISC_ANGLE * (size + 1e-6f);
        Point3 circle[32];
        for (int i = 0; i < 32; ++i) {
            // Tilting each point by the angle a away from d puts the outline on the sphere of
            // radius s, where it covers the sun's true angular size as seen from the origin.
            circle[i] = (u * (std::sin(a) * circleTable[i][0]) + v * (std::sin(a) * circleTable[i][1]) + d * std::cos(a)) * s;
        }
        gw->polyline(32, circle, nullptr, TRUE, nullptr);
        for (int i = 0; i < 32; i += 2) {
            const Point3 spoke[2] = {d * s, circle[i]};
            gw->polyline(2, spoke, nullptr, FALSE, nullptr);
        }
        Point3 arc[32];
        arc[0] = Point3(0.f, 0.f, 0.f);
        // 31 points in 30 equal steps end exactly at r, and with the origin in slot 0 they fill
        // the array. At r = 90 degrees each step is 3 degrees.
        for (int i = 0; i <= 30; ++i) {
            const float angle = static_cast<float>(i) * r / 30.f;
            arc[i + 1] = Point3(std::cos(angle), std::sin(angle), 0.f) * s;
        }
        gw->polyline(32, arc, nullptr, FALSE, nullptr);
        for (int i = 0; i <= 30; ++i) {
            // Climbs from the horizon to the sun's elevation, which is 90 degrees minus height, so
            // the arc ends at d * s. Slot 0 still holds the origin from the ground arc.
            const float b = static_cast<float>(i) * (HALF_PI - h) / 30.f;
            arc[i + 1] = Point3(std::cos(b) * std::cos(r), std::cos(b) * std::sin(r), std::sin(b)) * s;
        }
        gw->polyline(32, arc, nullptr, FALSE, nullptr);
    } else {
        const float c = targetDistance(t, node);
        // The radius at which the disc has its angular size along the distance to the target, so
        // moving the target rescales the gizmo.
        const float radius = c * std::sin(DISC_ANGLE * (size + 1e-6f));
        Point3 circle[32];
        for (int i = 0; i < 32; ++i) {
            circle[i] = Point3(circleTable[i][0], circleTable[i][1], 0.f) * radius;
        }
        gw->polyline(32, circle, nullptr, TRUE, nullptr);
        for (int i = 0; i < 32; i += 2) {
            const Point3 spoke[2] = {Point3(0.f, 0.f, 0.f), circle[i]};
            gw->polyline(2, spoke, nullptr, FALSE, nullptr);
        }
        Point3 star[16];
        for (int i = 0; i < 16; ++i) {
            // Inner and outer star points alternate as shares of the distance, 3.6 and 6 at a
            // distance of 100. The star stays visible when the disc outline is tiny, and 0.06 is
            // the same share that localBox uses.
            const float rr = (i % 2 == 0 ? 0.036f : 0.06f) * c;
            star[i] = Point3(circleTable[2 * i][0], circleTable[2 * i][1], 0.f) * rr;
        }
        gw->polyline(16, star, nullptr, TRUE, nullptr);
    }
    gw->setTransform(previous);
    return 0;
}

// Captions refer to the control ids given in buildSunBlock, a spinner by its edit box. The
// include/exclude button belongs to no parameter, so it is added here explicitly under the id that
// SunProc listens for.
void registerSunDialogs(HINSTANCE module) {
    registerRollouts(module, gSunPbDesc, L"Sun paramblock",
                     {{ROLLOUT_MAIN,
                       {107,
                        0,
                        {caption(5546, L"On"), field(L"Intensity:", 5750), field(L"Sun size:", 5352),
                         control(EXCLUDE_BUTTON, host::ControlKind::CustButton, L"Include/Exclude..."), group(L"Color"),
                         caption(5758, L"From sky"), beside(caption(5760, L"Textured")), caption(5756, L"Direct input"),
                         beside(field(L"", 5746)), caption(5754, L"Kelvin temp"), beside(field(L"", 5742)), group(L"Visibility"),
                         caption(5550, L"Visible directly"), caption(5552, L"Visible in reflections"),
                         caption(5554, L"Visible in refractions"), group(L"Viewport"), field(L"Display size:", 5318), endGroup(),
                         caption(SEPARATE_SAMPLING_CHECK, L"Separate sampling")}}},
                      {ROLLOUT_POSITION, {107, 0, {field(L"Rotation", 5348), field(L"Angle", 5344)}}}});
}

} // namespace Nuvela
