#pragma once
// Scenes and helpers shared by the Embree tests: a randomised multi-group scene with static and
// moving instances, static and moving triangles and spheres, and harnesses for the Embree path.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "api/Logger.h"
#include "support/RandomScenes.h"
#include "scene/geometry/embree/EmbreeScene.h"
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
class RandomScene : public RandomSceneSource {
public:
    RandomScene(std::uint32_t seed, int groups, int instancesPerGroup) : RandomSceneSource(seed) {
        for (int gi = 0; gi < groups; ++gi) {
            GeometryGroup* g = addTriangleSoup(gi);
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
            for (int ii = 0; ii < instancesPerGroup; ++ii)
                addSurfaceMaterials(*g->createInstance(randomPlacement(moving && ii % 2 == 0), static_cast<std::uint64_t>(ii), nullptr));
        }
    }

    ShadeContext randomRay() {
        static const float times[] = {0.0f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f};
        return RandomSceneSource::randomRay(times);
    }
};

} // namespace Nuvela::Testing
