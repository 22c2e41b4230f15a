// The medium a ray runs in as it crosses surfaces: where a walk starts, and the medium after each
// surface passed for rays that enter, leave, nest and overlap media.
#include <gtest/gtest.h>

#include <string>

#include "scene/MediumWalk.h"
#include "scene/primitives/Sphere.h"
#include "support/RandomGeometry.h"

namespace Nuvela::Testing {
namespace {

// Media named by letter: A and B enclose media; W is a surface without one; o is the outermost.
struct Media {
    TestMaterial a{Rgb::BLACK, true, true}, b{Rgb::BLACK, true, true}, w{Rgb::BLACK, true, true};
    const MediumEntry outermost{WideRGB(-0.01f, -0.01f, -0.01f, 0.0f), WideRGB::BLACK, nullptr, 1.0f, 1.0f};

    Media() {
        a.hasMedium = true;
        a.mediumAttenuation = WideRGB(-1.0f, -1.0f, -1.0f, 0.0f);
        b.hasMedium = true;
        b.mediumAttenuation = WideRGB(-2.0f, -2.0f, -2.0f, 0.0f);
    }
    const Abstract::Material* material(char c) const { return c == 'A' ? &a : c == 'B' ? &b : c == 'W' ? &w : nullptr; }
    // The letter of a medium entry: its material's, or o for the outermost.
    char name(const MediumEntry& e) const {
        if (e.material == &a) return 'A';
        if (e.material == &b) return 'B';
        if (!e.material && e.attenuation.r == outermost.attenuation.r) return 'o';
        return '?';
    }
};

TEST(MediumWalk, MediumAfterEachSurfaceCrossed) {
    struct Case {
        const char* what;
        const char* surfaces;  // passed in order, from the outermost medium
        const char* media;     // the medium after each
    };
    const Case cases[] = {
        {"enter and leave", "AA", "Ao"},
        {"a surface without a medium keeps the one around it", "AWWA", "AAAo"},
        {"nested: the inner medium, then the outer one again", "ABBA", "ABAo"},
        {"touching media at a coincident exit and entry", "AABB", "AoBo"},
        {"overlapping: leaving A while in B stays in B", "ABAB", "ABBo"},
    };
    const Media m;
    const ShadeContext at{};
    for (const Case& c : cases) {
        MediumWalk walk = MediumWalk::fromParent(at, nullptr, m.outermost);
        EXPECT_EQ(m.name(walk.medium()), 'o') << c.what;
        std::string got;
        for (const char* s = c.surfaces; *s; ++s) {
            walk.pass(m.material(*s), at, m.outermost);
            got += m.name(walk.medium());
        }
        EXPECT_EQ(got, c.media) << c.what;
    }
}

// A ray leaving a surface of material A (inside A's record: far side A, near side outermost).
TEST(MediumWalk, StartsFromTheSurfaceTheRayLeaves) {
    const Media m;
    SphereData sphereRecord;
    Sphere sphere(sphereRecord);
    PathRecord onA = PathRecord::uniform(m.outermost);
    onA.surfaceMedia[PathRecord::FAR_SIDE] = mediumOf(m.a, ShadeContext{}, nullptr);
    const PathRecord root = PathRecord::uniform(mediumOf(m.b, ShadeContext{}, nullptr));

    struct Case {
        const char* what;
        bool parent;
        const Abstract::Material* parentMaterial;
        float directionZ;  // the parent's geometric normal is +z
        bool root;
        char medium;
    };
    const Case cases[] = {
        {"through the back of the normal into A", true, &m.a, -1.0f, false, 'A'},
        {"out of the front of the normal", true, &m.a, 1.0f, false, 'o'},
        {"the parent's surface has no medium", true, &m.w, -1.0f, false, 'o'},
        {"the parent's hit is recorded unevaluated", true, HitRecord::blockingMarker(), -1.0f, false, 'o'},
        {"a parent without a hit: the outermost, not the root", true, nullptr, -1.0f, true, 'o'},
        {"no parent: the root", false, nullptr, -1.0f, true, 'B'},
        {"no parent and no root", false, nullptr, -1.0f, false, 'o'},
    };
    for (const Case& c : cases) {
        ShadeContext parent{};
        parent.hit.primitive = c.parentMaterial ? &sphere : nullptr;
        parent.hit.material = const_cast<Abstract::Material*>(c.parentMaterial);
        parent.hit.setGeometricNormal(Dir(0.0f, 0.0f, 1.0f));
        parent.pathRecord = onA;
        ShadeContext v{};
        v.parent = c.parent ? &parent : nullptr;
        v.rayDirection = Dir(0.0f, 0.0f, c.directionZ);
        EXPECT_EQ(m.name(MediumWalk::fromParent(v, c.root ? &root : nullptr, m.outermost).medium()), c.medium) << c.what;
        // A query from the parent's own surface decides the same way.
        if (c.parent) {
            EXPECT_EQ(m.name(MediumWalk::leaving(parent, v.rayDirection, &onA, m.outermost).medium()), c.parentMaterial == &m.a ? c.medium : 'o')
                << c.what << " (from the surface)";
        }
    }
}

} // namespace
} // namespace Nuvela::Testing
