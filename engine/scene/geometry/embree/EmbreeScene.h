#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <embree3/rtcore.h>

#include "base/Object.h"
#include "base/Stack.h"
#include "scene/GeometryContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/geometry/embree/EmbreeBuildNames.h"
#include "scene/geometry/embree/EmbreeElements.h"

namespace Nuvela {

class ShadeContext;

// The process's Embree device: started by ICore::initLib, released by ICore::shutdownLib.
// Structures built while it runs share it; without it each structure makes its own.
void startEmbreeDevice();
void releaseEmbreeDevice();
// True for the process's device while it runs.
bool isProcessEmbreeDevice(RTCDevice device);

// The scene-level structure of the Embree path: triangle meshes (flattened into world space for
// small instanced groups, shared through views for large or moving ones), motion meshes and
// standalone non-triangle primitives, all reached through one top-level user geometry per
// motion segment of the instances.
class EmbreeSceneAcc : public Polymorphic {
public:
    // Top-level geometry of one instance motion segment: its elements and shutter interval.
    struct TopLevel {
        Abstract::EmbreeElement* const* elements;
        float t0;
        float t1;
    };

    Stack<RTCScene> topLevel;
    Stack<TopLevel> topLevelData;
    // Every element in top-level order; all but the views are owned one by one.
    Stack<Abstract::EmbreeElement*> elements;
    // The views of the owning trees of shared groups, a block per tree.
    std::vector<std::unique_ptr<EmbreeTreeViews>> views;
    RenderSession* session = nullptr;
    // The names of the last build.
    EmbreeBuildNames names;
    // Motion segments of the instances of the last build (0 when none moves).
    std::int32_t instanceSegments = 0;
    // What the last build was made from: each group with its instance and primitive counts,
    // and the instance.minSize it read.
    struct BuiltGroup {
        const GeometryGroup* group;
        int instances;
        int primitives;
        // The shadow-opaque slots that split its triangles.
        std::vector<char> shadowOpaque;
    };
    std::vector<BuiltGroup> builtFrom;
    // The elements that copied their instance's materials (refreshed when a structure is taken).
    std::vector<EmbreeStandalonePrimitive*> standalone;
    std::int64_t builtMinSize = 0;
    // The line of structures this one continues (the frames of one render); 0 before its first build.
    std::uint64_t lineage = 0;

    EmbreeSceneAcc() = default;
    EmbreeSceneAcc(const EmbreeSceneAcc&) = delete;
    EmbreeSceneAcc& operator=(const EmbreeSceneAcc&) = delete;
    ~EmbreeSceneAcc() override;

    // Builds everything from the context's scene and settings (accelerationStructure,
    // embree.triangles, instance.minSize). Throws the STOP exceptions of a bad setting before
    // anything is built, and Exception (code 123) when Embree fails.
    static void build(const GeometryContext& context, EmbreeSceneAcc& target);
    // Takes the structure kept by the scene's last render instead of building, when it was built
    // from the same groups, none of them changed since but in its materials (with the same
    // shadow-opaque slots), with the same settings; true when taken. The kept structure is
    // released either way.
    static bool takeKept(const GeometryContext& context, EmbreeSceneAcc& target, std::unique_ptr<Polymorphic>& kept);
    // Deletes every element and top-level geometry.
    void clear();
    // Casts the context's ray; true only when stopAtFirst is set and a blocking hit was found.
    // A blocking hit shortens ctx.tmax, as in the own structures. A scene of one element (one
    // mesh tree, say) is queried directly, without the top level.
    bool intersect(ShadeContext& ctx, HitList& hits) const {
        if (elements.size() == 1) return elements[0]->intersect(ctx, hits) && hits.stopAtFirst;
        return intersectTopLevel(ctx, hits);
    }

    // The logged line of a build with this many elements.
    static String createdText(int elementCount);

private:
    bool intersectTopLevel(ShadeContext& ctx, HitList& hits) const;

    RTCDevice device_ = nullptr;
};

} // namespace Nuvela
