#pragma once
// Translation of the host's node tree into a core scene: the walk, motion keys, instancing
// groups, material slots, meshes and the environment.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "MaxTypes.h"
#include "base/Stack.h"
#include "math/AffineTm.h"
#include "scene/AnimatedValue.h"
#include "maxApi/MaxInstanceData.h"
#include "parsers/GeometryRecords.h"
#include "parsers/InstancerClasses.h"
#include "parsers/MaterialFactory.h"
#include "scene/IScene.h"

class INode;
class Object;
class Mtl;
class Texmap;
class SceneCallbackManager;

namespace Nuvela {

struct RenderContext;
class RenderParams;
class NodeTranslator;
class AreaLightTranslator;
class SunTranslator;
class MeshInstancerTranslator;

// Per evaluated object and parse: what the walk asks of an object only once.
struct ObjectFlags {
    bool renderable = false;
    bool convertible = false;
    Interval validity = FOREVER;
};

// The key under which one translated material is reused within a parse. `material` is the
// Mtl of the slot, or the node itself when the slot has none.
struct MaterialKey {
    const void* material = nullptr;
    ObjState state;
    // Follows from the material; not part of the order.
    DisplacementKey displacement;

    bool operator<(const MaterialKey& other) const;
};

// One material slot of a node: its key and the materials made for it.
struct MaxMaterialSlot {
    MaterialKey key;
    InstanceMaterial materials;
};

// One node (or generated instance) on its way into the scene.
struct NodeRecord {
    // Object to world; keys over the shutter interval, or the constant value.
    AnimatedValue<AffineTm> transform {AffineTm::IDENTITY};
    Stack<MaxMaterialSlot> materials;
    float color[4] = {0.f, 0.f, 0.f, 0.f};
    INode* node = nullptr;
    INode* ownerNode = nullptr;
    ::Object* object = nullptr;
    Mtl* materialOverride = nullptr;
    Class_ID classId {0xFFFFFFFFu, 0xFFFFFFFFu};
    SClass_ID superClassId = 0;
    int instanceIndex = -1;
};

// Snaps displacement values to the first value seen within TOLERANCE, so that instancing
// keys compare exactly (a strict order) while near-equal values still meet in one group.
class ValueSnapper {
public:
    static constexpr float TOLERANCE = 1e-4f;
    float snap(float v);

private:
    std::vector<float> values_;
};

// The displacement of one material slot as the instancing key sees it (no map: all zero).
struct SlotDisplacement {
    const Texmap* map = nullptr;
    float values[3] = {0.f, 0.f, 0.f};
    bool operator<(const SlotDisplacement& o) const;
};

// Equal keys share one geometry group: the same object and, slot by slot (a shorter list
// repeating its last slot), the same displacement.
struct InstancingKey {
    const ::Object* object = nullptr;
    std::vector<SlotDisplacement> slots;
    bool operator<(const InstancingKey& o) const;
};

InstancingKey makeInstancingKey(const NodeRecord& record, ValueSnapper& snapper);

// The host's transform as the core's: row i of the result is column i of tm.
AffineTm toAffineTm(const Matrix3& tm);
// Whether all twelve components are finite and the 3x3 part is not singular.
bool transformUsable(const AffineTm& tm);
// Motion key k of n over [open, close] in whole ticks (single precision, truncated).
TimeValue motionKeyTime(int k, int n, TimeValue open, TimeValue close);
// The sub-material a multi-material (or a nest of them) uses for slot index i.
Mtl* resolveSubMaterial(Mtl* mtl, int index);

class SceneParser {
public:
    SceneParser(RenderContext& context, RenderParams& params);
    virtual ~SceneParser();
    SceneParser(const SceneParser&) = delete;
    SceneParser& operator=(const SceneParser&) = delete;

    // Final and material-editor renders: the whole tree below root.
    void parseScene(INode* root);
    // Interactive updates: re-translates changed nodes and removes removed ones.
    void updateNodes(std::set<INode*>& changed, std::set<INode*>& removed);
    // Gives the instances of the nodes' groups their materials again, in place, where only
    // materials changed (MaterialRefresh.cpp); returns the nodes whose groups cannot take them
    // so (to be translated again); `given` counts the nodes that took them in place.
    std::set<INode*> updateMaterials(const std::set<INode*>& nodes, int& given);
    // Whether instances of node's groups wear source's materials (or may: a group whose
    // materials cannot be given again in place).
    bool wearsMaterialsOf(INode* node, INode* source) const;
    // Notes the node whose materials the group's newest instance wears (made from its own
    // record, no override); `source` null: the group's materials cannot be given again in place.
    void noteMaterialSource(GeometryRecord& record, INode* source);

    // Gives the area lights among the nodes their emitters' materials again, in place, where
    // their emitters keep every vertex; returns the nodes so updated (the others are to be
    // translated again).
    std::set<INode*> updateAreaLights(const std::set<INode*>& nodes);

    void walkNode(INode* node, Stack<NodeRecord>& out);
    // The node's own records (its children are not walked).
    void walkOwnNode(INode* node, Stack<NodeRecord>& out);
    void makeNodeRecord(INode* node, TimeValue t, NodeRecord& out);
    // Lights, suns and other objects without a render mesh; false when no translation knows
    // the node's class (the caller reports it).
    bool translateSpecialNode(NodeRecord& record);
    // The instances of the bound scatter module (MultiScatter.cpp), appended to records.
    void translateMultiScatter(Stack<NodeRecord>& records);
    void translateGroup(Stack<NodeRecord*>& records);
    void forgetNode(INode* node, std::set<INode*>& update);

    // Material slots of a record (material cache).
    // Empty entries of a multi-material are said once by name and render as no material.
    void fillMaterials(NodeRecord& record);
    // The global material override replaces the record's materials.
    bool overridden(const NodeRecord& record) const;
    MaxMaterialSlot lookupMaterial(NodeRecord& record, Mtl* mtl);
    MaterialKey makeMaterialKey(NodeRecord& record, Mtl* mtl);
    // The material of a node without one: nodes of one wire colour and state share its record
    // under their own names.
    IMaterialSet createNodeMaterial(const ObjState& state, INode* node);

    // Mesh translation into a group (object space); true when a primitive was added.
    bool translateMesh(const NodeRecord& record, int slotCount, IGeometryGroup* group);
    MaxInstanceData* createInstanceData(const NodeRecord& record);
    // A new geometry group holding owner's instances, and its record; a group is deleted only
    // through deleteGroup, which takes its record too.
    GeometryRecord& createGroup(INode* owner) { return groups_.create(owner); }
    void addGroupNode(GeometryRecord& record, INode* node) { groups_.addNode(record, node); }
    void deleteGroup(GeometryRecord& record) { groups_.erase(record); }
    void registerNodeLight(INode* node, Abstract::LightShader* light);

    // The host's standard and photometric lights (MaxLight); false for a light class it does
    // not know.
    bool translateLight(NodeRecord& record);
    // Environment, global medium and (material editor) default lights.
    void translateEnvironment();

    // The node whose sun the scene holds.
    INode* sunNode() const;
    // Reports each sun node met that is neither standalone nor the sun of a daylight system
    // met: nothing renders it.
    void reportDetachedSuns();
    // Names each translated host light once per render for every engine or GI solver of the
    // settings that leaves out its light, saying what is left out.
    void reportHostLightGaps();
    // Reports a node that translateSpecialNode left out (a light, or geometry of a class that
    // cannot be rendered); other kinds (cameras, helpers) are left out silently.
    void reportUntranslated(const NodeRecord& record);
    // Reports a geometry record left without material slots (an empty multi-material).
    void reportEmptyMultiMaterial(const NodeRecord& record);
    // Whether the translated scene has anything that gives light.
    bool hasLightSource();

    // Inspection for tests and interactive rendering.
    std::map<INode*, std::set<IGeometryGroup*>> groupsByNode() const { return groups_.groupsByNode(); }
    const std::map<INode*, Abstract::LightShader*>& lightsByNode() const { return nodeLights_; }
    // The entries of the material cache; once a pass has released it, those it ended with.
    int materialCacheSize() const { return materialCache_.empty() ? releasedMaterials_ : static_cast<int>(materialCache_.size()); }

    // What the translators of the object classes use.
    RenderContext& context() { return *context_; }
    // A kept parser serves the next frame's render (same scene, a new context).
    void rebind(RenderContext& context) { context_ = &context; }
    RenderParams& params() { return params_; }
    IScene& scene() { return *scene_; }
    void progressCheck();
    bool finished() const;
    const ObjectFlags* flagsOf(::Object* object) const;
    void setObjectFlags(::Object* object, const ObjectFlags& flags) { objectFlags_[object] = flags; }

private:
    // Runs one translation pass; an allocation failure leaves it as an error that names the
    // node being translated.
    template <class F>
    void translatingNodes(F&& pass);
    void classify(Stack<NodeRecord>& records, bool checks, const std::set<INode*>* skipOwners);
    // The translator registered for a class, null when none is.
    NodeTranslator* translatorOf(const Class_ID& classId) const;

    RenderContext* context_;
    RenderParams& params_;
    IScene* scene_;
    GeometryRecords groups_;
    std::map<INode*, Abstract::LightShader*> nodeLights_;
    std::int64_t lastCheck_ = 0;
    std::int64_t checkInterval_ = 50;
    // Per parse or update: nothing reads it once the pass is over (endPass).
    std::map<MaterialKey, InstanceMaterial> materialCache_;
    int releasedMaterials_ = 0;
    // Per parse or update, the first node material of each look (has a node, wire colour, casts
    // shadows, visibility bits), whose record the later ones share. It holds materials of the
    // cache: both are forgotten together, before the scene may release what they hold.
    std::map<std::tuple<bool, DWORD, int, std::uint32_t>, IMaterial*> nodeMaterials_;
    void forgetMaterials();
    // At the end of a pass: what only a pass reads (the material cache, the node materials and
    // the object flags) is forgotten until the next.
    void endPass();
    bool refreshable(const GeometryRecord& record, TimeValue t) const;
    std::map<::Object*, ObjectFlags> objectFlags_;
    // The translators of the object classes, and those whose state the parser asks for.
    std::vector<std::unique_ptr<NodeTranslator>> translators_;
    std::map<Class_ID, NodeTranslator*> translatorByClass_;
    AreaLightTranslator* areaLights_ = nullptr;
    SunTranslator* suns_ = nullptr;
    MeshInstancerTranslator* meshInstancers_ = nullptr;
    // The node whose translation runs (named when memory runs out).
    INode* translating_ = nullptr;
    static constexpr std::size_t MEMORY_RESERVE_BYTES = 65536;
    std::unique_ptr<char[]> memoryReserve_;
};

} // namespace Nuvela
