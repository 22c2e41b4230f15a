// Every camera kind projects the points of its own rays back to the film positions that made
// them, for any lens sample and shutter time, still or animated.
#include <cmath>
#include <string>

#include "CameraTestSupport.h"

namespace Nuvela {
namespace {

using namespace Testing;

// Two keys: the camera moves, turns, zooms and refocuses over the shutter interval. Between the
// keys the blended film steps are not perpendicular to the blended view.
void animate(CameraParams& d) {
    const Pos origins[2] = {Pos(0.0f, 0.0f, 0.0f, 1.0f), Pos(3.0f, -2.0f, 1.0f, 1.0f)};
    const Pos targets[2] = {Pos(0.0f, 1.0f, 0.0f, 1.0f), Pos(3.5f, -1.0f, 1.2f, 1.0f)};
    const float fovs[2] = {HALF_PI, 1.2f};
    const float focus[2] = {100.0f, 60.0f};
    d.origin.setKeys(origins, 2);
    d.target.setKeys(targets, 2);
    d.fov.setKeys(fovs, 2);
    d.focalDist.setKeys(focus, 2);
    const float widths[2] = {10.0f, 14.0f};
    d.orthoWidth.setKeys(widths, 2);
    // Film axes perpendicular to each key's view.
    Dir xs[2], ys[2];
    for (int k = 0; k < 2; ++k) {
        Dir view = normalize(targets[k] - origins[k]);
        xs[k] = normalize(cross(view, Dir::UNIT_Z));
        ys[k] = normalize(cross(xs[k], view));
    }
    d.xVect.setKeys(xs, 2);
    d.yVect.setKeys(ys, 2);
}

TEST(CameraRoundTrip, ProjectToFilmInvertsGenerateRays) {
    struct Kind {
        const char* name;
        CameraParams description;
    };
    CameraParams picture = lensCamera(2);
    picture.bokehImage.setSize(3, 2);
    for (int i = 0; i < 6; ++i) picture.bokehImage.data()[i] = Rgb(0.1f * i, 0.5f, 0.2f * (i % 2));
    CameraParams rotated = lensCamera(1, 5);
    rotated.bokehRotation = 0.4f;
    CameraParams oblique = levelCamera(); // general film plane: axes not perpendicular to the view
    oblique.xVect.value = normalize(Dir(1.0f, 0.2f, 0.0f));
    oblique.dofEnabled = true;
    std::vector<Kind> kinds = {
        {"orthographic", orthoCamera()}, {"pinhole", levelCamera()},   {"circle", lensCamera(0)},
        {"hexagon", lensCamera(1)},      {"rotated pentagon", rotated}, {"picture", picture},
        {"oblique film", oblique},
    };
    const Vector2 filmPoints[] = {{100.0f, 50.0f}, {0.0f, 0.0f}, {199.5f, 99.5f}, {37.25f, 80.75f}, {-20.0f, 130.0f}};
    const Vector2 lensSamples[] = {{0.5f, 0.5f}, {0.1f, 0.9f}, {0.93f, 0.27f}, {0.0f, 0.0f}};
    for (bool animated : {false, true}) {
        for (Kind& kind : kinds) {
            if (animated) animate(kind.description);
            CameraPtr camera = makeCamera(kind.description);
            const bool ortho = !camera->isPerspective();
            for (float time : {0.0f, 0.3f, 0.5f, 1.0f})
                for (Vector2 film : filmPoints)
                    for (Vector2 lens : lensSamples) {
                        CameraRay r = shoot(*camera, film, lens, time);
                        for (float distance : ortho ? std::vector<float>{-1000.0f, 5.0f, 1000.0f}
                                                    : std::vector<float>{20.0f, 100.0f, 400.0f}) {
                            Vector2 back = camera->projectToFilm(time, r.ray.at(distance), lens);
                            std::string where = std::string(kind.name) + (animated ? ", animated" : "") +
                                                ", t " + std::to_string(time) + ", film " + std::to_string(film.x) +
                                                " " + std::to_string(film.y) + ", distance " + std::to_string(distance);
                            // Float precision of a point far along the ray, solved on the first usable
                            // coordinate rows (not the best conditioned ones).
                            const float tolerance = 2e-3f + 5e-5f * std::fabs(distance);
                            ASSERT_NEAR(back.x, film.x, tolerance) << where;
                            ASSERT_NEAR(back.y, film.y, tolerance) << where;
                        }
                        // The importance query agrees on the film position and the camera end.
                        CameraEndPoint end;
                        Vector2 position;
                        camera->evalImportance(time, r.ray.at(50.0f), lens, end, position);
                        ASSERT_NEAR(position.x, film.x, 2e-3f) << kind.name;
                        if (!ortho) {
                            ASSERT_EQ(end.point, r.ray.origin) << kind.name;
                        }
                    }
        }
    }
}

} // namespace
} // namespace Nuvela
