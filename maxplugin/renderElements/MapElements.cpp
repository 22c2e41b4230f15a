/*
 * Defines the parameter blocks and rollouts of the render elements that supply their own map, and
 * creates that map when a pass's data is filled. Values travel from the block through
 * readCondition or readNodeList into the map or the pass data, read at the render time.
 * MASK_GROUPS joins parameter ids to control ids for the four mask conditions; the block, the
 * dialog layout, the map building and the window procedure all work from it. The two dialog
 * procedures are single shared objects, so the Mask rollout's spinners and last mode live from its
 * WM_INITDIALOG to its WM_DESTROY.
 */
#include "renderElements/MapElements.h"

#include <algorithm>

// The host's render parameters before the core's headers, whose shade context has the same name.
#include "maxApi/RenderParams.h"

#include "CustomControls.h"
#include "DialogLayout.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "components/renderPasses/RenderPass.h"
#include "maxApi/MaxMap.h"
#include "renderElements/RenderElementMaps.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {

namespace {

// The dialog ids are used twice, in the block descriptor and in registerMapElementDialogs. Both
// must name the same id for a rollout to find its template.
constexpr int MASK_DIALOG = 2712;
constexpr int TEXMAP_DIALOG = 2718;
// No parameter is bound to this button; TexmapReDlgProc handles its click.
constexpr int TEXMAP_LIST_BUTTON = 2592;

// The controls of one condition group (mono, R, G, B) of the Mask rollout.
struct MaskGroup {
    // The rows of MASK_GROUPS are filled by position. Neighbouring fields share a type, so
    // reordering them here without reordering the rows would compile and silently swap ids.
    ParamID object, objectOn, material, materialOn, nodes, nodesOn, includeMod;
    int objectCheck, objectEdit, objectSpin;
    int materialCheck, materialEdit, materialSpin;
    int nodesCheck, listButton, addButton;
    const MCHAR *objectName, *objectOnName, *materialName, *materialOnName, *nodesName, *nodesOnName, *includeName;
    StringResID objectUi, objectOnUi, materialUi, materialOnUi, nodesUi, nodesOnUi, includeUi;
    const MCHAR *objectText, *objectOnText, *materialText, *materialOnText, *nodesText, *nodesOnText, *includeText;
};

using namespace MaskParam;

// Row 0 is the mono condition and rows 1 to 3 are R, G and B, so channel c is found at index c +
// 1. The G and B parameter ids are offsets from R: objectR + 1 is 501 and nodesRIncludeMod + 2 is
// 562. Blocks address their parameters by these ids.
const MaskGroup MASK_GROUPS[4] = {
    {objectMono, objectMonoOn, materialMono, materialMonoOn, nodesMono, nodesMonoOn, nodesMonoIncludeMod, 2556, 2552, 2554, 2544,
     2540, 2542, 2550, 2548, 2546, L"objectMono", L"objectMonoOn", L"materialMono", L"materialMonoOn", L"nodesMono",
     L"nodesMonoOn", L"nodesMonoIncludeMod", 3196, 3198, 3186, 3188, 3190, 3194, 3192, L"Mask mono Gbuffer object",
     L"use mask mono object", L"Mask mono gbuffer material", L"use mask mono material", L"Mask mono nodes",
     L"use mask mono nodes", L"Mono channel objects include mod"},
    {objectR, objectROn, materialR, materialROn, nodesR, nodesROn, nodesRIncludeMod, 2576, 2572, 2574, 2564, 2560, 2562, 2570,
     2568, 2566, L"objectR", L"objectROn", L"materialR", L"materialROn", L"nodesR", L"nodesROn", L"nodesRIncludeMod", 3216,
     3218, 3206, 3208, 3210, 3214, 3212, L"Mask R gbuffer object", L"use mask R object", L"Mask R gbuffer material",
     L"use mask R material", L"Mask R nodes", L"use mask R nodes", L"R channel objects include mod"},
    {objectR + 1, objectROn + 1, materialR + 1, materialROn + 1, nodesR + 1, nodesROn + 1, nodesRIncludeMod + 1, 2538, 2534,
     2536, 2526, 2522, 2524, 2532, 2530, 2528, L"objectG", L"objectGOn", L"materialG", L"materialGOn", L"nodesG",
     L"nodesGOn", L"nodesGIncludeMod", 3182, 3184, 3172, 3174, 3176, 3180, 3178, L"Mask G gbuffer object",
     L"use mask G object", L"Mask G gbuffer material", L"use mask G material", L"MAsk G nodes", L"use mask G nodes",
     L"G channel objects include mod"},
    {objectR + 2, objectROn + 2, materialR + 2, materialROn + 2, nodesR + 2, nodesROn + 2, nodesRIncludeMod + 2, 2520, 2516,
     2518, 2508, 2504, 2506, 2514, 2512, 2510, L"objectB", L"objectBOn", L"materialB", L"materialBOn", L"nodesB",
     L"nodesBOn", L"nodesBIncludeMod", 3168, 3170, 3158, 3160, 3162, 3166, 3164, L"Mask B gbuffer object",
     L"use mask B object", L"mask B gbuffer material", L"use mask B material", L"Mask B nodes", L"use mask B nodes",
     L"B channel objects include mod"},
};

// The block descriptors keep the addresses of these two objects. They have static lifetime and an
// empty DeleteThis, so the host's release call does not free them.
MaskDlgProc gMaskDlgProc;
TexmapReDlgProc gTexmapReDlgProc;

// A condition of a group read at t.
MaskCondition readCondition(IParamBlock2* pb, const MaskGroup& g, TimeValue t, bool unionMode) {
    MaskCondition c;
    c.unionMode = unionMode;
    // A switched-off id condition becomes -1, which MaskCondition::holds takes as unset. The id
    // parameters range from 0 upwards, so a chosen id does not collide with it.
    c.objectId = pb->GetInt(g.objectOn, t) ? pb->GetInt(g.object, t) : -1;
    c.materialId = pb->GetInt(g.materialOn, t) ? pb->GetInt(g.material, t) : -1;
    // When the switch is off the stored nodes are not read, and the empty list counts as unset in
    // the same way.
    if (pb->GetInt(g.nodesOn, t)) {
        ExcludedNodes list;
        readNodeList(pb, g.nodes, g.includeMod, list);
        c.setNodes(list);
    }
    return c;
}

} // namespace

MaskDlgProc& maskDlgProc() { return gMaskDlgProc; }
TexmapReDlgProc& texmapReDlgProc() { return gTexmapReDlgProc; }

std::unique_ptr<ParamBlockDesc2> maskElementBlock() {
    auto pb = commonElementBlock(L"maskPb", 3028, MASK_DIALOG, 3026, L"Nuvela Mask element", &gMaskDlgProc);
    // The radio buttons store 0 for mono and 1 for RGB. buildMap and MaskDlgProc compare against
    // these values.
    pb->AddParam(mode, L"mode", TYPE_INT, P_ANIMATABLE, 3200).LocalName(L"Mask mode").Default(0).Range(0, 1).Radio({2578, 2580}, {0, 1});
    pb->AddParam(operation, L"operation", TYPE_INT, P_ANIMATABLE, 3202)
        .LocalName(L"Used mix operation").Default(0).Range(0, 1)
        .IntComboText(2558, {L"Union (OR)", L"Intersection (AND)"}, {0, 1});
    for (const MaskGroup& g : MASK_GROUPS) {
        pb->AddParam(g.object, g.objectName, TYPE_INT, P_ANIMATABLE, g.objectUi)
            .LocalName(g.objectText).Default(0).Range(0, 9001).Spinner(EDITTYPE_INT, g.objectEdit, g.objectSpin);
        pb->AddParam(g.objectOn, g.objectOnName, TYPE_BOOL, P_ANIMATABLE, g.objectOnUi).LocalName(g.objectOnText).Default(false).CheckBox(g.objectCheck);
    }
    for (const MaskGroup& g : MASK_GROUPS) {
        pb->AddParam(g.material, g.materialName, TYPE_INT, P_ANIMATABLE, g.materialUi)
            .LocalName(g.materialText).Default(0).Range(0, 9999).Spinner(EDITTYPE_INT, g.materialEdit, g.materialSpin);
        pb->AddParam(g.materialOn, g.materialOnName, TYPE_BOOL, P_ANIMATABLE, g.materialOnUi)
            .LocalName(g.materialOnText).Default(false).CheckBox(g.materialCheck);
    }
    for (const MaskGroup& g : MASK_GROUPS) {
        pb->AddParam(g.nodes, g.nodesName, TYPE_INODE_TAB, P_VARIABLE_SIZE, g.nodesUi).LocalName(g.nodesText).PickNodeButton(g.addButton);
        pb->AddParam(g.nodesOn, g.nodesOnName, TYPE_BOOL, P_ANIMATABLE, g.nodesOnUi).LocalName(g.nodesOnText).Default(false).CheckBox(g.nodesCheck);
        // No control is bound to this flag; the list dialog changes it through
        // editElementNodeList. It starts as true, so picked nodes are the ones that match, while
        // the Texmap element's flag starts as false and its list excludes.
        pb->AddParam(g.includeMod, g.includeName, TYPE_BOOL, P_ANIMATABLE, g.includeUi).LocalName(g.includeText).Default(true);
    }
    return pb;
}

std::unique_ptr<ParamBlockDesc2> texmapElementBlock() {
    using namespace TexmapElementParam;
    auto pb = commonElementBlock(L"texmapElementPb", 3256, TEXMAP_DIALOG, 3130, L"Texmap Render Element", &gTexmapReDlgProc);
    pb->AddParam(texmap, L"texmap", TYPE_TEXMAP, 0, 3234).LocalName(L"Map to evaluate").TexmapButton(2594);
    pb->AddParam(excludedObjects, L"excludedObjects", TYPE_INODE_TAB, P_VARIABLE_SIZE, 3228)
        .LocalName(L"Excluded objects").PickNodeButton(2590);
    pb->AddParam(includeMod, L"includeMod", TYPE_BOOL, P_ANIMATABLE, 3232).LocalName(L"Include instead of exclude").Default(false);
    pb->AddParam(ignoreBackground, L"ignoreBackground", TYPE_BOOL, P_ANIMATABLE, 3230)
        .LocalName(L"Ignore background").Default(false).CheckBox(2652);
    return pb;
}

void registerMapElementDialogs(HINSTANCE module) {
    using K = host::ControlKind;
    using host::DluRect;
    // Gathers one dialog in two records: the controls with their ids and names, and the layout
    // with their positions. Labels and group boxes go into the layout alone, under id -1.
    struct Dialog {
        std::vector<host::ControlTemplate> controls;
        host::DialogLayout layout;
        // The name falls back to the visible text. It is given separately where that text says too
        // little, as for the combo box, whose text is empty.
        void control(int id, K kind, const MCHAR* text, DluRect at, const MCHAR* name = nullptr) {
            controls.push_back({id, kind, text, name ? name : text});
            layout.items.push_back({host::ItemRole::Control, id, kind, L"", at});
        }
        void label(const MCHAR* text, DluRect at) { layout.items.push_back({host::ItemRole::Label, -1, K::Static, text, at}); }
        void group(const MCHAR* text, DluRect at) { layout.items.push_back({host::ItemRole::GroupBox, -1, K::Static, text, at}); }
        // The edit field and its arrows sit side by side, 50 units wide in total: at x = 96 the
        // field covers 96 to 136 and the arrows 136 to 146.
        void spinner(int edit, int spin, int x, int y) {
            control(edit, K::CustEdit, L"", {x, y, 40, 10});
            control(spin, K::Spinner, L"", {x + 40, y, 10, 10});
        }
        void registerAs(HINSTANCE hInst, int id, int width, int height) {
            layout.width = width;
            layout.height = height;
            // Group boxes first, below the controls they hold.
            std::stable_partition(layout.items.begin(), layout.items.end(),
                                  [](const host::DialogItem& i) { return i.role == host::ItemRole::GroupBox; });
            // Both vectors are moved out here, so a Dialog can be registered once and is spent
            // afterwards.
            host::registerDialogTemplate(hInst, id, std::move(controls));
            host::registerDialogLayout(hInst, id, std::move(layout));
        }
    };

    // Mask: the mono conditions under their radio button, then one group per channel, then the
    // mixing of the conditions.
    Dialog mask;
    const auto conditions = [&](const MaskGroup& g, int x, int y) {
        mask.control(g.objectCheck, K::CheckBox, L"Object GBuf ID:", {x, y, 80, 10});
        mask.spinner(g.objectEdit, g.objectSpin, x + 84, y);
        mask.control(g.materialCheck, K::CheckBox, L"Material GBuf ID:", {x, y + 13, 80, 10});
        mask.spinner(g.materialEdit, g.materialSpin, x + 84, y + 13);
        mask.control(g.nodesCheck, K::CheckBox, L"Manual selection:", {x, y + 26, 80, 10});
        mask.control(g.listButton, K::CustButton, L"List...", {x + 84, y + 26, 32, 10});
        mask.control(g.addButton, K::CustButton, L"+", {x + 120, y + 26, 14, 10});
    };
    mask.control(2578, K::RadioButton, L"Monochromatic mode:", {4, 4, 100, 10});
    conditions(MASK_GROUPS[0], 12, 17);
    mask.control(2580, K::RadioButton, L"RGB mode:", {4, 58, 100, 10});
    const MCHAR* channels[] = {L"R channel", L"G channel", L"B channel"};
    for (int c = 0; c < 3; ++c) {
        // The channel boxes start at 70, 122 and 174 and are 50 high, so the last ends at 224,
        // just above the mixing row at 228. Inside a box the third condition row ends at top + 47,
        // which leaves 3 units to the frame.
        const int top = 70 + 52 * c;
        mask.group(channels[c], {4, top, 192, 50});
        conditions(MASK_GROUPS[c + 1], 12, top + 11);
    }
    mask.label(L"Multiple conditions mixing:", {4, 229, 96, 8});
    mask.control(2558, K::ComboBox, L"", {102, 228, 94, 10}, L"Multiple conditions mixing:");
    mask.registerAs(module, MASK_DIALOG, 200, 242);

    Dialog texmap;
    texmap.label(L"Texmap:", {4, 5, 40, 8});
    texmap.control(2594, K::CustButton, L"None", {46, 4, 150, 10}, L"Texmap:");
    texmap.control(TEXMAP_LIST_BUTTON, K::CustButton, L"Include/Exclude...", {4, 18, 80, 10});
    texmap.control(2590, K::CustButton, L"+", {88, 18, 14, 10});
    texmap.control(2652, K::CheckBox, L"Ignore background", {4, 32, 100, 10});
    texmap.registerAs(module, TEXMAP_DIALOG, 200, 46);
}

// ---- Elements ------------------------------------------------------------------------------

void NodeIdElement::fillPassData(const RenderGlobalContext&, RenderPassData& data) const {
    data.texmapOnMiss = false;
    data.texmap = new WireColorTexmap();
}

MaskTexmap* MaskElement::buildMap(TimeValue t) const {
    IParamBlock2* pb = paramBlock();
    const bool unionMode = pb->GetInt(operation, t) == 0;
    // Held by a unique_ptr until the end, so the map is freed if reading the block throws.
    auto map = std::make_unique<MaskTexmap>();
    if (pb->GetInt(mode, t) == 0) {
        map->monoMode = true;
        map->mono = readCondition(pb, MASK_GROUPS[0], t, unionMode);
    } else {
        map->monoMode = false;
        // Row 0 of the table is the mono group, hence the shift by one.
        for (int c = 0; c < 3; ++c) map->channels[c] = readCondition(pb, MASK_GROUPS[c + 1], t, unionMode);
    }
    return map.release();
}

void MaskElement::fillPassData(const RenderGlobalContext& params, RenderPassData& data) const {
    data.type = String("Texmap");
    data.texmap = buildMap(params.time);
    data.texmapOnMiss = false;
}

void TexmapElement::fillPassData(const RenderGlobalContext& params, RenderPassData& data) const {
    using namespace TexmapElementParam;
    IParamBlock2* pb = paramBlock();
    const TimeValue t = params.time;
    Texmap* tex = pb->GetTexmap(texmap, t);
    const auto* renderParams = dynamic_cast<const RenderParams*>(&params);
    // Without a map, or with a context that is not the plug-in's RenderParams, the function clears
    // the type and returns before it touches the node list or the map. MaxMap needs both pointers.
    if (!tex || !renderParams) {
        data.type = String();
        return;
    }
    ExcludedNodes list;
    readNodeList(pb, excludedObjects, includeMod, list);
    data.texmapNodes = list.nodes;
    data.texmapInclude = list.include;
    // The parameter and the field have opposite senses: ignoring the background turns evaluation
    // on a miss off.
    data.texmapOnMiss = pb->GetInt(ignoreBackground, t) == 0;
    data.texmap = new MaxMap(tex, renderParams, 0, 1.f, 1.f);
}

// ---- Rollouts ------------------------------------------------------------------------------

void editElementNodeList(IParamBlock2* block, ParamID nodes, ParamID include) {
    if (!block) return;
    ExclList list;
    if (block->GetInt(include, 0) != 0) list.SetFlag(NT_INCLUDE);
    for (int i = 0; i < block->Count(nodes); ++i) list.AddNode(block->GetINode(nodes, 0, i));
    if (!GetCOREInterface()->DoExclusionListDialog(&list, FALSE)) return;
    // The table is resized before it is filled, because the indexed SetValue calls write to
    // existing entries. It also drops the rest of a longer list: going from three nodes to one
    // leaves a count of 1.
    block->SetCount(nodes, list.Count());
    for (int i = 0; i < list.Count(); ++i) block->SetValue(nodes, 0, list[i], i);
    block->SetValue(include, GetCOREInterface()->GetTime(), list.TestFlag(NT_INCLUDE) ? 1 : 0);
}

INT_PTR MaskDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        // These literals repeat the objectSpin and materialSpin ids of MASK_GROUPS, here for the
        // mono row and below for R, G and B. A change in the table must be made here as well. Each
        // spinner fetched needs the matching ReleaseISpinner in WM_DESTROY.
        monoSpinners = {GetISpinner(GetDlgItem(hWnd, 2554)), GetISpinner(GetDlgItem(hWnd, 2542))};
        rgbSpinners.clear();
        for (int id : {2574, 2562, 2536, 2524, 2518, 2506}) rgbSpinners.push_back(GetISpinner(GetDlgItem(hWnd, id)));
        // Matches neither mode, so the next WM_PAINT cannot take the early exit and sets every
        // group.
        lastMode = -1;
        // The first paint shows the groups of the stored mode.
        InvalidateRect(hWnd, nullptr, TRUE);
        UpdateWindow(hWnd);
        break;
    case WM_PAINT: {
        if (!pb) break;
        const int m = pb->GetInt(mode, 0);
        // Paint messages come often, and switching controls causes more of them. The work is done
        // just when the mode differs from the last one applied, and lastMode is updated first, so
        // a paint that arrives during the switching stops here.
        if (m == lastMode) break;
        lastMode = m;
        const MaskGroup& mono = MASK_GROUPS[0];
        for (int id : {mono.objectCheck, mono.materialCheck, mono.nodesCheck, mono.listButton, mono.addButton})
            EnableWindow(GetDlgItem(hWnd, id), m == 0);
        for (ISpinnerControl* s : monoSpinners)
            if (s) s->Enable(m == 0);
        for (int g = 1; g < 4; ++g) {
            const MaskGroup& c = MASK_GROUPS[g];
            for (int id : {c.objectCheck, c.materialCheck, c.nodesCheck, c.listButton, c.objectSpin, c.materialSpin, c.addButton})
                EnableWindow(GetDlgItem(hWnd, id), m == 1);
        }
        for (ISpinnerControl* s : rgbSpinners)
            if (s) s->Enable(m == 1);
        break;
    }
    case WM_COMMAND:
        for (const MaskGroup& g : MASK_GROUPS)
            if (LOWORD(wParam) == g.listButton) editElementNodeList(pb, g.nodes, g.includeMod);
        // A mode chosen (the map has stored it): repaint now, so the groups follow at once.
        if (LOWORD(wParam) == 2578 || LOWORD(wParam) == 2580) {
            InvalidateRect(hWnd, nullptr, TRUE);
            // UpdateWindow sends WM_PAINT directly instead of waiting for the message queue, but
            // does so only if some area is invalid. That is why InvalidateRect comes first.
            UpdateWindow(hWnd);
        }
        break;
    case WM_DESTROY:
        // The procedure object outlives the window, so the spinners are released and the vectors
        // emptied. Otherwise a later rollout would start with controls of a destroyed window.
        for (ISpinnerControl* s : monoSpinners) ReleaseISpinner(s);
        for (ISpinnerControl* s : rgbSpinners) ReleaseISpinner(s);
        monoSpinners.clear();
        rgbSpinners.clear();
        lastMode = -1;
        break;
    default: break;
    }
    return 0;
}

INT_PTR TexmapReDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wParam) == TEXMAP_LIST_BUTTON && map && map->GetParamBlock()) {
        IParamBlock2* pb = map->GetParamBlock();
        editElementNodeList(pb, TexmapElementParam::excludedObjects, TexmapElementParam::includeMod);
        // The list was written to the block directly and not through a bound control, so the
        // rollout is told to refresh. This also runs after a cancelled dialog.
        if (ParamBlockDesc2* desc = pb->GetDesc()) desc->InvalidateUI();
    }
    return 0;
}

} // namespace Nuvela
