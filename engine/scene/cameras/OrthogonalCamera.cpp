/*
 * Turns a camera description into a flat film in world space and maps between film positions and
 * parallel rays. The constructor reduces each key to a film corner, two pixel steps, a view
 * direction and a film area, and the other methods blend these at the requested time.
 * projectToFilm inverts the mapping of generateRays, and evalImportance builds on it to connect
 * scene points to the film. The footprint methods derive a pixel's world size from the film area;
 * the triangle version first projects the vertices to test them against the image region.
 */
#include "scene/cameras/OrthogonalCamera.h"

#include <algorithm>

#include "scene/cameras/CameraMath.h"
#include "scene/CameraParams.h"

namespace Nuvela {

using namespace CameraMath;

OrthogonalCamera::OrthogonalCamera(const Pixel& size, const ImageRegion& region, const CameraParams& d,
                                   const Box* sceneBounds)
    : Abstract::Camera(size, region, d) {
    pixelCount = static_cast<float>(size.x) * static_cast<float>(size.y);
    // The push needs bounds to measure, so a viewport view without them keeps its film at the
    // origin and its own clip distances.
    bool pushBack = d.viewportOrtho && sceneBounds != nullptr;
    clipNear = pushBack ? 0.0f : d.clipNear;
    clipFar = pushBack ? INF : d.clipFar;
    // Width in pixels of the full film, of which the image shows only the film region: 1000 pixels
    // over the region 0.25 to 0.75 give 2000.
    float gW = static_cast<float>(size.x) / (d.filmRegionMax.x - d.filmRegionMin.x);
    float gH = static_cast<float>(size.y) / (d.filmRegionMax.y - d.filmRegionMin.y);
    float pushDistance = pushBack ? (sceneBounds->max - sceneBounds->min).length() : 0.0f;

    keyCount = cameraKeyCount(d);
    filmOrigin.keys.resize(keyCount);
    viewDir.keys.resize(keyCount);
    xStep.keys.resize(keyCount);
    yStep.keys.resize(keyCount);
    filmArea.keys.resize(keyCount);
    // A still camera has a key count of 0 but still needs one pass to set its constant values.
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        Pos origin = descriptionKey(d.origin, k);
        Dir view = normalize(descriptionKey(d.target, k) - origin);
        Dir right = normalize(cross(view, descriptionKey(d.orthoUp, k)));
        Dir up = normalize(cross(right, view));
        float width = descriptionKey(d.orthoWidth, k);
        Dir x = right * (width / gW);
        Dir y = up * (width / (gW * descriptionKey(d.orthoPixelAspect, k)));
        // Film coordinate 0 lies at the region's minimum, not at the film's edge. With gW = 2000
        // and a minimum of 0.25, the corner is 1000 - 500 = 500 pixel steps from the origin along
        // x.
        Pos corner = origin - x * (gW * 0.5f - gW * d.filmRegionMin.x) - y * (gH * 0.5f - gH * d.filmRegionMin.y);
        if (pushBack) corner -= view * pushDistance;
        setKey(viewDir, keyCount, k, view);
        setKey(xStep, keyCount, k, x);
        setKey(yStep, keyCount, k, y);
        setKey(filmOrigin, keyCount, k, corner);
        setKey(filmArea, keyCount, k, y.length() * x.length() * pixelCount);
    }
}

void OrthogonalCamera::generateRays(const float* times, const Vector2* filmPoints, const Vector2*, int count,
                                    WideRGB* weights, RaySpan* rays) const {
    for (int i = 0; i < count; ++i) {
        KeyTime kt = keyTime(keyCount, times[i]);
        const Vector2& f = filmPoints[i];
        Dir view = at(viewDir, kt);
        // A blend of unit vectors is generally shorter than 1, and the clip distances are measured
        // along a unit direction.
        if (kt.count) view = normalize(view);
        weights[i] = colorMultiplier;
        rays[i].origin = at(filmOrigin, kt) + at(xStep, kt) * f.x + at(yStep, kt) * f.y;
        rays[i].direction = view;
        rays[i].minDistance = clipNear;
        rays[i].maxDistance = clipFar;
    }
}

Vector2 OrthogonalCamera::projectToFilm(float time, const Pos& p, Vector2) const {
    KeyTime kt = keyTime(keyCount, time);
    const Dir d = at(viewDir, kt), x = at(xStep, kt), y = at(yStep, kt);
    const Dir offset = p - at(filmOrigin, kt);
    // Along the view onto the film plane. Between keys the blended steps need not be
    // perpendicular to the blended view, so the plane is taken from the steps themselves.
    const Dir m = kt.count ? cross(x, y) : d;
    // The lengths of d and m cancel in this expression, so neither has to be normalised.
    const Dir onFilm = offset - d * (dot(offset, m) / dot(d, m));
    Vector2 film;
    if (!solveOnFilm(onFilm, x, y, 1e-5f, 1e-5f, film)) return FILM_MISS;
    return film;
}

WideRGB OrthogonalCamera::evalImportance(float time, const Pos& p, Vector2 lensSample, CameraEndPoint& cameraEnd,
                                         Vector2& filmPosition) const {
    KeyTime kt = keyTime(keyCount, time);
    filmPosition = projectToFilm(time, p, lensSample);
    // The film position is turned back into its world point, where the ray through p starts.
    cameraEnd.point = at(filmOrigin, kt) + at(xStep, kt) * filmPosition.x + at(yStep, kt) * filmPosition.y;
    cameraEnd.direction = at(viewDir, kt);
    // No camera ray reaches a point behind the film.
    if (!(dot(p - cameraEnd.point, cameraEnd.direction) > 0.0f)) return WideRGB::BLACK;
    // The density of the film position per film area, in every lane as the perspective camera
    // gives its own: a splat carries 1 / filmArea, so that the image keeps its brightness
    // whatever the film's size.
    const float density = 1.0f / at(filmArea, kt);
    // The multiplier tints the colour only; alpha is overwritten with the plain density.
    WideRGB importance = colorMultiplier * density;
    importance.a = density;
    return importance;
}

float OrthogonalCamera::getPixelWorldSize(float time, const Pos&, const Dir* normal, float) const {
    KeyTime kt = keyTime(keyCount, time);
    float c = 1.0f;
    // The absolute value treats both sides of a surface alike. The floor of 0.2 limits the growth
    // at grazing angles to five times: a pixel of 0.01 units never exceeds 0.05.
    if (normal) c = std::max(std::fabs(dot(at(viewDir, kt), *normal)), 0.2f);
    return fastSqrt(at(filmArea, kt) / pixelCount) / c;
}

float OrthogonalCamera::getTrianglePixelWorldSize(float time, const Pos& v0, const Dir& e1, const Dir& e2) const {
    const Vector2 lens(0.5f, 0.5f);
    Vector2 p[3] = {projectToFilm(time, v0, lens), projectToFilm(time, v0 + e1, lens), projectToFilm(time, v0 + e2, lens)};
    Dir n = normalize(cross(e1, e2));
    const ImageRegion& r = imageRegion;
    int minX, minY, maxX, maxY;
    {
        Vector2 lo(std::min({p[0].x, p[1].x, p[2].x}), std::min({p[0].y, p[1].y, p[2].y}));
        Vector2 hi(std::max({p[0].x, p[1].x, p[2].x}), std::max({p[0].y, p[1].y, p[2].y}));
        if (!filmPixel(lo, minX, minY) || !filmPixel(hi, maxX, maxY)) return INF;
    }
    // Either the bounding box covers the region or it lies wholly inside it. The first case also
    // catches a triangle that encloses the region without any edge crossing it.
    if ((minX <= r.x0 && minY <= r.y0 && maxX >= r.x1 && maxY >= r.y1) ||
        (minX >= r.x0 && minY >= r.y0 && maxX <= r.x1 && maxY <= r.y1))
        return getPixelWorldSize(time, v0, &n, 3.0f);
    if (std::max(minX, r.x0) >= std::min(maxX, r.x1) || std::max(minY, r.y0) >= std::min(maxY, r.y1)) return INF;

    const float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
    const float x1 = static_cast<float>(r.x1), y1 = static_cast<float>(r.y1);
    static constexpr int EDGES[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& e : EDGES) {
        const Vector2 a = p[e[0]], b = p[e[1]];
        float dx = b.x - a.x, dy = b.y - a.y;
        bool crosses;
        if (std::fabs(dy) >= 1e-5f) {
            // Side of each region corner relative to the line through a and b.
            auto side = [&](float x, float y) { return dx * (y - a.y) - dy * (x - a.x) > 0.0f; };
            // Corners on both sides mean that the edge's line cuts the region. The line is
            // unbounded here; only the box test above limits where the triangle lies.
            int positive = side(x0, y0) + side(x1, y1) + side(x0, y1) + side(x1, y0);
            crosses = positive > 0 && positive < 4;
        } else {
            crosses = a.y >= y0 && a.y <= y1 && std::max(std::min(a.x, b.x), x0) <= std::min(std::max(a.x, b.x), x1);
        }
        if (crosses) return getPixelWorldSize(time, v0, &n, 3.0f);
    }
    return INF;
}

float OrthogonalCamera::getSegmentPixelWorldSize(float time, const Pos& a, const Pos& b, const Dir& normal) const {
    // The orthographic footprint depends on time and normal, not on the position along the
    // segment.
    return std::min(getPixelWorldSize(time, b, &normal, 3.0f), getPixelWorldSize(time, a, &normal, 3.0f));
}

} // namespace Nuvela
