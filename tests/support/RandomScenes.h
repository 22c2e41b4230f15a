#pragma once
// A seeded source of random scene content for the agreement tests: positions, directions,
// static and moving placements, moving triangles, instances carrying one material per surface
// kind (covering every branch of the hit acceptance rule) and random rays.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "SceneDoubles.h"

namespace Nuvela::Testing {

// One test material per surface kind, in Surface order.
inline std::vector<Abstract::Material*> makeSurfaceMaterials() {
    std::vector<Abstract::Material*> surfaces;
    for (int k = 0; k < static_cast<int>(Surface::COUNT); ++k) surfaces.push_back(makeSurfaceMaterial(static_cast<Surface>(k)));
    return surfaces;
}

// Adds one material record per surface kind (surfaces[k] for Surface k); the reflection-hidden
// one is invisible to reflection rays.
inline void addSurfaceMaterials(IInstance& inst, const std::vector<Abstract::Material*>& surfaces) {
    for (int k = 0; k < static_cast<int>(Surface::COUNT); ++k) {
        InstanceMaterial record = materialRecord(surfaces[static_cast<std::size_t>(k)]);
        if (static_cast<Surface>(k) == Surface::REFLECTION_HIDDEN) record.visible[RAY_REFLECT] = 0;
        inst.addMaterial(record);
    }
}

class RandomSceneSource {
public:
    Scene scene;
    std::mt19937 rng;
    std::vector<Abstract::Material*> surfaces = makeSurfaceMaterials();

    explicit RandomSceneSource(std::uint32_t seed) : rng(seed) {}

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int uniformInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    int randomSlot() { return uniformInt(0, static_cast<int>(Surface::COUNT) - 1); }
    Pos randomPos(float e) { return Pos(uniform(-e, e), uniform(-e, e), uniform(-e, e), 1.0f); }
    Dir randomDir() {
        for (;;) {
            Dir d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            float l = d.lengthSquared();
            if (l > 0.01f && l <= 1.0f) return d / std::sqrt(l);
        }
    }

    AnimatedValue<AffineTm> randomPlacement(bool moving) {
        auto one = [&] {
            return AffineTm::translation(Dir(uniform(-40, 40), uniform(-40, 40), uniform(-40, 40))) *
                   AffineTm::rotation(randomDir(), uniform(0, 6.28f)) * AffineTm::scaling(uniform(0.5f, 2.0f));
        };
        if (!moving) return staticTransform(one());
        AffineTm a = one();
        if (uniformInt(0, 1)) return keyedTransform({a, AffineTm::translation(randomDir() * 5.0f) * a});
        return keyedTransform({a, AffineTm::translation(randomDir() * 4.0f) * a, AffineTm::translation(randomDir() * 8.0f) * a});
    }

    // A new group holding a soup of random triangles: 8 for every fourth group index, else 20 to 120.
    GeometryGroup* addTriangleSoup(int groupIndex) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        int triangles = groupIndex % 4 == 0 ? 8 : uniformInt(20, 120);
        for (int i = 0; i < triangles; ++i) {
            Pos c = randomPos(3.0f);
            addTriangle(*g, c + randomDir() * uniform(0.2f, 1.2f), c + randomDir() * uniform(0.2f, 1.2f),
                        c + randomDir() * uniform(0.2f, 1.2f), randomSlot());
        }
        return g;
    }

    // Random triangles of `keys` motion keys each, around the origin.
    void addMovingTriangles(GeometryGroup& g, int count, int keys) {
        for (int i = 0; i < count; ++i) {
            Pos c = randomPos(3.0f);
            Dir corner[3] = {randomDir(), randomDir(), randomDir()};
            TriangleData t;
            t.vertexIndices.keys.resize(keys);
            t.normalIndices.keys.resize(keys);
            for (int k = 0; k < keys; ++k) {
                Pos ck = c + randomDir() * uniform(0.0f, 2.0f);
                int v = g.vertices.size();
                for (const Dir& d : corner) g.vertices.push(ck + d);
                g.normals.push(cross(corner[1] - corner[0], corner[2] - corner[0]).normalized());
                int n = g.normals.size() - 1;
                t.vertexIndices.keys[k] = {{v, v + 1, v + 2}};
                t.normalIndices.keys[k] = {{n, n, n}};
            }
            t.mapStarts = {{-1, -1, -1}};
            t.materialSlot = randomSlot();
            g.addPrimitive(t);
        }
    }

    void addSurfaceMaterials(IInstance& inst) const { Testing::addSurfaceMaterials(inst, surfaces); }

    // A ray through the scene's middle; its time is one of `times` or uniform in [0, 1].
    ShadeContext randomRay(std::span<const float> times) {
        Pos from = randomPos(60.0f);
        Pos to = randomPos(35.0f);
        Dir d = (to - from).normalized() * uniform(0.5f, 2.0f);
        float time = uniformInt(0, 1) ? times[static_cast<std::size_t>(uniformInt(0, static_cast<int>(times.size()) - 1))]
                                      : uniform(0.0f, 1.0f);
        float tmax = uniformInt(0, 3) == 0 ? (to - from).length() / d.length() : std::numeric_limits<float>::infinity();
        return RandomGroup::makeContext(from, d, uniformInt(0, 1) ? 0.0f : uniform(0.0f, 2.0f), tmax, time,
                                        static_cast<RayType>(uniformInt(0, 3)));
    }
};

} // namespace Nuvela::Testing
