#pragma once
// Test doubles for the scene database, the maps and the geometry preparation: resources that
// record their deletion, a shading point with a chosen ray kind, a light that refers to
// resources, and a harness that prepares a scene for ray casting without a render session.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "RandomGeometry.h"
#include "scene/GeometryContext.h"
#include "scene/GeometryCore.h"
#include "scene/IShadeContext.h"
#include "scene/LightShader.h"
#include "scene/Scene.h"
#include "scene/materials/Material.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela::Testing {

// How many times each resource was destroyed (by address, so a double deletion shows as 2).
class DeletionLog {
public:
    std::map<const void*, int> counts;

    int count(const void* p) const {
        auto it = counts.find(p);
        return it == counts.end() ? 0 : it->second;
    }
    bool deleted(const void* p) const { return count(p) > 0; }
};

// A map answering a constant colour, mono value and alpha; its sub-resources are set by tests.
class CountedMap : public Abstract::Map {
public:
    DeletionLog* log;
    Rgb colour;
    float mono;
    float alpha;
    std::vector<Resource*> children;

    explicit CountedMap(DeletionLog* log_ = nullptr, const Rgb& c = Rgb::WHITE, float mono_ = 1.0f, float alpha_ = 1.0f)
        : log(log_), colour(c), mono(mono_), alpha(alpha_) {}
    ~CountedMap() override {
        if (log) ++log->counts[this];
    }
    std::int32_t getSubResourceCount() const override { return static_cast<std::int32_t>(children.size()); }
    Resource* getSubResource(std::int32_t i) const override { return children[static_cast<std::size_t>(i)]; }
    Rgb evalColor(const IShadeContext&, EvalCache*, float& a) const override {
        a = alpha;
        return colour;
    }
    float evalMono(const IShadeContext&, EvalCache*, float& a) const override {
        a = alpha;
        return mono;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir(0.25f, 0.0f, 0.0f); }
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override {
        bitmap.setSize(2, 3);
        bitmap.fill(colour);
    }
};

// A material with a settable common block whose sub-resources are its maps plus extra ones.
class CountedMaterial : public TestMaterial {
public:
    DeletionLog* log;
    std::vector<Resource*> children;

    explicit CountedMaterial(DeletionLog* log_ = nullptr, const Rgb& opacityColour = Rgb::WHITE, bool casts = true)
        : TestMaterial(opacityColour, casts), log(log_) {}
    ~CountedMaterial() override {
        if (log) ++log->counts[this];
    }
    std::int32_t getSubResourceCount() const override { return static_cast<std::int32_t>(children.size()) + 4; }
    Resource* getSubResource(std::int32_t i) const override {
        if (i < static_cast<std::int32_t>(children.size())) return children[static_cast<std::size_t>(i)];
        return getBaseSubResource(i - static_cast<std::int32_t>(children.size()));
    }
};

// A shading point that answers a chosen ray kind.
class TestShadeContext : public IShadeContext {
public:
    RayType rayType = RAY_OTHER;

    explicit TestShadeContext(RayType type = RAY_OTHER) : rayType(type) {}
    std::int32_t getContextFlags() const override { return LOOKUP_CONTEXT; }
    RayType getRayType() const override { return rayType; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    Pos getPosition() const override { return Pos::ZERO; }
    std::int32_t getDepth() const override { return 0; }
};

// A light referring to resources it does not own.
class TestLight : public Abstract::LightShader {
public:
    DeletionLog* log;
    std::vector<Resource*> held;

    explicit TestLight(DeletionLog* log_ = nullptr) : log(log_) {}
    ~TestLight() override {
        if (log) ++log->counts[this];
    }
    std::int32_t getReferencedResourceCount() const override { return static_cast<std::int32_t>(held.size()); }
    Resource* getReferencedResource(std::int32_t i) const override { return held[static_cast<std::size_t>(i)]; }
};

// Settings with the defaults of the keys the geometry preparation reads.
inline void setGeometryDefaults(TestSettings& s, int accelerationStructure = 1) {
    s.values[101] = PropertyValue(accelerationStructure);
    s.values[123] = PropertyValue(false);
    s.values[143] = PropertyValue(0.55f);
    s.values[196] = PropertyValue(-6.07f);
    s.values[802] = PropertyValue(1000.0f);
    s.values[166] = PropertyValue(0);     // embree.triangles
    s.values[14] = PropertyValue(50000);  // instance.minSize
}

inline void clearDirtyFlags(Scene& scene) {
    for (GeometryGroup* g : scene.groupList()) g->dirty = g->materialsEdited = false;
}

// Prepares a scene for ray casting as a render would: flush, build, clear the dirty flags.
// Counts rays in one statistics block per thread.
class GeometryHarness {
public:
    TestSettings settings;
    std::vector<std::uint64_t> counters;
    StatsCounters stats;
    GeometryContext context;
    GeometryCore core;

    explicit GeometryHarness(Scene& scene, int accelerationStructure = 1, int threads = 1)
        : counters(static_cast<std::size_t>(threads) * 32, 0) {
        setGeometryDefaults(settings, accelerationStructure);
        stats.blocks = counters.data();
        stats.blockSize = 32;
        stats.blockCount = threads;
        context.scene = &scene;
        context.settings = &settings;
        context.stats = &stats;
    }

    void build() {
        context.scene->flushDeletedGroups();
        core.build(context);
        clearDirtyFlags(*context.scene);
    }

    // Closest hit through the query convention; the hit is in ctx.hit (primitive null for none).
    bool closest(ShadeContext& ctx) const {
        HitList hits = HitList::closestHit();
        core.intersect(ctx, hits);
        return ctx.hit.primitive != nullptr;
    }
    bool occluded(ShadeContext& ctx) const {
        HitList hits = HitList::occlusion();
        return core.intersect(ctx, hits);
    }
};

// Pushes the corners and the geometric normal of a triangle into the group and answers its
// record (unmapped, normal at each corner), not yet added.
inline TriangleData flatTriangle(GeometryGroup& g, const Pos& a, const Pos& b, const Pos& c, int slot) {
    Dir n = cross(b - a, c - a).normalized();
    g.normals.push(n);
    int ni = g.normals.size() - 1;
    int v = g.vertices.size();
    g.vertices.push(a);
    g.vertices.push(b);
    g.vertices.push(c);
    TriangleData t;
    t.vertexIndices.value = {{v, v + 1, v + 2}};
    t.normalIndices.value = {{ni, ni, ni}};
    t.mapStarts = {{-1, -1, -1}};
    t.materialSlot = slot;
    return t;
}

// Adds a triangle with its own vertices and its geometric normal at each corner.
inline Abstract::Primitive* addTriangle(GeometryGroup& g, const Pos& a, const Pos& b, const Pos& c, int slot) {
    return g.addPrimitive(flatTriangle(g, a, b, c, slot));
}

// A square in the plane z = 0 of half size h (two triangles facing +z).
inline void addSquare(GeometryGroup& g, float h, int slot) {
    addTriangle(g, Pos(-h, -h, 0, 1), Pos(h, -h, 0, 1), Pos(h, h, 0, 1), slot);
    addTriangle(g, Pos(-h, -h, 0, 1), Pos(h, h, 0, 1), Pos(-h, h, 0, 1), slot);
}

// A closed cube of half size h around centre: twelve triangles facing outwards.
inline void addCube(GeometryGroup& g, const Pos& centre, float h, int slot = 0) {
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-h, h}) {
            auto corner = [&](float u, float v) {
                float c[3];
                c[axis] = side;
                c[(axis + 1) % 3] = u;
                c[(axis + 2) % 3] = v;
                return Pos(c[0] + centre.x, c[1] + centre.y, c[2] + centre.z, 1.0f);
            };
            addTriangle(g, corner(-h, -h), corner(h, -h), corner(h, h), slot);
            addTriangle(g, corner(-h, -h), corner(h, h), corner(-h, h), slot);
        }
    }
}

inline InstanceMaterial materialRecord(IMaterial* main) {
    InstanceMaterial r;
    r.main = main;
    return r;
}

} // namespace Nuvela::Testing
