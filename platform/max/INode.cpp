/*
 * Keeps the scene tree: nodes with a parent, children, an object, a material and a look-at target,
 * and transforms that may be keyed over time. GetNodeTM multiplies local transforms down the chain
 * of parents and stores each result with the revision it was worked out at; changing a transform,
 * parent or target raises the revision afterwards, which makes stored results stale. Save and the
 * load methods share one field order and must change together. The host functions at the end
 * create nodes and walk the tree with an explicit stack.
 */
#include "INode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include "ChunkIO.h"
#include "Mtl.h"
#include "Notify.h"
#include "SceneLock.h"

namespace {
// Taken atomically, so nodes made on different threads get different handles.
std::atomic<ULONG> gNextHandle {1};

// Counts changes of any node's transform, parent or target: a node's stored world transform
// holds while the count is the one it was worked out at. Raised after each change.
std::atomic<uint64_t> gTransformRevision {1};
void transformsChanged() { gTransformRevision.fetch_add(1, std::memory_order_acq_rel); }

// Guards the nodes' stored transforms (threads other than the main thread read them too).
std::mutex& tmCacheLock(const INode* n) {
    // Nodes share 64 locks by address, and two nodes may fall on the same one, so a thread must
    // not take a second lock while it holds the first. The low 6 address bits are dropped because
    // they vary little between heap objects.
    static std::mutex locks[64];
    return locks[(reinterpret_cast<uintptr_t>(n) >> 6) % 64];
}

// Removes a child, searching from the end (scenes are cleared last child first).
void removeChild(std::vector<INode*>& children, INode* child) {
    const auto it = std::find(children.rbegin(), children.rend(), child);
    if (it != children.rend()) {
        // base() of a reverse iterator points one past its element, so it is stepped once more
        // first; it.base() alone would erase the next child.
        children.erase(std::next(it).base());
    }
}

// Position, rotation and three scale factors cannot hold a shear, so composing the result again
// need not give m back.
INode::TMPose decompose(const Matrix3& m) {
    INode::TMPose k;
    DecomposeMatrix(m, k.pos, k.rot, k.scale);
    return k;
}

Matrix3 compose(const Point3& pos, const Quat& rot, const Point3& scale) {
    Matrix3 r;
    rot.MakeMatrix(r);
    // The left factor acts first: scale along the node's own axes, then the turn. The translation
    // is set last so that neither affects it.
    Matrix3 m = ScaleMatrix(scale) * r;
    m.SetTrans(pos);
    return m;
}

Matrix3 compose(const INode::TMPose& k) { return compose(k.pos, k.rot, k.scale); }
} // namespace

const INode::Extras INode::kNoExtras;

INode::INode() : handle_(gNextHandle++) {}

void INode::SetName(const MCHAR* s) {
    host::SceneEdit edit;
    assignName(s);
}

void INode::assignName(const MCHAR* s) {
    const size_t n = s ? std::wcslen(s) : 0;
    if (n == 0) {
        name_.reset();
        return;
    }
    // The new buffer is filled before the old one is let go, so s may point into the current name.
    // n + 1 takes the terminator along.
    auto copy = std::make_unique_for_overwrite<MCHAR[]>(n + 1);
    std::wmemcpy(copy.get(), s, n + 1);
    name_ = std::move(copy);
}

INode::~INode() {
    if (parent_) {
        removeChild(parent_->children_, this);
    }
    // Children are cut loose, not deleted; deleting a whole subtree is the work of DeleteMe, which
    // empties the list first.
    for (INode* c : children_) {
        c->parent_ = nullptr;
    }
    transformsChanged();
}

void INode::DeleteMe() {
    host::SceneEdit edit;
    // Children first, in order, without recursion: a chain of parents may be deeper than the
    // stack. A node going lets go of its list of children at once (no search per child).
    struct Going {
        INode* node;
        std::vector<INode*> children;
        size_t next;
    };
    std::vector<Going> way;
    way.push_back({this, std::move(children_), 0});
    children_.clear();
    while (!way.empty()) {
        Going& g = way.back();
        if (g.next < g.children.size()) {
            INode* c = g.children[g.next++];
            // This may move the stack's storage and leave g dangling, so g.next is advanced before
            // and g is not used after.
            way.push_back({c, std::move(c->children_), 0});
            c->children_.clear();
            continue;
        }
        INode* n = g.node;
        way.pop_back();
        // Only the first node still has a real list to be searched; further down, the parent's
        // list was already moved onto the stack. Clearing parent_ keeps the destructor away from
        // the parent.
        if (n->parent_) {
            removeChild(n->parent_->children_, n);
            n->parent_ = nullptr;
        }
        transformsChanged();
        // Qualified so that the base class's version runs; a plain call would start this walk
        // again. It comes last because n may be gone afterwards.
        n->ReferenceTarget::DeleteMe();
    }
}

void INode::AttachChild(INode* child, int keepPos) {
    host::SceneEdit edit;
    if (!child || child == this) {
        return;
    }
    // A child of its own is an ancestor of this node only if it has children.
    for (INode* p = this; p && !child->children_.empty(); p = p->parent_) {
        if (p == child) {
            return; // would make a cycle
        }
    }
    const TimeValue t = host::currentTime();
    // Read while the old parent is still in place. With keepPos it is written back below and
    // becomes local to the new parent; without it the local transform stays and the child moves
    // with its new parent.
    const Matrix3 world = child->GetNodeTM(t);
    if (child->parent_) {
        removeChild(child->parent_->children_, child);
    }
    child->parent_ = this;
    children_.push_back(child);
    transformsChanged();
    if (keepPos) {
        child->SetNodeTM(t, world);
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_CHILD_ADDED);
}

void INode::Detach(TimeValue t, int keepPos) {
    host::SceneEdit edit;
    if (isRoot_) {
        return;
    }
    INode* root = host::rootNode();
    // To detach is to hang under the scene root, so a node already there stays as it is.
    if (parent_ != root) {
        root->AttachChild(this, keepPos);
    }
}

Matrix3 INode::localTM(TimeValue t, Interval& valid) const {
    const auto& keys = extras().keys;
    // Without keys the transform is constant and valid is left alone. Between keys, position and
    // scale run linearly and the rotation by Slerp: u = 0.25 between x = 0 and x = 8 gives x = 2.
    if (keys.empty()) {
        return constant_;
    }
    return compose(keys.at(t, valid, [](const TMPose& a, const TMPose& b, float u) {
        return TMPose {a.pos + (b.pos - a.pos) * u, Slerp(a.rot, b.rot, u), a.scale + (b.scale - a.scale) * u};
    }));
}

// A null parentTM means the local transform is already the world one. iv is narrowed by the node's
// own keys and by its target, but not by its parents; GetNodeTM adds those.
Matrix3 INode::worldTM(TimeValue t, const Matrix3* parentTM, Interval& iv) {
    Matrix3 tm = localTM(t, iv);
    if (parentTM) {
        tm = tm * *parentTM;
    }
    if (target_) {
        // Look at the target: -Z towards it, the up vector as close to world Z as it can be.
        Interval tv = FOREVER;
        const Point3 eye = tm.GetTrans();
        Point3 dir = target_->GetNodeTM(t, &tv).GetTrans() - eye;
        iv &= tv;
        // Scaled by its largest component first: the squared length of a target 1e20 away
        // overflows, and the direction would be lost.
        const float largest = std::max({std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z)});
        // A target at the eye itself, or infinitely far, gives no direction, and the transform
        // stays as the parents made it.
        if (largest > 0 && std::isfinite(largest)) {
            dir = Point3(dir.x / largest, dir.y / largest, dir.z / largest);
            const Point3 z = (-dir).Normalize();
            Point3 up(0.f, 0.f, 1.f);
            // Looking nearly along world Z, the cross product with Z would shrink towards zero, so
            // Y serves as up. A target straight below gives z = (0, 0, 1), x = (1, 0, 0) and y =
            // (0, 1, 0).
            if (std::fabs(DotProd(up, z)) > 0.999f) {
                up = Point3(0.f, 1.f, 0.f);
            }
            const Point3 x = CrossProd(up, z).Normalize();
            const Point3 y = CrossProd(z, x);
            // The rows are replaced, so rotation and scale of the node and its parents are dropped
            // and only the position stays.
            tm = Matrix3(x, y, z, eye);
        }
    }
    return tm;
}

bool INode::cachedTM(TimeValue t, uint64_t revision, Matrix3& tm, Interval& valid) const {
    std::lock_guard<std::mutex> lock(tmCacheLock(this));
    // One time is kept per node, so asking for another time misses. On a miss tm and valid are
    // left untouched.
    if (tmCache_.revision != revision || tmCache_.t != t) {
        return false;
    }
    tm = tmCache_.tm;
    valid = tmCache_.valid;
    return true;
}

void INode::storeTM(TimeValue t, uint64_t revision, const Matrix3& tm, const Interval& valid) {
    std::lock_guard<std::mutex> lock(tmCacheLock(this));
    tmCache_ = {revision, t, tm, valid};
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
    // Read before any work: if another thread changes a transform meanwhile, the result is stored
    // under the old number and is not found again.
    const uint64_t revision = gTransformRevision.load(std::memory_order_acquire);
    Matrix3 tm;
    Interval iv = FOREVER;
    if (!cachedTM(t, revision, tm, iv)) {
        // This node and its ancestors up to the nearest one whose transform is known, worked
        // out from the top down without recursion (a chain of parents may be deeper than the
        // stack).
        std::vector<INode*> way {this};
        bool known = false;
        // The scene root is left out, so a node right under it has its local transform as its
        // world transform; SetNodeTM follows the same rule.
        for (INode* p = parent_; p && !p->isRoot_ && !known; p = p->parent_) {
            known = p->cachedTM(t, revision, tm, iv);
            if (!known) {
                way.push_back(p);
            }
        }
        // way runs from this node upwards, so it is gone through backwards. For C under B under A,
        // with A's transform stored, way is {C, B}: B is multiplied by A's transform, then C by
        // B's, and both are stored with validity narrowed by all above them.
        for (size_t i = way.size(); i-- > 0;) {
            Interval nv = FOREVER;
            tm = way[i]->worldTM(t, known ? &tm : nullptr, nv);
            iv = known ? iv & nv : nv;
            known = true;
            way[i]->storeTM(t, revision, tm, iv);
        }
    }
    // Narrowed, not overwritten: the caller starts from FOREVER or a range of its own and can
    // gather several calls in it.
    if (valid) {
        *valid &= iv;
    }
    return tm;
}

void INode::SetLocalTMKey(TimeValue t, const Matrix3& local) {
    host::SceneEdit edit;
    // Makes a key whether or not the scene is animating, from a transform relative to the parent,
    // and sends no change message, unlike SetNodeTM.
    extrasToSet().keys.set(t, decompose(local));
    transformsChanged();
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
    host::SceneEdit edit;
    Matrix3 local = tm;
    if (parent_ && !parent_->isRoot_) {
        // World is local times parent, so the parent's inverse goes on the right: a parent at x =
        // 10 and a world x of 15 give a local x of 5, if the parent is neither turned nor scaled.
        local = tm * Inverse(parent_->GetNodeTM(t));
    }
    // A node with keys is keyed further even when animation is off, because localTM ignores
    // constant_ as soon as one key exists.
    if (Animating() || !extras().keys.empty()) {
        extrasToSet().keys.setAnimated(t, decompose(local), decompose(constant_));
    } else {
        constant_ = local;
    }
    transformsChanged();
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

float INode::GetVisibility(TimeValue t, Interval* valid) {
    const auto& keys = extras().visKeys;
    if (keys.empty()) {
        return visibility_;
    }
    // at() needs an interval to narrow, so this one is used when the caller gives none. An unkeyed
    // visibility leaves valid alone.
    Interval ignored = FOREVER;
    return keys.at(t, valid ? *valid : ignored, [](float a, float b, float u) { return a + (b - a) * u; });
}

void INode::SetVisibility(TimeValue t, float vis) {
    host::SceneEdit edit;
    if (!Animating() && extras().visKeys.empty()) {
        visibility_ = vis;
        return;
    }
    extrasToSet().visKeys.setAnimated(t, vis, visibility_);
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) {
    const Extras& x = extras();
    // The offset acts before the node's transform and is not part of GetNodeTM, so it shifts the
    // object without moving the node or its children.
    return compose(x.offsetPos, x.offsetRot, x.offsetScale) * GetNodeTM(t, valid);
}

void INode::SetTarget(INode* target) {
    host::SceneEdit edit;
    ReplaceReference(2, target);
}

ObjectState INode::EvalWorldState(TimeValue t, BOOL) {
    if (!object_) {
        return ObjectState();
    }
    ObjectState os = object_->Eval(t);
    os.tmValid = FOREVER;
    return os;
}

void INode::SetObjectRef(Object* o) {
    host::SceneEdit edit;
    ReplaceReference(0, o);
}

void INode::SetMtl(Mtl* m) {
    host::SceneEdit edit;
    ReplaceReference(1, m);
    NotifyDependents(FOREVER, PART_MTL, REFMSG_NODE_MATERIAL_CHANGED);
}

// The indices are those SetObjectRef, SetMtl and SetTarget hand to ReplaceReference, and
// SetReference must use the same ones.
RefTargetHandle INode::GetReference(int i) {
    switch (i) {
    case 0:
        return object_;
    case 1:
        return mtl_;
    case 2:
        return target_;
    default:
        return nullptr;
    }
}

void INode::SetReference(int i, RefTargetHandle r) {
    switch (i) {
    case 0:
        // A reference of the wrong class becomes null through the cast; the other two cases work
        // the same way.
        object_ = dynamic_cast<Object*>(r);
        break;
    case 1:
        mtl_ = dynamic_cast<Mtl*>(r);
        break;
    case 2:
        target_ = dynamic_cast<INode*>(r);
        // The target takes part in worldTM, object and material do not, so only this case makes
        // stored transforms stale.
        transformsChanged();
        break;
    default:
        break;
    }
}

namespace {
constexpr USHORT kNodeChunk = 0x2000;
constexpr USHORT kNodeNameChunk = 0x2001;
// Visibility keys (only for a keyed track): count, then time and value of each.
constexpr USHORT kNodeVisibilityKeysChunk = 0x2002;
} // namespace

IOResult INode::Save(ISave* s) {
    // Comes before the other chunks, so a message about a later one that fails to load can already
    // give the node's name.
    s->BeginChunk(kNodeNameChunk);
    s->WriteWString(name());
    s->EndChunk();
    s->BeginChunk(kNodeChunk);
    // -1 stands for no parent as well as for the scene root, so the root is not referred to by an
    // ID.
    s->WriteValue(static_cast<int32_t>(parent_ && !parent_->isRoot_ ? s->GetRefID(parent_) : -1));
    // Position gives each byte its meaning; loadNodeChunk reads them back by the same index.
    const uint8_t flags[] = {hidden_, frozen_, renderable_, primaryVis_, secondaryVis_, castShadows_, rcvShadows_, selected_};
    s->WriteValue(flags);
    s->WriteValue(static_cast<uint32_t>(wireColor_));
    s->WriteValue(static_cast<uint32_t>(gbufId_));
    s->WriteValue(visibility_);
    const Extras& x = extras();
    s->WriteValue(x.offsetPos);
    s->WriteValue(x.offsetRot);
    s->WriteValue(x.offsetScale);
    s->WriteValue(constant_.m);
    s->WriteValue(static_cast<int32_t>(x.keys.size()));
    for (const auto& k : x.keys.keys()) {
        s->WriteValue(static_cast<int32_t>(k.t));
        s->WriteValue(k.v.pos);
        s->WriteValue(k.v.rot);
        s->WriteValue(k.v.scale);
    }
    s->EndChunk();
    if (!x.visKeys.empty()) {
        s->BeginChunk(kNodeVisibilityKeysChunk);
        s->WriteValue(static_cast<int32_t>(x.visKeys.size()));
        for (const auto& k : x.visKeys.keys()) {
            s->WriteValue(static_cast<int32_t>(k.t));
            s->WriteValue(k.v);
        }
        s->EndChunk();
    }
    return IO_OK;
}

IOResult INode::loadVisibilityKeys(ILoad* l, host::ChunkReader* reader) {
    int32_t n = 0;
    if (l->ReadValue(n) != IO_OK) {
        return IO_ERROR;
    }
    auto fail = [&](const std::wstring& what) { return reader ? reader->fail(L"node \"" + std::wstring(name()) + L"\": " + what) : IO_ERROR; };
    constexpr size_t keyBytes = 4 + sizeof(float);
    // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation: 80
    // bytes left allow 10 keys of 8 bytes. Zero is refused because Save writes this chunk only for
    // a keyed track.
    if (n < 1 || (reader && static_cast<size_t>(n) > reader->remaining() / keyBytes)) {
        return fail(L"bad visibility key count " + std::to_wstring(n));
    }
    // Keys are gathered apart and handed over at once, so a read that fails midway leaves the
    // track as it was.
    std::vector<decltype(Extras::visKeys)::Key> keys(static_cast<size_t>(n));
    for (auto& k : keys) {
        int32_t t = 0;
        if (l->ReadValue(t) != IO_OK || l->ReadValue(k.v) != IO_OK) {
            return IO_ERROR;
        }
        // Written as a negated range so that NaN is refused too; v < 0 or v > 1 would let it pass.
        if (!(k.v >= 0.f && k.v <= 1.f)) {
            return fail(L"visibility key outside 0 .. 1");
        }
        k.t = t;
    }
    return extrasToSet().visKeys.assign(std::move(keys)) ? IO_OK : fail(L"visibility keys out of order");
}

IOResult INode::loadTransformKeys(ILoad* l, host::ChunkReader* reader, int32_t nkeys) {
    std::vector<decltype(Extras::keys)::Key> keys(static_cast<size_t>(nkeys));
    for (auto& k : keys) {
        int32_t t = 0;
        if (l->ReadValue(t) != IO_OK || l->ReadValue(k.v.pos) != IO_OK || l->ReadValue(k.v.rot) != IO_OK || l->ReadValue(k.v.scale) != IO_OK) {
            return IO_ERROR;
        }
        k.t = t;
    }
    // A node with neither keys nor extras gets no extras. Where extras exist, even an empty list
    // is assigned, so that earlier keys go.
    if (!keys.empty() || extras_) {
        if (!extrasToSet().keys.assign(std::move(keys))) {
            return reader ? reader->fail(L"node \"" + std::wstring(name()) + L"\": keys out of order") : IO_ERROR;
        }
    }
    return IO_OK;
}

IOResult INode::loadNodeChunk(ILoad* l, host::ChunkReader* reader) {
    int32_t parent = -1, nkeys = 0;
    uint8_t flags[8] = {};
    uint32_t wire = 0, gbuf = 0;
    float m[4][3];
    Extras offset;
    // The chain reads from left to right and stops at the first failure, so its order is the file
    // layout written by Save.
    if (l->ReadValue(parent) != IO_OK || l->ReadValue(flags) != IO_OK || l->ReadValue(wire) != IO_OK || l->ReadValue(gbuf) != IO_OK ||
        l->ReadValue(visibility_) != IO_OK || l->ReadValue(offset.offsetPos) != IO_OK || l->ReadValue(offset.offsetRot) != IO_OK ||
        l->ReadValue(offset.offsetScale) != IO_OK || l->ReadValue(m) != IO_OK || l->ReadValue(nkeys) != IO_OK) {
        return IO_ERROR;
    }
    // Kept apart only when it is not the offset a node is made with (bit for bit).
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (extras_ || !same(offset.offsetPos, kNoExtras.offsetPos) || !same(offset.offsetRot, kNoExtras.offsetRot) ||
        !same(offset.offsetScale, kNoExtras.offsetScale)) {
        Extras& x = extrasToSet();
        x.offsetPos = offset.offsetPos;
        x.offsetRot = offset.offsetRot;
        x.offsetScale = offset.offsetScale;
    }
    // One key in the file: a 4-byte time, position and scale, and the rotation.
    constexpr size_t keyBytes = 4 + sizeof(Point3) * 2 + sizeof(Quat);
    if (nkeys < 0 || (reader && static_cast<size_t>(nkeys) > reader->remaining() / keyBytes)) {
        return reader ? reader->fail(L"node \"" + std::wstring(name()) + L"\": bad key count " + std::to_wstring(nkeys)) : IO_ERROR;
    }
    if (parent >= 0) {
        INode* p = dynamic_cast<INode*>(l->GetRefTarget(parent));
        // The parent is only noted here, not attached. When it is not a node, null is stored only
        // if extras exist, to clear a parent noted earlier.
        if (p || extras_) {
            extrasToSet().loadedParent = p;
        }
        if (!p || p == this) {
            return reader ? reader->fail(L"node \"" + std::wstring(name()) + L"\": parent " + std::to_wstring(parent) + L" is not a node") : IO_ERROR;
        }
    }
    hidden_ = flags[0];
    frozen_ = flags[1];
    renderable_ = flags[2];
    primaryVis_ = flags[3];
    secondaryVis_ = flags[4];
    castShadows_ = flags[5];
    rcvShadows_ = flags[6];
    selected_ = flags[7];
    wireColor_ = wire;
    gbufId_ = gbuf;
    std::memcpy(constant_.m, m, sizeof m);
    // The copy above went past the matrix's own setters, so its flags have to be brought in line
    // with the new rows.
    constant_.ValidateFlags();
    // Raised here as well as at the end, because a failure in the keys returns early with
    // constant_ already changed.
    transformsChanged();
    if (const IOResult kr = loadTransformKeys(l, reader, nkeys); kr != IO_OK) {
        return kr;
    }
    transformsChanged();
    return IO_OK;
}

IOResult INode::Load(ILoad* l) {
    // Null for another kind of ILoad; errors then carry no message, and key counts are not held
    // against the bytes left.
    auto* reader = dynamic_cast<host::ChunkReader*>(l);
    IOResult r;
    while ((r = l->OpenChunk()) == IO_OK) {
        IOResult chunk = IO_OK;
        if (l->CurChunkID() == kNodeNameChunk) {
            MSTR n;
            if (l->ReadWStringChunk(n) != IO_OK) {
                return IO_ERROR;
            }
            assignName(n.c_str());
        } else if (l->CurChunkID() == kNodeChunk) {
            chunk = loadNodeChunk(l, reader);
        } else if (l->CurChunkID() == kNodeVisibilityKeysChunk) {
            chunk = loadVisibilityKeys(l, reader);
        }
        if (chunk != IO_OK) {
            return chunk;
        }
        // Chunks of other kinds get here unread and are simply closed.
        if (l->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    // The loop ends at anything but IO_OK; of those answers only IO_END is the regular end.
    return r == IO_END ? IO_OK : IO_ERROR;
}

namespace host {

INode* rootNode() {
    // Never destroyed: nodes of the program may outlive static destruction.
    static INode* root = [] {
        auto* n = new INode();
        NodeAccess::makeRoot(n);
        n->SetName(L"Scene Root");
        return n;
    }();
    return root;
}

// Enters a node before its children and leaves it after them, the root included. The answer is the
// node whose callback said stop, or null when the walk ran to its end or root is null. Either
// callback may be empty.
INode* walkBelow(INode* root, const std::function<WalkStep(INode*)>& enter,
                 const std::function<WalkStep(INode*)>& leave) {
    // Each entered node with the index of its next child; a skipped node gets no children.
    std::vector<std::pair<INode*, int>> way;
    auto visitEnter = [&](INode* n) {
        const WalkStep step = enter ? enter(n) : WalkStep::next;
        // -1 marks a node whose children are passed over; leave is still called for it.
        if (step != WalkStep::stop) way.emplace_back(n, step == WalkStep::skipChildren ? -1 : 0);
        return step != WalkStep::stop;
    };
    if (!root || !visitEnter(root)) return root;
    while (!way.empty()) {
        auto& [parent, next] = way.back();
        if (next >= 0 && next < parent->NumberOfChildren()) {
            // next is advanced first because entering the child may move the stack and end both
            // references. As children are found by index, a callback that removes one already
            // passed makes the walk miss a sibling.
            INode* child = parent->GetChildNode(next++);
            if (child && !visitEnter(child)) return child;
            continue;
        }
        // Copied out, since pop_back ends the reference.
        INode* done = parent;
        way.pop_back();
        if (leave && leave(done) == WalkStep::stop) return done;
    }
    return nullptr;
}

// The root is visited as well, which is why displayTree tests for it.
void forEachBelow(INode* root, const std::function<void(INode*)>& visit, NodeOrder order) {
    auto step = [&visit](INode* n) {
        visit(n);
        return WalkStep::next;
    };
    if (order == NodeOrder::parentsFirst) {
        walkBelow(root, step);
    } else {
        walkBelow(root, {}, step);
    }
}

INode* findBelow(INode* root, const std::function<bool(INode*)>& match) {
    return walkBelow(root, [root, &match](INode* n) {
        // The root itself never matches. Parents are tried before their children, and null means
        // that nothing matched.
        return n != root && match(n) ? WalkStep::stop : WalkStep::next;
    });
}

INode* createNode(Object* obj, const MCHAR* name) {
    host::SceneEdit edit;
    auto* n = new INode();
    if (obj) {
        n->SetObjectRef(obj);
        MSTR s;
        obj->InitNodeName(s);
        n->SetName(s.c_str());
    }
    // Applied after the object's own default name, so a given name wins.
    if (name) {
        n->SetName(name);
    }
    // keepPos is FALSE because a new node has no earlier placement to preserve.
    rootNode()->AttachChild(n, FALSE);
    return n;
}

} // namespace host
