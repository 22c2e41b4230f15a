/*
 * Defines the table of render element kinds the plug-in offers and the base behaviour they share.
 * During static construction it builds one parameter block description per kind, then one class
 * descriptor per kind that attaches itself to its block. The host reaches a descriptor by index,
 * and its Create makes an element whose settings live entirely in a parameter block. At render
 * time describePass turns that element into a pass record, with the kind's fillPassData reading
 * its options at the render's time. Dialog and control numbers tie the blocks to the templates
 * registered at start-up, so both sides must change together.
 */
#include "renderElements/RenderElements.h"

#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "DialogLayout.h"
#include "MaxWin.h"
#include "components/renderPasses/RenderPass.h"
#include "base/Exception.h"
#include "base/WinApi.h"
#include "renderElements/MapElements.h"

namespace Nuvela {

namespace {

// A static inside a function exists from the first call on, so the slot can be used while other
// static objects are still being constructed. It holds null until setModuleHandle stores the
// module.
HINSTANCE& moduleHandleSlot() {
    static HINSTANCE handle = nullptr;
    return handle;
}

// A block with the six common parameters; elements with a rollout also get its template and
// title (user dialog procedures are attached by the rollouts themselves).
std::unique_ptr<ParamBlockDesc2> commonBlock(const MCHAR* name, StringResID uiName, int dialog = 0, StringResID title = 0,
                                             const MCHAR* titleText = nullptr, ParamMap2UserDlgProc* proc = nullptr) {
    // The class descriptor stays null here because RenderElementClassDescBase attaches itself
    // later. P_AUTO_UI goes only to blocks with a dialog, since it promises a rollout that is
    // added further down.
    auto pb = std::make_unique<ParamBlockDesc2>(0, name, uiName, nullptr, P_AUTO_CONSTRUCT | (dialog ? P_AUTO_UI : 0), 0, 0);
    // GenericRenderElement reads and writes these six ids without asking which kind it is, so
    // every element's block has to carry all of them.
    pb->AddParam(RE_ENABLED, L"enabled", TYPE_BOOL, P_ANIMATABLE, 3150).Default(true);
    pb->AddParam(RE_FILTER_ON, L"filterOn", TYPE_BOOL, P_ANIMATABLE, 3152).Default(true);
    // Only a placeholder: the element's constructor replaces it with the class name of its
    // descriptor.
    pb->AddParam(RE_ELEMENT_NAME, L"elementName", TYPE_STRING, P_ANIMATABLE, 3220).Default(L"NuvelaRenderElement");
    pb->AddParam(RE_BITMAP, L"bitmap", TYPE_BITMAP, P_ANIMATABLE, 3148);
    pb->AddParam(RE_SHADOWS_ON, L"shadowsOn", TYPE_BOOL, P_ANIMATABLE, 3224).LocalName(L"Shadows enabled").Default(true);
    pb->AddParam(RE_ATMOSPHERE_ON, L"atmosphereOn", TYPE_BOOL, P_ANIMATABLE, 3146).LocalName(L"Atmosphere enabled").Default(false);
    // Rollout 0 is the one that the Map(0) calls of the block builders refer to, so those builders
    // must pass a non-zero dialog.
    if (dialog) pb->AddRollout(0, dialog, titleText, 0, 0, proc);
    (void)title;
    return pb;
}

// The rollouts' controls: radio buttons top to bottom with the values they stand for, check
// boxes and spinners (edit box, then spinner).
namespace ElementUi {
// The three ID tables are parallel, and the buttons are not in value order. The third button,
// control 2622 with the text "Source node ID", stores 4, while the fifth, "Geometry group ID",
// stores 1.
constexpr int ID_RADIOS[] = {2620, 2621, 2622, 2623, 2624};
constexpr int ID_VALUES[] = {0, 3, 4, 2, 1};
constexpr const MCHAR* ID_TEXTS[] = {L"Primitive ID", L"Material ID", L"Source node ID", L"Instance ID", L"Geometry group ID"};
// Parallel tables again: "Translucency" is the fourth button but stores 1, and "Reflect" is the
// second and stores 2.
constexpr int SOURCE_RADIOS[] = {2630, 2631, 2632, 2633, 2634};
constexpr int SOURCE_VALUES[] = {0, 2, 3, 1, 4};
constexpr const MCHAR* SOURCE_TEXTS[] = {L"Diffuse", L"Reflect", L"Refract", L"Translucency", L"Opacity"};
// Same numbering as the source colours without opacity, so the stored values end at 3.
constexpr int RAW_RADIOS[] = {2640, 2641, 2642, 2643};
constexpr int RAW_VALUES[] = {0, 2, 3, 1};
constexpr const MCHAR* RAW_TEXTS[] = {L"Diffuse", L"Reflect", L"Refract", L"Translucency"};
// Parameters 610 to 618 in their order.
constexpr int COMPONENT_CHECKS[] = {2650, 2651, 2652, 2653, 2654, 2655, 2656, 2657, 2658};
// Each edit box and its spinner form one control pair; zDepthBlock binds them to a parameter and
// registerRenderElementDialogs places them.
constexpr int MIN_Z_EDIT = 2660, MIN_Z_SPIN = 2661, MAX_Z_EDIT = 2662, MAX_Z_SPIN = 2663;
constexpr int CHANNEL_EDIT = 2664, CHANNEL_SPIN = 2665;
// Labels.
constexpr int LABEL_1 = 2670, LABEL_2 = 2671, LABEL_3 = 2672, LABEL_4 = 2673, LABEL_5 = 2674, LABEL_6 = 2675, LABEL_7 = 2676;
} // namespace ElementUi

// The length is deduced from the table, so a button added to a table reaches the block without a
// count to keep in step.
template <size_t N>
std::vector<int> ids(const int (&a)[N]) {
    return std::vector<int>(a, a + N);
}

// An element whose one integer parameter is chosen with radio buttons.
std::unique_ptr<ParamBlockDesc2> radioBlock(const MCHAR* name, StringResID uiName, int dialog, StringResID title, const MCHAR* titleText,
                                            ParamID id, const MCHAR* param, StringResID paramName, const MCHAR* paramText, int def, int lo,
                                            int hi, std::vector<int> radios, std::vector<int> values) {
    auto pb = commonBlock(name, uiName, dialog, title, titleText);
    // Range limits the stored value, not the position of the button, so lo and hi must span every
    // entry of values. The two vectors must be equally long, as entry i of one belongs to entry i
    // of the other.
    pb->AddParam(id, param, TYPE_INT, P_ANIMATABLE, paramName).LocalName(paramText).Range(lo, hi).Default(def).Map(0).Radio(
        std::move(radios), std::move(values));
    return pb;
}

// Channels run from 1 to 99, so 0 cannot be chosen. UvwCoordinatesElement reads the choice back
// under the same id, 202.
std::unique_ptr<ParamBlockDesc2> uvwBlock() {
    auto pb = commonBlock(L"uvwCoordsPb", 3270, 2720, 3268, L"Nuvela UVW Coords");
    pb->AddParam(202, L"uvwChannel", TYPE_INT, P_ANIMATABLE, 3236).LocalName(L"Uvw Channel").Range(1, 99).Default(1).Map(0).Spinner(
        EDITTYPE_INT, ElementUi::CHANNEL_EDIT, ElementUi::CHANNEL_SPIN, 1.f);
    return pb;
}

// Nine switches, all on by default, so a new element starts with every component included.
// ComponentsElement reads them back by counting up from 610, which is why the ids must stay
// consecutive.
std::unique_ptr<ParamBlockDesc2> componentsBlock() {
    auto pb = commonBlock(L"componentsPb", 2816, 2708, 3122, L"Shading components");
    struct Row {
        ParamID id;
        const MCHAR* name;
        StringResID ui;
        const MCHAR* text;
    };
    // The row order is shared with the check box table and with the order table in
    // ComponentsElement. It differs from the Component enum, which puts translucency before
    // reflect.
    static constexpr Row rows[] = {
        {610, L"addDirectDiffuse", 2864, L"Add direct diffuse"},
        {611, L"addDirectReflect", 2866, L"Add direct reflect"},
        {612, L"addDirectRefract", 2868, L"Add direct refract"},
        {613, L"addDirectTranslucency", 2870, L"Add direct translucency"},
        {614, L"addIndirectDiffuse", 2874, L"Add indirect diffuse"},
        {615, L"addIndirectReflect", 2876, L"Add indirect reflect"},
        {616, L"addIndirectRefract", 2878, L"Add indirect refract"},
        {617, L"addIndirectTranslucency", 2880, L"Add indirect translucency"},
        {618, L"addEmission", 2872, L"Add emission"},
    };
    // Row i takes check box i, so COMPONENT_CHECKS must have at least as many entries as there are
    // rows. Row 8, emission, gets control 2658.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        pb->AddParam(r.id, r.name, TYPE_BOOL, P_ANIMATABLE, r.ui).LocalName(r.text).Default(true).Map(0).CheckBox(ElementUi::COMPONENT_CHECKS[i]);
    }
    return pb;
}

std::unique_ptr<ParamBlockDesc2> zDepthBlock() {
    auto pb = commonBlock(L"zDepthPb", 3300, 2722, 3298, L"Nuvela Z-depth");
    // An infinite upper limit leaves the depths open above, while the lower limit of 0 keeps out
    // negative distances.
    const double inf = std::numeric_limits<float>::infinity();
    pb->AddParam(200, L"minZ", TYPE_WORLD, P_ANIMATABLE, 3240).LocalName(L"Zmin").Range(0.0, inf).Default(0.0f).Map(0).Spinner(
        EDITTYPE_UNIVERSE, ElementUi::MIN_Z_EDIT, ElementUi::MIN_Z_SPIN);
    pb->AddParam(201, L"maxZ", TYPE_WORLD, P_ANIMATABLE, 3238).LocalName(L"Zmax").Range(0.0, inf).Default(100.0f).Map(0).Spinner(
        EDITTYPE_UNIVERSE, ElementUi::MAX_Z_EDIT, ElementUi::MAX_Z_SPIN);
    return pb;
}

// Components of the pass record: direct diffuse, translucency, reflect, refract, the same four
// indirect, emission.
enum Component { DD, DT, DR, DRF, ID, IT, IR, IRF, EM };

// Elements that only switch lighting components on.
template <Component... C>
class ComponentElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    // The fold expression sets one flag for each component in the pack and leaves the others as
    // the record had them. For ReflectElement, with DR and IR, it sets entries 2 and 6.
    void fillPassData(const RenderGlobalContext&, RenderPassData& data) const override { ((data.components[C] = true), ...); }
};

} // namespace

// Direct here means direct diffuse alone, entry 0. The inherited constructor is needed because the
// descriptor's Create builds each kind from a reference to the descriptor.
class DirectElement : public ComponentElement<DD> { using ComponentElement::ComponentElement; };
// Likewise covers indirect diffuse alone, entry 4; indirect reflection, refraction and
// translucency belong to the elements below.
class IndirectElement : public ComponentElement<ID> { using ComponentElement::ComponentElement; };
// Reflect, refract and translucency each join their direct and indirect parts in one pass, unlike
// the two diffuse elements above.
class ReflectElement : public ComponentElement<DR, IR> { using ComponentElement::ComponentElement; };
class RefractElement : public ComponentElement<DRF, IRF> { using ComponentElement::ComponentElement; };
class TranslucencyElement : public ComponentElement<DT, IT> { using ComponentElement::ComponentElement; };
class EmissionElement : public ComponentElement<EM> { using ComponentElement::ComponentElement; };

// Passes on the number stored by the radio buttons. RenderElementPasses looks at the same idMode:
// values 1 and 2 make it report that the pass shows scene numbers.
class IdElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override {
        data.idMode = paramBlock()->GetInt(600, params.time);
    }
};

// Assigns all nine components from the check boxes, so it also switches off what is unchecked,
// whereas ComponentElement only switches on.
class ComponentsElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override {
        // Parameters 610..618 in their order, as record components.
        static constexpr Component order[] = {DD, DR, DRF, DT, ID, IR, IRF, IT, EM};
        // Parameters and record entries are ordered differently, hence the table. For i = 3,
        // parameter 613 (direct translucency) goes to DT, entry 1; for i = 1, parameter 611
        // (direct reflect) goes to DR, entry 2.
        for (int i = 0; i < 9; ++i) {
            data.components[order[i]] = paramBlock()->GetInt(static_cast<ParamID>(610 + i), params.time) != 0;
        }
    }
};

// Shares the pass type "Normals" with NormalsGeometryElement; this flag is what tells the two
// passes apart.
class NormalsShadingElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext&, RenderPassData& data) const override { data.normalsShading = true; }
};

// Sets the flag to false explicitly, so the result does not depend on the record's initial value.
class NormalsGeometryElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext&, RenderPassData& data) const override { data.normalsShading = false; }
};

// Both limits are read at the render's time, so an animated depth range follows the frame.
// Clamping has no parameter and is always off for this element.
class ZDepthElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override {
        data.zDepthMin = paramBlock()->GetFloat(200, params.time);
        data.zDepthMax = paramBlock()->GetFloat(201, params.time);
        data.zDepthClamp = false;
    }
};

// The channel is also taken at the render's time, and its parameter keeps it between 1 and 99.
class UvwCoordinatesElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override {
        data.mapChannel = paramBlock()->GetInt(202, params.time);
    }
};

// The parameter's range of 0 to 4 makes the narrowing to eight bits lossless.
class SourceColorElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override {
        data.sourceColor = static_cast<std::uint8_t>(paramBlock()->GetInt(605, params.time));
    }
};

// Works like SourceColorElement, with values 0 to 3.
class RawComponentElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override {
        data.rawComponent = static_cast<std::uint8_t>(paramBlock()->GetInt(607, params.time));
    }
};

namespace {

// Block descriptors first: the class descriptors attach themselves to them, and are destroyed
// before them.
const std::unique_ptr<ParamBlockDesc2> blocks[RENDER_ELEMENT_COUNT] = {
    commonBlock(L"directPb", 2824),
    commonBlock(L"indirectPb", 3004),
    commonBlock(L"reflectPb", 3132),
    commonBlock(L"refractPb", 3134),
    commonBlock(L"translucencyPb", 3260),
    commonBlock(L"EmissionPb", 2884),
    commonBlock(L"wireColorPb", 3294),
    radioBlock(L"idPb", 2996, 2710, 3124, L"Masking by ID", 600, L"what", 3154, L"What ID to use", 0, 0, 4, ids(ElementUi::ID_RADIOS),
               ids(ElementUi::ID_VALUES)),
    maskElementBlock(),
    commonBlock(L"alphaPb", 2768),
    componentsBlock(),
    commonBlock(L"shadowsPb", 3248),
    texmapElementBlock(),
    commonBlock(L"shadingNormalPb", 3244),
    commonBlock(L"geometryNormalPb", 2934),
    commonBlock(L"dotProductPb", 2848),
    commonBlock(L"worldPositionPb", 3296),
    zDepthBlock(),
    uvwBlock(),
    radioBlock(L"sourceColorPb", 3252, 2716, 3128, L"Source (Raw) Color", 605, L"which", 3226, L"Which source color to output", 0, 0,
               4, ids(ElementUi::SOURCE_RADIOS), ids(ElementUi::SOURCE_VALUES)),
    commonBlock(L"albedoPb", 2764),
    radioBlock(L"rawComponentPb", 3120, 2714, 3126, L"Raw component render element", 607, L"which", 3222,
               L"Which raw component to display", 0, 0, 3, ids(ElementUi::RAW_RADIOS), ids(ElementUi::RAW_VALUES)),
    commonBlock(L"primitiveCoordsPb", 3102),
    commonBlock(L"normalsDiscrepancyPb", 3054),
};

// A short name for the table below; the type argument decides which element class Create makes.
template <class T>
using Desc = RenderElementClassDesc<T>;

// One index runs through three places: the entry in blocks, the descriptor here and the case in
// getRenderElementClassDesc. A descriptor given another's block would attach itself to the wrong
// parameters. Class ids identify saved elements in scene files and several differ by a single
// digit, so existing ones must not change.
Desc<DirectElement> directDesc(Class_ID(0x65CC627C, 0x68029ED1), "NESSENTIAL_Direct", "components", blocks[0].get());
Desc<IndirectElement> indirectDesc(Class_ID(0x65CC637C, 0x680A5ED1), "NESSENTIAL_Indirect", "components", blocks[1].get());
Desc<ReflectElement> reflectDesc(Class_ID(0x65CC657C, 0x68EEEED1), "NESSENTIAL_Reflect", "components", blocks[2].get());
Desc<RefractElement> refractDesc(Class_ID(0x65CC677C, 0x6802FFD1), "NESSENTIAL_Refract", "components", blocks[3].get());
Desc<TranslucencyElement> translucencyDesc(Class_ID(0x65CC627C, 0x68A25ED1), "NESSENTIAL_Translucency", "components",
                                           blocks[4].get());
Desc<EmissionElement> emissionDesc(Class_ID(0x655DA27C, 0x680D5ED1), "NESSENTIAL_Emission", "components", blocks[5].get());
// The wire colour, mask and Texmap kinds all use the pass type "texmap".
Desc<NodeIdElement> wireColorDesc(Class_ID(0x65CC627C, 0x68025ED1), "NMasking_WireColor", "texmap", blocks[6].get());
Desc<IdElement> idDesc(Class_ID(0x065CDEDC, 0x87525EE1), "NMasking_ID", "id", blocks[7].get());
Desc<MaskElement> maskDesc(Class_ID(0x65AD627C, 0x68853451), "NMasking_Mask", "texmap", blocks[8].get());
// Kinds without options of their own use the base class directly: the pass type text alone says
// what the core is to render.
Desc<GenericRenderElement> alphaDesc(Class_ID(0x8566687C, 0x123137C1), "NShading_Alpha", "alpha", blocks[9].get());
Desc<ComponentsElement> componentsDesc(Class_ID(0x06583736, 0x6CECEEE1), "NShading_Components", "Components", blocks[10].get());
Desc<GenericRenderElement> shadowsDesc(Class_ID(0x65CC627C, 0x68025EA1), "NShading_Shadows", "shadows", blocks[11].get());
Desc<TexmapElement> texmapDesc(TEXMAP_ELEMENT_CLASS_ID, "NTexmap", "texmap", blocks[12].get());
Desc<NormalsShadingElement> normalsShadingDesc(Class_ID(0x65CC627C, 0x68025EA8), "NGeometry_NormalsShading", "Normals",
                                               blocks[13].get());
Desc<NormalsGeometryElement> normalsGeometryDesc(Class_ID(0x65CC627D, 0x68025EA9), "NGeometry_NormalsGeometry", "Normals",
                                                 blocks[14].get());
Desc<GenericRenderElement> dotProductDesc(Class_ID(0x65CC627C, 0x68025EB1), "NGeometry_NormalsDotProduct", "NormalsDotProduct",
                                          blocks[15].get());
Desc<GenericRenderElement> worldPositionDesc(Class_ID(0x8543187C, 0x123557C1), "NGeometry_WorldPosition", "WorldPosition",
                                             blocks[16].get());
Desc<ZDepthElement> zDepthDesc(Class_ID(0x65CC627C, 0x78125EA1), "NGeometry_ZDepth", ZDEPTH_PASS_TYPE, blocks[17].get());
Desc<UvwCoordinatesElement> uvwDesc(Class_ID(0x65CC627C, 0x68D25E51), "NGeometry_UvwCoords", "MapCoords", blocks[18].get());
Desc<SourceColorElement> sourceColorDesc(Class_ID(0x65CC627C, 0x68025EE1), "NShading_SourceColor", "SourceColor", blocks[19].get());
Desc<GenericRenderElement> albedoDesc(Class_ID(0x85431DDC, 0x1ACDC7C1), "NShading_Albedo", "albedo", blocks[20].get());
Desc<RawComponentElement> rawComponentDesc(Class_ID(0x6226845C, 0xACE95EE1), "NShading_RawComponent", "RawComponent",
                                           blocks[21].get());
Desc<GenericRenderElement> primitiveCoordsDesc(Class_ID(0x65CC627C, 0x68025E41), "NGeometry_PrimitiveCoords", "PrimitiveCoords",
                                               blocks[22].get());
Desc<GenericRenderElement> discrepancyDesc(Class_ID(0x65CC627C, 0x69025EA1), "NGeometry_NormalsDiscrepancy", "NormalsDiscrepancy",
                                           blocks[23].get());

} // namespace

// Opens the common block to other source files, as commonBlock itself is visible only in this one.
std::unique_ptr<ParamBlockDesc2> commonElementBlock(const MCHAR* name, StringResID uiName, int dialog, StringResID title,
                                                    const MCHAR* titleText, ParamMap2UserDlgProc* proc) {
    return commonBlock(name, uiName, dialog, title, titleText, proc);
}

// The parameter is called className so that name means the member, which is declared before
// wideName_ and thus already set when it is widened. ClassName answers a pointer into wideName_,
// valid as long as the descriptor lives.
RenderElementClassDescBase::RenderElementClassDescBase(Class_ID id, const char* className, const char* pass, ParamBlockDesc2* pbDesc)
    : classId(id), name(className), passType(pass), wideName_(name.toWide()) {
    // Completes the link left null by commonBlock. It must be done before the first element is
    // created, because MakeAutoParamBlocks works from the blocks attached to the descriptor;
    // pbDesc may not be null.
    pbDesc->SetClassDesc(this);
}

// One call serves all descriptors, since HInstance looks the handle up each time it is asked.
// Descriptors constructed earlier therefore answer the new handle too.
void RenderElementClassDescBase::setModuleHandle(HINSTANCE handle) { moduleHandleSlot() = handle; }

// The dialog numbers here must equal those given to the block builders, and the control ids those
// bound to parameters, or a rollout finds no template or control.
void registerRenderElementDialogs(HINSTANCE module) {
    using namespace ElementUi;
    using K = host::ControlKind;
    // A label over radio buttons, one a line.
    auto radios = [&](int dialog, const MCHAR* text, const int* ids, const MCHAR* const* texts, size_t n) {
        std::vector<host::DialogEntry> e {{LABEL_1, K::Static, text, {4, 4, 172, 8}}};
        // Button i sits at y = 16 + 12 * i. With five buttons the last spans 64 to 74, inside the
        // dialog height of 18 + 60 = 78.
        for (size_t i = 0; i < n; ++i) e.push_back({ids[i], K::RadioButton, texts[i], {12, 16 + 12 * static_cast<int>(i), 120, 10}});
        host::registerDialog(module, dialog, 180, 18 + 12 * static_cast<int>(n), e);
    };
    // The count comes from the button table, so each text table must be at least as long as its
    // buttons.
    radios(2710, L"What ID to display:", ID_RADIOS, ID_TEXTS, std::size(ID_RADIOS));
    radios(2716, L"Which color/texture to show:", SOURCE_RADIOS, SOURCE_TEXTS, std::size(SOURCE_RADIOS));
    radios(2714, L"Which raw lighting component to show:", RAW_RADIOS, RAW_TEXTS, std::size(RAW_RADIOS));
    // The grid of components: columns Diffuse, Reflect, Refract, Translucency; rows Direct and
    // Indirect (parameters 610 to 617 in that order); then emission.
    std::vector<host::DialogEntry> grid {{LABEL_1, K::Static, L"Include material components", {4, 4, 192, 8}},
                                         {LABEL_2, K::Static, L"Diffuse", {44, 16, 36, 8}},
                                         {LABEL_3, K::Static, L"Reflect", {82, 16, 36, 8}},
                                         {LABEL_4, K::Static, L"Refract", {120, 16, 36, 8}},
                                         {LABEL_5, K::Static, L"Translucency", {156, 16, 44, 8}}};
    const int rowLabels[] = {LABEL_6, LABEL_7};
    const MCHAR* rowTexts[] = {L"Direct", L"Indirect"};
    for (int row = 0; row < 2; ++row) {
        grid.push_back({rowLabels[row], K::Static, rowTexts[row], {4, 29 + 14 * row, 38, 8}});
        // The check boxes carry no text, as the row and column labels name them. Row 1, column 2
        // gives index 6, the box of parameter 616 (indirect refract), placed at x = 128, y = 42.
        for (int col = 0; col < 4; ++col)
            grid.push_back({COMPONENT_CHECKS[4 * row + col], K::CheckBox, L"", {52 + 38 * col, 28 + 14 * row, 10, 10}});
    }
    // The ninth box stands outside the grid's index formula and gets its own line and text.
    grid.push_back({COMPONENT_CHECKS[8], K::CheckBox, L"Include Emission", {4, 58, 120, 10}});
    host::registerDialog(module, 2708, 200, 72, grid);
    // Labelled spinners, one a line.
    struct SpinRow {
        int label;
        const MCHAR* text;
        int edit, spin;
    };
    // Each row advances y by 16, and the spinner starts at x = 120, exactly where the edit box
    // ends. Two rows leave y at 36, so that dialog is 38 high.
    auto spinners = [&](int dialog, std::initializer_list<SpinRow> rows) {
        std::vector<host::DialogEntry> e;
        int y = 4;
        for (const SpinRow& r : rows) {
            e.push_back({r.label, K::Static, r.text, {4, y + 2, 64, 8}});
            e.push_back({r.edit, K::CustEdit, L"", {70, y, 50, 12}});
            e.push_back({r.spin, K::Spinner, L"", {120, y, 10, 12}});
            y += 16;
        }
        host::registerDialog(module, dialog, 180, y + 2, e);
    };
    // Label ids repeat from dialog to dialog, which works because a control id only has to be
    // unique within its own dialog.
    spinners(2722, {{LABEL_1, L"Min Z (white):", MIN_Z_EDIT, MIN_Z_SPIN}, {LABEL_2, L"Max Z (black):", MAX_Z_EDIT, MAX_Z_SPIN}});
    spinners(2720, {{LABEL_1, L"Channel ID:", CHANNEL_EDIT, CHANNEL_SPIN}});
    registerMapElementDialogs(module);
}

HINSTANCE RenderElementClassDescBase::moduleHandle() { return moduleHandleSlot(); }

// The order here is the order in which the host sees the classes. The descriptors are static
// objects, so the caller must not delete them.
RenderElementClassDescBase* getRenderElementClassDesc(int index) {
    switch (index) {
    case 0: return &directDesc;
    case 1: return &indirectDesc;
    case 2: return &reflectDesc;
    case 3: return &refractDesc;
    case 4: return &translucencyDesc;
    case 5: return &emissionDesc;
    case 6: return &wireColorDesc;
    case 7: return &idDesc;
    case 8: return &maskDesc;
    case 9: return &alphaDesc;
    case 10: return &componentsDesc;
    case 11: return &shadowsDesc;
    case 12: return &texmapDesc;
    case 13: return &normalsShadingDesc;
    case 14: return &normalsGeometryDesc;
    case 15: return &dotProductDesc;
    case 16: return &worldPositionDesc;
    case 17: return &zDepthDesc;
    case 18: return &uvwDesc;
    case 19: return &sourceColorDesc;
    case 20: return &albedoDesc;
    case 21: return &rawComponentDesc;
    case 22: return &primitiveCoordsDesc;
    case 23: return &discrepancyDesc;
    // Reached for negative indexes as well as for those past the last kind, so callers should stay
    // below renderElementClassCount.
    default: throw makeStopException("renderElements/RenderElements", 393);
    }
}

// The shorter count simply cuts off the end of the index order, so developer-only kinds must keep
// the highest indexes. A new public kind has to come before them, and both constants change with
// it.
int renderElementClassCount(bool developerMode) { return developerMode ? RENDER_ELEMENT_COUNT : RELEASE_RENDER_ELEMENT_COUNT; }
int renderElementClassCount() { return renderElementClassCount(WinApi::isDevelopmentEnviro()); }

// MakeAutoParamBlocks must run first: it creates the block and hands it over through SetReference,
// and until then pblock_ is null. As this is the base constructor, a subclass's override of
// SetReference would not be reached.
GenericRenderElement::GenericRenderElement(RenderElementClassDescBase& desc) : classDesc_(&desc) {
    desc.MakeAutoParamBlocks(this);
    pblock_->SetValue(RE_ELEMENT_NAME, 0, desc.name.toWide().c_str());
}

GenericRenderElement::~GenericRenderElement() = default;

// Adds nothing, so a kind that does not override it describes its pass by type and name only.
void GenericRenderElement::fillPassData(const RenderGlobalContext&, RenderPassData&) const {}

// The type is set before fillPassData so that an override can replace or empty it.
// RenderElementPasses creates no pass when the type comes back empty.
void GenericRenderElement::describePass(const RenderGlobalContext& params, RenderPassData& data) const {
    data.type = classDesc_->passType;
    data.name = String(ElementName());
    fillPassData(params, data);
}

// These accessors work at time 0 although the parameters can be animated, so an element counts as
// enabled or not for the whole animation. The options in fillPassData are read at the render's
// time instead.
void GenericRenderElement::SetEnabled(BOOL enabled) { pblock_->SetValue(RE_ENABLED, 0, enabled ? 1 : 0); }
BOOL GenericRenderElement::IsEnabled() const { return pblock_->GetInt(RE_ENABLED, 0) != 0; }
void GenericRenderElement::SetFilterEnabled(BOOL on) { pblock_->SetValue(RE_FILTER_ON, 0, on ? 1 : 0); }
BOOL GenericRenderElement::IsFilterEnabled() const { return pblock_->GetInt(RE_FILTER_ON, 0) != 0; }
BOOL GenericRenderElement::AtmosphereApplied() const { return pblock_->GetInt(RE_ATMOSPHERE_ON, 0) != 0; }
BOOL GenericRenderElement::ShadowsApplied() const { return pblock_->GetInt(RE_SHADOWS_ON, 0) != 0; }
void GenericRenderElement::SetApplyAtmosphere(BOOL on) { pblock_->SetValue(RE_ATMOSPHERE_ON, 0, on ? 1 : 0); }
void GenericRenderElement::SetApplyShadows(BOOL on) { pblock_->SetValue(RE_SHADOWS_ON, 0, on ? 1 : 0); }
// A null name is stored as an empty string.
void GenericRenderElement::SetElementName(const MCHAR* name) { pblock_->SetValue(RE_ELEMENT_NAME, 0, name ? name : L""); }

const MCHAR* GenericRenderElement::ElementName() const {
    const MCHAR* s = pblock_->GetStr(RE_ELEMENT_NAME, 0);
    // The copy keeps the returned pointer independent of the block's own string. It stays valid
    // until the next call on the same element, which overwrites the cache, so two threads must not
    // ask one element at once.
    nameCache_ = s ? s : L"";
    return nameCache_.c_str();
}

// Can be const because only the block changes, not the element's pointer to it.
void GenericRenderElement::SetPBBitmap(PBBitmap*& bitmap) const { pblock_->SetValue(RE_BITMAP, 0, bitmap); }

void GenericRenderElement::GetPBBitmap(PBBitmap*& bitmap) const {
    Interval valid = FOREVER;
    // Cleared first so that the caller sees null when the block supplies no bitmap; copyPasses
    // skips such an element.
    bitmap = nullptr;
    pblock_->GetValue(RE_BITMAP, 0, bitmap, valid);
}

// The index is ignored because there is just one reference. A target that is no parameter block,
// null included, leaves pblock_ null.
void GenericRenderElement::SetReference(int, RefTargetHandle target) { pblock_ = dynamic_cast<IParamBlock2*>(target); }

void* GenericRenderElement::GetInterface(ULONG id) {
    // The pointer leaves as void*, so the caller must cast it back to GenericRenderElement and to
    // no other base.
    if (id == GENERIC_RENDER_ELEMENT_INTERFACE) return this;
    return IRenderElement::GetInterface(id);
}

RefTargetHandle GenericRenderElement::Clone(RemapDir& remap) {
    // Create answers an Animatable behind a void*, so the cast has to go back to exactly that type
    // before the dynamic cast down. Going through the descriptor gives the copy the same element
    // class as the original.
    auto* copy = dynamic_cast<GenericRenderElement*>(static_cast<Animatable*>(classDesc_->Create(FALSE)));
    // Swaps the default block that Create made for a clone of this one, which brings over all
    // settings, the element name among them.
    copy->ReplaceReference(0, remap.CloneRef(pblock_));
    BaseClone(this, copy, remap);
    return copy;
}

IOResult GenericRenderElement::Save(ISave* isave) {
    // The inherited name field is what the base class saves, so it must be refreshed from the
    // parameter before the call below.
    name = ElementName();
    return SpecialFX::Save(isave);
}

void GenericRenderElement::Reset() { classDesc_->Reset(this); }

Interval GenericRenderElement::Validity(TimeValue t) {
    Interval valid = FOREVER;
    pblock_->GetValidity(t, valid);
    return valid;
}

// Tells everything that refers to this element that any part of it may have changed, at any time.
void GenericRenderElement::NotifyChanged() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, TRUE); }

// Kinds derived from GenericRenderElement in other files pass too; a null element is answered with
// FALSE.
BOOL MyCompatibleElements::IsCompatible(IRenderElement* element) { return dynamic_cast<GenericRenderElement*>(element) != nullptr; }

// The one object is made at the first call and shared by all callers, so nobody may delete it.
MyCompatibleElements& MyCompatibleElements::instance() {
    static MyCompatibleElements compatible;
    return compatible;
}

} // namespace Nuvela
