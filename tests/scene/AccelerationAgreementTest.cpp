#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/RandomScenes.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Groups of triangle soups, moving triangles and a sphere, with static and moving instances
// whose slots cover every branch of the hit acceptance rule.
class RandomScene : public RandomSceneSource {
public:
    explicit RandomScene(std::uint32_t seed, int groups, int instancesPerGroup) : RandomSceneSource(seed) {
        for (int gi = 0; gi < groups; ++gi) {
            GeometryGroup* g = addTriangleSoup(gi);
            if (gi % 3 == 1) addMovingTriangles(*g, uniformInt(10, 40), gi % 2 ? 2 : 3);
            if (gi % 5 == 2) {
                SphereData s;
                s.materialSlot = randomSlot();
                g->addPrimitive(s);
            }
            for (int ii = 0; ii < instancesPerGroup; ++ii) {
                AnimatedValue<AffineTm> tm = randomPlacement(ii % 3 == 0);
                addSurfaceMaterials(*g->createInstance(tm, static_cast<std::uint64_t>(ii), nullptr));
            }
        }
    }

    ShadeContext randomRay() {
        static const float times[] = {0.0f, 0.25f, 0.5f, 0.999f, 1.0f};
        return RandomSceneSource::randomRay(times);
    }
};

// What a query found, in an order-independent form.
struct Outcome {
    bool stopped = false;
    float tmax = 0.0f;
    const Abstract::Primitive* primitive = nullptr;
    const SceneInstance* instance = nullptr;
    std::vector<std::pair<float, const Abstract::Primitive*>> listed;
};

constexpr int LIST_CAPACITY = 512;

template <class Query>
Outcome run(const ShadeContext& ray, int kind, Query&& query) {
    static thread_local HitRecord entries[LIST_CAPACITY];
    ShadeContext ctx = ray;
    HitList hits = kind == 0 ? HitList::closestHit() : kind == 1 ? HitList::occlusion() : HitList::multiHit(entries, LIST_CAPACITY, kind == 3);
    Outcome o;
    o.stopped = query(ctx, hits);
    o.tmax = ctx.tmax;
    if (kind == 0) {
        o.primitive = ctx.hit.primitive;
        o.instance = ctx.hit.instance;
    }
    // Entries in front of the final blocker are found whatever the traversal order.
    for (int i = 0; i < hits.count; ++i)
        if (entries[i].distance <= ctx.tmax) o.listed.emplace_back(entries[i].distance, entries[i].primitive);
    std::sort(o.listed.begin(), o.listed.end());
    return o;
}

void expectSame(const Outcome& a, const Outcome& b, int kind, int ray, const char* what) {
    EXPECT_EQ(a.stopped, b.stopped) << what << " kind " << kind << " ray " << ray;
    // An occlusion-style query ends at whichever blocker it meets first.
    if (kind == 1 || (kind == 3 && a.stopped)) return;
    EXPECT_EQ(a.tmax, b.tmax) << what << " kind " << kind << " ray " << ray;
    EXPECT_EQ(a.primitive, b.primitive) << what << " ray " << ray;
    EXPECT_EQ(a.instance, b.instance) << what << " ray " << ray;
    if (kind >= 2) {
        EXPECT_EQ(a.listed, b.listed) << what << " kind " << kind << " ray " << ray;
    }
}

} // namespace

// Brute force over every instance, the instance hierarchy over brute-force group structures and
// the instance hierarchy over SAH hierarchies agree on every query kind.
TEST(AccelerationAgreement, RandomScenesAllQueryKinds) {
    RandomScene rs(20240611u, 40, 12);
    GeometryHarness naive(rs.scene, 0);
    naive.build();
    GeometryHarness sah(rs.scene, 1);
    sah.build();
    int hitsSeen = 0, listedSeen = 0;
    // The flat reference loops over every instance with its SAH structure.
    const auto& entries = sah.core.instanceBvh.entries;
    for (int r = 0; r < 2000; ++r) {
        ShadeContext ray = rs.randomRay();
        for (int kind = 0; kind < 4; ++kind) {
            Outcome flat = run(ray, kind, [&](ShadeContext& ctx, HitList& hits) {
                for (const InstanceEntry& e : entries)
                    if (e.structure->intersect(ctx, *e.instance, hits)) return true;
                return false;
            });
            Outcome overNaive = run(ray, kind, [&](ShadeContext& ctx, HitList& hits) { return naive.core.instanceBvh.intersect(ctx, hits); });
            Outcome overSah = run(ray, kind, [&](ShadeContext& ctx, HitList& hits) { return sah.core.instanceBvh.intersect(ctx, hits); });
            expectSame(flat, overNaive, kind, r, "hierarchy over brute force");
            expectSame(flat, overSah, kind, r, "hierarchy over SAH");
            hitsSeen += flat.primitive != nullptr;
            listedSeen += static_cast<int>(flat.listed.size());
        }
        if (HasFailure()) break;
    }
    // The scene is dense enough that the comparison means something.
    EXPECT_GT(hitsSeen, 500);
    EXPECT_GT(listedSeen, 1000);
    EXPECT_EQ(entries.size(), 40 * 12);
}

// The branches of the hit acceptance rule, through the whole hierarchy.
TEST(AccelerationAgreement, AcceptanceRuleCases) {
    for (int structure : {0, 1}) {
        Scene scene;
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        IInstance* inst = g->createInstance(staticTransform(), 0, nullptr);
        const std::vector<Abstract::Material*> m = makeSurfaceMaterials();
        addSurfaceMaterials(*inst, m);
        // Squares at z = 1 .. n, each made of many triangles so that the SAH path is taken.
        auto layer = [&](float z, Surface s) {
            for (int i = 0; i < 10; ++i) {
                float x0 = -5.0f + static_cast<float>(i);
                addTriangle(*g, Pos(x0, -5, z, 1), Pos(x0 + 1, -5, z, 1), Pos(x0 + 1, 5, z, 1), static_cast<int>(s));
                addTriangle(*g, Pos(x0, -5, z, 1), Pos(x0 + 1, 5, z, 1), Pos(x0, 5, z, 1), static_cast<int>(s));
            }
        };
        layer(1, Surface::TINTED);
        layer(2, Surface::CLEAR);
        layer(3, Surface::CLEAR_KEPT);
        layer(4, Surface::OPAQUE_NO_SHADOW);
        layer(5, Surface::TINTED);
        layer(6, Surface::REFLECTION_HIDDEN);
        layer(7, Surface::TINTED);
        GeometryHarness h(scene, structure);
        h.build();
        auto ray = [](RayType type = RAY_OTHER) {
            return RandomGroup::makeContext(Pos(0.3f, 0.2f, 0, 1), Dir(0, 0, 1), 0.0f, 100.0f, 0.5f, type);
        };
        HitRecord list[8];

        // Multi-hit without stop: tinted, kept-clear, unshadowing opaque, tinted, then the solid
        // layer (marker, blocks); the clear layer is dropped and layer 7 is hidden behind.
        ShadeContext a = ray();
        HitList all = HitList::multiHit(list, 8, false);
        EXPECT_FALSE(h.core.instanceBvh.intersect(a, all));
        ASSERT_EQ(all.count, 5) << structure;
        std::vector<float> d;
        for (int i = 0; i < all.count; ++i) d.push_back(list[i].distance);
        std::sort(d.begin(), d.end());
        EXPECT_EQ(d, (std::vector<float>{1, 3, 4, 5, 6}));
        for (int i = 0; i < all.count; ++i) {
            if (list[i].distance == 6.0f) {
                EXPECT_EQ(list[i].material, HitRecord::blockingMarker());
            }
            if (list[i].distance == 1.0f) {
                EXPECT_NEAR(list[i].transmission.g, 1.0f - m[static_cast<int>(Surface::TINTED)]->opacity.albedo.g, 1e-6f);
            }
        }
        EXPECT_EQ(a.tmax, 6.0f);

        // Reflection rays do not see the hidden layer: layer 7 is reached.
        ShadeContext b = ray(RAY_REFLECT);
        HitList reflect = HitList::multiHit(list, 8, false);
        h.core.instanceBvh.intersect(b, reflect);
        EXPECT_EQ(reflect.count, 5);
        EXPECT_EQ(b.tmax, 100.0f);

        // Capacity 2 with stop: the third collected hit finds the list full and blocks.
        ShadeContext c = ray();
        HitList two = HitList::multiHit(list, 2, true);
        EXPECT_TRUE(h.core.instanceBvh.intersect(c, two));
        EXPECT_EQ(two.count, 2);

        // Closest hit and occlusion.
        ShadeContext e = ray();
        HitList closest = HitList::closestHit();
        EXPECT_FALSE(h.core.instanceBvh.intersect(e, closest));
        EXPECT_EQ(e.hit.distance, 1.0f);
        ShadeContext o = ray();
        HitList occ = HitList::occlusion();
        EXPECT_TRUE(h.core.instanceBvh.intersect(o, occ));
    }
}
