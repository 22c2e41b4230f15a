#include "parsers/FrameSceneKeeper.h"

#include <algorithm>
#include <set>

#include "INode.h"
#include "Mtl.h"
#include "Object.h"
#include "ParamBlock2.h"
#include "api/ICore.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "parsers/MaterialFactory.h"
#include "parsers/SceneParser.h"

namespace Nuvela {

namespace {

// The validity of everything reachable from a reference: parameter blocks, objects and
// materials; nodes met are inputs (their own states say whether they moved). Displacement is
// made for the frame's view, so a material with a displacement map holds at t alone; that goes
// into `geometry` (the mesh changes with it), the rest into `valid`.
void addReferenceValidity(ReferenceTarget* target, TimeValue t, Interval& valid, Interval& geometry,
                          std::vector<INode*>& inputs, std::set<ReferenceTarget*>& seen) {
    if (!target || !seen.insert(target).second) return;
    if (auto* node = dynamic_cast<INode*>(target)) {
        inputs.push_back(node);
        return;
    }
    if (auto* block = dynamic_cast<IParamBlock2*>(target)) valid &= block->GetValidity(t);
    if (auto* object = dynamic_cast<::Object*>(target)) valid &= object->ObjectValidity(t);
    if (auto* map = dynamic_cast<MtlBase*>(target)) valid &= map->Validity(t);
    if (auto* mtl = dynamic_cast<Mtl*>(target)) {
        valid &= mtl->DisplacementValidity(t);
        if (MaterialFactory::readDisplacement(mtl, t).map) geometry &= Interval(t, t);
    }
    for (int i = 0; i < target->NumRefs(); ++i)
        addReferenceValidity(target->GetReference(i), t, valid, geometry, inputs, seen);
}

void collectNodes(INode* node, std::vector<INode*>& out) {
    host::forEachBelow(node, [&out](INode* n) { out.push_back(n); });
}

// The times a frame's translation reads: the frame time, and with motion blur of geometry its
// shutter interval.
Interval readTimes(const RenderParams& params) {
    TimeValue from = params.time, to = params.time;
    if (params.mbUseGeometry) {
        from = std::min({from, params.shutterOpen, params.shutterClose});
        to = std::max({to, params.shutterOpen, params.shutterClose});
    }
    return Interval(from, to);
}

} // namespace

// Holds a reference to every node of the tree and notes each node that a message reaches.
class FrameSceneKeeper::EditWatch : public ReferenceMaker {
public:
    std::set<INode*> edited;

    ~EditWatch() override { watch({}); }
    void watch(const std::vector<INode*>& nodes) {
        // Newest first: the reference system finds the newest holds at once.
        for (int i = NumRefs(); i-- > 0;) ReplaceReference(i, nullptr, FALSE);
        nodes_.assign(nodes.size(), nullptr);
        for (size_t i = 0; i < nodes.size(); ++i) ReplaceReference(static_cast<int>(i), nodes[i], FALSE);
        edited.clear();
    }
    int NumRefs() override { return static_cast<int>(nodes_.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? nodes_[static_cast<size_t>(i)] : nullptr; }
    void SetReference(int i, RefTargetHandle target) override {
        if (i >= 0 && i < NumRefs()) nodes_[static_cast<size_t>(i)] = dynamic_cast<INode*>(target);
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) override {
        if (message != REFMSG_TARGET_DELETED)
            if (auto* node = dynamic_cast<INode*>(target)) edited.insert(node);
        return REF_STOP;
    }

private:
    std::vector<INode*> nodes_;
};

FrameSceneKeeper::FrameSceneKeeper() : watch_(std::make_unique<EditWatch>()) {}

FrameSceneKeeper::~FrameSceneKeeper() { release(); }

void FrameSceneKeeper::release() {
    watch_->watch({});
    parser_.reset();
    if (scene_ && core_ && !lent_) core_->destroyScene(scene_);
    scene_ = nullptr;
    lent_ = false;
    states_ = {};
}

void FrameSceneKeeper::forget() {
    scene_ = nullptr;
    release();
}

IScene* FrameSceneKeeper::takeScene(ICore& core, INode* root) {
    // A scene lent to a frame that did not give it back went with that frame.
    if (lent_) {
        scene_ = nullptr;
        lent_ = false;
        parser_.reset();
        states_ = {};
    }
    const bool usable = scene_ && core_ == &core && root_ == root && root && root->GetXRefFileCount() == 0;
    if (!usable) release();
    core_ = &core;
    root_ = root;
    if (!scene_) {
        parser_.reset();
        states_ = {};
        scene_ = core.createScene();
    }
    lent_ = true;
    return scene_;
}

const FrameSceneKeeper::NodeState* FrameSceneKeeper::find(const NodeStates& states, INode* node) {
    auto it = std::lower_bound(states.begin(), states.end(), node,
                               [](const NodeState& s, INode* n) { return std::less<INode*>()(s.node, n); });
    return it != states.end() && it->node == node ? &*it : nullptr;
}

FrameSceneKeeper::NodeState FrameSceneKeeper::stateOf(INode* node, const RenderParams& params, std::vector<INode*>& inputs) const {
    NodeState state;
    state.node = node;
    const TimeValue t = params.time;
    Interval valid = FOREVER;
    node->GetObjTMAfterWSM(t, &valid);
    // The material record carries the node's visibility.
    node->GetVisibility(t, &valid);
    const ObjectState os = node->EvalWorldState(t, TRUE);
    if (os.obj) valid &= os.Validity(t);
    std::set<ReferenceTarget*> seen;
    addReferenceValidity(node->GetObjectRef(), t, valid, valid, inputs, seen);
    state.mtl = node->GetMtl();
    Interval mtlValid = FOREVER;
    addReferenceValidity(state.mtl, t, mtlValid, valid, inputs, seen);
    state.valid = valid;
    state.mtlValid = mtlValid;
    state.object = os.obj;
    state.shown = node->Renderable() && !node->IsHidden(0, TRUE) && !node->IsFrozen();
    return state;
}

bool FrameSceneKeeper::moved(const NodeState& now, const Interval& read) const {
    const NodeState* before = find(states_, now.node);
    if (!before) return true;
    return !before->valid.InInterval(read_) || !before->valid.InInterval(read) || before->object != now.object ||
           before->shown != now.shown;
}

bool FrameSceneKeeper::recoloured(const NodeState& now, const Interval& read) const {
    const NodeState* before = find(states_, now.node);
    if (!before) return false;
    return !before->mtlValid.InInterval(read_) || !before->mtlValid.InInterval(read) || before->mtl != now.mtl;
}

FrameSceneKeeper::NodeStates FrameSceneKeeper::statesOf(const std::vector<INode*>& nodes, const RenderParams& params, Refers& refers) const {
    NodeStates now;
    now.reserve(nodes.size());
    std::vector<INode*> inputs;
    for (INode* node : nodes) {
        now.push_back(stateOf(node, params, inputs));
        for (INode* input : inputs) refers.emplace_back(node, input);
        inputs.clear();
    }
    auto byNode = [](const NodeState& a, const NodeState& b) { return std::less<INode*>()(a.node, b.node); };
    std::stable_sort(now.begin(), now.end(), byNode);
    now.erase(std::unique(now.begin(), now.end(), [](const NodeState& a, const NodeState& b) { return a.node == b.node; }),
              now.end());
    return now;
}

FrameSceneKeeper::Changes FrameSceneKeeper::changesSince(const NodeStates& now, const Refers& refers, const std::set<INode*>& edited,
                                                         const Interval& read, INode* root) const {
    std::set<INode*> movedNodes, recolouredNodes;
    // Cameras are read anew every frame (the frame's view edits them); an edit of another node
    // translates it again.
    for (const NodeState& state : now) {
        INode* node = state.node;
        ::Object* ref = node->GetObjectRef();
        const bool camera = ref && ref->SuperClassID() == CAMERA_CLASS_ID;
        if (moved(state, read) || (edited.count(node) && !camera)) movedNodes.insert(node);
        else if (recoloured(state, read)) recolouredNodes.insert(node);
    }
    // A node whose inputs moved (a scatter's distribution or scattered nodes) is drawn again;
    // one that wears the materials of inputs that only changed their materials takes its
    // materials again (a scatter's instances wear their scattered nodes' materials, never its
    // distribution's).
    std::set<INode*> inputMoved, inputRecoloured;
    for (const auto& [node, input] : refers) {
        if (movedNodes.count(input) || !find(now, input)) inputMoved.insert(node);
        if (recolouredNodes.count(input) && parser_->wearsMaterialsOf(node, input)) inputRecoloured.insert(node);
    }
    Changes c;
    for (const NodeState& state : now) {
        INode* node = state.node;
        if (node == root) continue;
        if (movedNodes.count(node) || inputMoved.count(node)) c.changed.insert(node);
        else if (recolouredNodes.count(node) || inputRecoloured.count(node)) c.recoloured.insert(node);
    }
    for (const NodeState& state : states_)
        if (!find(now, state.node)) c.removed.insert(state.node);
    // An area light that changed but is the same object, shown as before and not edited: its
    // emitter may keep every vertex (its colour, intensity or visibility changed).
    for (INode* node : c.changed) {
        const NodeState* before = find(states_, node);
        const NodeState& state = *find(now, node);
        auto* object = static_cast<::Object*>(state.object);
        if (before && !edited.count(node) && before->object == state.object && before->shown == state.shown && object &&
            object->SuperClassID() == LIGHT_CLASS_ID)
            c.lights.insert(node);
    }
    return c;
}

void FrameSceneKeeper::translate(RenderContext& context, RenderParams& params) {
    INode* root = params.scene;
    // The states are read before the translation: evaluating a node again after it could drop
    // the object its instances refer to (a modified object is made anew at another time).
    std::vector<INode*> nodes;
    collectNodes(root, nodes);
    const Interval read = readTimes(params);
    Refers refers;
    NodeStates now = statesOf(nodes, params, refers);
    const std::set<INode*> edited = std::move(watch_->edited);
    watch_->watch(nodes);
    nodes = {};
    if (!parser_) {
        refers = {};
        states_ = {};
        parser_ = std::make_unique<SceneParser>(context, params);
        parser_->parseScene(root);
        states_ = std::move(now);
        read_ = read;
        translated_ = nodeCount();
        materialsGiven_ = 0;
        return;
    }
    parser_->rebind(context);
    Changes c = changesSince(now, refers, edited, read, root);
    refers = {};
    // Should the update fail, the next frame translates everything.
    states_ = {};
    // Materials given again in place keep the geometry (and its acceleration structure); a node
    // whose groups cannot take them so is translated again.
    int given = 0;
    for (INode* node : parser_->updateMaterials(c.recoloured, given)) c.changed.insert(node);
    const std::set<INode*> relit = parser_->updateAreaLights(c.lights);
    for (INode* node : relit) c.changed.erase(node);
    const int translated = static_cast<int>(c.changed.size());
    parser_->updateNodes(c.changed, c.removed);
    states_ = std::move(now);
    read_ = read;
    translated_ = translated;
    materialsGiven_ = given + static_cast<int>(relit.size());
}

void FrameSceneKeeper::keep(RenderContext& context) {
    if (!lent_ || context.scene != scene_) return;
    // A frame cut short in its translation leaves a partial scene: the next frame starts anew.
    if (context.stopped) return;
    lent_ = false;
    context.scene = nullptr;
}

} // namespace Nuvela
