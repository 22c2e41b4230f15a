/*
 * Fills the render context that the host's maps and shaders read, in two steps: setup once per
 * render, then setFrame per frame. setup copies the host's parameters, derives motion-blur values
 * from the render's settings and gathers the material override with its node list. setFrame relies
 * on the view node and image size that setup stored, and fills the nested view from them. That
 * view projects points to the screen and reports when the render has finished.
 */
#include "RenderParams.h"

#include <cmath>

#include "Camera.h"
#include "INode.h"
#include "core/MaxEnvironment.h"
#include "Mtl.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"

namespace Nuvela {

namespace {

void appendNodeTree(INode* node, Stack<std::uint64_t>& nodes) {
    host::forEachBelow(node, [&nodes](INode* n) { nodes.push(nodeHandle(n)); });
}

} // namespace

void readNodeList(IParamBlock2* pblock, ParamID listParam, ParamID flagParam, ExcludedNodes& out) {
    // The flag is overwritten, while nodes are added after whatever out already holds.
    out.include = pblock->GetInt(flagParam, 0) != 0;
    const int count = pblock->Count(listParam);
    for (int i = 0; i < count; ++i) appendNodeTree(pblock->GetINode(listParam, 0, i), out.nodes);
}

RenderParams::RenderParams() = default;

void RenderParams::setup(Renderer* owner, const Abstract::Settings& settings, INode* sceneRoot, INode* viewNodeIn,
                         const RendParams& rp, int numDefLights, DefaultLight* lights) {
    using namespace PluginSettingId;
    viewNode = viewNodeIn;
    renderer = owner;
    devWidth = rp.width;
    devHeight = rp.height;
    elementMgr = const_cast<RendParams&>(rp).GetRenderElementMgr();
    textureFilter = settingInt(settings, TEXTURES_FILTER, 1);
    force2Side = rp.force2Side;
    inMtlEdit = rp.inMtlEdit;
    fieldRender = rp.fieldRender;
    field_order = rp.fieldOrder;
    atmos = rp.atmos;
    pToneOp = rp.pToneOp;
    envMap = rp.envMap;
    // 1920 by 1080 gives about 1.78; a zero height gives 1 instead of a division by zero.
    devAspect = rp.height > 0 ? static_cast<float>(rp.width) / static_cast<float>(rp.height) : 1.f;
    alphaAlwaysSolid = settingBool(settings, ALPHA_ALWAYS_SOLID, false);
    scene = sceneRoot;
    rendParams = rp;
    // Only pointers into the caller's light array are kept, so that array must outlive their use.
    defaultLights.resize(0);
    for (int i = 0; i < numDefLights; ++i) defaultLights.push(lights + i);
    mbUseGeometry = settingBool(settings, MB_USE_GEOMETRY, false);
    mbUseCamera = settingBool(settings, MB_USE_CAMERA, false);
    tmSegments = settingInt(settings, MB_TM_SEGMENTS, 16);
    geometrySegments = settingInt(settings, MB_GEOMETRY_SEGMENTS, 4);
    // Maps -1 to 0, the default 0 to 0.5 and 1 to 1.
    mbOffset = (settingFloat(settings, MB_OFFSET, 0.f) + 1.f) * 0.5f;
    if (!mbUseCamera && !mbUseGeometry) tmSegments = geometrySegments = -1;
    overrideNodes.clear();
    overrideMtl = nullptr;
    // The override was cleared above, so returning here leaves a material editor render without
    // one from an earlier setup.
    if (rp.inMtlEdit) {
        mbUseCamera = mbUseGeometry = false;
        return;
    }
    const auto* store = dynamic_cast<const MaxSettings*>(&settings);
    if (!store) return;
    if (settingBool(settings, MTL_OVERRIDE_ENABLED, false))
        overrideMtl = dynamic_cast<Mtl*>(store->getReference(MaxSettings::OVERRIDE_MTL));
    // The node list is read also while the override is off.
    IParamBlock2* block = store->getParamBlock();
    // Both parameters have to exist in the block before readNodeList asks for them by ID.
    if (!block || block->IDtoIndex(MaxSettings::OVERRIDE_MTL_EXCLUDE) == -1 || block->IDtoIndex(MTL_OVERRIDE_INCLUDE_MODE) == -1)
        return;
    ExcludedNodes listed;
    readNodeList(block, MaxSettings::OVERRIDE_MTL_EXCLUDE, MTL_OVERRIDE_INCLUDE_MODE, listed);
    // The entries are addresses made by nodeHandle, so the casts give back the node pointers. The
    // set drops duplicates, such as a child listed both by itself and under its parent.
    for (int i = 0; i < listed.nodes.size(); ++i)
        overrideNodes.insert(reinterpret_cast<INode*>(static_cast<std::uintptr_t>(listed.nodes[i])));
    overrideIncludeMode = listed.include;
}

void RenderParams::setFrame(TimeValue t, const FrameRendParams& frp, const ViewParams& vp) {
    frameParams = frp;
    time = t;
    viewParams = vp;
    // A camera's view at this frame: what maps and shaders see through the shade context.
    if (viewNode)
        if (auto* camera = dynamic_cast<CameraObject*>(viewNode->EvalWorldState(t, TRUE).obj)) {
            camera->UpdateTargDistance(t, viewNode);
            // Inverted because the view matrix leads from world to camera space, the node's matrix
            // the other way.
            viewParams.affineTM = Inverse(viewNode->GetObjTMAfterWSM(t));
            viewParams.distance = camera->GetTDist(t);
            viewParams.fov = camera->GetFOV(t);
            Interval valid = FOREVER;
            viewParams.farRange = camera->GetEnvRange(t, 1, valid);
            viewParams.nearRange = camera->GetEnvRange(t, 0, valid);
            viewParams.projType = camera->IsOrtho() ? 1 : 0;
        }
    projType = viewParams.projType;
    view.flags = 1;
    view.pixelSize = 10.f;
    view.projType = viewParams.projType == 1 ? 1 : 0;
    view.screenW = static_cast<float>(devWidth);
    view.screenH = static_cast<float>(devHeight);
    view.fov = viewParams.projType != 0 ? 0.7853982f : viewParams.fov;
    view.affineTM = viewParams.affineTM;
    view.worldToView = viewParams.affineTM;
}

Point2 RenderParams::NuvelaView::ViewToScreen(Point3 p) {
    // Dividing by the absolute depth keeps the signs of x and y for negative z: (1, 2, -4) on an
    // 800 by 600 screen gives (200, 300).
    if (projType == 0) return Point2(p.x / std::fabs(p.z) * screenW, p.y / std::fabs(p.z) * screenH);
    return Point2(p.x * screenW, p.y * screenH);
}

BOOL RenderParams::NuvelaView::CheckForRenderAbort() {
    const PluginState* state = pluginState();
    RenderContext* context = state ? state->renderContext.load() : nullptr;
    // Without a plug-in state or render context the answer is FALSE, so the caller carries on.
    return context && context->finished.load() ? TRUE : FALSE;
}

} // namespace Nuvela
