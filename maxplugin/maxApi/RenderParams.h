#pragma once
// The per-render and per-frame parameters handed to the host's maps and shaders.
#include <cstdint>
#include <set>

#include "INode.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "View.h"
#include "base/Stack.h"
#include "scene/materials/maps/ExcludedNodes.h"

class INode;
namespace Nuvela {
namespace Abstract {
class Settings;
}

// Node handle of the core's node lists and instances.
inline std::uint64_t nodeHandle(INode* node) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)); }
// The node's place in the scene for the core's orderings: the host's handle, unlike the address
// the same in every run.
inline std::uint64_t nodeOrder(INode* node) { return node ? static_cast<std::uint64_t>(node->GetHandle()) : 0; }

// Nodes read from a node list of a parameter block, each followed by its descendants (a node
// listed twice is there twice), with the list's include flag.
// Reads node-table parameter listParam (null entries skipped) and the int or bool flagParam at
// time 0 into out.
void readNodeList(IParamBlock2* pblock, ParamID listParam, ParamID flagParam, ExcludedNodes& out);

class RenderParams : public RenderGlobalContext {
public:
    class NuvelaView : public View {
    public:
        NuvelaView() {
            projType = -1;
            flags = 1;
        }
        Point2 ViewToScreen(Point3 p) override;
        BOOL CheckForRenderAbort() override;
    };

    RenderParams();

    // Per render: the renderer, scene, view node, host parameters and default lights; the
    // render's settings give filter, alpha and motion-blur values.
    void setup(Renderer* owner, const Abstract::Settings& settings, INode* sceneRoot, INode* viewNodeIn, const RendParams& rp,
               int numDefLights, DefaultLight* lights);
    // Per frame: time, frame parameters and view.
    void setFrame(TimeValue t, const FrameRendParams& frp, const ViewParams& vp);

    AColor EvalGlobalEnvironMap(::ShadeContext&, ::Ray&, BOOL) override { return AColor(0.f, 0.f, 0.f, 1.f); }
    ViewParams* GetViewParams() override { return &viewParams; }

    ViewParams viewParams;
    RendParams rendParams;
    FrameRendParams frameParams;
    INode* scene = nullptr;
    INode* viewNode = nullptr;
    Stack<DefaultLight*> defaultLights;
    int textureFilter = 0;
    bool interactive = false;
    bool alphaAlwaysSolid = false;
    Mtl* overrideMtl = nullptr;
    std::set<INode*> overrideNodes;
    bool overrideIncludeMode = false;
    float shutterSeconds = 0.f;
    float mbOffset = 0.5f;
    bool mbUseCamera = false;
    bool mbUseGeometry = false;
    int tmSegments = -1;
    int geometrySegments = -1;
    TimeValue shutterOpen = TIME_NegInfinity;
    TimeValue shutterClose = TIME_NegInfinity;
    // Scene radiance above which a path-tracing sample is clamped (maxPtSampleIntensity at the
    // render's colour mapping and exposure); 0: no clamp.
    float sampleClamp = 0.f;
    NuvelaView view;
};

} // namespace Nuvela
