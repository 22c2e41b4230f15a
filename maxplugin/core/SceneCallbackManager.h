#pragma once
// The registry of the scene objects of one render: keeps them referenced from the renderer's
// Open to its Close, prepares them for every frame (RenderBegin once, map files and Update per
// frame) and calls RenderEnd on them at the end.
#include <cstddef>
#include <set>
#include <vector>

#include "MaxTypes.h"
#include "Ref.h"

class INode;
class RendParams;

namespace Nuvela {

class MaxSettings;

class SceneCallbackManager : public ReferenceMaker {
public:
    SceneCallbackManager() = default;
    ~SceneCallbackManager() override;
    SceneCallbackManager(const SceneCallbackManager&) = delete;
    SceneCallbackManager& operator=(const SceneCallbackManager&) = delete;

    // Registers an object once; a scene node registers its renderable tree (addNodeTree).
    // Null is ignored.
    void add(ReferenceTarget* target);
    // The node's children first, then the node and its material when it is renderable and not
    // hidden (or includeHidden is set).
    void addNodeTree(INode* node);
    // ActiveShade's objects of a pass: the environment map of rp, the renderer's background,
    // override and bokeh maps, and its override material and global medium when its block
    // has them.
    void collectForActiveShade(MaxSettings& settings, const RendParams& rp);
    // Prepares the registered objects (and the extra ones, registered first) for the frame at t.
    void onRender(TimeValue t, const std::set<ReferenceTarget*>& extra);
    // RenderEnd on every registered object's hierarchy at the host's current time, then drops
    // every registration.
    void releaseAll();

    // The objects registered with add.
    int count() const;

    int NumRefs() override { return static_cast<int>(targets_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;

    // Hidden nodes are collected too.
    bool includeHidden = false;
    // Plain pointers instead of host references (material-editor renders).
    bool rawPointers = false;

private:
    void addOne(ReferenceTarget* target);

    // An object of the registry: registered with add (in a slot of its own), or put in a slot by
    // the host in place of a registered one and begun there; and whether its hierarchy had
    // RenderBegin since the last releaseAll.
    struct Registration {
        ReferenceTarget* target = nullptr;
        bool registered = false;
        bool begun = false;
    };
    // A node and its material take one each: small for scenes of millions of nodes.
    static_assert(sizeof(Registration) == 16);
    // Where the object's entry is or would be; near is where to look first.
    std::vector<Registration>::iterator placeOf(ReferenceTarget* target, std::size_t near = 0);
    // The object's entry, null when it has none.
    Registration* entryOf(ReferenceTarget* target);
    // Puts the object in the first empty slot at or after from (there the search for the next
    // one may start); false when the host refuses the reference.
    bool hold(ReferenceTarget* target, std::size_t& from);
    // Whether the object's hierarchy had RenderBegin (marks it so); false the first time.
    bool markBegun(ReferenceTarget* target, std::size_t& near);

    // The slots, by reference index; an empty one is free.
    std::vector<ReferenceTarget*> targets_;
    // Ordered by object.
    std::vector<Registration> registry_;
};

} // namespace Nuvela
