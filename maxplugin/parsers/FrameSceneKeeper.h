#pragma once
// The core scene of a production frame, kept for the next frame of the same render: a frame
// translates again only the nodes whose transform, object, material or scattered inputs are not
// valid over both frames' times (the host's validity intervals); everything else (meshes,
// scatter instances, materials and their bitmaps) stays as the last frame made it.
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "MaxTypes.h"

class INode;
class Mtl;
namespace Nuvela {
class IScene;
class ICore;
class SceneParser;
struct RenderContext;
class RenderParams;
} // namespace Nuvela

namespace Nuvela {

class FrameSceneKeeper {
public:
    FrameSceneKeeper();
    ~FrameSceneKeeper();
    FrameSceneKeeper(const FrameSceneKeeper&) = delete;
    FrameSceneKeeper& operator=(const FrameSceneKeeper&) = delete;

    // The scene of the frame: the kept one when there is one for this core and root, else a new
    // one. The context owns it until keep takes it back.
    IScene* takeScene(ICore& core, INode* root);
    // Translates the frame into the context's scene: the changed nodes of a kept scene, or the
    // whole tree of a new one.
    void translate(RenderContext& context, RenderParams& params);
    // After a frame that ended normally: takes the context's scene back for the next frame.
    void keep(RenderContext& context);
    // Destroys the kept scene (the render ends).
    void release();
    // Drops the kept scene without destroying it (the core is gone).
    void forget();

    // Nodes of the tree and those translated again by the last translate (all of them for a
    // whole translation); nodes whose instances or emitters took their materials again in place
    // are not translated, but counted apart.
    int nodeCount() const { return static_cast<int>(states_.size()); }
    int translatedCount() const { return translated_; }
    int materialsGivenCount() const { return materialsGiven_; }

private:
    // What the translation read of one node at the frame's read times.
    struct NodeState {
        INode* node = nullptr;
        // Where everything the translation read of the node stays as it was, but its materials.
        Interval valid = NEVER;
        // Where its materials stay as they were.
        Interval mtlValid = NEVER;
        void* object = nullptr;
        Mtl* mtl = nullptr;
        bool shown = false;
    };
    // The states of a frame's nodes, ordered by node.
    using NodeStates = std::vector<NodeState>;
    static const NodeState* find(const NodeStates& states, INode* node);
    // The node's state; the nodes its object or material refers to (a scatter's distribution
    // and scattered nodes) are appended to inputs.
    NodeState stateOf(INode* node, const RenderParams& params, std::vector<INode*>& inputs) const;
    bool moved(const NodeState& now, const Interval& read) const;
    // Its materials changed (and nothing else did, when not moved).
    bool recoloured(const NodeState& now, const Interval& read) const;
    // Each node that refers to other nodes, with each node it refers to.
    using Refers = std::vector<std::pair<INode*, INode*>>;
    // The states of nodes at the frame's read times, and what they refer to.
    NodeStates statesOf(const std::vector<INode*>& nodes, const RenderParams& params, Refers& refers) const;
    // What a kept scene translates again of the frame's states now.
    struct Changes {
        std::set<INode*> changed, recoloured, removed, lights;
    };
    Changes changesSince(const NodeStates& now, const Refers& refers, const std::set<INode*>& edited, const Interval& read,
                         INode* root) const;

    // Edits of the nodes (or of what they refer to) made without animation between frames: a
    // script of the frame's notifications, say. Their nodes are translated again.
    class EditWatch;
    std::unique_ptr<EditWatch> watch_;
    ICore* core_ = nullptr;
    INode* root_ = nullptr;
    IScene* scene_ = nullptr;
    bool lent_ = false;
    std::unique_ptr<SceneParser> parser_;
    NodeStates states_;
    // The times the kept states were read at: the frame time and its shutter interval.
    Interval read_ = NEVER;
    int translated_ = 0;
    int materialsGiven_ = 0;
};

} // namespace Nuvela
