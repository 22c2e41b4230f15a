/*
 * Presents the sky map to the host through a class descriptor, a parameter block with one rollout,
 * a dialog handler and a dialog template. The static objects are built at module load in the order
 * they stand here, because the block's descriptor takes the addresses of the class descriptor and
 * the dialog handler. Later the map's Update copies the block into the shader's parameters, while
 * the dialog handler reads the same block to decide which controls to enable. Control ids tie
 * together the parameter definitions, the table of model-dependent controls and the template's
 * rows, so they must change together.
 */
#include "SkyTex/SkyTex.h"

#include <limits>

#include "rollouts/RolloutTable.h"

namespace Nuvela {

namespace {

using namespace SkyPb;

// Saved scenes find the class again by the superclass id and class id together, so neither may
// change once scenes exist.
class SkyTexCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<SkyTex>(); }
    const MCHAR* ClassName() override { return L"NuvelaSky"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::SkyTex; }
    const MCHAR* Category() override { return TEXMAP_CAT_ENV; }
};

SkyTexCd gSkyCd;

// Controls that only some sky models use.
struct ModelControl {
    // A spinner needs two entries, one for its edit box and one for its arrows, since they are
    // separate windows.
    int id;
    bool used[3]; // by model 0, 1, 2
};

// Controls that serve every model, such as the multiplier and the ground colour, are left out and
// so never touched by the dialog handler. With model 2 only 5598 and 5600 of these stay enabled;
// with model 0 the overcast and horizon strength pairs join them.
constexpr ModelControl MODEL_CONTROLS[] = {
    {5502, {true, false, false}}, {5504, {true, false, false}},  // overcast
    {5198, {true, false, false}}, {5200, {true, false, false}},  // horizon strength
    {5598, {true, false, true}},  {5600, {true, false, true}},   // turbidity
    {5172, {false, true, false}}, {5158, {false, true, false}},  // Sorla colours
    {5164, {false, true, false}}, {5166, {false, true, false}}, {5168, {false, true, false}}, {5170, {false, true, false}},
    {5154, {false, true, false}}, {5156, {false, true, false}}, {5160, {false, true, false}}, {5162, {false, true, false}},
};

// Enables exactly the controls of the current model, touching only those that change.
class SkyTexDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        // A new model shows at once; every repaint checks again.
        const bool modelChosen = msg == WM_COMMAND && LOWORD(wParam) == 5592 && HIWORD(wParam) == CBN_SELCHANGE;
        if ((msg != WM_PAINT && msg != WM_INITDIALOG && !modelChosen) || !map || !map->GetParamBlock()) {
            return FALSE;
        }
        // The model can be animated, so it is read at the dialog's time t and the enabled state
        // follows the time slider at the next repaint.
        const int model = map->GetParamBlock()->GetInt(skyModel, t);
        for (const ModelControl& c : MODEL_CONTROLS) {
            // The range test comes first because the model indexes a three-element array; a value
            // outside 0 to 2 disables every listed control.
            const BOOL on = model >= 0 && model <= 2 && c.used[model];
            // A control the dialog lacks is skipped. Both states are reduced to true or false
            // before they are compared, and EnableWindow is called only on a difference, as it
            // redraws the control and would otherwise do so on each repaint.
            if (HWND control = GetDlgItem(hWnd, c.id); control && (IsWindowEnabled(control) != 0) != (on != 0)) {
                EnableWindow(control, on);
            }
        }
        return FALSE;
    }
};

SkyTexDlgProc gSkyDlgProc;

constexpr double INF = std::numeric_limits<float>::max();

// Fills the descriptor once. Scripts address a parameter by its internal name and saved scenes by
// its id, so both have to stay stable, while labels and tooltips can change freely. A spinner
// names its edit box first and its arrows second.
void buildSkyBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(ROLLOUT, ROLLOUT_DIALOG, L"Nuvela Sky", 0, 0, &gSkyDlgProc);
    // The core's sky knows these three models only: a script or scene file is refused any other.
    pb.AddParam(skyModel, L"skyModel", TYPE_INT, P_ANIMATABLE, 0)
        .Default(2)
        .Range(0, 2)
        .Map(ROLLOUT)
        .IntComboText(5592, {L"Preetham et.al.", L"Sorlafake", L"Hosek&Wilkie"}, {0, 1, 2})
        .LocalName(L"Sky model")
        .Tooltip(L"Which sky model to use. The default choice of Hosek&Wilkie is the most physically accurate and works best "
                 L"in most scenes.");
    pb.AddParam(intensityMultiplier, L"intensityMultiplier", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 1000.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5594, 5596)
        .LocalName(L"Sky multiplier");
    pb.AddParam(turbidity, L"turbidity", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(2.5f)
        .Range(1.7, 10.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5598, 5600)
        .LocalName(L"sky turbidity")
        .Tooltip(L"The amount of pollutants (smog) in the atmosphere. Increasing the value makes the sky more hazy, "
                 L"decreasing makes it clear.");
    pb.AddParam(groundColor, L"groundColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.2f, 0.2f, 0.2f))
        .Map(ROLLOUT)
        .ColorSwatch(5586)
        .LocalName(L"Sky ground color")
        .Tooltip(L"The constant color used for the ground under the sky. The sky itself is affected by this value near "
                 L"horizon");
    // The range starts just above zero, so the spinner cannot enter a blur of exactly zero.
    pb.AddParam(horizonBlur, L"horizonBlur", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.1f)
        .Range(0.00001, 1.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5588, 5590)
        .LocalName(L"Sky horizon blur")
        .Tooltip(L"How much is the sharp horizon line blurred. This simulates aerial perspective");
    pb.AddParam(overcastAmount, L"overcastAmount", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f)
        .Range(0.0, 1.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5502, 5504)
        .LocalName(L"Overcast amount");
    pb.AddParam(horizonAmount, L"horizonAmount", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 1.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5198, 5200)
        .LocalName(L"horizon amount");
    pb.AddParam(affectGround, L"affectGround", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .Map(ROLLOUT)
        .CheckBox(5584)
        .LocalName(L"Affect ground")
        .Tooltip(L"When set to true, the ground color is assumed to be the input diffuse color of the ground material, which "
                 L"is multiplied by the sky irradiance. When off, the ground color is assumed to be the final color returned "
                 L"by the texture, regardless of the sky");
    // The colour is written as 8-bit steps over 255: 16, 59 and 132 become about 0.063, 0.231 and
    // 0.518.
    pb.AddParam(sorlafakeZenithColor, L"sorlafakeZenithColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(16.f / 255.f, 59.f / 255.f, 132.f / 255.f))
        .Map(ROLLOUT)
        .ColorSwatch(5172)
        .LocalName(L"Zenith color");
    pb.AddParam(sorlafakeHorizonColor, L"sorlafakeHorizonColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(73.f / 255.f, 115.f / 255.f, 139.f / 255.f))
        .Map(ROLLOUT)
        .ColorSwatch(5158)
        .LocalName(L"Horizon color");
    pb.AddParam(sorlafakeSundiskAmount, L"sorlafakeSundiskAmount", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 1.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5164, 5166)
        .LocalName(L"Sundisk glow amount");
    pb.AddParam(sorlafakeSunsideAmount, L"sorlafakeSunsideAmount", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.2f)
        .Range(0.0, 1.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5168, 5170)
        .LocalName(L"Sunside glow amount");
    pb.AddParam(sorlafakeSunbleedAmount, L"sorlafakeSunbleedAmount", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 1.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5154, 5156)
        .LocalName(L"Fakesky sunbleed");
    pb.AddParam(sorlafakeSunFalloff, L"sorlafakeSunFalloff", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(3.f)
        .Range(0.1, 10.0)
        .Map(ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5160, 5162)
        .LocalName(L"Sorlafake sun falloff");
}

ParamBlockDesc2 gSkyPbDesc(BLOCK_ID, L"NuvelaSkyPb", 0, &gSkyCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The flag exists for its initialiser: the comma expression runs buildSkyBlock at load, after the
// descriptor above it has been constructed.
const bool gSkyPbBuilt = (buildSkyBlock(gSkyPbDesc), true);

} // namespace

ClassDescCommon& SkyTexTraits::descriptor() { return gSkyCd; }
ClassDescCommon& skyTexClassDesc() { return gSkyCd; }

// The first init gives lookups a usable shader before any Update. needsInit is still true
// afterwards, so the first EvalColor initialises again with `params` and the scene's sun, which
// takes the count from 1 to 2. A relaxed store is enough because no other thread can see the
// object yet.
SkyTex::SkyTex() : shader(std::make_unique<SkyShader>()) {
    shader->init(nullptr, nullptr);
    initCount_.store(1, std::memory_order_relaxed);
}

// Needs the finished block descriptor, so it must run after the static initialisation above. Rows
// refer to a spinner by its edit box, for example 5594 for the multiplier and not 5596, and each
// id has to be one that buildSkyBlock gave to a parameter.
void registerSkyTexDialogs(HINSTANCE module) {
    registerRollouts(module, gSkyPbDesc, L"Sky paramblock",
                     {{ROLLOUT,
                       {216,
                        149,
                        {field(L"Sky model:", 5592), beside(field(L"Multiplier:", 5594)), field(L"Horizon blur:", 5588),
                         group(L"Ground"), field(L"Color:", 5586), beside(caption(5584, L"Affected by sky")),
                         group(L"Preetham, Hosek-Wilkie"), field(L"Overcast", 5502), field(L"Turbidity:", 5598),
                         field(L"Horizon strength:", 5198), group(L"Sorlafake"), field(L"Zenith color:", 5172),
                         field(L"Horizon color:", 5158), column(), field(L"Sundisk glow:", 5164), field(L"Sunside glow:", 5168),
                         field(L"Sun colorbleed:", 5154), field(L"Sun color faloff:", 5160)}}}});
}

} // namespace Nuvela
