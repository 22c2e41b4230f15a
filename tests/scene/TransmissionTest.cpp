#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scene/MediumTransition.h"
#include "sampling/PixelSampler.h"
#include "scene/PortalTriangle.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

TestMaterial* mediumMaterial(const WideRGB& attenuation) {
    auto* m = new TestMaterial(Rgb::BLACK, false, true);
    m->hasMedium = true;
    m->mediumAttenuation = attenuation;
    return m;
}

class TransmissionScene {
public:
    Scene scene;
    GeometryGroup* squares = nullptr;
    GeometryGroup* spheres = nullptr;

    // One instance of a group of squares (two triangles each) at the given heights.
    IInstance* addLayers(std::initializer_list<float> heights, Abstract::Material* material) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        for (float z : heights) {
            addTriangle(*g, Pos(-5, -5, z, 1), Pos(5, -5, z, 1), Pos(5, 5, z, 1), 0);
            addTriangle(*g, Pos(-5, -5, z, 1), Pos(5, 5, z, 1), Pos(-5, 5, z, 1), 0);
        }
        IInstance* i = g->createInstance(staticTransform(), 0, nullptr);
        i->addMaterial(materialRecord(material));
        return i;
    }
    // A closed cube of half size h around (0, 0, z): twelve triangles in a group of its own.
    void addCube(float z, float h, Abstract::Material* material) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        Testing::addCube(*g, Pos(0.0f, 0.0f, z, 1.0f), h);
        g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(material));
    }
    // A sphere of the given radius around (0, 0, z).
    void addSphere(float z, float radius, Abstract::Material* material) {
        if (!spheres) {
            spheres = static_cast<GeometryGroup*>(scene.createGeometryGroup());
            SphereData s;
            s.materialSlot = 0;
            spheres->addPrimitive(s);
        }
        spheres->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, z)) * AffineTm::scaling(radius)), 0, nullptr)
            ->addMaterial(materialRecord(material));
    }
};

// A shading point without a surface; off the squares' diagonals by default.
ShadeContext caller(const Pos& at) {
    ShadeContext c = RandomGroup::makeContext(at, Dir(0, 0, 1), 0.0f, INF);
    c.hit.setPosition(at);
    c.hit.material = nullptr;
    return c;
}

WideRGB trace(GeometryHarness& h, float distance, float* density = nullptr, const Pos& from = Pos(0.3f, -0.2f, 0, 1)) {
    WideRGB out;
    float portal = -1.0f;
    h.core.traceTransmission(out, caller(from), Dir(0, 0, 1), RAY_OTHER, distance, portal);
    if (density) *density = portal;
    return out;
}

void expectColour(const WideRGB& got, const WideRGB& want, float tolerance, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

WideRGB expw(const WideRGB& a, float length) {
    return WideRGB(std::exp(a.r * length), std::exp(a.g * length), std::exp(a.b * length));
}

} // namespace

TEST(Transmission, SurfacesAlongTheSegment) {
    struct Case {
        const char* name;
        Rgb opacity;
        bool castsShadows;
        float distance;
        bool expectWhite, expectBlack;
    } cases[] = {
        {"opaque", Rgb::WHITE, true, 10.0f, false, true},
        {"half transparent", Rgb(0.5f, 0.5f, 0.5f), true, 10.0f, false, false},
        {"casts no shadows", Rgb(0.5f, 0.5f, 0.5f), false, 10.0f, true, false},
        {"opaque, no shadows", Rgb::WHITE, false, 10.0f, true, false},
        {"ends before the surface", Rgb::WHITE, true, 0.99f, true, false},
        {"shorter than the bias", Rgb::WHITE, true, 1e-9f, true, false},
    };
    for (const Case& c : cases) {
        TransmissionScene ts;
        auto* m = new TestMaterial(c.opacity, c.castsShadows);
        ts.addLayers({1.0f}, m);
        GeometryHarness h(ts.scene);
        h.build();
        float density = -1.0f;
        WideRGB t = trace(h, c.distance, &density);
        WideRGB expected = c.expectWhite ? WideRGB::WHITE : c.expectBlack ? WideRGB::BLACK : WideRGB::WHITE - m->opacity.albedo;
        expectColour(t, expected, 1e-6f, c.name);
        EXPECT_EQ(density, 0.0f) << c.name;
        bool counted = c.distance * 0.9999f > h.core.shadowBiasFactor * h.core.sceneDiagonal;
        EXPECT_EQ(h.stats.get(0, STATS_SHADOW_RAYS), counted ? 1u : 0u) << c.name;
        EXPECT_EQ(h.stats.get(0, STATS_TOTAL_RAYS), counted ? 1u : 0u) << c.name;
    }
}

// However many surfaces a segment crosses, in one instance or over several, towards a point or
// with no end, every one counts once: the product over all of them.
TEST(Transmission, EverySurfaceAlongTheSegmentCounts) {
    struct Case {
        const char* name;
        int firstInstanceLayers;  // the rest go to a second instance further on
        int total;
        float distance;
    } cases[] = {
        {"35 in one instance", 35, 35, 100.0f},
        {"36 in one instance", 36, 36, 100.0f},
        // The list fills exactly when the first instance's structure returns.
        {"35 + 1 over two instances", 35, 36, 100.0f},
        {"20 + 16 over two instances", 20, 36, 100.0f},
        {"100 + 100 over two instances", 100, 200, 250.0f},
        // Without an end the segment is cut at a surface it lists: that one counts once.
        {"36 with no end", 36, 36, INF},
        {"90 + 50 with no end", 90, 140, INF},
    };
    for (const Case& c : cases) {
        TransmissionScene ts;
        auto* m = new TestMaterial(Rgb(0.02f, 0.03f, 0.01f), true);
        const WideRGB perLayer = WideRGB::WHITE - m->opacity.albedo;
        auto* g = static_cast<GeometryGroup*>(ts.scene.createGeometryGroup());
        for (int i = 0; i < c.firstInstanceLayers; ++i) addSquare(*g, 5.0f, 0);
        // Layers of one group are placed by moving the vertices of each square.
        for (int i = 0; i < g->vertices.size(); ++i) g->vertices[i].z = static_cast<float>(i / 6 + 1);
        g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(m));
        if (c.total > c.firstInstanceLayers) {
            auto* g2 = static_cast<GeometryGroup*>(ts.scene.createGeometryGroup());
            for (int i = c.firstInstanceLayers + 1; i <= c.total; ++i) {
                const float z = static_cast<float>(i) + 0.5f;
                addTriangle(*g2, Pos(-5, -5, z, 1), Pos(5, -5, z, 1), Pos(5, 5, z, 1), 0);
                addTriangle(*g2, Pos(-5, -5, z, 1), Pos(5, 5, z, 1), Pos(-5, 5, z, 1), 0);
            }
            g2->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(m));
        }
        for (int structure : {0, 1, 5}) {
            GeometryHarness h(ts.scene, structure);
            h.build();
            WideRGB t = trace(h, c.distance);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(t[i] / std::pow(perLayer[i], static_cast<float>(c.total)), 1.0f, 1e-3f)
                    << c.name << ", structure " << structure;
            EXPECT_EQ(h.stats.get(0, STATS_SHADOW_RAYS), 1u) << c.name;
            EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), 0u) << c.name;
            for (GeometryGroup* gg : ts.scene.groupList()) gg->dirty = true;
        }
    }
}

// Partly transparent planes at one place, in one instance or several, each count once: a list
// that holds exactly 35 of them is complete, and more than that are not cut off as "more than
// the bound".
TEST(Transmission, CoincidentSurfacesEachCountOnce) {
    struct Case {
        const char* name;
        int planes, instances;
        float distance;
    } cases[] = {
        {"35 in one instance", 35, 1, 10.0f},
        {"36 in one instance", 36, 1, 10.0f},
        {"100 over four instances", 100, 4, 10.0f},
        {"100 over four instances, no end", 100, 4, INF},
    };
    for (const Case& c : cases) {
        TransmissionScene ts;
        auto* m = new TestMaterial(Rgb(0.03f, 0.03f, 0.03f), true);
        const float perPlane = 1.0f - m->opacity.albedo.r;
        std::vector<GeometryGroup*> groups;
        for (int i = 0; i < c.instances; ++i) groups.push_back(static_cast<GeometryGroup*>(ts.scene.createGeometryGroup()));
        for (int i = 0; i < c.planes; ++i) addSquare(*groups[static_cast<std::size_t>(i % c.instances)], 5.0f, 0);
        for (GeometryGroup* g : groups) {
            for (int i = 0; i < g->vertices.size(); ++i) g->vertices[i].z = 2.0f;
            g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(m));
        }
        for (int structure : {0, 1, 5}) {
            GeometryHarness h(ts.scene, structure);
            h.build();
            const WideRGB t = trace(h, c.distance);
            EXPECT_NEAR(t.r / std::pow(perPlane, static_cast<float>(c.planes)), 1.0f, 1e-4f) << c.name << ", structure " << structure;
            EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), 0u) << c.name << ", structure " << structure;
            for (GeometryGroup* g : ts.scene.groupList()) g->dirty = true;
        }
    }
}

// A volume fractal is one surface for a segment, however its march would report it again just
// beyond each hit: partly transparent it passes light, and it is never taken for more than the
// bound of surfaces.
TEST(Transmission, APartlyTransparentFractalIsOneSurface) {
    struct Case {
        const char* name;
        Rgb opacity;
        bool passesLight;
    } cases[] = {{"opacity 0.3", Rgb(0.3f, 0.3f, 0.3f), true}, {"opaque", Rgb::WHITE, false}};
    for (const Case& c : cases) {
        TransmissionScene ts;
        auto* g = static_cast<GeometryGroup*>(ts.scene.createGeometryGroup());
        VolumeFractalData fractal;
        fractal.materialSlot = 0;
        g->addPrimitive(fractal);
        auto* m = new TestMaterial(c.opacity, true);
        g->createInstance(staticTransform(AffineTm::translation(Dir(0.0f, 0.0f, 5.0f)) * AffineTm::scaling(2.0f)), 0, nullptr)
            ->addMaterial(materialRecord(m));
        for (int structure : {0, 1, 5}) {
            GeometryHarness h(ts.scene, structure);
            h.build();
            for (float distance : {20.0f, INF}) {
                const WideRGB t = trace(h, distance, nullptr, Pos(0.05f, 0.02f, 0.0f, 1.0f));
                const WideRGB expected = c.passesLight ? WideRGB::WHITE - m->opacity.albedo : WideRGB::BLACK;
                expectColour(t, expected, 1e-6f, c.name);
            }
            EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), 0u) << c.name << ", structure " << structure;
            g->dirty = true;
        }
    }
}

// A stack of absorbing slabs (closed boxes with a medium) between the two ends: the medium
// pieces alone attenuate, exp(attenuation x total thickness), at any number of slabs.
TEST(Transmission, StackOfAbsorbingSlabs) {
    const WideRGB a(-0.1f, -0.05f, -0.2f);
    for (int slabs : {17, 18, 20, 32, 40}) {
        TransmissionScene ts;
        TestMaterial* fog = mediumMaterial(a);
        for (int i = 0; i < slabs; ++i) ts.addCube(2.0f * static_cast<float>(i) + 1.5f, 0.5f, fog);
        for (int structure : {0, 1, 5}) {
            GeometryHarness h(ts.scene, structure);
            h.build();
            const WideRGB expected = expw(a, static_cast<float>(slabs));
            expectColour(trace(h, 2.0f * static_cast<float>(slabs) + 5.0f), expected, 2e-5f,
                         (std::to_string(slabs) + " slabs, structure " + std::to_string(structure)).c_str());
            expectColour(trace(h, INF), expected, 2e-5f, (std::to_string(slabs) + " slabs to the environment").c_str());
            for (GeometryGroup* g : ts.scene.groupList()) g->dirty = true;
        }
    }
}

// Past the bound on surfaces a segment passes no light, and the cut is counted.
TEST(Transmission, SegmentsBeyondTheSurfaceBoundAreCounted) {
    TransmissionScene ts;
    auto* m = new TestMaterial(Rgb(0.001f, 0.001f, 0.001f), true);
    auto* g = static_cast<GeometryGroup*>(ts.scene.createGeometryGroup());
    const int layers = MAX_SEGMENT_SURFACES + 10;
    for (int i = 0; i < layers; ++i) addSquare(*g, 5.0f, 0);
    for (int i = 0; i < g->vertices.size(); ++i) g->vertices[i].z = 0.01f * static_cast<float>(i / 6 + 1);
    g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(m));
    for (int structure : {1, 5}) {
        GeometryHarness h(ts.scene, structure);
        h.build();
        expectColour(trace(h, 20.0f), WideRGB::BLACK, 0.0f, "beyond the bound");
        EXPECT_EQ(h.stats.get(0, STATS_SURFACE_BOUND), 1u);
        g->dirty = true;
    }
}

TEST(Transmission, NestedMedia) {
    const WideRGB a(-0.1f, -0.2f, -0.3f), b(-0.05f, -0.4f, -0.01f), c(-0.7f, -0.02f, -0.2f);
    struct Case {
        const char* name;
        int volumes;      // nested closed cubes around (0, 0, 20): half size 4 (a), 2 (b), 1 (c)
        float distance;
        WideRGB expected;
    } cases[] = {
        // Through one volume: attenuated inside only.
        {"one volume", 1, 40.0f, expw(a, 8.0f)},
        // Through two nested spheres and out again.
        {"two nested", 2, 40.0f, WideRGB(expw(a, 2.0f) * expw(b, 4.0f) * expw(a, 2.0f))},
        // Ending inside the innermost of three: every piece in its own medium.
        {"three nested, ending inside", 3, 20.0f, WideRGB(expw(a, 2.0f) * expw(b, 1.0f) * expw(c, 20.0f * 0.9999f - 19.0f))},
    };
    for (const Case& k : cases) {
        TransmissionScene ts;
        const WideRGB att[3] = {a, b, c};
        const float half[3] = {4.0f, 2.0f, 1.0f};
        for (int i = 0; i < k.volumes; ++i) ts.addCube(20.0f, half[i], mediumMaterial(att[i]));
        for (int structure : {0, 1, 5}) {
            GeometryHarness h(ts.scene, structure);
            h.build();
            expectColour(trace(h, k.distance), k.expected, 2e-5f, k.name);
            for (GeometryGroup* g : ts.scene.groupList()) g->dirty = true;
        }
    }
}

TEST(Transmission, LeavingAMediumSphere) {
    // The segment starts at the centre of a sphere whose medium the caller's path is inside.
    const WideRGB a(-0.1f, -0.2f, -0.3f);
    TransmissionScene ts;
    TestMaterial* m = mediumMaterial(a);
    ts.addSphere(0.0f, 4.0f, m);
    GeometryHarness h(ts.scene);
    h.build();
    MediumEntry inside{a, WideRGB::BLACK, m, 1.0f, 1.0f};
    PathRecord path = PathRecord::uniform(MediumEntry::vacuum());
    path.mediumStack[0] = inside;
    path.mediumCount = 1;
    path.surfaceMedia[PathRecord::NEAR_SIDE] = inside;
    WideRGB out;
    float density = 0.0f;
    h.core.traceTransmission(out, caller(Pos(0, 0, 0, 1)), Dir(0, 0, 1), RAY_OTHER, 50.0f, density, &path);
    expectColour(out, expw(a, 4.0f), 2e-5f, "leaving the sphere");
    // A segment that ends before the surface crosses nothing: the caller's medium alone.
    h.core.traceTransmission(out, caller(Pos(0, 0, 0, 1)), Dir(0, 0, 1), RAY_OTHER, 3.0f, density, &path);
    expectColour(out, expw(a, 3.0f * 0.9999f), 2e-5f, "ending inside the sphere");
}

TEST(Transmission, SegmentsThroughMediumSpheres) {
    // Media only between a sphere's two surfaces: the segment runs up the z axis (offset in x, y)
    // through spheres of radius 2. Each sphere's group also holds small triangles far off the
    // segment, so that structure 1 builds it a hierarchy and structure 0 tests it brute force.
    const WideRGB a(-0.1f, -0.2f, -0.3f), b(-0.05f, -0.4f, -0.01f);
    const float chord = 2.0f * std::sqrt(3.0f);  // through radius 2 at offset 1
    struct Sphere {
        float z;
        WideRGB attenuation;
    };
    struct Case {
        const char* name;
        std::vector<Sphere> spheres;
        Pos from;
        float distance;
        bool startOnEntry;  // the caller is the first sphere's surface where the segment enters it
        WideRGB expected;
    } cases[] = {
        {"through the centre", {{10, a}}, Pos(0, 0, 0, 1), 20.0f, false, expw(a, 4.0f)},
        {"off-centre chord", {{10, a}}, Pos(0.6f, 0.8f, 0, 1), 20.0f, false, expw(a, chord)},
        {"to the environment", {{10, a}}, Pos(0, 0, 0, 1), INF, false, expw(a, 4.0f)},
        {"two spheres in a row", {{10, a}, {20, b}}, Pos(0, 0, 0, 1), 30.0f, false, WideRGB(expw(a, 4.0f) * expw(b, 4.0f))},
        {"ending inside", {{10, a}}, Pos(0, 0, 0, 1), 11.0f, false, expw(a, 11.0f * 0.9999f - 8.0f)},
        {"starting on the entry surface", {{10, a}}, Pos(0, 0, 8, 1), 20.0f, true, expw(a, 4.0f)},
        {"from the entry surface to a point inside", {{10, a}}, Pos(0, 0, 8, 1), 3.0f, true, expw(a, 3.0f * 0.9999f)},
        {"touching", {{10, a}}, Pos(2, 0, 0, 1), 20.0f, false, WideRGB::WHITE},
        {"missing", {{10, a}}, Pos(2.5f, 0, 0, 1), 20.0f, false, WideRGB::WHITE},
    };
    for (const Case& c : cases) {
        TransmissionScene ts;
        std::vector<TestMaterial*> materials;
        std::vector<GeometryGroup*> groups;
        for (const Sphere& s : c.spheres) {
            auto* g = static_cast<GeometryGroup*>(ts.scene.createGeometryGroup());
            SphereData data;
            data.materialSlot = 0;
            g->addPrimitive(data);
            for (int i = 0; i < 20; ++i) {
                float x = 3.0f + 0.2f * static_cast<float>(i);
                addTriangle(*g, Pos(x, 1, 0, 1), Pos(x + 0.1f, 1, 0, 1), Pos(x, 1.1f, 0, 1), 0);
            }
            materials.push_back(mediumMaterial(s.attenuation));
            g->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, s.z)) * AffineTm::scaling(2.0f)), 0, nullptr)
                ->addMaterial(materialRecord(materials.back()));
            groups.push_back(g);
        }
        for (int structure : {0, 1, 5}) {
            GeometryHarness h(ts.scene, structure);
            h.build();
            ShadeContext from = caller(c.from);
            PathRecord path = PathRecord::uniform(MediumEntry::vacuum());
            const PathRecord* callerPath = nullptr;
            if (c.startOnEntry) {
                // The entry hit faces the segment's origin side; its far side is the sphere's medium.
                from.hit.primitive = groups[0]->primitives[0];
                from.hit.material = materials[0];
                from.hit.setGeometricNormal(Dir(0, 0, -1));
                path.surfaceMedia[PathRecord::FAR_SIDE] = MediumEntry{c.spheres[0].attenuation, WideRGB::BLACK, materials[0], 1.0f, 1.0f};
                callerPath = &path;
            }
            WideRGB out;
            float density = -1.0f;
            h.core.traceTransmission(out, from, Dir(0, 0, 1), RAY_OTHER, c.distance, density, callerPath);
            expectColour(out, c.expected, 2e-5f, c.name);
            EXPECT_EQ(density, 0.0f) << c.name;
            for (GeometryGroup* g : ts.scene.groupList()) g->dirty = true;
        }
    }
}

TEST(Transmission, EndlessSegmentEndingInAMedium) {
    TransmissionScene ts;
    WideRGB a(-0.001f, -0.002f, 0.0f);
    ts.addLayers({2.0f}, mediumMaterial(a));
    GeometryHarness h(ts.scene);
    h.build();
    h.core.enviroDistance = 1000.0f;
    expectColour(trace(h, INF), expw(a, 1000.0f), 1e-5f, "environment");
}

TEST(Transmission, PortalDensity) {
    TransmissionScene ts;
    auto* portal = new TestMaterial(Rgb::BLACK, false, true);
    portal->isPortal = true;
    // A small triangle facing the origin at distance 10.
    auto* g = static_cast<GeometryGroup*>(ts.scene.createGeometryGroup());
    const float s = 0.01f;
    Abstract::Primitive* p = addTriangle(*g, Pos(-s, -s, 10, 1), Pos(s, -s, 10, 1), Pos(0, s, 10, 1), 0);
    auto* inst = static_cast<SceneInstance*>(g->createInstance(staticTransform(), 0, nullptr));
    inst->addMaterial(materialRecord(portal));
    PortalTriangle record{Pos(-s, -s, 10, 1), Dir(2 * s, 0, 0), Dir(s, 2 * s, 0), Dir(0, 0, -1), 1.0f / (2 * s * s), 0.5f};
    p->portalIndex = 0;
    inst->filledLightSlots().portals.push(&record);
    GeometryHarness h(ts.scene);
    h.build();
    float density = 0.0f;
    WideRGB t = trace(h, INF, &density, Pos(0, 0, 0, 1));
    expectColour(t, WideRGB::WHITE, 0.0f, "portal lets light through");
    // A distant small portal: the solid-angle density d^2 / (cos x area), times the weight.
    float area = 2 * s * s;
    EXPECT_NEAR(density / (100.0f / area * 0.5f), 1.0f, 0.01f);

    // Without a portal record the portal adds nothing.
    inst->lightSlots->portals[0] = nullptr;
    trace(h, INF, &density, Pos(0, 0, 0, 1));
    EXPECT_EQ(density, 0.0f);
}

TEST(Transmission, CrossingOneMedium) {
    // Beer-Lambert transmittance exp(a L) and the emission gathered along the length, the
    // integral of m exp(a s) over [0, L]: (m / a)(exp(a L) - 1), or m L without attenuation.
    const float e08 = std::exp(-0.8f);
    struct Case {
        const char* name;
        WideRGB attenuation, emission;
        float length;
        WideRGB t, emitted;
    } cases[] = {
        {"vacuum", WideRGB::BLACK, WideRGB::BLACK, 5.0f, WideRGB::WHITE, WideRGB::BLACK},
        {"emission only", WideRGB::BLACK, WideRGB(0.5f, 0, 0), 2.0f, WideRGB::WHITE, WideRGB(1.0f, 0, 0)},
        {"attenuation in blue only", WideRGB(0, 0, -0.5f), WideRGB::BLACK, 2.0f, WideRGB(1, 1, std::exp(-1.0f)),
         WideRGB::BLACK},
        {"attenuating and emitting", WideRGB(-0.2f, -0.2f, 0), WideRGB(0.3f, 0, 0.1f), 4.0f, WideRGB(e08, e08, 1),
         WideRGB(1.5f * (1.0f - e08), 0, 0.4f)},
        {"no length", WideRGB(-0.2f, -0.2f, 0), WideRGB(0.3f, 0, 0.1f), 0.0f, WideRGB::WHITE, WideRGB::BLACK},
    };
    for (const Case& c : cases) {
        const MediumEntry medium{c.attenuation, c.emission, nullptr, 1.0f, 1.0f};
        WideRGB t, emitted;
        crossMedium(medium, c.length, t, emitted);
        expectColour(t, c.t, 1e-6f, c.name);
        expectColour(emitted, c.emitted, 1e-6f, c.name);
    }
}

namespace {

// An opacity map that notes the shading point it is evaluated at.
class PointRecordingMap : public Abstract::Map {
public:
    mutable int calls = 0;
    mutable const ShadeServices* services = nullptr;
    mutable const Abstract::PixelSampler* sampler = nullptr;
    mutable std::int32_t pathFlags = 0, depth = 0;
    mutable float sampleMultiplier = 0.0f;
    mutable const ShadeContext* parent = nullptr;
    mutable RayType rayType = RAY_OTHER;

    Rgb evalColor(const IShadeContext& context, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        if (const auto* c = dynamic_cast<const ShadeContext*>(&context)) {
            ++calls;
            services = c->services;
            sampler = c->sampler;
            pathFlags = c->pathFlags;
            depth = c->depth;
            sampleMultiplier = c->sampleMultiplier;
            parent = c->parent;
            rayType = c->rayType;
        }
        return Rgb(0.5f, 0.5f, 0.5f);
    }
    float evalMono(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return 0.5f;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>&) const override {}
};

class IdleSampler : public Abstract::PixelSampler {
public:
    void get1D(int, int count, float* out) override {
        for (int i = 0; i < count; ++i) out[i] = 0.5f;
    }
    void get2D(int, int count, Vector2* out) override {
        for (int i = 0; i < count; ++i) out[i] = Vector2(0.5f, 0.5f);
    }
    void nextSample() override {}
};

} // namespace

// A surface's opacity map sees the segment's shading point as it sees any other: a child of the
// caller with the caller's services, sampler, path flags and sample multiplier.
TEST(Transmission, OpacityMapsSeeTheCallersSampleState) {
    PointRecordingMap map;
    TransmissionScene ts;
    auto* m = new TestMaterial(Rgb(0.5f, 0.5f, 0.5f), true);
    m->opacity = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f), &map);
    m->isShadowOpaque = false;
    ts.addLayers({1.0f}, m);
    GeometryHarness h(ts.scene);
    h.build();

    ShadeServices services;
    services.geometry = &h.core;
    IdleSampler sampler;
    ShadeContext from = caller(Pos(0.3f, -0.2f, 0, 1));
    from.services = &services;
    from.sampler = &sampler;
    from.pathFlags = 1 << ShadeContext::PARTICLE_PATH_BIT;
    from.sampleMultiplier = 0.25f;
    from.depth = 2;
    WideRGB out;
    float portal = -1.0f;
    h.core.traceTransmission(out, from, Dir(0, 0, 1), RAY_REFLECT, 10.0f, portal);

    ASSERT_GT(map.calls, 0);
    EXPECT_EQ(map.services, &services);
    EXPECT_EQ(map.sampler, static_cast<Abstract::PixelSampler*>(&sampler));
    EXPECT_EQ(map.pathFlags, from.pathFlags);
    EXPECT_EQ(map.sampleMultiplier, 0.25f);
    EXPECT_EQ(map.depth, 3);
    EXPECT_EQ(map.parent, &from);
    EXPECT_EQ(map.rayType, RAY_REFLECT);
    expectColour(out, WideRGB::WHITE - m->opacity.albedo, 1e-6f, "half transparent");
}
