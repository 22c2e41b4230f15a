/*
 * Connects the area light's parameter block to the host's light interface: drawing, picking,
 * targets, IES files, loading and cloning. The block holds the stored state, while the shape
 * object, the IES distribution with its texts and the target nodes are derived from it.
 * LightAccessor keeps them in step as parameters change, and resetDerivedState rebuilds them on
 * construction, load, reset and clone. IES data is read lazily: a change only marks it pending,
 * and the next drawGizmo loads it. Display and HitTest both draw through drawGizmo and stop
 * exceptions from reaching the host.
 */
#include "Light/NuvelaLight.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "Camera.h"
#include "CreateMouse.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Light/LightTypes.h"
#include "rollouts/RolloutTable.h"
#include "UtilFunctions.h"

namespace Nuvela {

using namespace LightPb;

namespace {

// Upper limit for sizes and distances, just under the largest float, so it stays finite when it is
// narrowed to one.
constexpr double INF = 3.4e38;

// The class id is how scene files find this class again, so changing it would orphan the lights
// already saved.
class LightCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<Light>(); }
    const MCHAR* ClassName() override { return L"NuvelaLight"; }
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x423045E5, 0x294C5879); }
    const MCHAR* Category() override { return L"Nuvela"; }
};

LightCd gLightCd;

// Used where an exception must end, because letting it go further would throw into the host.
void reportStop(const Exception& e) { report({Severity::Error, {}, describe(e), {}, L"Nuvela exception", MB_OK}); }

void collectNodes(ReferenceTarget* target, std::set<INode*>& out, std::set<ReferenceTarget*>& seen);

// Carries a parameter change over to the state derived from it. Every write to type, iesOn,
// iesFile or targeted comes through here, including those this class makes itself with SetValue.
class LightAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        auto* light = dynamic_cast<Light*>(owner);
        // The owner need not be a light: while a file loads, it may still be the loader. Load
        // applies the block again afterwards for that reason.
        if (!light) {
            return;
        }
        // Errors stay inside: the host called us.
        try {
            switch (id) {
            case type: light->setLightType(v.i); break;
            case iesOn:
            case iesFile:
                // Only marks the file for loading and drops the old distribution; drawGizmo does
                // the reading. Toggling iesOn goes the same way, so it also makes a file be read
                // anew.
                light->iesReloadPending = true;
                light->iesDistribution.reset();
                if (IParamBlock2* pb = light->paramBlock()) {
                    // Has the rollout repaint, which is when LightIesProc copies the label and
                    // message into it.
                    pb->InvalidateUI();
                }
                break;
            case targeted: light->setTargeted(v.i != 0); break;
            default: break;
            }
        } catch (const Exception& e) {
            // A type outside 0..3 gets a report that names the nodes concerned; other failures are
            // reported as they are.
            if (id == type) {
                light->reportBadType(v.i, e);
            } else {
                reportStop(e);
            }
        }
    }
};

LightAccessor gLightAccessor;

// Rollout 0 keeps only the sizes a shape uses enabled.
class LightMainProc : public MyDlgProc {
public:
    // FALSE is returned even for messages acted on here, so that the usual dialog handling still
    // runs.
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        if (!map) {
            return FALSE;
        }
        IParamBlock2* pb = map->GetParamBlock();
        switch (msg) {
        case WM_COMMAND:
            // 5322 is the Include/Exclude button. The two parameters it edits have no controls of
            // their own.
            if (LOWORD(wParam) == 5322 && pb) {
                editExclusionList(pb, excludeList, includeMod);
            }
            break;
        // The enabled state is worked out at each repaint, so it follows the type however that was
        // changed. Segments serve all shapes but the rectangle, directionality the rectangle and
        // disk, height the rectangle and cylinder. The width is used by all four and is left
        // alone.
        case WM_PAINT: {
            if (!pb) {
                break;
            }
            const int shape = pb->GetInt(type);
            toggle(hWnd, {5340, 5342}, shape != SHAPE_RECTANGLE);
            toggle(hWnd, {5328, 5330}, shape == SHAPE_RECTANGLE || shape == SHAPE_DISK);
            toggle(hWnd, {5332, 5334}, shape == SHAPE_RECTANGLE || shape == SHAPE_CYLINDER);
            break;
        }
        default: break;
        }
        return FALSE;
    }

private:
    static void toggle(HWND dlg, std::initializer_list<int> ids, bool enable) {
        for (int id : ids) {
            HWND item = GetDlgItem(dlg, id);
            // Touches a control only when its state really differs: enabling a window makes it
            // repaint, and doing that from every paint would cause needless redrawing.
            if (item && (IsWindowEnabled(item) != FALSE) != enable) {
                EnableWindow(item, enable);
            }
        }
    }
};

// Rollout 1 shows the IES file's label and message.
class LightIesProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        if (msg != WM_PAINT || !map) {
            return FALSE;
        }
        // Both texts come from the last applyIesLoad or reset, so painting does not read the file.
        if (auto* light = dynamic_cast<Light*>(map->GetParamBlock() ? map->GetParamBlock()->GetOwner() : nullptr)) {
            SetDlgItemText(hWnd, 5208, light->iesLabel.toWide().c_str());
            SetDlgItemText(hWnd, 5202, light->iesMessage.toWide().c_str());
        }
        return FALSE;
    }
};

LightMainProc gLightMainProc;
LightIesProc gLightIesProc;

// Declares each parameter with its range, rollout and control. Ids, names and stored values belong
// to saved scenes, whereas labels and control order can change freely. The control ids must agree
// with those in registerLightDialogs.
void buildParamBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(0, 5908, L"Nuvela Light", 0, 0, &gLightMainProc);
    pb.AddRollout(1, 5910, L"IES", 0, 0, &gLightIesProc);
    pb.AddParam(on, L"on", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(0).CheckBox(5250).LocalName(L"light on");
    // The accessor swaps the shape object whenever this value is written. The range matches the
    // four cases of makeLightType.
    pb.AddParam(type, L"type", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0)
        .Range(0, 3)
        .Map(0)
        .IntComboText(5356, {L"Sphere", L"Rectangle", L"Disk", L"Cylinder"}, {0, 1, 2, 3})
        .Accessor(&gLightAccessor)
        .LocalName(L"Light type");
    pb.AddParam(visibleDirectly, L"visibleDirectly", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(0)
        .CheckBox(5282)
        .LocalName(L"Visible directly")
        .Tooltip(L"Makes the light directly visible for camera");
    pb.AddParam(visibleRefl, L"visibleRefl", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(0).CheckBox(5284).LocalName(L"Visible in reflections");
    pb.AddParam(visibleRefr, L"visibleRefr", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(0).CheckBox(5286).LocalName(L"Visible in refractions");
    pb.AddParam(castsShadows, L"castsShadows", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(0)
        .CheckBox(5236)
        .LocalName(L"Cast shadows")
        .Tooltip(L"When enabled, this light will block shadow rays from other lights in the scene, meaning that its geometry will "
                 L"cast shadows when other lights shine at it.");
    pb.AddParam(color, L"color", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(1.f, 1.f, 1.f)).Map(0).ColorSwatch(5316).LocalName(L"light color");
    pb.AddParam(intensity, L"intensity", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(50.f)
        .Range(0, 999999)
        .Map(0)
        .Spinner(EDITTYPE_FLOAT, 5324, 5326)
        .LocalName(L"light multiplier");
    pb.AddParam(colorMode, L"colorMode", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0)
        .Range(0, 1)
        .Map(0)
        .Radio({5362, 5360}, {0, 1})
        .LocalName(L"Light color mode");
    // The labels pair with the second list by position, not by number: picking Candela, the second
    // entry, stores 2, and Lumen, the third, stores 1. Both lists must be reordered together.
    pb.AddParam(intensityUnits, L"intensityUnits", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0)
        .Range(0, 3)
        .Map(0)
        .IntComboText(5358, {L"Default: W/(sr.m^2)", L"Candela (cd)", L"Lumen (lm)", L"Lux (lx)"},
                      {UNITS_DEFAULT, UNITS_CANDELA, UNITS_LUMEN, UNITS_LUX})
        .LocalName(L"Light intensity units")
        .Tooltip(L"Physical units for the light emission. The default option (W/(sr.m^2)) is in Nuvela equal to the \"image "
                 L"units\"");
    pb.AddParam(blackbodyTemperature, L"blackbodyTemperature", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(6500.f)
        .Range(1000, 99999)
        .Map(0)
        .Spinner(EDITTYPE_FLOAT, 5076, 5078)
        .LocalName(L"Blackbody temperature");
    // These two have no map or control; the button handled in LightMainProc edits them.
    pb.AddParam(excludeList, L"excludeList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).LocalName(L"List of excluded objects");
    pb.AddParam(includeMod, L"includeMod", TYPE_BOOL, P_ANIMATABLE, 0).Default(false).LocalName(L"Include instead of exclude objects");
    pb.AddParam(targeted, L"targeted", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(0)
        .CheckBox(5276)
        .Accessor(&gLightAccessor)
        .LocalName(L"Targeted light");
    // Has no control. setTargeted reads it to place a new target and writes it when a target is
    // removed.
    pb.AddParam(tDist, L"tDist", TYPE_FLOAT, P_ANIMATABLE, 0).Default(100.f).Range(0, INF).LocalName(L"light default target distance");
    pb.AddParam(rectangleHeight, L"rectangleHeight", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(10.f)
        .Range(0, INF)
        .Map(0)
        .Spinner(EDITTYPE_UNIVERSE, 5332, 5334)
        .LocalName(L"rectangle light height");
    // Also the radius of the three round shapes, which is why the field is labelled
    // "Width/radius:".
    pb.AddParam(rectangleWidth, L"rectangleWidth", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(10.f)
        .Range(0, INF)
        .Map(0)
        .Spinner(EDITTYPE_UNIVERSE, 5336, 5338)
        .LocalName(L"rectangle light width");
    pb.AddParam(rectangleDirectionality, L"rectangleDirectionality", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f)
        .Range(0, 1)
        .Map(0)
        .Spinner(EDITTYPE_FLOAT, 5328, 5330)
        .LocalName(L"Directionality")
        .Tooltip(L"How concentrated should the light emission be around the normal. Higher values create a spotlight effect. "
                 L"There is currently a limitation that very high values produce excessive noise that will be removed in "
                 L"future versions. Standard 3dsmax spotlights can be used as a substitute until then. Also note that higher "
                 L"values can make the emitter appear black to camera. Although surprising, this is the correct, unbiased "
                 L"behavior");
    // Three is the fewest points that still enclose an area in the disk and cylinder builders.
    pb.AddParam(segments, L"segments", TYPE_INT, P_ANIMATABLE, 0)
        .Default(16)
        .Range(3, 128)
        .Map(0)
        .Spinner(EDITTYPE_INT, 5340, 5342)
        .LocalName(L"Geometry light segments");
    pb.AddParam(iesOn, L"iesOn", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(1).CheckBox(5210).Accessor(&gLightAccessor).LocalName(L"IES on");
    pb.AddParam(iesFile, L"iesFile", TYPE_FILENAME, P_ANIMATABLE, 0)
        .Default(L"")
        .Map(1)
        .FileOpenButton(5208)
        .FileTypes(L"IES files (*.ies)|*.ies|")
        .Accessor(&gLightAccessor)
        .LocalName(L"IES filename");
    pb.AddParam(sharpnessFake, L"sharpnessFake", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(1)
        .CheckBox(5582)
        .LocalName(L"Use directional distribution sharpness fake")
        .Tooltip(L"A fake that modifies the light emission to preserve sharp illumination patterns even with large area lights. "
                 L"These patterns by default get more blurred with increasing the light size.");
    pb.AddParam(gizmoDisplaySize, L"gizmoDisplaySize", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0, 99)
        .Map(0)
        .Spinner(EDITTYPE_FLOAT, 5204, 5206)
        .LocalName(L"Gizmo display size")
        .Tooltip(L"Size of the viewport lines/gonioweb indicating direction of light emission. Set to 0 to disable them.");
}

// Auto-construction gives each light its block, and the multimap flag allows the two rollouts.
// Accessor calls after a load are requested too, though Load does not depend on them alone.
ParamBlockDesc2 gLightPbDesc(BLOCK_ID, L"NuvelaLightPb", 0, &gLightCd,
                             P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_CALLSETS_ON_LOAD, 0, 0);
// Runs buildParamBlock during static initialisation. It has to stay below the descriptor, the
// accessor and the dialog procedures, since statics in one source file are set up in the order
// they are written.
const bool gLightPbBuilt = (buildParamBlock(gLightPbDesc), true);

// Operations of the host's light interface an area light has no use for: each stops, with a
// line of its own (300 + its place in this list).
enum Unsupported : unsigned {
    // The position gives the reported number: OP_SET_HOTSPOT is 300, OP_GET_TDIST 305 and
    // OP_SHALLOW_COPY 316. New entries go at the end, or the later numbers shift.
    OP_SET_HOTSPOT, OP_SET_FALLSIZE, OP_SET_ATTEN, OP_GET_ATTEN, OP_SET_TDIST, OP_GET_TDIST, OP_SET_CONE_DISPLAY,
    OP_GET_CONE_DISPLAY, OP_SET_ASPECT, OP_GET_ASPECT, OP_SET_USE_ATTEN, OP_GET_USE_ATTEN, OP_SET_ATTEN_DISPLAY,
    OP_GET_ATTEN_DISPLAY, OP_SET_PROJ_MAP, OP_UPDATE_TARG_DISTANCE, OP_SHALLOW_COPY,
};

// Being marked as not returning, it lets the value-returning functions below consist of this call
// alone.
[[noreturn]] void unsupported(Unsupported op) { throw makeStopException("Light/Light", 300 + static_cast<int>(op)); }

// Nodes holding the light: its dependents, through intermediate references.
void collectNodes(ReferenceTarget* target, std::set<INode*>& out, std::set<ReferenceTarget*>& seen) {
    // seen stops the walk from going round in circles or visiting a shared dependent twice.
    if (!target || !seen.insert(target).second) {
        return;
    }
    for (ReferenceMaker* maker : target->dependents()) {
        // The walk ends at a node and does not look at what depends on it in turn. Dependents that
        // are neither nodes nor reference targets are skipped.
        if (auto* node = dynamic_cast<INode*>(maker)) {
            out.insert(node);
        } else if (auto* next = dynamic_cast<ReferenceTarget*>(maker)) {
            collectNodes(next, out, seen);
        }
    }
}

float distance(const Point3& a, const Point3& b) {
    const Point3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

ClassDescCommon& LightTraits::descriptor() { return gLightCd; }
ClassDescCommon& lightClassDesc() { return gLightCd; }

void registerLightDialogs(HINSTANCE module) {
    using host::ControlKind;
    // Lays out the two rollouts for the block's maps 0 and 1. A field is listed by its first
    // control id alone: 5324 stands here for the pair 5324 and 5326 of the intensity spinner.
    registerRollouts(module, gLightPbDesc, L"Light base paramblock",
                     {{0,
                       {107,
                        262,
                        {caption(5250, L"On"), beside(caption(5276, L"Targeted")), control(5322, ControlKind::CustButton, L"Include/Exclude..."),
                         group(L"Intensity"), field(L"", 5324), field(L"", 5358), group(L"Color"), caption(5362, L"Direct"),
                         beside(field(L"", 5316)), caption(5360, L"Kelvin temp."), beside(field(L"", 5076)), group(L"Shape"),
                         field(L"", 5356), field(L"Width/radius:", 5336), field(L"Height:", 5332), field(L"Segments:", 5340),
                         field(L"Directionality:", 5328), group(L"Visibility"), caption(5282, L"Visible directly"),
                         caption(5284, L"Visible in reflections"), caption(5286, L"Visible in refractions"),
                         caption(5236, L"Occlude other lights"), group(L"Viewport"), field(L"Gizmo size:", 5204)}}},
                      {1,
                       {107,
                        0,
                        {caption(5210, L"On"), control(5208, ControlKind::CustButton, L"[--]"),
                         caption(5582, L"Keep sharp patterns (fake)"), text(L"[no file loaded]", 5202, 6)}}}});
}

Light::Light() {
    // The block must exist by this point, because the reset reads and writes it at once.
    resetDerivedState();
}

Light::~Light() = default;

// Exactly 1 switches the light on; any other value, 2 for example, stores 0. The write goes to
// time 0.
void Light::SetUseLight(int onOff) { pblock->SetValue(on, 0, onOff == 1 ? 1 : 0); }

// Off counts as intensity 0, and valid then reflects only the on switch. The number is the stored
// multiplier; intensityUnits is not applied to it.
float Light::GetIntensity(TimeValue t, Interval& valid) {
    if (!isOn(t, valid)) {
        return 0.f;
    }
    float v = 0.f;
    pblock->GetValue(intensity, t, v, valid);
    return v;
}

void Light::SetIntensity(TimeValue t, float f) { pblock->SetValue(intensity, t, f); }

// Mode 0 gives the swatch colour. Mode 1, the temperature mode, answers plain white and does not
// look at blackbodyTemperature. A mode beyond those means a damaged block and throws, so callers
// on a host path need a catch.
Point3 Light::GetRGBColor(TimeValue t, Interval& valid) {
    const int mode = pblock->GetInt(colorMode, t);
    if (mode == 0) {
        Color c;
        pblock->GetValue(color, t, c, valid);
        return Point3(c.r, c.g, c.b);
    }
    if (mode == 1) {
        return Point3(1.f, 1.f, 1.f);
    }
    throw makeStopException("Light/Light", 124);
}

void Light::SetRGBColor(TimeValue t, Point3& rgb) { pblock->SetValue(color, t, Color(rgb.x, rgb.y, rgb.z)); }

// Describes the light to the viewport's shading as a point light, whatever its shape. When it is
// off, the colour is black and the intensity 0, and the colour mode is not examined.
int Light::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    if (!ls) {
        return REF_FAIL;
    }
    *ls = LightState();
    ls->type = OMNI_LGT;
    const bool lit = isOn(t, valid);
    const Point3 c = lit ? GetRGBColor(t, valid) : Point3(0.f, 0.f, 0.f);
    ls->color = Color(c.x, c.y, c.z);
    ls->intens = GetIntensity(t, valid);
    ls->hotsize = ls->fallsize = -1.f;
    ls->shape = 1;
    ls->aspect = 1.f;
    ls->overshoot = FALSE;
    ls->shadow = TRUE;
    ls->on = lit;
    ls->affectDiffuse = ls->affectSpecular = TRUE;
    return REF_SUCCEED;
}

float Light::GetAtten(TimeValue, int, Interval&) { unsupported(OP_GET_ATTEN); }
float Light::GetTDist(TimeValue, Interval&) { unsupported(OP_GET_TDIST); }
BOOL Light::GetUseAtten() { unsupported(OP_GET_USE_ATTEN); }
void Light::SetHotspot(TimeValue, float) { unsupported(OP_SET_HOTSPOT); }
void Light::SetFallsize(TimeValue, float) { unsupported(OP_SET_FALLSIZE); }
void Light::SetAtten(TimeValue, int, float) { unsupported(OP_SET_ATTEN); }
void Light::SetTDist(TimeValue, float) { unsupported(OP_SET_TDIST); }
void Light::SetConeDisplay(int, int) { unsupported(OP_SET_CONE_DISPLAY); }
BOOL Light::GetConeDisplay() { unsupported(OP_GET_CONE_DISPLAY); }
void Light::SetAspect(TimeValue, float) { unsupported(OP_SET_ASPECT); }
float Light::GetAspect(TimeValue, Interval&) { unsupported(OP_GET_ASPECT); }
void Light::SetUseAtten(int) { unsupported(OP_SET_USE_ATTEN); }
void Light::SetAttenDisplay(int) { unsupported(OP_SET_ATTEN_DISPLAY); }
BOOL Light::GetAttenDisplay() { unsupported(OP_GET_ATTEN_DISPLAY); }
void Light::SetProjMap(Texmap*) { unsupported(OP_SET_PROJ_MAP); }
void Light::UpdateTargDistance(TimeValue, INode*) { unsupported(OP_UPDATE_TARG_DISTANCE); }
ReferenceTarget* Light::ShallowCopy() { unsupported(OP_SHALLOW_COPY); }

// The comparisons are written as "not greater than", so a NaN is refused along with zero and
// negative sizes. Height matters only to the rectangle and cylinder: a sphere of radius 10 with
// height 0 is still usable.
bool Light::sizeUsable(TimeValue t) {
    const int shape = pblock->GetInt(type, t);
    if (!(pblock->GetFloat(rectangleWidth, t) > MIN_SIZE)) {
        return false;
    }
    return !((shape == SHAPE_RECTANGLE || shape == SHAPE_CYLINDER) && !(pblock->GetFloat(rectangleHeight, t) > MIN_SIZE));
}

// Builds the new shape before giving up the old one, so an unknown value throws with lightType and
// lightTypeValue unchanged. On success the old shape and its mesh are destroyed, so references
// from getMesh must not be kept across this call.
void Light::setLightType(int value) {
    std::unique_ptr<Abstract::LightType> shape = makeLightType(*this, value);
    if (!shape) {
        throw makeStopException("Light/Light", 273);
    }
    lightType = std::move(shape);
    lightTypeValue = value;
}

// Names the nodes that hold the light, so the user can find it. The set sorts the names and drops
// duplicates: nodes Rim and Key with value 7 read as NuvelaLight "Key", "Rim". A light without
// nodes is reported without a name.
void Light::reportBadType(int value, const Exception& why) {
    std::set<INode*> nodes;
    std::set<ReferenceTarget*> seen;
    collectNodes(this, nodes, seen);
    std::set<std::wstring> names;
    for (INode* node : nodes) {
        names.insert(node->GetName() ? node->GetName() : L"");
    }
    std::wstring named;
    for (const std::wstring& name : names) {
        named += (named.empty() ? L"" : L", ") + (L"\"" + name + L"\"");
    }
    const std::wstring text = L"NuvelaLight" + (named.empty() ? std::wstring() : L" " + named) + L": its light type " +
                              std::to_wstring(value) + L" is none of 0..3 (a damaged parameter block); it is not rendered";
    // The key combines value and names, so two different lights, or two bad values of one light,
    // have different keys.
    const std::string key = "NuvelaLight type " + std::to_string(value) + " " + String(named).toNarrow();
    report({Severity::Error, key, text, describe(why), L"Nuvela exception", MB_OK});
}

// Brings everything outside the block back to a known start. targeted is cleared as well, so
// callers that want to keep it must write it back afterwards, as Clone does.
void Light::resetDerivedState() {
    pblock->SetValue(targeted, 0, 0);
    const int value = pblock->GetInt(type, 0);
    try {
        setLightType(value);
    } catch (const Exception& e) {
        // A damaged block: keep a shape to draw, and say so.
        if (!lightType) {
            // lightType must not stay null, as drawing, bounds and creation use it without a
            // check. A shape from before is kept; only a light that has none falls back to the
            // sphere.
            setLightType(SHAPE_SPHERE);
        }
        reportBadType(value, e);
    }
    iesMessage = String();
    iesLabel = String("[---]");
    // No file is read here; the first drawGizmo does that.
    iesReloadPending = true;
    iesDistribution.reset();
}

// Adds or removes a target on each node that holds the light. Nodes already in the wanted state
// are skipped, so repeated calls, such as one from the accessor followed by one after a load, make
// no second target.
void Light::setTargeted(bool wanted) {
    std::set<INode*> nodes;
    std::set<ReferenceTarget*> seen;
    // Gathered before anything changes, because creating and removing targets alters references
    // while the loop runs.
    collectNodes(this, nodes, seen);
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip ? ip->GetTime() : 0;
    for (INode* node : nodes) {
        INode* target = node->GetTarget();
        if ((target != nullptr) == wanted) {
            continue;
        }
        if (wanted) {
            Matrix3 tm = node->GetNodeTM(t);
            const float d = pblock->GetFloat(tDist, t);
            // Places the target tDist down the node's own -Z axis, the direction the light faces.
            // With an unrotated node at the origin and 100, it lands at (0, 0, -100); the rotation
            // is kept.
            tm.SetTrans(tm.PointTransform(Point3(0.f, 0.f, -d)));
            const std::wstring name = std::wstring(node->GetName()) + L".target";
            INode* made = host::createNode(new host::TargetObject(), name.c_str());
            made->SetNodeTM(t, tm);
            made->SetWireColor(node->GetWireColor());
            // Saved before the target is attached and restored after, so that attaching it leaves
            // the light where it was.
            const Matrix3 keep = node->GetNodeTM(t);
            node->SetTarget(made);
            node->SetNodeTM(t, keep);
        } else {
            const Matrix3 keep = node->GetNodeTM(t);
            // Remembers the present distance before the target goes, so switching back on puts a
            // new one equally far away. All instances share this one value, so the last node
            // handled decides it.
            pblock->SetValue(tDist, t, distance(keep.GetTrans(), target->GetNodeTM(t).GetTrans()));
            // Detached before it is deleted, so that the node does not refer to a target that is
            // going away.
            node->SetTarget(nullptr);
            target->DeleteMe();
            node->SetNodeTM(t, keep);
        }
    }
}

void Light::applyIesLoad() {
    // Cleared first, so an invalid or absent file is not read again at each redraw.
    iesReloadPending = false;
    String label, message;
    int status = IES_NO_FILE;
    iesDistribution = loadIes(label, message, status);
    const MCHAR* stored = pblock->GetStr(iesFile, 0);
    const std::wstring name = stored ? stored : L"";
    switch (status) {
    case IES_NO_FILE:
        iesLabel = String("[---]");
        iesMessage = String("No IES file selected.");
        break;
    case IES_MISSING:
        iesLabel = String("[MISSING FILE]");
        iesMessage = String((L"File \"" + name + L"\" was not found.").c_str());
        // A missing file stays pending: each later draw tries again, and the light picks the file
        // up once it appears. An invalid one waits until an IES parameter is written.
        iesReloadPending = true;
        break;
    case IES_INVALID:
        iesLabel = String("[INVALID FILE]");
        iesMessage = String((L"File \"" + name + L"\" is invalid.").c_str());
        break;
    case IES_LOADED:
        iesLabel = label;
        iesMessage = message;
        break;
    default: throw makeStopException("Light/Light", 380);
    }
}

// Draws the emission web of a loaded IES file or, without one, the shape's direction lines, then
// the line to the target. Coordinates are in object space, so the caller must have set the node's
// transform. It also refreshes gizmoBox, which GetLocalBoundBox uses.
void Light::drawGizmo(GraphicsWindow* gw, INode* node, TimeValue t) {
    if (!iesDistribution && iesReloadPending) {
        applyIesLoad();
    }
    const float gizmoSize = pblock->GetFloat(gizmoDisplaySize, t);
    if (pblock->GetInt(iesOn, t) && iesDistribution) {
        gizmoBox.Init();
        const Box3 local = lightType->getLocalBox(t);
        const Point3 diag = local.pmax - local.pmin;
        // The web's longest reach is half the diagonal of the shape's box times the gizmo size. A
        // sphere of radius 10 has a diagonal of about 34.6, so its web reaches about 17.3 at size
        // 1.
        const float c = 0.5f * std::sqrt(diag.x * diag.x + diag.y * diag.y + diag.z * diag.z) * gizmoSize;
        const DirectionDistributionImpl& dist = *iesDistribution;
        const float maximum = dist.getMax();
        // An all-dark distribution gets scale 0 and shrinks to a point instead of dividing by 0.
        const float scale = maximum > 0.f ? c / maximum : 0.f;
        const float degree = std::numbers::pi_v<float> / 180.f;
        auto point = [&](float theta, float phi) {
            // Turns the file's vertical angle round to the light's axes: theta 0 becomes 180
            // degrees from +Z, that is (0, 0, -1), the way the light faces, and theta 180 points
            // to +Z.
            const float a = (180.f - theta) * degree;
            const float p = phi * degree;
            const Point3 d(std::sin(a) * std::cos(p), std::sin(a) * std::sin(p), std::cos(a));
            return d * (dist.eval(Dir(d.x, d.y, d.z)) * scale);
        };
        const int vertical = dist.verticalAngles.size();
        std::vector<Point3> run;
        for (int k = 0; k < 12; ++k) {
            const float phi = 30.f * static_cast<float>(k);
            run.clear();
            for (int v = 0; v < vertical; ++v) {
                run.push_back(point(dist.verticalAngles[v], phi));
            }
            // Pieces of at most 32 points, each starting where the last ended.
            for (size_t start = 0; start + 1 < run.size(); start += 31) {
                const size_t count = std::min<size_t>(32, run.size() - start);
                gw->polyline(static_cast<int>(count), run.data() + start, nullptr, FALSE, nullptr);
            }
        }
        Point3 ring[12];
        for (int v = 0; v < vertical; ++v) {
            for (int k = 0; k < 12; ++k) {
                ring[k] = point(dist.verticalAngles[v], 30.f * static_cast<float>(k));
                // The rings pass through the same points as the curves above, so growing the box
                // here covers both.
                gizmoBox += ring[k];
            }
            // TRUE closes the ring from the twelfth point back to the first.
            gw->polyline(12, ring, nullptr, TRUE, nullptr);
        }
    } else {
        gizmoBox = lightType->drawDirectionLines(gw, t, gizmoSize);
    }
    if (INode* target = node ? node->GetTarget() : nullptr) {
        const float d = distance(node->GetNodeTM(t).GetTrans(), target->GetNodeTM(t).GetTrans());
        // Drawn last because it changes the line colour and does not put it back. During a hit
        // test this line can be picked too.
        gw->setColor(LINE_COLOR, 0.2f, 0.2f, 0.8f);
        Point3 pts[2] = {Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, -d)};
        gw->polyline(2, pts, nullptr, FALSE, nullptr);
    }
}

// A light with a degenerate size is skipped without a message, which also covers the first moment
// of its creation.
int Light::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    if (!node || !vpt || !vpt->getGW() || !sizeUsable(t)) {
        return 0;
    }
    // A damaged block (a colour mode out of range) must not throw into the host's redraw.
    try {
        displayShape(t, node, vpt->getGW());
    } catch (const Exception& e) {
        // One flag serves all lights, so a bad block gives one message from drawing and not one
        // per redraw. HitTest has its own flag.
        static std::atomic<bool> reported {false};
        if (!reported.exchange(true)) {
            reportStop(e);
        }
    }
    return 0;
}

// The type parameter is the host's kind of hit region and hides the block's type id in this
// function. Tries the gizmo lines first and the mesh only if they miss.
int Light::HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!node || !gw || !p || !sizeUsable(t)) {
        return 0;
    }
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, static_cast<const IPoint2*>(p));
    gw->setTransform(node->GetObjectTM(t));
    const DWORD limits = gw->getRndLimits();
    // In pick mode, drawing is tested against the region instead of being painted, so the gizmo
    // code serves for both.
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->setHitRegion(&region);
    gw->clearHitCode();
    int hit = 0;
    try {
        drawGizmo(gw, node, t);
        hit = gw->checkHitCode() ? 1 : 0;
        gw->setRndLimits(limits);
        if (!hit) {
            hit = lightType->getMesh(t).select(gw, nullptr, &region, flags & HIT_ABORTONHIT) ? 1 : 0;
        }
    } catch (const Exception& e) {
        static std::atomic<bool> reported {false};
        if (!reported.exchange(true)) {
            reportStop(e);
        }
    }
    // Needed when drawGizmo throws, since the pick limits are still set then; otherwise it repeats
    // the reset above.
    gw->setRndLimits(limits);
    return hit;
}

CreateMouseCallBack* Light::GetCreateMouseCallBack() { return lightType->getCreateMouseCallBack(); }

// The transform and colour have to be set before either drawing call, as both work in object space
// and use the current colour. The gizmo goes last because it may leave another colour behind.
void Light::displayShape(TimeValue t, INode* node, GraphicsWindow* gw) {
    gw->setTransform(node->GetObjectTM(t));
    gw->setColor(LINE_COLOR, lightLineColour(node, GetUseLight()));
    drawMeshEdges(gw, lightType->getMesh(t), false);
    drawGizmo(gw, node, t);
}

void Light::GetLocalBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    box = lightType->getLocalBox(t);
    // This is the extent the last drawGizmo left, so a change to the gizmo shows in the box once
    // it has been drawn.
    box += gizmoBox;
    if (INode* target = node ? node->GetTarget() : nullptr) {
        // Takes in the far end of the target line, so that it lies within the reported bounds.
        box += Point3(0.f, 0.f, -distance(node->GetNodeTM(t).GetTrans(), target->GetNodeTM(t).GetTrans()));
    }
}

void Light::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) {
    Box3 local;
    GetLocalBoundBox(t, node, vpt, local);
    // Without a node there is no transform to apply, and the box comes back empty.
    box = node ? local * node->GetObjectTM(t) : Box3();
}

BOOL Light::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    Mesh& mesh = lightType->getMesh(t);
    numFaces = mesh.getNumFaces();
    numVerts = mesh.getNumVerts();
    return TRUE;
}

void Light::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    // When the caller asks for the check, a light already flagged as visited is skipped, so a
    // shared light is not listed twice.
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
    if (flags & FILE_ENUM_RENDER) {
        const MCHAR* stored = pblock ? pblock->GetStr(LightPb::iesFile, 0) : nullptr;
        if (stored && *stored && std::wstring(stored) != EMPTY_ASSET_ID) {
            std::error_code ec;
            // With the missing-only flag, a file that is found is left out. The resolved path is
            // tested but the stored one is recorded, and the error code form keeps a bad path from
            // throwing.
            if (!(flags & FILE_ENUM_MISSING_ONLY) || !std::filesystem::is_regular_file(resolveIesPath(stored), ec))
                callback.RecordAsset(stored);
        }
    }
    PluginTemplate::EnumAuxFiles(callback, flags);
}

IOResult Light::Load(ILoad* iload) {
    // Starts from a clean state before the block is read, so nothing derived from earlier values
    // survives the load.
    resetDerivedState();
    const IOResult res = PluginTemplate<LightTraits>::Load(iload);
    // The block's own set calls after a load may reach the loader rather than this light (the
    // block's first owner while the file loads); the loaded block is applied here as well.
    iload->AddPostLoadFunction([this] {
        if (!pblock) {
            return;
        }
        try {
            // Only this call is guarded: a bad type is reported, and the IES state and targets
            // below are still brought up to date.
            setLightType(pblock->GetInt(type, 0));
        } catch (const Exception& e) {
            reportStop(e);
        }
        iesReloadPending = true;
        iesDistribution.reset();
        setTargeted(pblock->GetInt(targeted, 0) != 0);
    });
    return res;
}

void Light::Reset() {
    // The base goes first, so that the shape is then rebuilt from the block as the base leaves it.
    PluginTemplate<LightTraits>::Reset();
    resetDerivedState();
}

RefTargetHandle Light::Clone(RemapDir& remap) {
    auto* copy = dynamic_cast<Light*>(PluginTemplate<LightTraits>::Clone(remap));
    if (!copy) {
        return nullptr;
    }
    // The copy needs a shape object of its own, because a shape holds a reference to its owner and
    // reads that light's block.
    copy->resetDerivedState();
    const MCHAR* file = pblock->GetStr(iesFile, 0);
    copy->pblock->SetValue(iesFile, 0, file ? file : L"");
    // The reset above cleared this on the copy, so the original's value is written back last.
    copy->pblock->SetValue(targeted, 0, pblock->GetInt(targeted, 0));
    return copy;
}

} // namespace Nuvela
