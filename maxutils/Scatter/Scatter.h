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


// Parameter ids of the block "NuvelaScatterPb" (MaxScript properties under these names).
namespace ScatterPb {
enum : ParamID {
    distributionObject = 101,
    distributionObjectDensity = 102,
    scatteredObject = 103,
    scatteredObjectFrequency = 104,
    count = 201,
    seed = 202,
    randomType = 203,
    type = 204,
    translationMinX = 301,
    translationMinY = 302,
    translationMinZ = 303,
    rotationMinX = 304,
    rotationMinY = 305,
    rotationMinZ = 306,
    scaleMinX = 307,
    scaleMinY = 308,
    scaleMinZ = 309,
    scaleMinUniform = 310,
    translationMaxX = 311,
    translationMaxY = 312,
    translationMaxZ = 313,
    rotationMaxX = 314,
    rotationMaxY = 315,
    rotationMaxZ = 316,
    scaleMaxX = 317,
    scaleMaxY = 318,
    scaleMaxZ = 319,
    scaleMaxUniform = 320,
    alignNormals = 321,
    previzType = 401,
    previzFraction = 402,
    interactiveUpdate = 403,
    displaySize = 404,
};
} // namespace ScatterPb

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
    // Draws the instances again unless the last drawing's inputs hold at t.
    void update(TimeValue t);
    void regenerate(TimeValue t);
    // The times around t over which the instances stay as drawn at t: the parameters, the
    // distribution nodes' transforms and meshes, the scattered nodes' transforms and objects.
    Interval inputValidity(TimeValue t);
    void refreshNodeReferences();
    // The accessor regenerated for a list edit that the block announces next: that announcement
    // is not a change of a listed node.
    void listEditedByTheBlock() { listEditNotice_ = true; }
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
    bool isDirty() const { return dirty; }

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
    Interval ObjectValidity(TimeValue t) override { return inputValidity(t); }
    const MCHAR* GetObjectName() override { return L"NuvelaScatter"; }
    void InitNodeName(MSTR& s) override { s = L"Nuvela Scatter"; }

    // The visible instances' extent for the display type at t (empty for None).
    Box3 instancesBoundingBox(TimeValue t);

private:
    // One display or hit test: the hit region is set while picking.
    struct ScatterDrawContext {
        TimeValue t = 0;
        INode* node = nullptr;
        GraphicsWindow* gw = nullptr;
        const HitRegion* region = nullptr;
        bool hit = false;
    };
    // The visible instances, then the icon in the node's transform.
    void drawInstances(ScatterDrawContext& context);
    // One instance in the display type previzType (1 to 4); picking sets context.hit.
    void drawInstance(const ScatterInstance& instance, GraphicsWindow* gw, int previzType, ScatterDrawContext& context);
    void drawIcon(TimeValue t, GraphicsWindow* gw);
    void fillMeshCache(TimeValue t);
    bool needsDrawing(TimeValue t) const;

    ScatterDistribution dist_;
    ScatterParams params_;
    std::vector<Point3> circlePoints;
    Mesh boxMesh;
    bool dirty = false;
    std::vector<Mesh> meshCache;
    bool meshCacheDirty = true;
    TimeValue lastUpdateTime = -1;
    // The times over which the last drawing holds (none after a failed one).
    Interval drawnValidity_ = NEVER;
    // A change message arrived since the last drawing: another time draws again.
    bool changedSinceDrawn_ = false;
    bool listEditNotice_ = false;
    std::wstring generationError_;
    bool generationRefused_ = false;
};

// "ScatterOps" update: brings a scatter object's instances up to date at t; any other object
// is left alone. Answers whether obj was a scatter.
bool scatterOpsUpdate(::Object* obj, TimeValue t);

ClassDescCommon& scatterClassDesc();
// The scatter object's parameter block descriptor (its rollouts' templates are registered on it).
ParamBlockDesc2& scatterPbDesc();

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
    SCATTER_ALIGN_CHECK = 5602,
    SCATTER_INTERACTIVE_CHECK = 5622,
};
inline constexpr MapID SCATTER_OBJECTS_ROLLOUT = 0;
inline constexpr MapID SCATTER_SCATTERING_ROLLOUT = 1;
inline constexpr MapID SCATTER_TRANSFORMATIONS_ROLLOUT = 2;
inline constexpr MapID SCATTER_DISPLAY_ROLLOUT = 3;

// Registers the rollouts' dialog templates with the module.
void registerScatterDialogs(HINSTANCE module);

} // namespace Nuvela
