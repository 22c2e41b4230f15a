// The walk of the surfaces along one ray: every surface once, nearest first, in pieces of
// multi-hit queries or one closest hit at a time, on every structure, up to the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scene/SurfaceWalk.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace walk_test {

constexpr float INF = std::numeric_limits<float>::infinity();
const int STRUCTURES[] = {0, 1, 5};

// Horizontal triangles at the given heights, one per height (a height given twice gives two
// coincident triangles), dealt round-robin to `instances` groups of one instance each.
void addLayers(Scene& scene, const std::vector<float>& heights, int instances, Abstract::Material* material) {
    std::vector<GeometryGroup*> groups;
    for (int i = 0; i < instances; ++i) groups.push_back(static_cast<GeometryGroup*>(scene.createGeometryGroup()));
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const float z = heights[i];
        addTriangle(*groups[i % groups.size()], Pos(-100, -100, z, 1), Pos(100, -100, z, 1), Pos(0, 100, z, 1), 0);
    }
    for (GeometryGroup* g : groups) g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(material));
}

std::vector<float> evenly(int n, float from, float step) {
    std::vector<float> h;
    for (int i = 0; i < n; ++i) h.push_back(from + step * static_cast<float>(i));
    return h;
}

// Up the z axis, or leaning (where the structures' end tests round the hit distances).
const Dir UP(0.0f, 0.0f, 1.0f);
const Dir LEANING = Dir(0.31f, -0.17f, 1.0f).normalized();

ShadeContext upRay(float length, const Dir& direction = UP) {
    return RandomGroup::makeContext(Pos(0.3f, -0.2f, 0.0f, 1.0f), direction, 0.0f, length);
}

struct Walked {
    std::vector<std::pair<float, const Abstract::Primitive*>> surfaces;
    SurfaceWalk::End end = SurfaceWalk::End::NOT_YET;
};

// The ray up the z axis walked in pieces (the shading integrator's and the transmission
// query's way) or one surface at a time (the particle paths' way).
Walked walk(const GeometryCore& core, float length, bool pieces, const Dir& direction = UP) {
    ShadeContext ctx = upRay(length, direction);
    Walked w;
    if (pieces) {
        HitRecord entries[TRANSMISSION_HITS];
        auto take = [&](int n) {
            for (int i = 0; i < n; ++i) w.surfaces.emplace_back(entries[i].distance, entries[i].primitive);
        };
        const SurfaceWalk::FirstPiece first = SurfaceWalk::firstPiece(core, ctx, entries);
        w.end = first.end;
        if (first.end != SurfaceWalk::End::NOT_YET) {
            take(first.count);
            return w;
        }
        SurfaceWalk surfaces(core, ctx, first);
        for (int n; (n = surfaces.nextPiece(entries)) > 0;) take(n);
        w.end = surfaces.end();
    } else {
        const SurfaceWalk::FirstSurface first = SurfaceWalk::firstSurface(core, ctx);
        w.end = SurfaceWalk::End::REACHED;
        if (!first.hit) return w;
        w.surfaces.emplace_back(ctx.hit.distance, ctx.hit.primitive);
        SurfaceWalk surfaces(core, ctx, first);
        while (surfaces.nextSurface()) w.surfaces.emplace_back(ctx.hit.distance, ctx.hit.primitive);
        w.end = surfaces.end();
    }
    return w;
}

void dirty(Scene& scene) {
    for (GeometryGroup* g : scene.groupList()) g->dirty = true;
}

// However the structures deliver them (one instance or several whose lists interleave, apart or
// at one place), the walk hands out each surface once, nearest first, and reaches the end.
TEST(SurfaceWalk, EverySurfaceOnceNearestFirst) {
    struct Case {
        const char* name;
        std::vector<float> heights;
        int instances;
    } cases[] = {
        {"10 layers", evenly(10, 1.0f, 1.0f), 1},
        {"35 layers: a full list that did not overflow", evenly(35, 1.0f, 1.0f), 1},
        {"36 layers", evenly(36, 1.0f, 1.0f), 1},
        {"300 layers in 3 instances, interleaved", evenly(300, 1.0f, 0.25f), 3},
        {"35 coincident", std::vector<float>(35, 2.0f), 1},
        {"36 coincident", std::vector<float>(36, 2.0f), 1},
        {"100 coincident in 2 instances", std::vector<float>(100, 2.0f), 2},
        {"36 coincident, an instance each, and one beyond", [] {
             std::vector<float> h(36, 2.0f);
             h.push_back(3.0f);
             return h;
         }(), 37},
        {"50 apart, 80 coincident, 50 apart", [] {
             std::vector<float> h = evenly(50, 0.5f, 0.02f);
             h.insert(h.end(), 80, 1.5f);
             for (float z : evenly(50, 2.0f, 0.02f)) h.push_back(z);
             return h;
         }(), 2},
    };
    for (const Case& c : cases) {
        Scene scene;
        addLayers(scene, c.heights, c.instances, new TestMaterial(Rgb(0.03f, 0.03f, 0.03f), true));
        std::vector<float> expected = c.heights;
        std::sort(expected.begin(), expected.end());
        for (int structure : STRUCTURES) {
            GeometryHarness h(scene, structure);
            h.build();
            for (const Dir& direction : {UP, LEANING})
                for (bool pieces : {true, false}) {
                    const std::string what = std::string(c.name) + ", structure " + std::to_string(structure) +
                                             (pieces ? ", pieces" : ", one at a time") + (direction.x != 0.0f ? ", leaning" : "");
                    const Walked w = walk(h.core, 1000.0f, pieces, direction);
                    EXPECT_EQ(w.end, SurfaceWalk::End::REACHED) << what;
                    ASSERT_EQ(w.surfaces.size(), expected.size()) << what;
                    std::map<const Abstract::Primitive*, int> seen;
                    for (std::size_t i = 0; i < expected.size(); ++i) {
                        EXPECT_NEAR(w.surfaces[i].first * direction.z, expected[i], 1e-5f) << what << ", surface " << i;
                        ++seen[w.surfaces[i].second];
                    }
                    EXPECT_EQ(seen.size(), expected.size()) << what << ": a surface handed out twice";
                }
            EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), 0u) << c.name;
            dirty(scene);
        }
    }
}

// Coincident surfaces met by rays in every direction: the structures' end tests round each
// hit's distance their own way, and the surfaces at one place still come once each.
TEST(SurfaceWalk, CoincidentSurfacesOnLeaningRays) {
    Scene scene;
    std::vector<float> heights(36, 10.0f);
    heights.push_back(20.0f);
    addLayers(scene, heights, 37, new TestMaterial(Rgb(0.03f, 0.03f, 0.03f), true));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.9f, 0.9f);
    std::vector<Dir> directions;
    for (int i = 0; i < 300; ++i) directions.push_back(Dir(u(rng), u(rng), 1.0f).normalized());
    for (int structure : STRUCTURES) {
        GeometryHarness h(scene, structure);
        h.build();
        for (const Dir& d : directions)
            for (bool pieces : {true, false}) {
                const Walked w = walk(h.core, 1000.0f, pieces, d);
                ASSERT_EQ(w.surfaces.size(), heights.size()) << "structure " << structure << (pieces ? ", pieces" : ", one at a time");
                EXPECT_EQ(w.end, SurfaceWalk::End::REACHED);
            }
        dirty(scene);
    }
}

// A sphere is met where the ray enters and where it leaves; a fractal once, where its march
// first changes state, however often a test from just beyond that would report it again.
TEST(SurfaceWalk, SpheresTwiceAndFractalsOnce) {
    struct Case {
        const char* name;
        bool fractal;
        std::size_t surfaces;
    } cases[] = {{"sphere", false, 2}, {"fractal", true, 1}};
    for (const Case& c : cases) {
        Scene scene;
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        if (c.fractal) {
            VolumeFractalData f;
            f.materialSlot = 0;
            g->addPrimitive(f);
        } else {
            SphereData s;
            s.materialSlot = 0;
            g->addPrimitive(s);
        }
        g->createInstance(staticTransform(AffineTm::translation(Dir(0.3f, -0.2f, 5.0f)) * AffineTm::scaling(2.0f)), 0, nullptr)
            ->addMaterial(materialRecord(new TestMaterial(Rgb(0.3f, 0.3f, 0.3f), true)));
        for (int structure : STRUCTURES) {
            GeometryHarness h(scene, structure);
            h.build();
            for (bool pieces : {true, false}) {
                for (float length : {20.0f, INF}) {
                    const std::string what = std::string(c.name) + ", structure " + std::to_string(structure) +
                                             (pieces ? ", pieces" : ", one at a time");
                    const Walked w = walk(h.core, length, pieces);
                    EXPECT_EQ(w.end, SurfaceWalk::End::REACHED) << what;
                    EXPECT_EQ(w.surfaces.size(), c.surfaces) << what;
                }
            }
            EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), 0u) << c.name;
            dirty(scene);
        }
    }
}

// Up to the bound every surface is handed out; one more cuts the walk there, counted once.
TEST(SurfaceWalk, CutAtTheBoundAndCounted) {
    for (int layers : {MAX_SEGMENT_SURFACES, MAX_SEGMENT_SURFACES + 1, MAX_SEGMENT_SURFACES + 40}) {
        Scene scene;
        addLayers(scene, evenly(layers, 0.5f, 0.01f), 1, new TestMaterial(Rgb(0.001f, 0.001f, 0.001f), true));
        for (int structure : {1, 5}) {
            GeometryHarness h(scene, structure);
            h.build();
            const bool cut = layers > MAX_SEGMENT_SURFACES;
            for (bool pieces : {true, false}) {
                const Walked w = walk(h.core, 100.0f, pieces);
                EXPECT_EQ(w.surfaces.size(), static_cast<std::size_t>(MAX_SEGMENT_SURFACES)) << layers;
                EXPECT_EQ(w.end, cut ? SurfaceWalk::End::CUT : SurfaceWalk::End::REACHED) << layers;
            }
            EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), cut ? 2u : 0u) << layers;
            dirty(scene);
        }
    }
}

} // namespace walk_test
