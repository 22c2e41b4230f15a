/*
 * Implements a perspective camera whose film lies in the plane in focus, with the lens supplied by
 * a policy class. The constructor stores the film vectors per key, builds the policy, then shoots
 * four corner rays to obtain the frustum planes. Each query locates its time, gets a film frame
 * from frameAt and a lens point from the policy, and works from those two. generateRays goes from
 * film to world, while project goes back and serves projectToFilm, evalImportance and the guard
 * test. The footprint methods share one formula and differ in the points they try and in their
 * bounds.
 */
#include "scene/cameras/PerspCamera.h"

#include <algorithm>

namespace Nuvela {

using namespace CameraMath;

namespace {

constexpr Vector2 LENS_CENTRE{0.5f, 0.5f};

// Rays, importance and footprints of a pinhole do not depend on the distance of its film, so a
// focal distance that cannot place a film (a free camera's target distance may be 0) is replaced
// by a unit distance. A camera with a lens needs its plane in focus (refused by cameraProblem).
template <class Dof>
float filmDistance(float focalDistance) {
    // The negated test also catches NaN, along with zero, negative and infinite distances.
    if constexpr (!Dof::LENS)
        if (!(focalDistance > 0.0f && focalDistance < INF)) return 1.0f;
    return focalDistance;
}

} // namespace

template <class Dof>
PerspectiveCamera<Dof>::PerspectiveCamera(const Pixel& size, const ImageRegion& region, const CameraParams& d)
    : Abstract::Camera(size, region, d) {
    keyCount = cameraKeyCount(d);
    const int passes = std::max(keyCount, 1);
    pixelCount = size.x * size.y;
    clipNear = d.clipNear;
    clipFar = d.clipFar;
    // Integer division truncates the margin. An image of 1920 x 1080 gets 320 pixels on the left
    // and right and 180 above and below.
    guardRegion = {region.x0 - size.x / 6, region.y0 - size.y / 6, region.x1 + size.x / 6, region.y1 + size.y / 6};
    const float gW = static_cast<float>(size.x) / (d.filmRegionMax.x - d.filmRegionMin.x);
    const float gH = static_cast<float>(size.y) / (d.filmRegionMax.y - d.filmRegionMin.y);

    origin.keys.resize(keyCount);
    focalDist.keys.resize(keyCount);
    xStep.keys.resize(keyCount);
    yStep.keys.resize(keyCount);
    filmCorner.keys.resize(keyCount);
    pixelArea.keys.resize(keyCount);
    for (int k = 0; k < passes; ++k) {
        const Pos o = descriptionKey(d.origin, k);
        const float focus = filmDistance<Dof>(descriptionKey(d.focalDist, k));
        // World width of the full film at the focus distance, divided by its width in pixels. A
        // field of view of 90 degrees, a focus of 2 and gW = 1000 give 2 * 2 / 1000 = 0.004. The
        // same step serves y, so pixels are square and the field of view is horizontal.
        const float s = std::tan(descriptionKey(d.fov, k) * 0.5f) * 2.0f * focus / gW;
        const Dir x = normalize(descriptionKey(d.xVect, k)) * s;
        const Dir y = normalize(descriptionKey(d.yVect, k)) * s;
        // The corner is stored relative to the origin, so every use has to add the origin of the
        // same time.
        const Dir corner = normalize(descriptionKey(d.target, k) - o) * focus -
                           x * (gW * 0.5f - gW * d.filmRegionMin.x) - y * (gH * 0.5f - gH * d.filmRegionMin.y);
        setKey(origin, keyCount, k, o);
        setKey(focalDist, keyCount, k, focus);
        setKey(xStep, keyCount, k, x);
        setKey(yStep, keyCount, k, y);
        setKey(filmCorner, keyCount, k, corner);
        // One constant is enough because frameAt derives the axis of a keyed camera. Both must use
        // the order y x x, or the cosines that scale clipping and importance would change sign.
        if (k == 0) viewAxis.value = normalize(cross(y, x));
        setKey(pixelArea, keyCount, k, y.length() * x.length());
    }

    // The policy must be ready before the corner rays below, since generateRays asks it for lens
    // points.
    dof.build(d, keyCount);

    // Corner rays of the image region from the eye point at mid-shutter.
    const float x0 = static_cast<float>(region.x0), y0 = static_cast<float>(region.y0);
    const float x1 = static_cast<float>(region.x1), y1 = static_cast<float>(region.y1);
    const float times[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // The corners run around the region's border, so each ray and its successor span one side of
    // the frustum. Any other order would yield planes through the diagonals.
    const Vector2 corners[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    const Vector2 lens[4] = {LENS_CENTRE, LENS_CENTRE, LENS_CENTRE, LENS_CENTRE};
    WideRGB weights[4];
    RaySpan rays[4];
    PerspectiveCamera::generateRays(times, corners, lens, 4, weights, rays);
    // Only the planes matter, not which way their normals point: the sign cancels in the crossing
    // parameter u computed from them later.
    for (int i = 0; i < 4; ++i) frustumPlanes[i] = normalize(cross(rays[i].direction, rays[(i + 1) % 4].direction));
}

template <class Dof>
NUVELA_FORCEINLINE typename PerspectiveCamera<Dof>::Frame PerspectiveCamera<Dof>::frameAt(const KeyTime& kt, bool fast) const {
    if (kt.count == 0) return Frame{origin.value, filmCorner.value, viewAxis.value, xStep.value, yStep.value};
    Frame f{at(origin, kt), at(filmCorner, kt), Dir(), at(xStep, kt), at(yStep, kt)};
    // Between keys the film plane is the one the blended steps span: its normal, not the blend
    // of the keys' normals, keeps projection the inverse of ray generation.
    const Dir axis = cross(f.yStep, f.xStep);
    const float lengthSquared = axis.lengthSquared();
    // Ray generation takes the estimate for speed; projection, importance and footprints ask for
    // the exact root.
    f.viewAxis = fast ? axis * fastRsqrt(lengthSquared) : axis / std::sqrt(lengthSquared);
    return f;
}

template <class Dof>
void PerspectiveCamera<Dof>::generateRays(const float* times, const Vector2* filmPoints, const Vector2* lensSamples,
                                          int count, WideRGB* weights, RaySpan* rays) const {
    for (int i = 0; i < count; ++i) {
        const KeyTime kt = keyTime(keyCount, times[i]);
        const Frame f = frameAt(kt, true);
        WideRGB tint;
        const Pos lensPoint = dof.getLensPoint(kt, lensSamples ? lensSamples[i] : LENS_CENTRE, tint);
        const Pos focus = f.origin + f.filmCorner + f.xStep * filmPoints[i].x + f.yStep * filmPoints[i].y;
        const Dir direction = normalize(focus - lensPoint);
        const float c = dot(direction, f.viewAxis);
        if constexpr (Dof::TINTED)
            weights[i] = tint * colorMultiplier;
        else
            weights[i] = colorMultiplier;
        rays[i].origin = lensPoint;
        rays[i].direction = direction;
        // Clip distances are measured along the view axis and ray distances along the ray. At a
        // cosine of 0.5, a near plane at 1 is met at distance 2.
        rays[i].minDistance = clipNear / c;
        rays[i].maxDistance = clipFar / c;
    }
}

template <class Dof>
NUVELA_FORCEINLINE Vector2 PerspectiveCamera<Dof>::project(const Frame& f, const Pos& lensPoint, const Pos& p) const {
    const Dir toCorner = (f.origin + f.filmCorner) - lensPoint;
    const Dir towardPoint = normalize(p - lensPoint);
    // Distance along the line of sight to the film plane: a plane 5 ahead seen at a cosine of 0.5
    // gives 10. The test below rejects planes behind the lens point, parallel lines and NaN.
    const float m = dot(toCorner, f.viewAxis) / dot(f.viewAxis, towardPoint);
    if (!(m > 0.0f && m < INF)) return FILM_MISS;
    const Dir onFilm = towardPoint * m - toCorner;
    // The thresholds scale with the pixel steps, so they do not depend on the units of the scene.
    const float thresholdX = 1e-6f * abs(f.xStep).maxComponent();
    const float thresholdY = 1e-6f * abs(f.yStep).maxComponent();
    Vector2 film;
    if (!solveOnFilm(onFilm, f.xStep, f.yStep, thresholdX, thresholdY, film)) return FILM_MISS;
    return film;
}

template <class Dof>
Vector2 PerspectiveCamera<Dof>::projectToFilm(float time, const Pos& p, Vector2 lensSample) const {
    const KeyTime kt = keyTime(keyCount, time);
    // The lens sample must be the one the ray was made with, since other lens points see p at
    // other film positions unless p is in focus.
    return project(frameAt(kt, false), dof.getLensPoint(kt, lensSample), p);
}

template <class Dof>
WideRGB PerspectiveCamera<Dof>::evalImportance(float time, const Pos& p, Vector2 lensSample, CameraEndPoint& cameraEnd,
                                               Vector2& filmPosition) const {
    const KeyTime kt = keyTime(keyCount, time);
    const Frame f = frameAt(kt, false);
    WideRGB tint;
    const Pos lensPoint = dof.getLensPoint(kt, lensSample, tint);
    // The end point is filled in before the film test, so the caller receives it even when the
    // result is black.
    cameraEnd.point = lensPoint;
    filmPosition = project(f, lensPoint, p);
    const Dir toPoint = p - lensPoint;
    cameraEnd.direction = toPoint / toPoint.length();
    // A point off the film gets no importance (and no infinite or NaN lanes).
    if (filmPosition.x == INF) return WideRGB::BLACK;
    WideRGB colour = colorMultiplier;
    if constexpr (Dof::TINTED) colour = colour * tint;
    const float cosine = dot(cameraEnd.direction, f.viewAxis);
    const float distance = std::fabs(cosine) >= 1e-5f
                               ? std::fabs(dot((f.origin + f.filmCorner) - lensPoint, f.viewAxis) / cosine)
                               : 1000000.0f;
    // Converts a uniform density over the film's area to one per solid angle: distance squared
    // over cosine times area. A plane 2 ahead at a cosine of 0.5 is 4 away; with a film area of 8
    // this gives 16 / (0.5 * 8) = 4.
    float importance = distance * distance / (cosine * at(pixelArea, kt) * static_cast<float>(pixelCount));
    // Points behind the camera have a negative cosine and end up at 0, as does NaN.
    if (!(importance >= 0.0f)) importance = 0.0f;
    WideRGB result = colour * importance;
    // Alpha carries the mean of the tinted colour channels, unlike the orthogonal camera's plain
    // density.
    result.a = (colour.r + colour.g + colour.b) * 0.33333334f * importance;
    return result;
}

template <class Dof>
float PerspectiveCamera<Dof>::footprint(const KeyTime& kt, const Frame& f, const Pos& q, const Pos& Q,
                                        const Dir* normal, float boundN, float boundA, float focusDistance) const {
    const Dir offset = q - Q;
    const float D = fastSqrt(offset.lengthSquared());
    if (!(D > 0.0f)) return 0.0f;
    const Dir w = offset / D;
    const float cN = normal ? std::max(std::fabs(dot(w, *normal)), boundN) : 1.0f;
    const float cosine = dot(w, f.viewAxis);
    const float cA = std::max(std::fabs(cosine), boundA);
    const float h = focusDistance > 0.0f ? focusDistance
                                         : std::fabs(dot((f.origin + f.filmCorner) - Q, f.viewAxis) / cosine);
    // The pixel grows linearly from the film plane to the surface. With a pixel area of 0.0001, h
    // = 2, D = 10 and both cosines 1, the size is 10 * 0.01 / 2 = 0.05.
    return D * fastSqrt(at(pixelArea, kt) * cA / (h * h)) / fastSqrt(cN);
}

template <class Dof>
bool PerspectiveCamera<Dof>::seenInGuard(const Frame& f, const Pos& eye, const Pos& q) const {
    int x, y;
    // filmPixel has to run first because it sets the x and y that insideRegion reads.
    return filmPixel(project(f, eye, q), x, y) && insideRegion(guardRegion, x, y);
}

template <class Dof>
float PerspectiveCamera<Dof>::getPixelWorldSize(float time, const Pos& q, const Dir* normal,
                                                float offscreenDivisor) const {
    const KeyTime kt = keyTime(keyCount, time);
    const Frame f = frameAt(kt, false);
    const Pos eye = dof.getLensPoint(kt, LENS_CENTRE);
    // Zero makes footprint measure the distance itself. Outside the guard region a divisor above 1
    // coarsens the result: focalDist 6 and divisor 3 give h = 2, three times the size that h = 6
    // would.
    const float h = seenInGuard(f, eye, q) ? 0.0f : at(focalDist, kt) / offscreenDivisor;
    return footprint(kt, f, q, eye, normal, 0.02f, 0.2f, h);
}

template <class Dof>
float PerspectiveCamera<Dof>::getTrianglePixelWorldSize(float time, const Pos& v0, const Dir& e1, const Dir& e2) const {
    const KeyTime kt = keyTime(keyCount, time);
    const Frame f = frameAt(kt, false);
    const Pos eye = dof.getLensPoint(kt, LENS_CENTRE);
    const Pos vertices[3] = {v0, v0 + e1, v0 + e2};
    const Dir n = normalize(cross(e1, e2));
    float result = INF;
    // Visibility is tested from the lens centre, but sizes are measured from the camera origin.
    auto take = [&](const Pos& q) { result = std::min(result, footprint(kt, f, q, f.origin, &n, 0.1f, 0.2f, 0.0f)); };

    const Pos centroid = v0 + (e1 + e2) / 3.0f;
    if (seenInGuard(f, eye, centroid)) take(centroid);
    for (const Pos& v : vertices)
        if (seenInGuard(f, eye, v)) take(v);
    for (int i = 0; i < 3; ++i) {
        const Pos& a = vertices[i];
        const Dir edge = vertices[(i + 1) % 3] - a;
        for (const Dir& plane : frustumPlanes) {
            // Fraction of the edge at which it meets the plane: starting 3 units on one side and
            // ending 1 on the other gives 3 / 4. A parallel edge yields infinity or NaN and fails
            // the range test.
            const float u = dot(plane, f.origin - a) / dot(plane, edge);
            if (u > 0.0f && u < 1.0f) take(a + edge * u);
        }
    }
    return result;
}

template <class Dof>
float PerspectiveCamera<Dof>::getSegmentPixelWorldSize(float time, const Pos& a, const Pos& b, const Dir& normal) const {
    const KeyTime kt = keyTime(keyCount, time);
    const Frame f = frameAt(kt, false);
    const Pos eye = dof.getLensPoint(kt, LENS_CENTRE);
    float result = INF;
    auto consider = [&](const Pos& q) {
        if (seenInGuard(f, eye, q)) result = std::min(result, footprint(kt, f, q, f.origin, &normal, 0.2f, 0.2f, 0.0f));
    };
    consider(a);
    consider(b);
    consider((a + b) * 0.5f);
    const Dir segment = b - a;
    for (const Dir& plane : frustumPlanes) {
        const float u = dot(plane, f.origin - a) / dot(plane, segment);
        // Unlike the triangle version, crossings must also pass the guard test here. If no
        // candidate passes, the result stays INF.
        if (u > 0.0f && u < 1.0f) consider(a + segment * u);
    }
    return result;
}

// The member definitions are visible only in this unit, so a new policy needs an instantiation
// here and a matching extern declaration in the header.
template class PerspectiveCamera<NoDof>;
template class PerspectiveCamera<CircleDof>;
template class PerspectiveCamera<BokehDof>;
template class PerspectiveCamera<ImgBokehDof>;

} // namespace Nuvela
