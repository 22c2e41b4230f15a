#pragma once
#include "scene/cameras/BokehDof.h"
#include "scene/cameras/Camera.h"
#include "scene/cameras/CameraMath.h"
#include "scene/cameras/CircleDof.h"
#include "scene/cameras/ImgBokehDof.h"
#include "scene/cameras/NoDof.h"

namespace Nuvela {

// Thin-lens perspective camera over a depth-of-field policy. The film lies on the plane in
// focus, at focalDist from the origin; every ray leaves the policy's lens point and aims at the
// focus point of its film position, so all policies share the film vectors.
//
// A policy Dof provides build(description, keyCount), run after the film vectors, and
// getLensPoint(keyTime, lensSample[, tint]) -> the world point a ray leaves from, with the colour
// factor of that point when TINTED; LENS is false for the pinhole, whose film may lie at any
// distance.
template <class Dof>
class PerspectiveCamera final : public Abstract::Camera {
public:
    PerspectiveCamera(const Pixel& imageSize, const ImageRegion& imageRegion, const CameraParams& description);

    void generateRays(const float* times, const Vector2* filmPoints, const Vector2* lensSamples, int count,
                      WideRGB* weights, RaySpan* rays) const override;
    Vector2 projectToFilm(float time, const Pos& point, Vector2 lensSample) const override;
    WideRGB evalImportance(float time, const Pos& point, Vector2 lensSample, CameraEndPoint& cameraEnd,
                           Vector2& filmPosition) const override;
    bool isPerspective() const override { return true; }
    float getPixelWorldSize(float time, const Pos& point, const Dir* normal, float offscreenDivisor) const override;
    float getTrianglePixelWorldSize(float time, const Pos& vertex, const Dir& edge1, const Dir& edge2) const override;
    float getSegmentPixelWorldSize(float time, const Pos& a, const Pos& b, const Dir& normal) const override;

private:
    // The film frame at one shutter time.
    struct Frame {
        Pos origin;
        Dir filmCorner;
        Dir viewAxis;
        Dir xStep;
        Dir yStep;
    };

    // The frame at a located time. Between keys the view axis is the unit normal of the blended
    // steps, normalised exactly or, when `fast`, with the reciprocal square root estimate.
    Frame frameAt(const CameraMath::KeyTime& kt, bool fast) const;
    // Film position of p seen from a lens point; FILM_MISS when the line misses the film plane.
    Vector2 project(const Frame& f, const Pos& lensPoint, const Pos& p) const;
    // World size of the pixel footprint at q seen from Q: slant against the surface normal (if
    // any) bounded below by boundN, against the view axis by boundA. focusDistance <= 0: the
    // distance from Q along the line of sight to the plane in focus.
    float footprint(const CameraMath::KeyTime& kt, const Frame& f, const Pos& q, const Pos& Q, const Dir* normal,
                    float boundN, float boundA, float focusDistance) const;
    // Whether q, seen from the eye point, projects into the guard region.
    bool seenInGuard(const Frame& f, const Pos& eye, const Pos& q) const;

    AnimatedValue<Pos> origin;
    // From the origin to the focus point of film position (0, 0).
    AnimatedValue<Dir> filmCorner;
    // Unit normal of the film plane, normalise(yStep x xStep): the constant of a still camera
    // (a keyed one derives it from the blended steps).
    AnimatedValue<Dir> viewAxis;
    AnimatedValue<float> focalDist;
    // World steps of one pixel on the plane in focus.
    AnimatedValue<Dir> xStep;
    AnimatedValue<Dir> yStep;
    Dof dof;
    AnimatedValue<float> pixelArea;
    std::int32_t pixelCount;
    float clipNear;
    float clipFar;
    // Side planes of the view frustum through the eye point at mid-shutter.
    Dir frustumPlanes[4];
    // The image region enlarged by a sixth of the image on every side.
    ImageRegion guardRegion;
    int keyCount;
};

extern template class PerspectiveCamera<NoDof>;
extern template class PerspectiveCamera<CircleDof>;
extern template class PerspectiveCamera<BokehDof>;
extern template class PerspectiveCamera<ImgBokehDof>;

} // namespace Nuvela
