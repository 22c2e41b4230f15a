#pragma once
// Randomised geometry groups for ray-casting tests and benchmarks: triangle soups, spheres,
// moving triangles and displaced-grid terrain in one group with one instance, materials that
// cover every branch of the hit acceptance rule, and random rays. Fixed seeds give the same
// scene on every run.
#include <cmath>
#include <cstdint>
#include <random>

#include "common/MapSettings.h"
#include "settings/SettingIds.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela::Testing {

// Settings held in a map; ids not set answer the defaults of the hierarchy settings
// (bvh.cost.iteration 1.0, bvh.cost.triangle 1.0, bvh.leafSizeMin 2, bvh.leafSizeMax 6).
class TestSettings : public MapSettings {
public:
    TestSettings() : MapSettings(PropertyValue()) {
        set(SettingId::BVH_COST_ITERATION, PropertyValue(1.0f));
        set(SettingId::BVH_COST_TRIANGLE, PropertyValue(1.0f));
        set(SettingId::BVH_LEAF_SIZE_MIN, PropertyValue(2));
        set(SettingId::BVH_LEAF_SIZE_MAX, PropertyValue(6));
    }
};

// A material whose common block a test sets directly.
class TestMaterial : public Abstract::Material {
public:
    // isShadowOpaque follows the common block's rule unless forced afterwards.
    TestMaterial(const Rgb& opacityColour, bool castsShadows_, bool keepTransparentHits_ = false) {
        opacity = ColorOrMap(opacityColour);
        castsShadows = castsShadows_;
        keepTransparentHits = keepTransparentHits_;
        isShadowOpaque = shadowOpaqueFor(castsShadows, opacity);
    }
    void prepare(Abstract::Settings&) override {}
    String getName() const override { return "TestMaterial"; }
};

// Surfaces covering the branches of the hit acceptance rule; RandomGroup::addSurfaceSlots makes
// one material slot per kind, slot index = kind.
enum class Surface : int {
    SOLID,              // shadow-opaque: stored unevaluated, blocks
    CLEAR,              // lets all light through: dropped from multi-hit lists
    CLEAR_KEPT,         // lets all light through but keeps its hits (medium, portal, emission)
    TINTED,             // half transparent: collected, does not block
    OPAQUE_NO_SHADOW,   // opaque but casts no shadow: collected, does not block
    OPAQUE_UNMARKED,    // opaque and shadow-casting without the shadow-opaque flag: evaluated, blocks
    REFLECTION_HIDDEN,  // solid, but invisible to reflection rays
    COUNT
};

inline TestMaterial* makeSurfaceMaterial(Surface kind) {
    switch (kind) {
    case Surface::SOLID: return new TestMaterial(Rgb(1.0f, 1.0f, 1.0f), true);
    case Surface::CLEAR: return new TestMaterial(Rgb(0.0f, 0.0f, 0.0f), true);
    case Surface::CLEAR_KEPT: return new TestMaterial(Rgb(0.0f, 0.0f, 0.0f), true, true);
    case Surface::TINTED: return new TestMaterial(Rgb(0.5f, 0.5f, 0.5f), true);
    case Surface::OPAQUE_NO_SHADOW: return new TestMaterial(Rgb(2.0f, 2.0f, 2.0f), false);
    case Surface::OPAQUE_UNMARKED: {
        auto* m = new TestMaterial(Rgb(2.0f, 2.0f, 2.0f), true);
        m->isShadowOpaque = false;
        return m;
    }
    case Surface::REFLECTION_HIDDEN: return new TestMaterial(Rgb(1.0f, 1.0f, 1.0f), true);
    default: return nullptr;
    }
}

inline AnimatedValue<AffineTm> staticTransform(const AffineTm& tm = AffineTm::IDENTITY) {
    AnimatedValue<AffineTm> v;
    v.value = tm;
    return v;
}

inline AnimatedValue<AffineTm> keyedTransform(std::initializer_list<AffineTm> keys) {
    AnimatedValue<AffineTm> v;
    v.keys.resize(static_cast<int>(keys.size()));
    int i = 0;
    for (const AffineTm& k : keys) v.keys[i++] = k;
    v.value = AffineTm::IDENTITY;
    return v;
}

// A scene with one group and one instance of it, filled at random.
class RandomGroup {
public:
    Scene scene;
    GeometryGroup* group;
    SceneInstance* instance;
    std::mt19937 rng;

    explicit RandomGroup(std::uint32_t seed, const AnimatedValue<AffineTm>& transform = staticTransform())
        : rng(seed) {
        group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        instance = static_cast<SceneInstance*>(group->createInstance(transform, 1, nullptr));
    }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int uniformInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    Pos randomPos(float extent) { return Pos(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent), 1.0f); }
    Dir randomDir() {
        for (;;) {
            Dir d(uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f), 0.0f);
            float l = d.lengthSquared();
            if (l > 0.01f && l <= 1.0f) return d / std::sqrt(l);
        }
    }

    // Appends a material slot (the scene owns the material); visible per ray kind.
    int addSlot(Abstract::Material* material, std::uint8_t visible0 = 1, std::uint8_t visible1 = 1, std::uint8_t visible2 = 1,
                std::uint8_t visible3 = 1) {
        InstanceMaterial record;
        record.main = material;
        record.visible[0] = visible0;
        record.visible[1] = visible1;
        record.visible[2] = visible2;
        record.visible[3] = visible3;
        return static_cast<int>(instance->addMaterial(record));
    }
    // One slot per Surface kind, in Surface order.
    void addSurfaceSlots() {
        for (int k = 0; k < static_cast<int>(Surface::COUNT); ++k) {
            Surface kind = static_cast<Surface>(k);
            if (kind == Surface::REFLECTION_HIDDEN) addSlot(makeSurfaceMaterial(kind), 1, 0, 1, 1);
            else addSlot(makeSurfaceMaterial(kind));
        }
    }
    // A slot drawn from [0, slotCount), or 0 when there is a single slot.
    int randomSlot() { return uniformInt(0, instance->getMaterialCount() - 1); }

    int addVertex(const Pos& p) {
        group->vertices.push(p);
        return group->vertices.size() - 1;
    }
    int addNormal(const Dir& n) {
        group->normals.push(n);
        return group->normals.size() - 1;
    }
    Abstract::Primitive* addTriangle(int v0, int v1, int v2, int n0, int n1, int n2, int slot, int faceId = 0) {
        TriangleData t;
        t.vertexIndices.value = {{v0, v1, v2}};
        t.normalIndices.value = {{n0, n1, n2}};
        t.mapStarts = {{-1, -1, -1}};
        t.materialSlot = slot;
        t.faceId = faceId;
        return group->addPrimitive(t);
    }
    // A triangle with its own corners and its geometric normal at every corner.
    Abstract::Primitive* addTriangle(const Pos& a, const Pos& b, const Pos& c, int slot) {
        Dir n = cross(b - a, c - a);
        float l = n.length();
        n = l > 0.0f ? n / l : Dir::UNIT_Z;
        int ni = addNormal(n);
        return addTriangle(addVertex(a), addVertex(b), addVertex(c), ni, ni, ni, slot, group->primitives.size());
    }

    // count triangles with corners within size of a centre drawn from [-extent, extent]^3.
    void addTriangleSoup(int count, float extent, float size) {
        for (int i = 0; i < count; ++i) {
            Pos c = randomPos(extent);
            addTriangle(c + randomDir() * uniform(0.1f, 1.0f) * size, c + randomDir() * uniform(0.1f, 1.0f) * size,
                        c + randomDir() * uniform(0.1f, 1.0f) * size, randomSlot());
        }
    }

    // count unit spheres around the group's origin (they coincide: ties of equal distance).
    void addSpheres(int count) {
        for (int i = 0; i < count; ++i) {
            SphereData s;
            s.materialSlot = randomSlot();
            s.faceId = i;
            group->addPrimitive(s);
        }
    }

    // count triangles, each with `keys` motion keys of its corners moving by up to `motion`.
    void addMovingTriangles(int count, int keys, float extent, float size, float motion) {
        for (int i = 0; i < count; ++i) {
            Pos c = randomPos(extent);
            Dir corner[3] = {randomDir() * size, randomDir() * size, randomDir() * size};
            TriangleData t;
            t.vertexIndices.keys.resize(keys);
            t.normalIndices.keys.resize(keys);
            for (int k = 0; k < keys; ++k) {
                Pos ck = c + randomDir() * uniform(0.0f, motion);
                int v0 = addVertex(ck + corner[0]), v1 = addVertex(ck + corner[1]), v2 = addVertex(ck + corner[2]);
                Dir n = cross(corner[1] - corner[0], corner[2] - corner[0]);
                int ni = addNormal(n / n.length());
                t.vertexIndices.keys[k] = {{v0, v1, v2}};
                t.normalIndices.keys[k] = {{ni, ni, ni}};
            }
            t.mapStarts = {{-1, -1, -1}};
            t.materialSlot = randomSlot();
            t.faceId = i;
            group->addPrimitive(t);
        }
    }

    // A height field over [-size, size]^2 in x and y: cellsX x cellsY cells of two triangles
    // sharing vertices and smooth vertex normals; heights a sum of waves plus noise.
    void addTerrain(int cellsX, int cellsY, float size, float height, int slot = 0) {
        int base = group->vertices.size();
        int nbase = group->normals.size();
        auto heightAt = [&](float x, float y) {
            return height * (0.5f * std::sin(x * 1.7f) * std::cos(y * 2.3f) + 0.3f * std::sin(x * 5.1f + y * 3.7f));
        };
        float dx = 2.0f * size / static_cast<float>(cellsX), dy = 2.0f * size / static_cast<float>(cellsY);
        group->vertices.reserve(base + (cellsX + 1) * (cellsY + 1));
        group->normals.reserve(nbase + (cellsX + 1) * (cellsY + 1));
        for (int j = 0; j <= cellsY; ++j) {
            for (int i = 0; i <= cellsX; ++i) {
                float x = -size + dx * static_cast<float>(i), y = -size + dy * static_cast<float>(j);
                float h = heightAt(x, y) + uniform(-0.02f, 0.02f) * height;
                group->vertices.push(Pos(x, y, h, 1.0f));
                float gx = (heightAt(x + dx, y) - heightAt(x - dx, y)) / (2.0f * dx);
                float gy = (heightAt(x, y + dy) - heightAt(x, y - dy)) / (2.0f * dy);
                group->normals.push(Dir(-gx, -gy, 1.0f).normalized());
            }
        }
        group->primitives.reserve(group->primitives.size() + 2 * cellsX * cellsY);
        int row = cellsX + 1;
        for (int j = 0; j < cellsY; ++j) {
            for (int i = 0; i < cellsX; ++i) {
                int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
                addTriangle(base + a, base + b, base + d, nbase + a, nbase + b, nbase + d, slot, group->primitives.size());
                addTriangle(base + a, base + d, base + c, nbase + a, nbase + d, nbase + c, slot, group->primitives.size());
            }
        }
    }

    // A height field like addTerrain whose surface waves over `keys` motion keys: each key
    // appends its own vertices and normals, and every triangle indexes them per key.
    void addMovingTerrain(int cellsX, int cellsY, float size, float height, int keys, int slot = 0) {
        int row = cellsX + 1;
        int perKey = row * (cellsY + 1);
        int vbase = group->vertices.size(), nbase = group->normals.size();
        group->vertices.reserve(vbase + keys * perKey);
        group->normals.reserve(nbase + keys * perKey);
        float dx = 2.0f * size / static_cast<float>(cellsX), dy = 2.0f * size / static_cast<float>(cellsY);
        for (int k = 0; k < keys; ++k) {
            float phase = 0.8f * static_cast<float>(k);
            auto heightAt = [&](float x, float y) { return height * std::sin(x * 1.3f + phase) * std::cos(y * 0.9f - phase); };
            for (int j = 0; j <= cellsY; ++j) {
                for (int i = 0; i <= cellsX; ++i) {
                    float x = -size + dx * static_cast<float>(i), y = -size + dy * static_cast<float>(j);
                    group->vertices.push(Pos(x, y, heightAt(x, y), 1.0f));
                    float gx = (heightAt(x + dx, y) - heightAt(x - dx, y)) / (2.0f * dx);
                    float gy = (heightAt(x, y + dy) - heightAt(x, y - dy)) / (2.0f * dy);
                    group->normals.push(Dir(-gx, -gy, 1.0f).normalized());
                }
            }
        }
        group->primitives.reserve(group->primitives.size() + 2 * cellsX * cellsY);
        TriangleData t;
        t.vertexIndices.keys.resize(keys);
        t.normalIndices.keys.resize(keys);
        t.mapStarts = {{-1, -1, -1}};
        t.materialSlot = slot;
        for (int j = 0; j < cellsY; ++j) {
            for (int i = 0; i < cellsX; ++i) {
                int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
                const int corners[2][3] = {{a, b, d}, {a, d, c}};
                for (const auto& tri : corners) {
                    for (int k = 0; k < keys; ++k) {
                        int off = k * perKey;
                        t.vertexIndices.keys[k] = {{vbase + off + tri[0], vbase + off + tri[1], vbase + off + tri[2]}};
                        t.normalIndices.keys[k] = {{nbase + off + tri[0], nbase + off + tri[1], nbase + off + tri[2]}};
                    }
                    t.faceId = group->primitives.size();
                    group->addPrimitive(t);
                }
            }
        }
    }

    // A context for a closest-hit, occlusion or multi-hit query (no session).
    static ShadeContext makeContext(const Pos& origin, const Dir& direction, float tmin, float tmax, float time = 0.0f,
                                    RayType rayType = RAY_OTHER) {
        ShadeContext ctx;
        ctx.depth = 0;
        ctx.parent = nullptr;
        ctx.hit = HitRecord{};
        ctx.hit.primitive = nullptr;
        ctx.setRay(origin, direction, tmin, tmax);
        ctx.session = nullptr;
        ctx.time = time;
        ctx.threadIndex = 0;
        ctx.rayType = rayType;
        return ctx;
    }

    // A ray from a point in [-extent, extent]^3 towards another, with a direction of random
    // length (0.5 to 2), random shutter time and ray kind; tmax infinite or at the target.
    ShadeContext randomRay(float extent) {
        Pos from = randomPos(extent);
        Pos to = randomPos(extent * 0.6f);
        Dir d = (to - from).normalized() * uniform(0.5f, 2.0f);
        float tmax = uniform(0.0f, 1.0f) < 0.3f ? (to - from).length() / d.length() : std::numeric_limits<float>::infinity();
        float tmin = uniform(0.0f, 1.0f) < 0.5f ? 0.0f : uniform(0.0f, 0.5f);
        float time = uniform(0.0f, 1.0f) < 0.1f ? 1.0f : uniform(0.0f, 1.0f);
        return makeContext(from, d, tmin, tmax, time, static_cast<RayType>(uniformInt(0, 3)));
    }
};

} // namespace Nuvela::Testing
