/*
 * Holds built Embree scenes that meshes have given up, so that a later build from identical input
 * can take one over instead of building again. A single mutex guards the shared store, where each
 * entry carries one scene reference and a rising offer number. References come in through offer
 * and leave either to the caller of take or by release. A build calls mark first, takes what it
 * can, then calls releaseOfferedBefore to drop its own line's leftovers.
 */
#include "scene/geometry/embree/EmbreeKeptScenes.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace Nuvela {

bool EmbreeMeshInput::sameAs(const EmbreeMeshInput& other) const {
    // Equal counts must be settled first, since they bound how far the memcmp calls below read in
    // both inputs.
    if (device != other.device || flags != other.flags || quality != other.quality || vertexCount != other.vertexCount ||
        triangleCounts[0] != other.triangleCounts[0] || triangleCounts[1] != other.triangleCounts[1])
        return false;
    // The comparison is bitwise, so 0.0 and -0.0 count as different.
    if (vertexCount > 0 && std::memcmp(vertices, other.vertices, 4 * sizeof(float) * vertexCount) != 0) return false;
    for (int part = 0; part < 2; ++part)
        if (triangleCounts[part] > 0 &&
            std::memcmp(indices[part], other.indices[part], 3 * sizeof(unsigned) * triangleCounts[part]) != 0)
            return false;
    return true;
}

namespace EmbreeKeptScenes {

namespace {

struct Kept {
    // The pointers in input lead into this scene's buffers, so they hold only while this reference
    // does.
    RTCScene scene;
    EmbreeMeshInput input;
    std::uint64_t offer;
};

// Declared before store and so destroyed after it, because the store's destructor locks it.
std::mutex lock;

// What is still kept at the process's end is released with the store; a mesh that goes after it
// releases its own scene.
struct Store {
    std::deque<Kept> scenes;
    std::size_t triangles = 0;
    std::uint64_t offers = 0, lineages = 0;
    bool closed = false;
    ~Store() {
        std::lock_guard<std::mutex> guard(lock);
        for (const Kept& k : scenes) rtcReleaseScene(k.scene);
        scenes.clear();
        closed = true;
    }
} store;

} // namespace

void offer(RTCScene scene, const EmbreeMeshInput& input) {
    if (!scene) return;
    const std::size_t triangles = input.triangles();
    std::deque<Kept> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        const std::uint64_t number = ++store.offers;
        if (store.closed || triangles > KEPT_TRIANGLES) {
            dropped.push_back({scene, input, number});
        } else {
            store.scenes.push_back({scene, input, number});
            store.triangles += triangles;
            // Ends with the new scene still kept, as it fits the limit alone. With 150000 and
            // 50000 kept, offering 100000 gives 300000, over 262144; dropping the oldest leaves
            // 150000.
            while (store.triangles > KEPT_TRIANGLES) {
                store.triangles -= store.scenes.front().input.triangles();
                dropped.push_back(store.scenes.front());
                store.scenes.pop_front();
            }
        }
    }
    // Released after the guard's scope, so other threads don't wait on Embree's cleanup.
    for (const Kept& k : dropped) rtcReleaseScene(k.scene);
}

RTCScene take(const EmbreeMeshInput& input, EmbreeMeshInput& out) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = store.scenes.begin(); it != store.scenes.end(); ++it) {
        if (!it->input.sameAs(input)) continue;
        RTCScene scene = it->scene;
        out = it->input;
        store.triangles -= it->input.triangles();
        store.scenes.erase(it);
        return scene;
    }
    return nullptr;
}

std::uint64_t newLineage() {
    std::lock_guard<std::mutex> guard(lock);
    // The first number is 1, leaving 0 to mean that no line is assigned yet.
    return ++store.lineages;
}

std::uint64_t mark() {
    std::lock_guard<std::mutex> guard(lock);
    return store.offers;
}

void releaseOfferedBefore(std::uint64_t mark, std::uint64_t lineage) {
    std::deque<Kept> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Oldest first: the scenes offered up to the mark stand at the front.
        for (auto it = store.scenes.begin(); it != store.scenes.end() && it->offer <= mark;) {
            // Other lines' scenes stay. With mark 5 and offers 3, 5 and 7, only 3 and 5 are
            // examined.
            if (it->input.lineage != lineage) {
                ++it;
                continue;
            }
            store.triangles -= it->input.triangles();
            dropped.push_back(*it);
            it = store.scenes.erase(it);
        }
    }
    for (const Kept& k : dropped) rtcReleaseScene(k.scene);
}

void releaseAll() {
    std::deque<Kept> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The offer counter is not reset, so marks taken earlier stay comparable.
        dropped.swap(store.scenes);
        store.triangles = 0;
    }
    for (const Kept& k : dropped) rtcReleaseScene(k.scene);
}

std::size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return store.scenes.size();
}

} // namespace EmbreeKeptScenes

} // namespace Nuvela
