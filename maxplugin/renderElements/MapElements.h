#pragma once
// The elements that hand the core a map of their own (Mask, WireColor, Texmap), their blocks
// and their rollout procedures.
#include <memory>
#include <vector>

#include "ParamMap2.h"
#include "renderElements/RenderElements.h"

class ISpinnerControl;

namespace Nuvela {

class MaskTexmap;

// A block with the common element parameters and, with a dialog, its rollout.
std::unique_ptr<ParamBlockDesc2> commonElementBlock(const MCHAR* name, StringResID uiName, int dialog = 0, StringResID title = 0,
                                                    const MCHAR* titleText = nullptr, ParamMap2UserDlgProc* proc = nullptr);
std::unique_ptr<ParamBlockDesc2> maskElementBlock();
std::unique_ptr<ParamBlockDesc2> texmapElementBlock();
// The Mask and Texmap rollouts' templates with their labels, groups and list buttons.
void registerMapElementDialogs(HINSTANCE module);

namespace MaskParam {
enum : ParamID {
    mode = 203,
    operation = 228,
    objectMono = 204,
    objectMonoOn = 205,
    materialMono = 206,
    materialMonoOn = 207,
    nodesMono = 208,
    nodesMonoOn = 209,
    nodesMonoIncludeMod = 232,
    // R, G, B follow at + 1 and + 2.
    objectR = 500,
    objectROn = 510,
    materialR = 520,
    materialROn = 530,
    nodesR = 540,
    nodesROn = 550,
    nodesRIncludeMod = 560,
};
} // namespace MaskParam

namespace TexmapElementParam {
enum : ParamID { texmap = 260, excludedObjects = 261, includeMod = 262, ignoreBackground = 263 };
} // namespace TexmapElementParam

class NodeIdElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override;
};

class MaskElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override;
    // The map of the block at t (the caller owns it).
    MaskTexmap* buildMap(TimeValue t) const;
};

class TexmapElement : public GenericRenderElement {
public:
    using GenericRenderElement::GenericRenderElement;
    void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const override;
};

// Enables the mono or the RGB controls as the mode says; the list buttons edit their lists.
class MaskDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override {}

    std::vector<ISpinnerControl*> monoSpinners;
    std::vector<ISpinnerControl*> rgbSpinners;
    int lastMode = -1;
};

// The Include/Exclude button edits the element's node list.
class TexmapReDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override {}
};

MaskDlgProc& maskDlgProc();
TexmapReDlgProc& texmapReDlgProc();

// Lets the user edit the node table `nodes` and the include flag `include` of a block in the
// host's include/exclude dialog; both change only when the user confirms.
void editElementNodeList(IParamBlock2* block, ParamID nodes, ParamID include);

} // namespace Nuvela
