#pragma once
#include <atomic>
#include <cstdint>

namespace Nuvela {

class Scene;
class RenderSession;
namespace Abstract {
class Settings;
class Logger;
} // namespace Abstract

// The counters of a statistics block, by index.
enum StatsCounter : std::int32_t {
    STATS_PRIMITIVES_INSTANCED = 0,
    STATS_PRIMITIVES = 1,
    STATS_SCENE_LIGHTS = 2,
    STATS_LIGHTS = 3,
    STATS_GROUPS = 4,
    STATS_MATERIALS = 5,
    STATS_INSTANCES = 6,
    STATS_PORTALS = 7,
    STATS_VERTICES = 8,
    STATS_NORMALS = 9,
    STATS_MAP_COORDS = 10,
    STATS_TOTAL_RAYS = 11,
    STATS_SHADOW_RAYS = 12,
    STATS_SAMPLES = 13,
    STATS_PASSES = 14,
    STATS_IC_RECORDS = 15,
    STATS_IC_RECORDS_RENDERING = 16,
    STATS_IC_REJECTED = 17,
    STATS_IC_INTERPOLATIONS = 18,
    STATS_IC_REPORTED = 20,
    STATS_IC_USED = 21,
    STATS_IC_PATHTRACED = 22,
    STATS_HD_RECORDS = 23,
    STATS_HD_RECORDS_PREVIEW = 24,
    STATS_HD_LOOKUPS = 25,
    STATS_HD_REJECTED = 26,
    STATS_PHOTONS = 27, // photons in the photon map
    STATS_LIGHT_GROUPS = 28,
    // Rays and transmission segments cut at MAX_SEGMENT_SURFACES surfaces.
    STATS_SURFACE_BOUND = 29,
};

// View of the render statistics (Stats::counters()): one block of 64-bit counters per worker
// thread, indexed by the shade context's thread index. Each thread adds only to its own block;
// additions and reads are relaxed atomics so that readers may sum while workers count.
struct StatsCounters {
    std::uint64_t* blocks = nullptr;
    std::int32_t blockSize = 0;
    std::int32_t blockCount = 0;

    void add(std::int32_t thread, std::int32_t counter) const {
        if (static_cast<std::uint32_t>(thread) < static_cast<std::uint32_t>(blockCount) &&
            static_cast<std::uint32_t>(counter) < static_cast<std::uint32_t>(blockSize))
            std::atomic_ref<std::uint64_t>(blocks[static_cast<std::int64_t>(thread) * blockSize + counter])
                .fetch_add(1, std::memory_order_relaxed);
    }
    void add(std::int32_t thread, std::int32_t counter, std::uint64_t n) const {
        if (static_cast<std::uint32_t>(thread) < static_cast<std::uint32_t>(blockCount) &&
            static_cast<std::uint32_t>(counter) < static_cast<std::uint32_t>(blockSize))
            std::atomic_ref<std::uint64_t>(blocks[static_cast<std::int64_t>(thread) * blockSize + counter])
                .fetch_add(n, std::memory_order_relaxed);
    }
    void set(std::int32_t thread, std::int32_t counter, std::uint64_t value) const {
        if (static_cast<std::uint32_t>(thread) < static_cast<std::uint32_t>(blockCount) &&
            static_cast<std::uint32_t>(counter) < static_cast<std::uint32_t>(blockSize))
            std::atomic_ref<std::uint64_t>(blocks[static_cast<std::int64_t>(thread) * blockSize + counter])
                .store(value, std::memory_order_relaxed);
    }
    // Sum over all blocks.
    std::uint64_t total(std::int32_t counter) const {
        std::uint64_t sum = 0;
        for (std::int32_t t = 0; t < blockCount; ++t) sum += get(t, counter);
        return sum;
    }
    std::uint64_t get(std::int32_t thread, std::int32_t counter) const {
        return std::atomic_ref<std::uint64_t>(blocks[static_cast<std::int64_t>(thread) * blockSize + counter])
            .load(std::memory_order_relaxed);
    }
};

// What the geometry preparation and the structure builds read of the render that runs them.
// The render session provides it; tests and tools fill one directly.
struct GeometryContext {
    Scene* scene = nullptr;
    const Abstract::Settings* settings = nullptr;
    // Set when a stop of the render is requested; builders return early. May be null.
    const std::atomic<bool>* stop = nullptr;
    // Receives the build stage and progress. May be null.
    Abstract::Logger* logger = nullptr;
    // The statistics the queries count into. May be null.
    const StatsCounters* stats = nullptr;
    // The owning session when one exists; handed to the structures. May be null.
    RenderSession* session = nullptr;

    bool stopRequested() const { return stop && stop->load(std::memory_order_relaxed); }
};

} // namespace Nuvela
