#pragma once
#include <cstddef>
#include <cstdint>

#include <embree3/rtcore.h>

namespace Nuvela {

// What a static mesh's Embree scene was built from: a later build of the same triangles takes
// the built scene instead of building it again (the frames of an animation, a render of an
// unchanged scene). The data pointers are the scene's own buffers.
struct EmbreeMeshInput {
    RTCDevice device = nullptr;
    RTCSceneFlags flags = RTC_SCENE_FLAG_NONE;
    RTCBuildQuality quality = RTC_BUILD_QUALITY_MEDIUM;
    // Four floats per vertex.
    const float* vertices = nullptr;
    std::size_t vertexCount = 0;
    // Three corners per triangle of the opaque (0) and the filtered (1) geometry.
    const unsigned* indices[2] = {nullptr, nullptr};
    std::size_t triangleCounts[2] = {0, 0};

    // The line of structures that built it (the frames of one render, each built from the last);
    // not part of the comparison.
    std::uint64_t lineage = 0;

    bool sameAs(const EmbreeMeshInput& other) const;
    std::size_t triangles() const { return triangleCounts[0] + triangleCounts[1]; }
};

// Built scenes of released meshes, oldest first, at most KEPT_TRIANGLES triangles in all; the
// oldest go first when more are offered. Every call takes the store's lock.
namespace EmbreeKeptScenes {

constexpr std::size_t KEPT_TRIANGLES = std::size_t(1) << 18;

// Takes over the caller's reference to `scene`, built from `input`; released at once when the
// mesh alone is over the limit.
void offer(RTCScene scene, const EmbreeMeshInput& input);
// A kept scene built from the same input, with its reference and its own buffers in `kept`; null
// when there is none.
RTCScene take(const EmbreeMeshInput& input, EmbreeMeshInput& kept);
// A new line of structures.
std::uint64_t newLineage();
// The newest offer so far. A build marks its start with it (after the structure it replaces is
// released) and, once built, releases what its own line offered before and it did not take: the
// line's next build can only reuse what this one releases.
std::uint64_t mark();
void releaseOfferedBefore(std::uint64_t mark, std::uint64_t lineage);
// Releases every kept scene (before the device goes).
void releaseAll();
// Number of scenes kept.
std::size_t count();

} // namespace EmbreeKeptScenes

} // namespace Nuvela
