// The pinhole perspective camera: film frame, projection, importance, footprints and keys.
#include <cmath>

#include "CameraTestSupport.h"

namespace Nuvela {
namespace {

using namespace Testing;

TEST(PerspectiveCamera, FilmFrameOnThePlaneInFocus) {
    CameraParams d = levelCamera();
    d.clipNear = 2.0f;
    d.clipFar = 500.0f;
    CameraPtr camera = makeCamera(d);

    // Film (0, 0) aims at the film corner (-100, 100, -50); one pixel is one unit.
    CameraRay corner = shoot(*camera, {0.0f, 0.0f});
    EXPECT_DIR_NEAR(corner.ray.direction, normalize(Dir(-100.0f, 100.0f, -50.0f)), 1e-6f);
    CameraRay next = shoot(*camera, {1.0f, 1.0f});
    EXPECT_DIR_NEAR(next.ray.direction, normalize(Dir(-99.0f, 100.0f, -49.0f)), 1e-6f);
    // Clip distances are measured along the axis: divided by the cosine.
    float cosine = corner.ray.direction.y;
    EXPECT_NEAR(corner.ray.minDistance, 2.0f / cosine, 1e-4f);
    EXPECT_NEAR(corner.ray.maxDistance, 500.0f / cosine, 1e-3f);

    CameraRay centre = shoot(*camera, {100.0f, 50.0f});
    EXPECT_EQ(centre.ray.origin, Pos(0.0f, 0.0f, 0.0f));
    EXPECT_DIR_NEAR(centre.ray.direction, Dir(0.0f, 1.0f, 0.0f), 1e-7f);
    EXPECT_FLOAT_EQ(centre.ray.minDistance, 2.0f);
    EXPECT_FLOAT_EQ(centre.ray.maxDistance, 500.0f);
    EXPECT_EQ(centre.weight, WideRGB::WHITE);

    // Default clipping: from 0 to infinity.
    CameraRay open = shoot(*makeCamera(levelCamera()), {10.0f, 90.0f});
    EXPECT_EQ(open.ray.minDistance, 0.0f);
    EXPECT_EQ(open.ray.maxDistance, INFINITY);
}

TEST(PerspectiveCamera, FlippedFilmAxisNegatesTheDistances) {
    CameraParams d = levelCamera();
    d.yVect.value = Dir(0.0f, 0.0f, -1.0f);
    d.clipNear = 1.0f;
    d.clipFar = 50.0f;
    CameraRay r = shoot(*makeCamera(d), {100.0f, 50.0f});
    EXPECT_FLOAT_EQ(r.ray.minDistance, -1.0f);
    EXPECT_FLOAT_EQ(r.ray.maxDistance, -50.0f);
}

TEST(PerspectiveCamera, FilmRegionCrop) {
    CameraParams d = levelCamera();
    d.filmRegionMin = {0.25f, 0.25f};
    d.filmRegionMax = {0.75f, 0.75f};
    CameraPtr camera = makeCamera(d);
    // Pixel step 0.5; film (0, 0) lies a quarter of the whole film in from its corner.
    EXPECT_DIR_NEAR(shoot(*camera, {0.0f, 0.0f}).ray.direction, normalize(Dir(-50.0f, 100.0f, -25.0f)), 1e-6f);
    EXPECT_DIR_NEAR(shoot(*camera, {200.0f, 100.0f}).ray.direction, normalize(Dir(50.0f, 100.0f, 25.0f)), 1e-6f);
}

TEST(PerspectiveCamera, Importance) {
    CameraPtr camera = makeCamera(levelCamera());
    CameraEndPoint end;
    Vector2 film;
    // Image centre: c = 100, cos = 1, A = 1, 20000 pixels.
    for (float distance : {50.0f, 100.0f, 300.0f}) {
        WideRGB importance = camera->evalImportance(0.5f, Pos(0.0f, distance, 0.0f), {0.5f, 0.5f}, end, film);
        EXPECT_NEAR(importance.a, 0.5f, 1e-6f);
        EXPECT_NEAR(importance.g, 0.5f, 1e-6f);
        EXPECT_NEAR(film.x, 100.0f, 1e-4f);
        EXPECT_NEAR(film.y, 50.0f, 1e-4f);
        EXPECT_EQ(end.point, Pos(0.0f, 0.0f, 0.0f));
        EXPECT_DIR_NEAR(end.direction, Dir(0.0f, 1.0f, 0.0f), 1e-7f);
    }
    // Off axis: I = c^2 / (cos A n) with c = 100 / cos.
    Pos p(-100.0f, 100.0f, -50.0f);
    WideRGB importance = camera->evalImportance(0.5f, p, {0.5f, 0.5f}, end, film);
    float cosine = 100.0f / std::sqrt(22500.0f);
    EXPECT_NEAR(importance.a, 10000.0f / (cosine * cosine * cosine * 20000.0f), 1e-5f);
    EXPECT_NEAR(film.x, 0.0f, 1e-4f);
    EXPECT_NEAR(film.y, 0.0f, 1e-4f);

    // Behind the camera: off the film, black, no NaN.
    for (Pos behind : {Pos(0.0f, -10.0f, 0.0f), Pos(5.0f, -0.0001f, 3.0f), Pos(0.0f, 0.0f, 0.0f)}) {
        Vector2 miss = camera->projectToFilm(0.5f, behind, {0.5f, 0.5f});
        EXPECT_EQ(miss.x, INFINITY);
        EXPECT_EQ(miss.y, INFINITY);
        WideRGB none = camera->evalImportance(0.5f, behind, {0.5f, 0.5f}, end, film);
        EXPECT_EQ(none, WideRGB::BLACK);
        EXPECT_EQ(none.a, 0.0f);
        EXPECT_EQ(film.x, INFINITY);
    }
}

TEST(PerspectiveCamera, PixelWorldSize) {
    CameraPtr camera = makeCamera(levelCamera());
    const Pos ahead(0.0f, 200.0f, 0.0f);
    const Dir facing(0.0f, -1.0f, 0.0f);
    // Twice the pixel step at the focal distance.
    EXPECT_NEAR(camera->getPixelWorldSize(0.5f, ahead, nullptr, 1.0f), 2.0f, 2e-3f);
    EXPECT_NEAR(camera->getPixelWorldSize(0.5f, ahead, &facing, 1.0f), 2.0f, 2e-3f);
    // Normal at 89.5 degrees to the view: the cosine is held at 0.02.
    const float a = 89.5f * DEG_TO_RAD;
    const Dir grazing(std::sin(a), -std::cos(a), 0.0f);
    EXPECT_NEAR(camera->getPixelWorldSize(0.5f, ahead, &grazing, 1.0f), 2.0f / std::sqrt(0.02f), 2e-2f);

    // Off the guard region the distance to the plane in focus is the focal distance / divisor.
    const Pos aside(1000.0f, 200.0f, 0.0f);
    const float D = std::sqrt(1000.0f * 1000.0f + 200.0f * 200.0f);
    for (float divisor : {1.0f, 3.0f}) {
        float h = 100.0f / divisor;
        EXPECT_NEAR(camera->getPixelWorldSize(0.5f, aside, nullptr, divisor), D * std::sqrt(0.2f) / h, 2e-3f * D / h);
    }
    const Pos behind(0.0f, -200.0f, 0.0f);
    EXPECT_NEAR(camera->getPixelWorldSize(0.5f, behind, nullptr, 4.0f), 8.0f, 1e-2f);
    // At the eye itself: a zero footprint, not NaN.
    EXPECT_EQ(camera->getPixelWorldSize(0.5f, Pos(0.0f, 0.0f, 0.0f), nullptr, 1.0f), 0.0f);
}

TEST(PerspectiveCamera, TriangleAndSegmentFootprints) {
    CameraPtr camera = makeCamera(levelCamera());
    const Dir e1(10.0f, 0.0f, 0.0f), e2(0.0f, 10.0f, 0.0f);

    // In view: the smallest of the footprints at the centroid and the vertices (nearest vertex).
    float inView = camera->getTrianglePixelWorldSize(0.5f, Pos(0.0f, 200.0f, -10.0f), e1, e2);
    EXPECT_TRUE(std::isfinite(inView));
    EXPECT_GT(inView, 0.0f);

    // Beside the view, between the extended top and bottom planes, crossing no plane: invisible.
    EXPECT_EQ(camera->getTrianglePixelWorldSize(0.5f, Pos(500.0f, 200.0f, 0.0f), e1, e2), INFINITY);

    // Behind the camera across the extension of the right plane x = y: the crossings count for a
    // triangle (without a guard test), not for a segment.
    const Pos v0(-190.0f, -200.0f, 0.0f);
    const Dir f1(-20.0f, 0.0f, 0.0f), f2(-10.0f, -10.0f, 0.0f);
    const Dir normal = normalize(cross(f1, f2));
    // Crossing of edge v0-v1 at (-200, -200, 0), measured from the origin with bounds 0.1, 0.2.
    const float D = 200.0f * std::sqrt(2.0f), cA = std::sqrt(0.5f), h = 100.0f / cA;
    const float expected = D * std::sqrt(cA / (h * h)) / std::sqrt(0.1f);
    EXPECT_NEAR(camera->getTrianglePixelWorldSize(0.5f, v0, f1, f2), expected, 3e-3f * expected);
    EXPECT_EQ(camera->getSegmentPixelWorldSize(0.5f, v0, v0 + f1, normal), INFINITY);

    // A segment in view: its nearest sampled point, with the given normal (bound 0.2).
    const Pos a(-10.0f, 100.0f, 0.0f), b(10.0f, 100.0f, 0.0f);
    float segment = camera->getSegmentPixelWorldSize(0.5f, a, b, Dir(0.0f, -1.0f, 0.0f));
    EXPECT_NEAR(segment, 1.0f, 2e-3f); // the midpoint, on the axis at the focal distance
}

// The focal distance only scales a pinhole's film: one that cannot place a film (a free camera's
// target distance of 0, say) leaves rays, projections, importance and footprints as they are.
TEST(PerspectiveCamera, PinholeSeesTheSameAtAnyFocalDistance) {
    CameraParams d = levelCamera();
    d.clipNear = 2.0f;
    CameraPtr reference = makeCamera(d);
    const Pos p(30.0f, 250.0f, -40.0f);
    const Dir n = normalize(Dir(0.3f, -1.0f, 0.2f));
    for (float focus : {0.0f, -5.0f, INFINITY, NAN}) {
        SCOPED_TRACE(focus);
        d.focalDist.value = focus;
        CameraPtr camera = makeCamera(d);
        for (Vector2 film : {Vector2(0.0f, 0.0f), Vector2(100.0f, 50.0f), Vector2(170.5f, 12.25f)}) {
            CameraRay a = shoot(*camera, film), b = shoot(*reference, film);
            EXPECT_DIR_NEAR(a.ray.direction, b.ray.direction, 1e-6f);
            EXPECT_NEAR(a.ray.minDistance, b.ray.minDistance, 1e-5f);
        }
        const Vector2 fa = camera->projectToFilm(0.5f, p, {0.5f, 0.5f}), fb = reference->projectToFilm(0.5f, p, {0.5f, 0.5f});
        EXPECT_NEAR(fa.x, fb.x, 1e-3f);
        EXPECT_NEAR(fa.y, fb.y, 1e-3f);
        CameraEndPoint end;
        Vector2 film;
        const float ia = camera->evalImportance(0.5f, p, {0.5f, 0.5f}, end, film).a;
        const float ib = reference->evalImportance(0.5f, p, {0.5f, 0.5f}, end, film).a;
        EXPECT_NEAR(ia, ib, 1e-5f * ib);
        const float sb = reference->getPixelWorldSize(0.5f, p, &n, 1.0f);
        EXPECT_NEAR(camera->getPixelWorldSize(0.5f, p, &n, 1.0f), sb, 2e-3f * sb);
    }
}

// Two keys: the film frame of t = 0.5 is the average of the two, t = 1 the last key.
TEST(PerspectiveCamera, AnimatedKeys) {
    CameraParams d = levelCamera();
    const Pos origins[2] = {Pos(0.0f, 0.0f, 0.0f, 1.0f), Pos(10.0f, 0.0f, 0.0f, 1.0f)};
    const Pos targets[2] = {Pos(0.0f, 1.0f, 0.0f, 1.0f), Pos(10.0f, 1.0f, 0.0f, 1.0f)};
    const float fovs[2] = {HALF_PI, 2.0f * std::atan(0.5f)}; // pixel steps 1 and 0.5
    d.origin.setKeys(origins, 2);
    d.target.setKeys(targets, 2);
    d.fov.setKeys(fovs, 2);
    CameraPtr camera = makeCamera(d);

    struct Case {
        float time;
        float originX;
        Dir corner; // focus point of film (0, 0) relative to the origin
    };
    const Case cases[] = {
        {0.0f, 0.0f, Dir(-100.0f, 100.0f, -50.0f)},
        {0.5f, 5.0f, Dir(-75.0f, 100.0f, -37.5f)},
        {1.0f, 10.0f, Dir(-50.0f, 100.0f, -25.0f)},
    };
    for (const Case& c : cases) {
        CameraRay r = shoot(*camera, {0.0f, 0.0f}, {0.5f, 0.5f}, c.time);
        EXPECT_NEAR(r.ray.origin.x, c.originX, 1e-6f) << c.time;
        EXPECT_DIR_NEAR(r.ray.direction, normalize(c.corner), 1e-6f);
        Vector2 film = camera->projectToFilm(c.time, Pos(c.originX, 0.0f, 0.0f) + c.corner * 2.0f, {0.5f, 0.5f});
        EXPECT_NEAR(film.x, 0.0f, 1e-3f) << c.time;
        EXPECT_NEAR(film.y, 0.0f, 1e-3f) << c.time;
    }
}

} // namespace
} // namespace Nuvela
