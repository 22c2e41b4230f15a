/*
 * Checks the ray-marched fractal by firing rays at it and testing the answers against the
 * fractal's own inside test. Each test builds a parameter record, turns it into a primitive or
 * passes it to the exported function, and looks at the hit. On the primitive, intersect supplies
 * distance and position, and fillHit has to follow before normals or surface coordinates are read.
 * The inside test rests on escapeFraction, with which the helpers rescan a ray independently of
 * the march. The later tests feed in degenerate parameters and rays, and use outputs preset to
 * marker values to show that a miss writes nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "scene/GeometryGroup.h"
#include "scene/primitives/VolumeFractal.h"

namespace Nuvela {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float QNAN = std::numeric_limits<float>::quiet_NaN();

// Sets just the type and the power; the other fields keep the record's defaults, on which the
// numbers expected in the tests depend.
VolumeFractalData bulb(int power = 8) {
    VolumeFractalData d;
    d.fractalType = 0;
    d.formulaPower = power;
    return d;
}

VolumeFractalData mandelbox() {
    VolumeFractalData d;
    d.fractalType = 1;
    return d;
}

// The direction is stored as given, not normalised, so distances count in multiples of its length.
// With the default limits the span starts at the origin and has no end.
RaySpan span(const Pos& origin, const Dir& direction, float tmin = 0.0f, float tmax = INF) {
    RaySpan r;
    r.origin = origin;
    r.direction = direction;
    r.minDistance = tmin;
    r.maxDistance = tmax;
    return r;
}

// Exactly 1 means that the point never escaped, and points that escape give less. PrimitiveAnswers
// pins both sides of this, and the other helpers rely on it.
bool inside(const VolumeFractal& f, const Pos& p) { return f.escapeFraction(p) >= 1.0f; }

// Distance along the ray from `distance` to the first point whose inside state differs from the
// state at the ray origin, scanned finely up to `reach`; -1 when none is found.
float distanceToChange(const VolumeFractal& f, const RaySpan& r, float distance, float reach) {
    bool originInside = inside(f, r.origin);
    const int samples = 4000;
    for (int i = 1; i <= samples; ++i) {
        float t = distance + reach * float(i) / samples;
        if (inside(f, r.at(t)) != originInside) return t - distance;
    }
    return -1.0f;
}

// The group the virtual interface asks for; the fractal ignores it.
struct Fixture {
    GeometryGroup group{nullptr, 0};
};

// Checks one hit found through the primitive interface: distance in the span, position on the
// ray and inside the bounds, unit normals, surface coordinates, the surface just beyond.
void checkHit(const VolumeFractal& f, const GeometryGroup& group, const RaySpan& r, const HitRecord& hit,
              const char* name) {
    SCOPED_TRACE(name);
    // The span is half open: a hit may lie exactly at minDistance but not at maxDistance.
    EXPECT_GE(hit.distance, r.minDistance);
    EXPECT_LT(hit.distance, r.maxDistance);
    Pos p = hit.getPosition();
    Pos expected = r.at(hit.distance);
    EXPECT_NEAR(p.x, expected.x, 1e-5f);
    EXPECT_NEAR(p.y, expected.y, 1e-5f);
    EXPECT_NEAR(p.z, expected.z, 1e-5f);
    Box b = f.getBounds(group, 0.0f, 1.0f);
    for (int a = 0; a < 3; ++a) {
        EXPECT_GE(p[a], b.min[a] - 1e-5f);
        EXPECT_LE(p[a], b.max[a] + 1e-5f);
    }
    // The reported point keeps the origin's state; the surface lies within one base step.
    EXPECT_EQ(inside(f, r.origin), inside(f, p));
    // The march may take enlarged steps of stepLength times valueAdaptivity, so the search for the
    // crossing reaches that far. The -1 for no crossing fails the check below.
    float gap = distanceToChange(f, r, hit.distance, f.stepLength * f.params.valueAdaptivity);
    EXPECT_GE(gap, 0.0f) << "no surface beyond the hit";
    EXPECT_NEAR(hit.getNormal().length(), 1.0f, 1e-4f);
    EXPECT_NEAR(hit.getGeometricNormal().length(), 1.0f, 1e-4f);
    EXPECT_EQ(hit.mapStarts[0], -1);
    // NormalEstimate shows baryU to be an arc cosine divided by two pi, so angles from 0 to pi
    // give values from 0 to 0.5.
    EXPECT_GE(hit.baryU, 0.0f);
    EXPECT_LE(hit.baryU, 0.5f);
    EXPECT_GE(hit.baryV, 0.0f);
    EXPECT_LE(hit.baryV, 2.0f);
}

TEST(VolumeFractal, PrimitiveAnswers) {
    VolumeFractal f(bulb());
    Fixture fx;
    EXPECT_EQ(f.getIntersectionCost(), 999.0f);
    EXPECT_FALSE(f.canEmitLight());
    Box b = f.getBounds(fx.group, 0.0f, 1.0f);
    EXPECT_EQ(b.min, Pos(-1.1f, -1.1f, -1.1f));
    EXPECT_EQ(b.max, Pos(1.1f, 1.1f, 1.1f));
    // The box is 2.2 wide and the default is 400 steps, so a base step is 0.0055. The first offset
    // is a quarter of that, 0.001375, and the fourth is the whole step.
    EXPECT_FLOAT_EQ(f.stepLength, 2.2f / 400.0f);
    EXPECT_FLOAT_EQ(f.stepOffsets[0], 0.25f * f.stepLength);
    EXPECT_FLOAT_EQ(f.stepOffsets[3], f.stepLength);
    EXPECT_FLOAT_EQ(f.gradientOffsets[0], -0.25f * f.stepLength);
    EXPECT_FLOAT_EQ(f.invIterations[2], 0.1f);
    // The centre is inside both fractals, a box corner outside.
    EXPECT_EQ(f.escapeFraction(Pos(0, 0, 0)), 1.0f);
    // 1.09 is still within the box, whose faces lie at 1.1, so this shows that the box has empty
    // corners for rays to cross.
    EXPECT_LT(f.escapeFraction(Pos(1.09f, 1.09f, 1.09f)), 1.0f);
    VolumeFractal box(mandelbox());
    EXPECT_EQ(box.escapeFraction(Pos(0, 0, 0)), 1.0f);
    EXPECT_LT(box.escapeFraction(Pos(1.09f, 1.09f, 1.09f)), 1.0f);
}

struct RayCase {
    const char* name;
    VolumeFractalData params;
    Pos origin;
    Dir direction;
    bool hit;
};

TEST(VolumeFractal, HitsAndMissesFromOutside) {
    // The centre rays start at z = -3 and pass within about 0.0001 of the origin after a distance
    // of 3, so they have to hit. The long direction is the same line with a vector five times as
    // long. The corner rays do enter the box, so they must march through it and find nothing,
    // unlike the rays that miss the box altogether.
    const RayCase cases[] = {
        {"bulb at the centre", bulb(), Pos(0.3f, 0.2f, -3.0f), Dir(-0.1f, -0.0667f, 1.0f), true},
        {"bulb along the x axis", bulb(), Pos(3.0f, 0.01f, 0.02f), Dir(-1.0f, 0.0f, 0.0f), true},
        {"bulb along the z axis", bulb(), Pos(0.0f, 0.0f, -3.0f), Dir(0.0f, 0.0f, 1.0f), true},
        {"bulb long direction", bulb(), Pos(0.3f, 0.2f, -3.0f), Dir(-0.5f, -0.333f, 5.0f), true},
        {"bulb power 3", bulb(3), Pos(0.2f, -0.3f, 3.0f), Dir(-0.0667f, 0.1f, -1.0f), true},
        {"bulb power 2", bulb(2), Pos(-3.0f, 0.1f, 0.2f), Dir(1.0f, -0.0333f, -0.0667f), true},
        {"box at the centre", mandelbox(), Pos(0.3f, 0.2f, -3.0f), Dir(-0.1f, -0.0667f, 1.0f), true},
        {"box along the y axis", mandelbox(), Pos(0.05f, 3.0f, 0.02f), Dir(0.0f, -1.0f, 0.0f), true},
        {"bulb misses the box", bulb(), Pos(2.0f, 0.0f, -3.0f), Dir(0.0f, 0.0f, 1.0f), false},
        {"bulb pointing away", bulb(), Pos(0.0f, 0.0f, -3.0f), Dir(0.0f, 0.0f, -1.0f), false},
        {"bulb through a box corner", bulb(), Pos(1.05f, 1.05f, -3.0f), Dir(0.0f, 0.0f, 1.0f), false},
        {"box misses the box", mandelbox(), Pos(-1.2f, 0.0f, -3.0f), Dir(0.0f, 0.0f, 1.0f), false},
        {"box through a box corner", mandelbox(), Pos(-1.08f, 1.08f, -3.0f), Dir(0.0f, 0.0f, 1.0f), false},
    };
    Fixture fx;
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeFractal f(c.params);
        RaySpan r = span(c.origin, c.direction);
        HitRecord hit{};
        bool got = f.intersect(0.5f, r, fx.group, hit);
        ASSERT_EQ(c.hit, got);
        // After a miss the record holds no hit, so neither fillHit nor the checks may run on it.
        if (!got) continue;
        f.fillHit(0.5f, fx.group, hit);
        checkHit(f, fx.group, r, hit, c.name);
        // Seen from outside, the estimated normal faces the ray.
        EXPECT_LT(dot(hit.getNormal(), c.direction), 0.0f);
    }
}

TEST(VolumeFractal, RaysStartingInsideFindWhereTheyLeave) {
    // The fourth direction has length 1 and the last has length 3, so exits are also found when
    // distance and length in space differ.
    const Dir directions[] = {Dir(1, 0, 0), Dir(0, -1, 0), Dir(0, 0, 1), Dir(0.6f, 0.48f, -0.64f), Dir(-2, -1, 2)};
    Fixture fx;
    for (const VolumeFractalData& params : {bulb(), bulb(5), mandelbox()}) {
        VolumeFractal f(params);
        for (const Dir& d : directions) {
            RaySpan r = span(Pos(0.0f, 0.0f, 0.0f), d);
            HitRecord hit{};
            ASSERT_TRUE(f.intersect(0.0f, r, fx.group, hit));
            f.fillHit(0.0f, fx.group, hit);
            // As the origin is inside, the shared check now demands a point still inside, with the
            // outside just beyond.
            checkHit(f, fx.group, r, hit, "from the centre");
            EXPECT_GT(hit.distance, 0.0f);
        }
    }
}

// Refining refines: a ray with more precision passes reports a point no nearer than with one,
// by less than one enlarged base step; the span limits are honoured.
TEST(VolumeFractal, PrecisionPassesAndSpanLimits) {
    Fixture fx;
    VolumeFractalData coarse = bulb();
    coarse.precisionIterations = 1;
    VolumeFractalData fine = bulb();
    fine.precisionIterations = 5;
    VolumeFractal a(coarse), b(fine);
    // Normalised, so that differences between hit distances are lengths in space and can be
    // compared with stepLength.
    RaySpan r = span(Pos(0.3f, 0.2f, -3.0f), Dir(-0.1f, -0.0667f, 1.0f).normalized());
    HitRecord ha{}, hb{};
    ASSERT_TRUE(a.intersect(0.0f, r, fx.group, ha));
    ASSERT_TRUE(b.intersect(0.0f, r, fx.group, hb));
    // Refinement moves the reported point forward from the last sample that kept the origin's
    // state, so further passes can bring it closer to the surface but never back.
    EXPECT_GE(hb.distance, ha.distance);
    EXPECT_LT(hb.distance - ha.distance, a.stepLength * a.params.valueAdaptivity);
    EXPECT_LT(distanceToChange(b, r, hb.distance, b.stepLength), distanceToChange(a, r, ha.distance, a.stepLength));

    RaySpan shortSpan = r;
    // The span ends before the surface, at nine tenths of the known distance, so a surface found
    // beyond the limit must not be reported.
    shortSpan.maxDistance = hb.distance * 0.9f;
    HitRecord h{};
    EXPECT_FALSE(b.intersect(0.0f, shortSpan, fx.group, h));
    // Starting past the box entry still marches from minDistance.
    RaySpan late = r;
    // Begins 0.05 before the hit, about nine base steps. The march now samples at other distances
    // than before, so the two answers agree to within a base step rather than exactly.
    late.minDistance = hb.distance - 0.05f;
    ASSERT_TRUE(b.intersect(0.0f, late, fx.group, h));
    EXPECT_GE(h.distance, late.minDistance);
    EXPECT_NEAR(h.distance, hb.distance, b.stepLength);
}

// A far origin, a short direction (a scaled instance) and the finest precision find the
// surface: a point outside with the surface within one base step beyond, where the near ray of
// the same direction finds it (up to the precision of the origin itself).
TEST(VolumeFractal, FarOriginsAndFinePrecisionFindTheSurface) {
    Fixture fx;
    const Pos target(0.03f, 0.02f, 0.0f);
    const Dir unit = Dir(-0.1f, -0.0667f, 1.0f).normalized();
    // The nearest distance has to come first: its hit becomes the reference for the two that
    // follow.
    const float originDistances[] = {3.0f, 1000.0f, 1.0e5f};
    for (int type : {0, 1}) {
        for (int precision : {5, 10}) {
            VolumeFractalData params = type == 0 ? bulb() : mandelbox();
            params.precisionIterations = precision;
            VolumeFractal f(params);
            // At a fortieth of the length the same point lies forty times as far along the ray: 3
            // becomes 120.
            for (float directionScale : {1.0f, 1.0f / 40.0f}) {
                Pos reference;
                for (float originDistance : originDistances) {
                    SCOPED_TRACE(testing::Message() << "type " << type << ", precision " << precision << ", origin "
                                                    << originDistance << ", direction " << directionScale);
                    RaySpan r = span(target - unit * originDistance, unit * directionScale);
                    HitRecord hit{};
                    ASSERT_TRUE(f.intersect(0.0f, r, fx.group, hit));
                    Pos p = hit.getPosition();
                    EXPECT_FALSE(inside(f, p));
                    bool reached = false;
                    // Walks on from the hit point itself, not along the ray. Near 1e5 neighbouring
                    // floats are about 0.0078 apart, more than the whole base step of 0.0055, so
                    // points computed from the far origin would jump over the range searched.
                    for (int i = 1; i <= 400 && !reached; ++i)
                        reached = inside(f, p + unit * (f.stepLength * float(i) / 400.0f));
                    EXPECT_TRUE(reached) << "no surface within one base step";
                    if (originDistance == originDistances[0]) reference = p;
                    // The origin is rounded to float, and the error grows with its distance: at
                    // 1e5 this allows 0.02, at 3 less than a millionth. The check below adds it to
                    // a quarter of a base step.
                    float originError = originDistance * 2.0e-7f;
                    EXPECT_LT((p - reference).length(), 0.25f * f.stepLength + originError);
                    // Multiplying by the scale turns the ray's distance back into a length. The
                    // target is near the centre, so the surface lies within 1.2 of it.
                    EXPECT_NEAR(hit.distance * directionScale, originDistance, 1.2f);
                }
            }
        }
    }
}

TEST(VolumeFractal, BoundsContainEveryHit) {
    Fixture fx;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const VolumeFractalData& params : {bulb(), bulb(4), mandelbox()}) {
        VolumeFractal f(params);
        Box b = f.getBounds(fx.group, 0.0f, 1.0f);
        int hits = 0;
        for (int i = 0; i < 150; ++i) {
            // Targets reach out to 1.2, past the box faces at 1.1, so some rays only graze the box
            // or miss it.
            Pos target(u(rng) * 1.2f, u(rng) * 1.2f, u(rng) * 1.2f);
            Dir toOrigin(u(rng), u(rng), u(rng));
            // Half the rays start outside the box, half somewhere inside it.
            Pos origin = i % 2 ? target + toOrigin.normalized() * 3.0f : Pos(u(rng), u(rng), u(rng));
            // The factor runs from 0.5 to 1.5, so the bounds are also tested with directions that
            // are not normalised.
            RaySpan r = span(origin, (target - origin) * (0.5f + 0.5f * (u(rng) + 1.0f)));
            HitRecord hit{};
            if (!f.intersect(0.0f, r, fx.group, hit)) continue;
            ++hits;
            Pos p = hit.getPosition();
            for (int a = 0; a < 3; ++a) {
                ASSERT_GE(p[a], b.min[a] - 1e-5f);
                ASSERT_LE(p[a], b.max[a] + 1e-5f);
            }
        }
        // Misses are skipped above, so without this the test could pass having checked next to
        // nothing. It asks for more than 30 hits in 150 rays.
        EXPECT_GT(hits, 30);
    }
}

TEST(VolumeFractal, ExportedIntersect) {
    Pos position(7, 7, 7);
    Dir normal(5, 5, 5);
    VolumeFractalData record;
    // At x = y = 2 the ray passes beside the box. The markers 7 and 5 must survive, as a miss may
    // not write to the outputs.
    EXPECT_FALSE(intersectVolumeFractal(record, 0.0f, Ray{Pos(2, 2, -3), Dir(0, 0, 1)}, position, normal));
    EXPECT_EQ(position, Pos(7, 7, 7));
    EXPECT_EQ(normal, Dir(5, 5, 5));

    Ray ray{Pos(0.3f, 0.2f, -3.0f), Dir(-0.1f, -0.0667f, 1.0f)};
    ASSERT_TRUE(intersectVolumeFractal(record, 0.0f, ray, position, normal));
    // The same answer as the primitive built from the record.
    VolumeFractal f(record);
    Fixture fx;
    HitRecord hit{};
    ASSERT_TRUE(f.intersect(0.0f, span(ray.origin, ray.direction), fx.group, hit));
    f.fillHit(0.0f, fx.group, hit);
    // Compared exactly: the exported function takes no span, and its answer must be that of a span
    // from 0 to infinity, down to the last bit.
    EXPECT_EQ(position, hit.getPosition());
    EXPECT_EQ(normal, hit.getNormal());
    EXPECT_NEAR(normal.length(), 1.0f, 1e-4f);
}

// Each record, however degenerate, gives exactly the answer of the record with the parameter
// inside its limits (or at its default for NaN and infinities).
TEST(VolumeFractal, DegenerateParametersAnswerAsTheirLimits) {
    using Edit = std::function<void(VolumeFractalData&)>;
    struct Case {
        const char* name;
        Edit degenerate;
        Edit equivalent;
    };
    // The pairs spell out the accepted ranges: iterations 1 to 200, power 1 to 999, steps 10 to
    // 10000, precision 1 to 10, epsilon 0.001 to 10 and adaptivity 1 to 100. Huge and infinite
    // differ: an adaptivity of 1e30 acts as the upper limit 100, but infinity acts as the default
    // 10. The box fields appear just with NaN or infinity, since they have no limits.
    const Case cases[] = {
        {"iterations 0", [](auto& d) { d.iterations = 0; }, [](auto& d) { d.iterations = 1; }},
        {"iterations negative", [](auto& d) { d.iterations = -7; }, [](auto& d) { d.iterations = 1; }},
        {"iterations huge", [](auto& d) { d.iterations = INT_MAX; }, [](auto& d) { d.iterations = 200; }},
        {"power 0", [](auto& d) { d.formulaPower = 0; }, [](auto& d) { d.formulaPower = 1; }},
        {"power negative", [](auto& d) { d.formulaPower = -8; }, [](auto& d) { d.formulaPower = 1; }},
        {"power huge", [](auto& d) { d.formulaPower = INT_MAX; }, [](auto& d) { d.formulaPower = 999; }},
        {"steps 0", [](auto& d) { d.raymarchingSteps = 0; }, [](auto& d) { d.raymarchingSteps = 10; }},
        {"steps negative", [](auto& d) { d.raymarchingSteps = -400; }, [](auto& d) { d.raymarchingSteps = 10; }},
        {"steps huge", [](auto& d) { d.raymarchingSteps = INT_MAX; }, [](auto& d) { d.raymarchingSteps = 10000; }},
        {"precision 0", [](auto& d) { d.precisionIterations = 0; }, [](auto& d) { d.precisionIterations = 1; }},
        {"precision negative", [](auto& d) { d.precisionIterations = -3; }, [](auto& d) { d.precisionIterations = 1; }},
        {"precision huge", [](auto& d) { d.precisionIterations = INT_MAX; }, [](auto& d) { d.precisionIterations = 10; }},
        {"epsilon 0", [](auto& d) { d.cdgEpsilon = 0.0f; }, [](auto& d) { d.cdgEpsilon = 0.001f; }},
        {"epsilon negative", [](auto& d) { d.cdgEpsilon = -1.0f; }, [](auto& d) { d.cdgEpsilon = 0.001f; }},
        {"epsilon huge", [](auto& d) { d.cdgEpsilon = 1e30f; }, [](auto& d) { d.cdgEpsilon = 10.0f; }},
        {"epsilon NaN", [](auto& d) { d.cdgEpsilon = QNAN; }, [](auto& d) { d.cdgEpsilon = 0.25f; }},
        {"adaptivity 0", [](auto& d) { d.valueAdaptivity = 0.0f; }, [](auto& d) { d.valueAdaptivity = 1.0f; }},
        {"adaptivity negative", [](auto& d) { d.valueAdaptivity = -5.0f; }, [](auto& d) { d.valueAdaptivity = 1.0f; }},
        {"adaptivity huge", [](auto& d) { d.valueAdaptivity = 1e30f; }, [](auto& d) { d.valueAdaptivity = 100.0f; }},
        {"adaptivity infinite", [](auto& d) { d.valueAdaptivity = INF; }, [](auto& d) { d.valueAdaptivity = 10.0f; }},
        {"adaptivity NaN", [](auto& d) { d.valueAdaptivity = QNAN; }, [](auto& d) { d.valueAdaptivity = 10.0f; }},
        {"boxR NaN", [](auto& d) { d.boxR = QNAN; }, [](auto& d) { d.boxR = 0.5f; }},
        {"boxS infinite", [](auto& d) { d.boxS = -INF; }, [](auto& d) { d.boxS = 2.0f; }},
        {"boxF NaN", [](auto& d) { d.boxF = QNAN; }, [](auto& d) { d.boxF = 1.0f; }},
    };
    // With default parameters the first ray hits from outside, the second starts inside and the
    // third crosses a corner of the box, so agreement is tested on more than one kind of path.
    const Ray rays[] = {
        {Pos(0.3f, 0.2f, -3.0f), Dir(-0.1f, -0.0667f, 1.0f)},
        {Pos(0.0f, 0.0f, 0.0f), Dir(0.6f, 0.48f, -0.64f)},
        {Pos(1.05f, 1.05f, -3.0f), Dir(0.0f, 0.0f, 1.0f)},
    };
    for (int type : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            VolumeFractalData degenerate, equivalent;
            degenerate.fractalType = equivalent.fractalType = type;
            c.degenerate(degenerate);
            c.equivalent(equivalent);
            for (const Ray& ray : rays) {
                // Both calls start from the same markers, so the comparisons and the finiteness
                // check below also hold when both miss.
                Pos p1(9, 9, 9), p2(9, 9, 9);
                Dir n1(9, 9, 9), n2(9, 9, 9);
                bool h1 = intersectVolumeFractal(degenerate, 0.0f, ray, p1, n1);
                bool h2 = intersectVolumeFractal(equivalent, 0.0f, ray, p2, n2);
                ASSERT_EQ(h1, h2) << "type " << type;
                EXPECT_EQ(p1, p2) << "type " << type;
                EXPECT_EQ(n1, n2) << "type " << type;
                EXPECT_TRUE(p1.isFinite() && n1.isFinite());
            }
        }
    }
}

// Degenerate box parameters have no limits to clamp to; they still answer with finite results.
TEST(VolumeFractal, DegenerateBoxParametersTerminate) {
    // The product of two values of 1e30 overflows a float to infinity, and that of two of 1e-30
    // underflows to zero, so these probe divisions and scalings at both ends.
    const float values[] = {0.0f, -1.0f, -2.0f, 1e-30f, 1e30f};
    const Ray ray{Pos(0.3f, 0.2f, -3.0f), Dir(-0.1f, -0.0667f, 1.0f)};
    const Ray fromCentre{Pos(0.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, 1.0f)};
    for (float v : values) {
        // One field is degenerate at a time, and the other two keep their defaults.
        for (int field = 0; field < 3; ++field) {
            VolumeFractalData d = mandelbox();
            (field == 0 ? d.boxR : field == 1 ? d.boxS : d.boxF) = v;
            for (const Ray& r : {ray, fromCentre}) {
                Pos p(9, 9, 9);
                Dir n(9, 9, 9);
                // Hit or miss is left open here; a reported hit just has to be usable. A march
                // that never ended would hang the test.
                if (intersectVolumeFractal(d, 0.0f, r, p, n)) {
                    EXPECT_TRUE(p.isFinite()) << v << " field " << field;
                    EXPECT_NEAR(n.length(), 1.0f, 1e-4f) << v << " field " << field;
                }
            }
        }
    }
}

TEST(VolumeFractal, DegenerateRaysReportNoHit) {
    struct Case {
        const char* name;
        Pos origin;
        Dir direction;
    };
    // A zero direction is tried inside the box too, where a box test alone would not reject it.
    // For the tiny direction from z = -3, the box begins at a distance near 1.9e30, where
    // neighbouring floats are about 1.5e23 apart, so adding a step leaves the distance unchanged.
    const Case cases[] = {
        {"zero direction outside", Pos(0, 0, -3), Dir(0, 0, 0)},
        {"zero direction inside", Pos(0.5f, 0.5f, 0.5f), Dir(0, 0, 0)},
        {"NaN origin", Pos(QNAN, 0, -3), Dir(0, 0, 1)},
        {"NaN direction", Pos(0, 0, -3), Dir(0, QNAN, 1)},
        {"infinite origin", Pos(0, 0, -INF), Dir(0, 0, 1)},
        {"infinite direction", Pos(0, 0, -3), Dir(0, 0, INF)},
        // Steps of the march no longer change the distance in single precision.
        {"tiny direction from afar", Pos(0.1f, 0.1f, -3.0f), Dir(0, 0, 1e-30f)},
        {"tiny direction from inside", Pos(0.0f, 0.0f, 0.0f), Dir(0, 0, 1e-30f)},
    };
    for (int type : {0, 1}) {
        VolumeFractalData d;
        d.fractalType = type;
        for (const Case& c : cases) {
            Pos p(9, 9, 9);
            Dir n(9, 9, 9);
            EXPECT_FALSE(intersectVolumeFractal(d, 0.0f, Ray{c.origin, c.direction}, p, n)) << c.name;
            EXPECT_EQ(p, Pos(9, 9, 9)) << c.name;
        }
    }
}

// The normal estimate points out of the fractal, where the escape fraction falls; where all
// gradient samples agree, the negated ray direction stays.
TEST(VolumeFractal, NormalEstimate) {
    VolumeFractal f(bulb());
    HitRecord hit{};
    hit.distance = 1.0f;
    hit.setPosition(Pos(0.0f, 0.0f, 0.0f));
    hit.setNormal(Dir(0, 0, -1));
    hit.setGeometricNormal(Dir(0, 0, -1));
    // Called directly on a handmade hit, as the centre lies far from the surface. The samples
    // around it all escape equally little, so the gradient is zero and gives no direction.
    f.complete(hit);
    EXPECT_EQ(hit.getNormal(), Dir(0, 0, -1));
    EXPECT_EQ(hit.getGeometricNormal(), Dir(0, 0, -1));
    // The arc cosine of -1 is pi, and the factor is one over two pi, so this is 0.5, the upper end
    // of the range tested in checkHit.
    EXPECT_FLOAT_EQ(hit.baryU, std::acos(-1.0f) * 0.15915494f);

    // Along a ray from the centre the normal at the exit faces forward.
    Fixture fx;
    for (const Dir& d : {Dir(1, 0, 0), Dir(0, 0.6f, 0.8f), Dir(-0.48f, 0.6f, -0.64f)}) {
        HitRecord h{};
        ASSERT_TRUE(f.intersect(0.0f, span(Pos(0, 0, 0), d), fx.group, h));
        f.fillHit(0.0f, fx.group, h);
        // Outward is along the ray when leaving, the opposite sign to the hits from outside: the
        // normal follows the surface and is not flipped towards the ray.
        EXPECT_GT(dot(h.getNormal(), d), 0.0f);
        EXPECT_EQ(h.getNormal(), h.getGeometricNormal());
    }
}

} // namespace
} // namespace Nuvela
