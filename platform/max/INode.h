#pragma once
// Scene nodes: a tree of nodes, each with a keyed transform, an object offset, an object, a
// material and its display and render flags.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KeyTrack.h"
#include "Object.h"
#include "Ref.h"
#include "SceneLock.h"

class Mtl;
namespace host {
class NodeAccess;
class ChunkReader;
}

constexpr Class_ID BASENODE_CLASS(0x00000001, 0);

class INode : public ReferenceTarget {
public:
    INode();
    ~INode() override;

    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    Class_ID ClassID() override { return BASENODE_CLASS; }
    void GetClassName(MSTR& s) override { s = L"Node"; }
    // Nodes belong to their scene and are deleted explicitly, never when unreferenced.
    BOOL AutoDelete() override { return FALSE; }

    virtual const MCHAR* GetName() { return name(); }
    virtual void SetName(const MCHAR* s);
    ULONG GetHandle() const { return handle_; }

    // Tree.
    virtual int IsRootNode() { return isRoot_; }
    virtual INode* GetParentNode() { return parent_; }
    virtual int NumberOfChildren() { return static_cast<int>(children_.size()); }
    virtual INode* GetChildNode(int i) { return i >= 0 && i < NumberOfChildren() ? children_[static_cast<size_t>(i)] : nullptr; }
    // Links child below this node; with keepPos its world transform stays as it was.
    virtual void AttachChild(INode* child, int keepPos = 1);
    // Links this node to the root (or to nothing when there is no root).
    virtual void Detach(TimeValue t, int keepPos = 1);
    virtual int GetXRefFileCount() { return 0; }
    virtual INode* GetXRefTree(int) { return nullptr; }

    // Transforms. The node transform is world space; keys are kept relative to the parent.
    virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
    // Sets the world transform at t: a key while animating (or when keyed), else constant.
    virtual void SetNodeTM(TimeValue t, const Matrix3& tm);
    virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr);
    virtual Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    virtual Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    virtual void SetObjOffsetPos(const Point3& p) { host::SceneEdit edit; extrasToSet().offsetPos = p; }
    virtual Point3 GetObjOffsetPos() { return extras().offsetPos; }
    virtual void SetObjOffsetRot(const Quat& q) { host::SceneEdit edit; extrasToSet().offsetRot = q; }
    virtual Quat GetObjOffsetRot() { return extras().offsetRot; }
    virtual void SetObjOffsetScale(const Point3& s) { host::SceneEdit edit; extrasToSet().offsetScale = s; }
    virtual Point3 GetObjOffsetScale() { return extras().offsetScale; }
    int NumTMKeys() const { return static_cast<int>(extras().keys.size()); }
    TimeValue GetTMKeyTime(int i) const { return extras().keys.time(static_cast<size_t>(i)); }
    // The transform relative to the parent at t (keys interpolated).
    Matrix3 GetLocalTM(TimeValue t) const {
        Interval valid = FOREVER;
        return localTM(t, valid);
    }
    // Local (parent-relative) key at t, kept sorted.
    void SetLocalTMKey(TimeValue t, const Matrix3& local);
    // Look-at target: the node's -Z axis points at the target's position.
    virtual INode* GetTarget() { return target_; }
    virtual void SetTarget(INode* target);

    // Object and material.
    virtual ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);
    virtual Object* GetObjectRef() { return object_; }
    virtual void SetObjectRef(Object* o);
    virtual Mtl* GetMtl() { return mtl_; }
    virtual void SetMtl(Mtl* m);

    // Flags.
    virtual DWORD GetWireColor() { return wireColor_; }
    virtual void SetWireColor(DWORD c) { host::SceneEdit edit; wireColor_ = c; }
    virtual int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) { return hidden_; }
    virtual void Hide(BOOL on) { host::SceneEdit edit; hidden_ = on != FALSE; }
    virtual int IsFrozen() { return frozen_; }
    virtual void Freeze(BOOL on) { host::SceneEdit edit; frozen_ = on != FALSE; }
    virtual BOOL Renderable() { return renderable_; }
    virtual void SetRenderable(BOOL on) { host::SceneEdit edit; renderable_ = on != FALSE; }
    virtual BOOL GetPrimaryVisibility() { return primaryVis_; }
    virtual void SetPrimaryVisibility(bool on) { host::SceneEdit edit; primaryVis_ = on; }
    virtual BOOL GetSecondaryVisibility() { return secondaryVis_; }
    virtual void SetSecondaryVisibility(bool on) { host::SceneEdit edit; secondaryVis_ = on; }
    virtual BOOL CastShadows() { return castShadows_; }
    virtual void SetCastShadows(BOOL on) { host::SceneEdit edit; castShadows_ = on != FALSE; }
    virtual BOOL RcvShadows() { return rcvShadows_; }
    virtual void SetRcvShadows(BOOL on) { host::SceneEdit edit; rcvShadows_ = on != FALSE; }
    // The visibility track: a constant, or keys interpolated linearly (the first key's value
    // before it, the last one's after it).
    virtual float GetVisibility(TimeValue t, Interval* valid = nullptr);
    // A key while animating (or when keyed), else the constant.
    virtual void SetVisibility(TimeValue t, float vis);
    int NumVisibilityKeys() const { return static_cast<int>(extras().visKeys.size()); }
    TimeValue GetVisibilityKeyTime(int i) const { return extras().visKeys.time(static_cast<size_t>(i)); }
    virtual ULONG GetGBufID() { return gbufId_; }
    virtual void SetGBufID(ULONG id) { host::SceneEdit edit; gbufId_ = id; }
    virtual int Selected() { return selected_; }
    virtual void SetSelected(bool on) { selected_ = on; }

    // References: 0 object, 1 material, 2 target.
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle r) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

    // Deletes this node and every node below it.
    void DeleteMe() override;
    // Name, parent (object-table index), transform keys, offset and flags; the object,
    // material and target are references.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    // Parent read by Load, linked once the whole scene is loaded (null: the root).
    INode* loadedParent() const { return extras().loadedParent; }

    // A transform key's value: position, rotation and scale, interpolated apart.
    struct TMPose {
        Point3 pos;
        Quat rot;
        Point3 scale;
    };

protected:
    friend class host::NodeAccess;
    bool isRoot_ = false;

private:
    Matrix3 localTM(TimeValue t, Interval& valid) const;
    // The world transform from the parent's (null below the root): local, then the target's aim.
    Matrix3 worldTM(TimeValue t, const Matrix3* parentTM, Interval& valid);
    // The world transform last worked out holds while no transform of the scene changed since.
    bool cachedTM(TimeValue t, uint64_t revision, Matrix3& tm, Interval& valid) const;
    void storeTM(TimeValue t, uint64_t revision, const Matrix3& tm, const Interval& valid);
    struct TMCache {
        uint64_t revision = 0; // 0: nothing stored
        TimeValue t = 0;
        Matrix3 tm;
        Interval valid;
    };
    TMCache tmCache_;
    IOResult loadNodeChunk(ILoad* l, host::ChunkReader* reader);
    IOResult loadTransformKeys(ILoad* l, host::ChunkReader* reader, int32_t nkeys);
    IOResult loadVisibilityKeys(ILoad* l, host::ChunkReader* reader);
    const MCHAR* name() const { return name_ ? name_.get() : L""; }
    void assignName(const MCHAR* s);
    // What most nodes leave as it is made (no keys, no object offset, no parent read from a
    // file), kept apart and made when first set.
    struct Extras {
        // Empty: constant local transform in constant_. Equal keys do not hold over a run: the
        // rotation between them is renormalised.
        host::KeyTrack<TMPose, false> keys;
        host::KeyTrack<float> visKeys; // empty: constant visibility_
        Point3 offsetPos {0.f, 0.f, 0.f};
        Quat offsetRot;
        Point3 offsetScale {1.f, 1.f, 1.f};
        INode* loadedParent = nullptr;
    };
    static const Extras kNoExtras;
    const Extras& extras() const { return extras_ ? *extras_ : kNoExtras; }
    Extras& extrasToSet() {
        if (!extras_) {
            extras_ = std::make_unique<Extras>();
        }
        return *extras_;
    }
    std::unique_ptr<MCHAR[]> name_; // null: no name
    ULONG handle_;
    INode* parent_ = nullptr;
    std::vector<INode*> children_;
    Matrix3 constant_;
    DWORD wireColor_ = RGB(128, 128, 128);
    float visibility_ = 1.0f;
    bool hidden_ = false, frozen_ = false, renderable_ = true, primaryVis_ = true, secondaryVis_ = true;
    bool castShadows_ = true, rcvShadows_ = true, selected_ = false;
    Object* object_ = nullptr;
    Mtl* mtl_ = nullptr;
    INode* target_ = nullptr;
    ULONG gbufId_ = 0;
    std::unique_ptr<Extras> extras_;
};

namespace host {
class NodeAccess {
public:
    static void makeRoot(INode* n) { n->isRoot_ = true; }
};
// The scene's root node (made on first use).
INode* rootNode();
// A new node below the root holding the object.
INode* createNode(Object* obj, const MCHAR* name = nullptr);
// What a node walk does after a visit. skipChildren from enter skips the node's children (its
// leave still follows); from leave it is the same as next.
enum class WalkStep { next, skipChildren, stop };
// Walks root and every node below it, depth first in child order, without recursion (a chain of
// parents may be deeper than the stack): enter before the node's children, leave after them
// (either may be empty). Returns the node at which a visit stopped the walk, else null.
INode* walkBelow(INode* root, const std::function<WalkStep(INode*)>& enter,
                 const std::function<WalkStep(INode*)>& leave = {});
enum class NodeOrder { parentsFirst, childrenFirst };
// Visits root and every node below it in the order; see walkBelow.
void forEachBelow(INode* root, const std::function<void(INode*)>& visit, NodeOrder order = NodeOrder::parentsFirst);
// The first node below root (root itself excluded), depth first and each before its children,
// that matches; null when none does.
INode* findBelow(INode* root, const std::function<bool(INode*)>& match);
} // namespace host
