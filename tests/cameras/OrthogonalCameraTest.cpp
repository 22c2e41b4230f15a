// The orthographic camera: film placement, viewport push-back, projection and footprints.
#include <cmath>

#include "CameraTestSupport.h"
#include "scene/primitives/Box.h"

namespace Nuvela {
namespace {

using namespace Testing;

// Checks the orthographic camera from its rays, projections and footprints. The image of 100 x 50
// pixels spans the 10 units of orthoCamera, so one pixel is 0.1 units, and at pixel aspect 1 a
// point lands on film x = 10 (x + 5), y = 10 (z + 2.5). Most expected values below follow from
// these two formulas. Rays run parallel to +y, so depth changes neither film position nor
// footprint.
constexpr Pixel ORTHO_IMAGE{100, 50};
constexpr ImageRegion ORTHO_FULL{0, 0, 100, 50};

// The region has to match the image size, so both are fixed here. Bounds matter only to the
// viewport push-back; null means no scene bounds.
CameraPtr makeOrtho(const CameraParams& d, const Box* bounds = nullptr) {
    return makeCamera(d, ORTHO_IMAGE, ORTHO_FULL, bounds);
}

TEST(OrthogonalCamera, FilmPlacementAndAspect) {
    struct Case {
        float aspect;
        Pos filmOrigin; // ray origin of film (0, 0)
        float filmArea;
    };
    // The width stays 10 and the aspect divides the row step. At aspect 1, 50 rows of 0.1 give a
    // height of 5, a corner at z = -2.5 and an area of 50; at aspect 2, rows of 0.05 give 2.5,
    // -1.25 and 25.
    const Case cases[] = {{1.0f, Pos(-5.0f, 0.0f, -2.5f), 50.0f}, {2.0f, Pos(-5.0f, 0.0f, -1.25f), 25.0f}};
    for (const Case& c : cases) {
        CameraParams d = orthoCamera();
        d.orthoPixelAspect.value = c.aspect;
        d.clipNear = 1.0f;
        d.clipFar = 9.0f;
        CameraPtr camera = makeOrtho(d);
        CameraRay corner = shoot(*camera, {0.0f, 0.0f});
        EXPECT_DIR_NEAR(corner.ray.origin, c.filmOrigin, 1e-5f);
        CameraRay centre = shoot(*camera, {50.0f, 25.0f});
        EXPECT_DIR_NEAR(centre.ray.origin, Pos(0.0f, 0.0f, 0.0f), 1e-5f);
        EXPECT_EQ(centre.ray.direction, Dir(0.0f, 1.0f, 0.0f));
        // Rays are parallel to the axis, so the clip distances arrive unchanged instead of being
        // divided by a cosine.
        EXPECT_EQ(centre.ray.minDistance, 1.0f);
        EXPECT_EQ(centre.ray.maxDistance, 9.0f);
        EXPECT_EQ(centre.weight, WideRGB::WHITE);
        CameraEndPoint end;
        Vector2 film;
        WideRGB importance = camera->evalImportance(0.5f, Pos(1.0f, 7.0f, 0.5f), {0.5f, 0.5f}, end, film);
        // The density per film area in every lane, as a perspective camera gives its own.
        EXPECT_NEAR(importance.a, 1.0f / c.filmArea, 1e-6f) << c.aspect;
        EXPECT_NEAR(importance.r, 1.0f / c.filmArea, 1e-6f) << c.aspect;
        EXPECT_NEAR(importance.b, 1.0f / c.filmArea, 1e-6f) << c.aspect;
        EXPECT_NEAR(film.x, 60.0f, 1e-4f);
        // For z = 0.5 this is 30 at aspect 1 and 35 at aspect 2: thinner rows put the same height
        // further up the film.
        EXPECT_NEAR(film.y, 25.0f + 0.5f * c.aspect * 10.0f, 1e-4f);
        // The end point is the given point moved along the view direction onto the film plane y =
        // 0, not the camera's origin.
        EXPECT_DIR_NEAR(end.point, Pos(1.0f, 0.0f, 0.5f), 1e-5f);
        EXPECT_EQ(end.direction, Dir(0.0f, 1.0f, 0.0f));
        // A point behind the film still projects, but no camera ray reaches it.
        const WideRGB behind = camera->evalImportance(0.5f, Pos(1.0f, -1000.0f, 0.5f), {0.5f, 0.5f}, end, film);
        EXPECT_EQ(behind, WideRGB::BLACK);
        EXPECT_NEAR(film.x, 60.0f, 1e-3f);
    }
}

TEST(OrthogonalCamera, ViewportPushBack) {
    CameraParams d = orthoCamera();
    d.viewportOrtho = true;
    d.clipNear = 3.0f;
    d.clipFar = 4.0f;
    Box bounds{Pos(-1.0f, -1.0f, -1.0f), Pos(1.0f, 1.0f, 1.0f)};
    // The temporary camera lives until the end of the full expression, and shoot returns its ray
    // by value.
    CameraRay pushed = shoot(*makeOrtho(d, &bounds), {50.0f, 25.0f});
    // The film moves back by the diagonal of the bounds: sides of 2 give sqrt(4 + 4 + 4) =
    // sqrt(12). The clip range 3 to 4 is then replaced by 0 to infinity.
    EXPECT_DIR_NEAR(pushed.ray.origin, Pos(0.0f, -std::sqrt(12.0f), 0.0f), 1e-5f);
    EXPECT_EQ(pushed.ray.minDistance, 0.0f);
    EXPECT_EQ(pushed.ray.maxDistance, INFINITY);
    // Without scene bounds the flag has no effect.
    CameraRay plain = shoot(*makeOrtho(d), {50.0f, 25.0f});
    EXPECT_DIR_NEAR(plain.ray.origin, Pos(0.0f, 0.0f, 0.0f), 1e-6f);
    EXPECT_EQ(plain.ray.minDistance, 3.0f);
    EXPECT_EQ(plain.ray.maxDistance, 4.0f);
}

TEST(OrthogonalCamera, Footprints) {
    CameraPtr camera = makeOrtho(orthoCamera());
    const Dir facing(0.0f, -1.0f, 0.0f), perpendicular(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(camera->getPixelWorldSize(0.5f, Pos(3.0f, 50.0f, 1.0f), nullptr, 1.0f), 0.1f, 1e-4f);
    // The slant divides the side itself, held at 0.2.
    EXPECT_NEAR(camera->getPixelWorldSize(0.5f, Pos::ZERO, &perpendicular, 1.0f), 0.5f, 5e-4f);
    const Pos a(-100.0f, 5.0f, 0.0f), b(100.0f, 5.0f, 0.0f); // no visibility test
    EXPECT_NEAR(camera->getSegmentPixelWorldSize(0.5f, a, b, perpendicular), 0.5f, 5e-4f);
    EXPECT_NEAR(camera->getSegmentPixelWorldSize(0.5f, a, b, facing), 0.1f, 1e-4f);

    // Triangles in the y = 10 plane facing the camera (film x = 10 (x + 5), y = 10 (z + 2.5)).
    struct Case {
        const char* name;
        Pos v0;
        Dir e1, e2;
        bool visible;
    };
    // The covering triangle has all its vertices off the film, so testing vertices alone would
    // miss it. The one beside the region starts at film x = 110, past the edge at 100; the
    // crossing one runs from 90 to 130.
    const Case cases[] = {
        {"covers the region", Pos(-20.0f, 10.0f, -20.0f), Dir(60.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, 60.0f), true},
        {"inside the region", Pos(0.0f, 10.0f, 0.0f), Dir(1.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, 1.0f), true},
        {"beside the region", Pos(6.0f, 10.0f, 0.0f), Dir(2.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, 1.0f), false},
        {"edge crossing", Pos(4.0f, 10.0f, 0.0f), Dir(4.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, 1.0f), true},
        // Box overlaps the corner, but the hypotenuse passes outside it.
        {"corner gap", Pos(5.5f, 10.0f, 3.0f), Dir(-1.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, -1.0f), false},
    };
    for (const Case& c : cases) {
        float size = camera->getTrianglePixelWorldSize(0.5f, c.v0, c.e1, c.e2);
        if (c.visible)
            EXPECT_NEAR(size, 0.1f, 1e-4f) << c.name;
        else
            EXPECT_EQ(size, INFINITY) << c.name;
    }
}

TEST(OrthogonalCamera, ProjectsPointsBehindTheFilm) {
    CameraPtr camera = makeOrtho(orthoCamera());
    // Film x = 10 (2 + 5) = 70 and y = 10 (-1 + 2.5) = 15; the depth of -1000 plays no part.
    Vector2 film = camera->projectToFilm(0.5f, Pos(2.0f, -1000.0f, -1.0f), {0.5f, 0.5f});
    EXPECT_NEAR(film.x, 70.0f, 1e-3f);
    EXPECT_NEAR(film.y, 15.0f, 1e-3f);
}

TEST(OrthogonalCamera, AnimatedKeys) {
    CameraParams d = orthoCamera();
    const Pos origins[2] = {Pos(0.0f, 0.0f, 0.0f), Pos(4.0f, 0.0f, 0.0f)};
    // The targets move along with the origins, which keeps the direction at +y for every time.
    const Pos targets[2] = {Pos(0.0f, 1.0f, 0.0f), Pos(4.0f, 1.0f, 0.0f)};
    const float widths[2] = {10.0f, 20.0f};
    d.origin.setKeys(origins, 2);
    d.target.setKeys(targets, 2);
    d.orthoWidth.setKeys(widths, 2);
    CameraPtr camera = makeOrtho(d);
    struct Case {
        float time;
        Pos corner;
    };
    // Halfway, the origin is at x = 2 and the width is 15, so the corner lies at 2 - 7.5 = -5.5
    // and, with half the height, at z = -3.75.
    const Case cases[] = {{0.0f, Pos(-5.0f, 0.0f, -2.5f)}, {0.5f, Pos(-5.5f, 0.0f, -3.75f)}, {1.0f, Pos(-6.0f, 0.0f, -5.0f)}};
    for (const Case& c : cases) {
        CameraRay r = shoot(*camera, {0.0f, 0.0f}, {0.5f, 0.5f}, c.time);
        EXPECT_DIR_NEAR(r.ray.origin, c.corner, 1e-5f);
        EXPECT_DIR_NEAR(r.ray.direction, Dir(0.0f, 1.0f, 0.0f), 1e-6f);
    }
}

} // namespace
} // namespace Nuvela
