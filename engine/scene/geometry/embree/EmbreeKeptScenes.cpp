#include "scene/geometry/embree/EmbreeKeptScenes.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace Nuvela {

bool EmbreeMeshInput::sameAs(const EmbreeMeshInput& other) const {
    if (device != other.device || flags != other.flags || quality != other.quality || vertexCount != other.vertexCount ||
        triangleCounts[0] != other.triangleCounts[0] || triangleCounts[1] != other.triangleCounts[1])
        return false;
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
    RTCScene scene;
    EmbreeMeshInput input;
};

// What is still kept at the process's end is released with the store.
struct Store {
    std::deque<Kept> scenes;
    ~Store() {
        for (const Kept& k : scenes) rtcReleaseScene(k.scene);
    }
};

std::mutex lock;
Store store;
std::deque<Kept>& kept = store.scenes;
std::size_t keptTriangles = 0;

} // namespace

void offer(RTCScene scene, const EmbreeMeshInput& input) {
    if (!scene) return;
    const std::size_t triangles = input.triangles();
    if (triangles > KEPT_TRIANGLES) {
        rtcReleaseScene(scene);
        return;
    }
    std::deque<Kept> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        kept.push_back({scene, input});
        keptTriangles += triangles;
        while (keptTriangles > KEPT_TRIANGLES) {
            keptTriangles -= kept.front().input.triangles();
            dropped.push_back(kept.front());
            kept.pop_front();
        }
    }
    for (const Kept& k : dropped) rtcReleaseScene(k.scene);
}

RTCScene take(const EmbreeMeshInput& input, EmbreeMeshInput& out) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (!it->input.sameAs(input)) continue;
        RTCScene scene = it->scene;
        out = it->input;
        keptTriangles -= it->input.triangles();
        kept.erase(it);
        return scene;
    }
    return nullptr;
}

void releaseAll() {
    std::deque<Kept> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        dropped.swap(kept);
        keptTriangles = 0;
    }
    for (const Kept& k : dropped) rtcReleaseScene(k.scene);
}

std::size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return kept.size();
}

} // namespace EmbreeKeptScenes

} // namespace Nuvela
