#pragma once
// Scenes and helpers shared by the Embree tests: a randomised multi-group scene with static and
// moving instances, static and moving triangles and spheres, and harnesses for the Embree path.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "api/Logger.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {

// Geometry preparation with the Embree settings set.
inline void setEmbreeSettings(TestSettings& s, int structure, int triangles, int minSize = 50000) {
    s.values[101] = PropertyValue(structure);
    s.values[166] = PropertyValue(triangles);
    s.values[14] = PropertyValue(minSize);
}

class EmbreeHarness : public GeometryHarness {
public:
    EmbreeHarness(Scene& scene, int structure, int triangles = 0, int minSize = 50000) : GeometryHarness(scene, structure) {
        setEmbreeSettings(settings, structure, triangles, minSize);
    }
};

// A logger that keeps every line.
class RecordingLogger : public Abstract::Logger {
public:
    std::vector<std::pair<std::string, int>> lines;
    void setStage(int) override {}
    void log(const String& text, int kind) override { lines.emplace_back(text.toNarrow(), kind); }
    void progress(float) override {}
};

// Groups of triangle soups, moving triangles (2, 3 or 4 keys, mixed within groups) and spheres;
// every third group has moving instances (2 or 3 keys); the slots cover every branch of the
// hit acceptance rule.
class RandomScene {
public:
    Scene scene;
    std::mt19937 rng;
    std::vector<Abstract::Material*> surfaces;

    RandomScene(std::uint32_t seed, int groups, int instancesPerGroup) : rng(seed) {
        for (int k = 0; k < static_cast<int>(Surface::COUNT); ++k) surfaces.push_back(makeSurfaceMaterial(static_cast<Surface>(k)));
        for (int gi = 0; gi < groups; ++gi) {
            auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
            int triangles = gi % 4 == 0 ? 8 : uniformInt(20, 120);
            for (int i = 0; i < triangles; ++i) {
                Pos c = randomPos(3.0f);
                addTriangle(*g, c + randomDir() * uniform(0.2f, 1.2f), c + randomDir() * uniform(0.2f, 1.2f),
                            c + randomDir() * uniform(0.2f, 1.2f), randomSlot());
            }
            if (gi % 3 == 1) {
                addMovingTriangles(*g, uniformInt(5, 20), 2);
                addMovingTriangles(*g, uniformInt(5, 20), gi % 2 ? 3 : 4);
            }
            if (gi % 5 == 2) {
                SphereData s;
                s.materialSlot = randomSlot();
                g->addPrimitive(s);
            }
            bool moving = gi % 3 == 0;
            for (int ii = 0; ii < instancesPerGroup; ++ii) {
                IInstance* inst = g->createInstance(randomPlacement(moving && ii % 2 == 0), static_cast<std::uint64_t>(ii), nullptr);
                for (int k = 0; k < static_cast<int>(Surface::COUNT); ++k) {
                    InstanceMaterial record = materialRecord(surfaces[static_cast<std::size_t>(k)]);
                    if (static_cast<Surface>(k) == Surface::REFLECTION_HIDDEN) record.visible[RAY_REFLECT] = 0;
                    inst->addMaterial(record);
                }
            }
        }
    }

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

    ShadeContext randomRay() {
        Pos from = randomPos(60.0f);
        Pos to = randomPos(35.0f);
        Dir d = (to - from).normalized() * uniform(0.5f, 2.0f);
        static const float times[] = {0.0f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f};
        float time = uniformInt(0, 1) ? times[uniformInt(0, 5)] : uniform(0.0f, 1.0f);
        float tmax = uniformInt(0, 3) == 0 ? (to - from).length() / d.length() : std::numeric_limits<float>::infinity();
        return RandomGroup::makeContext(from, d, uniformInt(0, 1) ? 0.0f : uniform(0.0f, 2.0f), tmax, time,
                                        static_cast<RayType>(uniformInt(0, 3)));
    }
};

} // namespace Nuvela::Testing
