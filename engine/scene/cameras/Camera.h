#pragma once
#include <cstdint>

#include "api/Export.h"

#include "base/Object.h"
#include "math/Pixel.h"
#include "math/Pos.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "scene/Ray.h"

namespace Nuvela {

class CameraParams;

// The part of the image being rendered, in pixels; x1 and y1 are exclusive.
struct ImageRegion {
    std::int32_t x0, y0, x1, y1;
};

// The camera end of a light path: a point on the lens (or film) and the unit direction from it
// toward the queried point.
struct CameraEndPoint {
    Pos point;
    Dir direction;
};

namespace Abstract {

// A camera turns film positions into rays and world points back into film positions. Film
// positions are continuous pixel coordinates of the whole image: pixel (x, y) covers
// [x, x + 1) x [y, y + 1); a point that does not reach the film gets (+inf, +inf). Lens samples
// are pairs in [0, 1)^2; (0.5, 0.5) names the camera's fixed eye point. Shutter times are in
// [0, 1]. Built once per render, read-only afterwards: every operation may run on many threads.
class Camera : public Noncopyable, public Polymorphic {
public:
    Pixel imageSize;
    ImageRegion imageRegion;
    // Factor of every camera weight and importance: white, or white / exposure factor.
    WideRGB colorMultiplier;

    // Stores the image size and region and sets colorMultiplier (photographic exposure of a
    // perspective description).
    Camera(const Pixel& imageSize, const ImageRegion& imageRegion, const CameraParams& description);

    // For i < count: the ray through filmPoints[i] at times[i] with lensSamples[i] (null: the
    // eye point for every ray). Writes weights[i] and the origin, direction and distance range of
    // rays[i].
    virtual void generateRays(const float* times, const Vector2* filmPoints, const Vector2* lensSamples, int count,
                              WideRGB* weights, RaySpan* rays) const = 0;
    // Film position of a world point seen through the lens point of lensSample.
    virtual Vector2 projectToFilm(float time, const Pos& point, Vector2 lensSample) const = 0;
    // Importance toward a world point: colour times the scalar importance in lanes 0-2, the
    // scalar importance (the camera's density: per solid angle at the end point for a
    // perspective camera, per film area for an orthographic one) in lane 3. Writes the camera
    // end of the path and the point's film position.
    virtual WideRGB evalImportance(float time, const Pos& point, Vector2 lensSample, CameraEndPoint& cameraEnd,
                                   Vector2& filmPosition) const = 0;
    virtual bool isPerspective() const = 0;
    // World side length of one pixel's footprint at a point (on a surface of that normal, if any).
    virtual float getPixelWorldSize(float time, const Pos& point, const Dir* normal, float offscreenDivisor) const = 0;
    // Smallest footprint over the visible part of a triangle (vertex and two edges); +inf if none.
    virtual float getTrianglePixelWorldSize(float time, const Pos& vertex, const Dir& edge1, const Dir& edge2) const = 0;
    // Smallest footprint over the visible part of the segment a-b; +inf if none.
    virtual float getSegmentPixelWorldSize(float time, const Pos& a, const Pos& b, const Dir& normal) const = 0;

    // The exposure factor (fStop^2 * 78) / (shutter * 0.65 * iso) / 683 of a description; 0 when
    // a parameter is not positive and finite (no exposure is applied then).
    NUVELA_API static float exposureFactor(const CameraParams& description);
};

} // namespace Abstract

// What a connection from a point to the camera end point is divided by for its distance: the
// squared distance for a perspective camera, 1 for an orthographic one (whose end point moves
// with the point, so the film sees the point at no falloff).
inline float cameraDistanceFalloff(bool perspective, float distance) { return perspective ? distance * distance : 1.0f; }

} // namespace Nuvela
