#pragma once
// The registry of the scene objects of one render: keeps them referenced from the renderer's
// Open to its Close, prepares them for every frame (RenderBegin once, map files and Update per
// frame) and calls RenderEnd on them at the end.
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

    int count() const { return static_cast<int>(registered_.size()) - gone_; }

    int NumRefs() override { return static_cast<int>(targets_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;

    // Hidden nodes are collected too.
    bool includeHidden = false;
    // Plain pointers instead of host references (material-editor renders).
    bool rawPointers = false;

private:
    void addOne(ReferenceTarget* target);

    // A registered object, and whether its hierarchy had RenderBegin since the last releaseAll.
    struct Registration {
        ReferenceTarget* target = nullptr;
        bool begun = false;
        // Dropped; left in place until they are as many as the others (compact).
        bool gone = false;
    };
    // Where the object's registration is or would be.
    std::vector<Registration>::iterator placeOf(ReferenceTarget* target);
    // The object's registration, null when it has none.
    Registration* registrationOf(ReferenceTarget* target);
    // Registers an object that has none.
    void enter(ReferenceTarget* target);
    void drop(ReferenceTarget* target);
    void compact();
    // Puts the object in a free slot; false when the host refuses the reference.
    bool hold(ReferenceTarget* target);
    // Whether the object's hierarchy had RenderBegin (marks it so); false the first time.
    bool markBegun(ReferenceTarget* target);

    std::set<int> freeSlots_;
    std::vector<ReferenceTarget*> targets_;
    // Ordered by object.
    std::vector<Registration> registered_;
    int gone_ = 0;
    // Where markBegun found its last registration.
    std::size_t lastMarked_ = 0;
    // While releaseAll lets every reference go, registrations are dropped all at once after.
    bool releasing_ = false;
    // Objects put in a slot by the host in place of a registered one, whose hierarchy had
    // RenderBegin.
    std::set<ReferenceTarget*> begunUnregistered_;
};

} // namespace Nuvela
