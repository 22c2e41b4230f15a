// Media along the particle paths: a traced segment is attenuated by the media it crosses
// (Beer-Lambert), collects their emission, and leaves the vertex with the medium record that
// the next segment and the transmission queries from the vertex start from.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/renderers/ParticlePaths.h"
#include "base/Stack.h"
#include "scene/GeometryCore.h"
#include "support/RandomGeometry.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// The medium of the sphere: attenuation per unit length and emission per unit length.
const WideRGB ATTENUATION(-0.1f, -0.3f, -0.7f, 0.0f);
const WideRGB EMISSION(0.2f, 0.4f, 0.1f, 0.0f);
// The paths run up the z axis at (0.3, -0.2), off the layers' diagonals: half the chord of the
// sphere there.
const float HALF_CHORD = std::sqrt(4.0f - 0.13f);

WideRGB beer(float length) {
    return WideRGB(std::exp(ATTENUATION.r * length), std::exp(ATTENUATION.g * length), std::exp(ATTENUATION.b * length),
                   0.0f);
}
// Light a uniform emitting medium sends over a length toward its start: (m / a)(T - 1).
WideRGB glow(float length) {
    const WideRGB t = beer(length);
    return WideRGB(EMISSION.r / ATTENUATION.r * (t.r - 1.0f), EMISSION.g / ATTENUATION.g * (t.g - 1.0f),
                   EMISSION.b / ATTENUATION.b * (t.b - 1.0f), 0.0f);
}

void expectColour(const WideRGB& got, const WideRGB& want, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2e-5f * std::max(1.0f, std::fabs(want[c]))) << what << " channel " << c;
}

// A sphere of radius 2 around (0, 0, 10) bounding the medium, seen from below on the z axis.
// Its surface is either fully transparent (passed through) or opaque (a vertex is made on
// it); an opaque square layer sits at layerZ (none when 0).
struct MediumScene {
    Scene scene;
    TestMaterial* sphereMaterial;
    TestMaterial* layerMaterial = nullptr;
    std::unique_ptr<GeometryHarness> harness;

    MediumScene(bool transparentSphere, float layerZ) {
        sphereMaterial = new TestMaterial(transparentSphere ? Rgb::BLACK : Rgb::WHITE, true, true);
        sphereMaterial->hasMedium = true;
        sphereMaterial->mediumAttenuation = ATTENUATION;
        sphereMaterial->mediumEmission = EMISSION;
        sphereMaterial->ior = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
        auto* spheres = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        SphereData s;
        s.materialSlot = 0;
        spheres->addPrimitive(s);
        spheres->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, 10)) * AffineTm::scaling(2.0f)), 0, nullptr)
            ->addMaterial(materialRecord(sphereMaterial));
        if (layerZ != 0.0f) {
            layerMaterial = new TestMaterial(Rgb::WHITE, true);
            auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
            addTriangle(*g, Pos(-5, -5, layerZ, 1), Pos(5, -5, layerZ, 1), Pos(5, 5, layerZ, 1), 0);
            addTriangle(*g, Pos(-5, -5, layerZ, 1), Pos(5, 5, layerZ, 1), Pos(-5, 5, layerZ, 1), 0);
            g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(layerMaterial));
        }
        harness = std::make_unique<GeometryHarness>(scene);
        harness->build();
        harness->core.enviroDistance = 1000.0f;
    }
    const GeometryCore& core() const { return harness->core; }
};

// A path stack whose first vertex starts at the origin going up.
Stack<ShadeContext> pathFromBelow() {
    Stack<ShadeContext> path;
    path.reallocate(4);
    path.push(RandomGroup::makeContext(Pos(0.3f, -0.2f, 0.0f, 1.0f), Dir(0, 0, 1), 0.0f, INF));
    return path;
}

// The next vertex of the path from its last hit along direction.
ShadeContext& bounce(Stack<ShadeContext>& path, const Dir& direction) {
    ShadeContext& parent = path.last();
    Pos from = parent.hit.getPosition();
    from.w = 1.0f;
    ShadeContext& child = pushVertex(path);
    child.spawnFrom(path[path.size() - 2], RAY_OTHER, 1.0f);
    child.setRay(from, direction, 0.0f, INF);
    return child;
}

TEST(ParticleMedia, SegmentsThroughAMediumFollowBeerLambert) {
    const MediumEntry vacuum = MediumEntry::vacuum();
    {
        // Through the whole sphere to a surface beyond it.
        MediumScene ms(true, 20.0f);
        Stack<ShadeContext> path = pathFromBelow();
        SegmentMedia media;
        ASSERT_TRUE(traceToSurface(ms.core(), path[0], vacuum, media));
        EXPECT_EQ(path[0].hit.material, ms.layerMaterial);
        expectColour(media.transmittance, beer(2.0f * HALF_CHORD), "crossing the sphere");
        expectColour(media.emitted, glow(2.0f * HALF_CHORD), "glow of the sphere");
        EXPECT_EQ(path[0].pathRecord.mediumCount, 0) << "the path left the medium again";
        EXPECT_FALSE(path[0].pathRecord.surfaceMedia[PathRecord::NEAR_SIDE].isActive());
    }
    {
        // A surface inside the medium: attenuated from the entry to the hit at the centre; the
        // vertex's record says it lies in the medium, so the reflected segment back down and a
        // transmission query from the vertex are attenuated over the way to the boundary.
        MediumScene ms(true, 10.0f);
        Stack<ShadeContext> path = pathFromBelow();
        SegmentMedia media;
        ASSERT_TRUE(traceToSurface(ms.core(), path[0], vacuum, media));
        expectColour(media.transmittance, beer(HALF_CHORD), "to the surface inside");
        EXPECT_TRUE(path[0].pathRecord.surfaceMedia[PathRecord::NEAR_SIDE].isActive());
        WideRGB tau;
        float portal;
        ms.core().traceTransmission(tau, path[0], Dir(0, 0, -1), RAY_OTHER, 9.0f, portal, &path[0].pathRecord);
        expectColour(tau, beer(HALF_CHORD), "transmission query from inside");
        ShadeContext& down = bounce(path, Dir(0, 0, -1));
        EXPECT_FALSE(traceToSurface(ms.core(), down, vacuum, media));
        expectColour(media.transmittance, beer(HALF_CHORD), "reflected segment leaving the medium");
        expectColour(media.emitted, glow(HALF_CHORD), "its glow");
    }
    {
        // A vertex on the medium's opaque boundary; the next segment goes into the surface (a
        // refraction), so it runs inside the medium through the whole sphere and then escapes.
        MediumScene ms(false, 0.0f);
        Stack<ShadeContext> path = pathFromBelow();
        SegmentMedia media;
        ASSERT_TRUE(traceToSurface(ms.core(), path[0], vacuum, media));
        EXPECT_EQ(path[0].hit.material, ms.sphereMaterial);
        expectColour(media.transmittance, WideRGB::WHITE, "up to the boundary");
        const PathRecord& atBoundary = path[0].pathRecord;
        EXPECT_FLOAT_EQ(atBoundary.surfaceMedia[PathRecord::FAR_SIDE].ior, 1.5f) << "the BSDF sees the interior index";
        EXPECT_FLOAT_EQ(atBoundary.surfaceMedia[PathRecord::NEAR_SIDE].ior, 1.0f);
        ShadeContext& inward = bounce(path, Dir(0, 0, 1));
        ASSERT_TRUE(traceToSurface(ms.core(), inward, vacuum, media));
        expectColour(media.transmittance, beer(2.0f * HALF_CHORD), "refracted into the medium");
        // Reflected instead: the segment stays outside.
        path.resize(1);
        ShadeContext& outward = bounce(path, Dir(0, 0, -1));
        EXPECT_FALSE(traceToSurface(ms.core(), outward, vacuum, media));
        expectColour(media.transmittance, WideRGB::WHITE, "reflected away from the medium");
    }
    {
        // The outermost medium (a global material) attenuates a path that escapes over the
        // environment distance as well as the pieces before the sphere.
        MediumScene ms(true, 0.0f);
        const MediumEntry fog{WideRGB(-0.001f, -0.001f, -0.001f, 0.0f), WideRGB::BLACK, nullptr, 1.0f, 1.0f};
        Stack<ShadeContext> path = pathFromBelow();
        SegmentMedia media;
        EXPECT_FALSE(traceToSurface(ms.core(), path[0], fog, media));
        const float outside = 10.0f - HALF_CHORD + 1000.0f;
        const WideRGB want = beer(2.0f * HALF_CHORD) * WideRGB(std::exp(-0.001f * outside), std::exp(-0.001f * outside),
                                                  std::exp(-0.001f * outside), 0.0f);
        expectColour(media.transmittance, want, "escaping through fog");
    }
}

} // namespace
} // namespace Nuvela::Testing

namespace Nuvela::Testing {
namespace {

// The cache precomputations' ray cast keeps the medium record as the particle paths do: a
// vertex on a surface inside the medium knows it, so its shadow segments are attenuated up to
// the boundary; a vertex beyond the medium is outside it again.
TEST(ParticleMedia, CacheSurfaceTraceKeepsTheMediumRecord) {
    for (const float layerZ : {10.0f, 20.0f}) {
        MediumScene ms(true, layerZ);
        Stack<ShadeContext> path = pathFromBelow();
        ASSERT_TRUE(traceSurfaceHit(path[0], ms.core())) << layerZ;
        EXPECT_EQ(path[0].hit.material, ms.layerMaterial);
        const bool inside = layerZ == 10.0f;
        EXPECT_EQ(path[0].pathRecord.surfaceMedia[PathRecord::NEAR_SIDE].isActive(), inside) << layerZ;
        WideRGB tau;
        float portal;
        ms.core().traceTransmission(tau, path[0], Dir(0, 0, -1), RAY_OTHER, layerZ - 1.0f, portal, &path[0].pathRecord);
        expectColour(tau, inside ? beer(HALF_CHORD) : beer(2.0f * HALF_CHORD), inside ? "from inside" : "back through the sphere");
    }
}

} // namespace
} // namespace Nuvela::Testing

namespace Nuvela::Testing {
namespace {

// Clear layers at z = 1 .. n, then an opaque one above them: a ray up the z axis passes each
// clear layer. Past the bound on surfaces passed both ray casts end with no hit, the particle
// one with nothing coming through (the layers beyond are never seen), and each cut is counted.
TEST(ParticleMedia, PassThroughIsBoundedInSurfaces) {
    for (const int clear : {MAX_SEGMENT_SURFACES - 1, MAX_SEGMENT_SURFACES}) {
        Scene scene;
        auto* clearMaterial = new TestMaterial(Rgb::BLACK, true, true);
        auto* opaqueMaterial = new TestMaterial(Rgb::WHITE, true);
        for (int k = 0; k < 2; ++k) {
            auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
            for (int i = 1; i <= (k == 0 ? clear : 1); ++i) {
                const float z = k == 0 ? static_cast<float>(i) : clear + 1.0f;
                addTriangle(*g, Pos(-5, -5, z, 1), Pos(5, -5, z, 1), Pos(5, 5, z, 1), 0);
                addTriangle(*g, Pos(-5, -5, z, 1), Pos(5, 5, z, 1), Pos(-5, 5, z, 1), 0);
            }
            g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(k == 0 ? clearMaterial : opaqueMaterial));
        }
        GeometryHarness harness(scene);
        harness.build();
        const bool reached = clear < MAX_SEGMENT_SURFACES;

        Stack<ShadeContext> path = pathFromBelow();
        SegmentMedia media;
        EXPECT_EQ(traceToSurface(harness.core, path[0], MediumEntry::vacuum(), media), reached) << clear;
        EXPECT_EQ(path[0].hit.primitive != nullptr, reached) << clear;
        expectColour(media.transmittance, reached ? WideRGB::WHITE : WideRGB::BLACK, "through the clear layers");

        Stack<ShadeContext> cached = pathFromBelow();
        EXPECT_EQ(traceSurfaceHit(cached[0], harness.core), reached) << clear;
        if (reached) {
            EXPECT_EQ(cached[0].hit.material, opaqueMaterial) << clear;
        }
        EXPECT_EQ(harness.stats.get(0, STATS_SURFACE_BOUND), reached ? 0u : 2u) << clear;
    }
}

} // namespace
} // namespace Nuvela::Testing
