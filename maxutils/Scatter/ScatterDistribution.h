#pragma once
// The scatter's weighted tables (distribution triangles, distribution boxes, scattered
// objects) and the instance array drawn from them.
#include <cstdint>
#include <vector>

#include "Mesh.h"
#include "Scatter/ScatterTypes.h"

namespace Nuvela {

struct ScatterTriangleRecord {
    float p[3][3];  // corners, world
    float n[3][3];  // corner normals, world, not normalised
    float weightedArea = 0.f;
    float cumulativeArea = 0.f;
};

struct ScatterBoxRecord {
    float boxMin[3], boxMax[3]; // object space
    float weightedVolume = 0.f;
    float cumulativeVolume = 0.f;
    AffineTm transform = AffineTm::IDENTITY; // the node transform
};

// Bytes the instance array of `count` instances takes.
double scatterMemoryNeeded(std::int64_t count);
// Bytes this process can still allocate: what its address-space and data limits leave beside
// what it has mapped, and no more than the memory the system has available.
double processMemoryAvailable();
// Throws (code 123) with the memory needed when the instances would not fit in
// `availableBytes` (processMemoryAvailable() when 0).
void checkScatterMemory(std::int64_t count, double availableBytes = 0.0);

class ScatterDistribution {
public:
    std::vector<ScatterBoxRecord> boxes;
    std::vector<ScatterTriangleRecord> triangles;
    std::vector<ScatterObjectRecord> objects;
    std::vector<ScatterInstance> instances;

    void clear();
    // One distribution mesh under its node transform, its area and box volume weighted by
    // density (a mirroring transform counts with its volume's magnitude).
    void buildDistribution(const Mesh& mesh, const AffineTm& transform, float density);
    // Appends an object record with its cumulative frequency.
    void addObject(ScatterObjectRecord record);
    // Fills the instance array; refuses (throws) a count whose array would not fit in memory
    // before allocating it.
    void generateInstances(const ScatterParams& params);
};

} // namespace Nuvela
