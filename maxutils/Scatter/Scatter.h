#pragma once
// The scatter object "NScatter": places many copies of its scattered nodes over the surfaces
// (or inside the boxes) of its distribution nodes. It holds no geometry: the renderer calls
// "ScatterOps" update with the render time and reads the instance array, the object table and
// the parameter snapshot. Host callbacks never throw: a failure (an instance count that does
// not fit in the memory the process can get, or memory running out while drawing) leaves no
// instances and is kept in generationError(); the renderer stops the render with it, naming
// the node.
#include <string>
#include <vector>

#include "GraphicsWindow.h"
#include "Object.h"
#include "PluginTemplate.h"
#include "Scatter/ScatterDistribution.h"

namespace Nuvela {

class Scatter;


enum ScatterParam : ParamID {
    scatterDistributionObject = 101,
    scatterDistributionObjectDensity = 102,
    scatterScatteredObject = 103,
    scatterScatteredObjectFrequency = 104,
    scatterCount = 201,
    scatterSeed = 202,
    scatterRandomType = 203,
    scatterType = 204,
    scatterTranslationMinX = 301,
    scatterRotationMinX = 304,
    scatterScaleMinX = 307,
    scatterScaleMinUniform = 310,
    scatterTranslationMaxX = 311,
    scatterRotationMaxX = 314,
    scatterScaleMaxX = 317,
    scatterScaleMaxUniform = 320,
    scatterAlignNormals = 321,
    scatterPrevizType = 401,
    scatterPrevizFraction = 402,
    scatterInteractiveUpdate = 403,
    scatterDisplaySize = 404,
};

inline constexpr Interface_ID SCATTER_OPS_INTERFACE(0x05784ADE, 0x6ACE5785);

struct ScatterTraits {
    using Class = Scatter;
    using Base = ::GeomObject;
    static ClassDescCommon& descriptor();
};

class Scatter : public PluginTemplate<ScatterTraits> {
public:
    Scatter();

    ScatterParams readParams(TimeValue t);
    void update(TimeValue t);
    void regenerate(TimeValue t);
    void refreshNodeReferences();
    void addDistributionNode(INode* node, TimeValue t, float density);
    void addScatteredNode(INode* node, TimeValue t, float frequency);
    static AffineTm instanceTransform(const ScatterInstance& i, const ScatterParams& p, const ScatterObjectRecord& r) {
        return scatterInstanceTransform(i, p, r);
    }

    const ScatterDistribution& distribution() const { return dist_; }
    const ScatterParams& params() const { return params_; }
    const std::wstring& generationError() const { return generationError_; }
    // Whether that error is the scene's to mend (a count beyond memory) rather than a fault.
    bool generationRefused() const { return generationRefused_; }
    bool isDirty() const { return dirty_; }

    // Host object operations.
    int NumRefs() override;
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    BOOL IsRealDependency(ReferenceTarget* target) override { return target == pblock; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) override;
    IOResult Load(ILoad* iload) override;
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    // Picks the instances shown and the icon with a 4-pixel margin: 1 when hit.
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) override;
    // Click the centre, drag the icon size.
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box);
    BOOL PolygonCount(TimeValue t, int& numFaces, int& numVerts) override;
    int CanConvertToType(Class_ID) override { return FALSE; }
    const MCHAR* GetObjectName() override { return L"NuvelaScatter"; }
    void InitNodeName(MSTR& s) override { s = L"Nuvela Scatter"; }

    // The visible instances' extent for the display type at t (empty for None).
    Box3 instancesBoundingBox(TimeValue t);

private:
    // One display or hit test: the hit region is set while picking.
    struct DrawContext {
        TimeValue t = 0;
        INode* node = nullptr;
        GraphicsWindow* gw = nullptr;
        const HitRegion* region = nullptr;
        bool hit = false;
    };
    // The visible instances, then the icon in the node's transform.
    void drawInstances(DrawContext& context);
    void drawIcon(TimeValue t, GraphicsWindow* gw);
    void fillMeshCache(TimeValue t);

    std::vector<Point3> circlePoints_;
    Mesh boxMesh_;
    std::vector<Mesh> meshCache_;
    bool meshCacheDirty_ = true;
    ScatterDistribution dist_;
    ScatterParams params_;
    bool dirty_ = false;
    TimeValue lastUpdateTime_ = -1;
    std::wstring generationError_;
    bool generationRefused_ = false;
};

// "ScatterOps" update: brings a scatter object's instances up to date at t; any other object
// is left alone. Answers whether obj was a scatter.
bool scatterOpsUpdate(::Object* obj, TimeValue t);

ClassDescCommon& scatterClassDesc();

// The rollouts' controls, ids as the dialog procedures know them.
enum ScatterRolloutControl : int {
    SCATTER_DISTRIBUTION_LIST = 5152,
    SCATTER_DISTRIBUTION_ADD = 5142,
    SCATTER_DISTRIBUTION_REMOVE = 5146,
    SCATTER_DISTRIBUTION_PICK = 5144,
    SCATTER_DENSITY_EDIT = 5148,
    SCATTER_DENSITY_SPINNER = 5150,
    SCATTER_SCATTERED_LIST = 5568,
    SCATTER_SCATTERED_ADD = 5558,
    SCATTER_SCATTERED_REMOVE = 5562,
    SCATTER_SCATTERED_PICK = 5560,
    SCATTER_FREQUENCY_EDIT = 5564,
    SCATTER_FREQUENCY_SPINNER = 5566,
    SCATTER_UPDATE_BUTTON = 5556,
};
inline constexpr MapID SCATTER_OBJECTS_ROLLOUT = 0;
inline constexpr MapID SCATTER_DISPLAY_ROLLOUT = 3;

// Registers the rollouts' dialog templates with the module.
void registerScatterDialogs(HINSTANCE module);

} // namespace Nuvela
