/*
 * Checks camera descriptions and builds the camera class that fits one. The check runs from
 * general to specific, positions first and then the rules of the projection, and returns the first
 * problem as text that completes a sentence about the camera. Later steps rely on earlier ones
 * having passed. The create functions do not run the check themselves, so a caller that wants it
 * calls cameraProblem beforehand.
 */
#include "scene/cameras/CameraFactory.h"

#include "api/Settings.h"
#include "scene/cameras/OrthogonalCamera.h"
#include "scene/cameras/PerspCamera.h"
#include "base/Exception.h"
#include "math/Constants.h"
#include "scene/CameraParams.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace Nuvela {

namespace {

// The bound applies to each coordinate separately and is exclusive, so a coordinate equal to it is
// refused.
bool within(const Pos& p, float bound) {
    return p.isFinite() && std::fabs(p.x) < bound && std::fabs(p.y) < bound && std::fabs(p.z) < bound;
}

bool positionInRange(const Pos& p) { return within(p, CAMERA_MAX_POSITION); }

bool targetInRange(const Pos& p) { return within(p, CAMERA_MAX_COORDINATE); }

// Finite components are not enough: 1e20 squared overflows a float and 1e-30 squared underflows to
// 0, and neither vector could be normalised.
bool usableDirection(const Dir& d) { return d.isFinite() && d.lengthSquared() > 0.0f && std::isfinite(d.lengthSquared()); }

template <class T, class F>
bool everyKey(const AnimatedValue<T>& field, int keys, F&& ok) {
    // With no keys the loop still runs once, to test the constant value.
    for (int k = 0; k < std::max(keys, 1); ++k)
        if (!ok(descriptionKey(field, k))) return false;
    return true;
}

} // namespace

std::string cameraProblem(const CameraParams& d) {
    const int keys = cameraKeyCount(d);
    if (!everyKey(d.origin, keys, positionInRange)) return "its position is not a finite point within 1e11 of the origin";
    if (!everyKey(d.target, keys, targetInRange)) return "its target is not a finite point within 1e18 of the origin";
    for (int k = 0; k < std::max(keys, 1); ++k) {
        // Both points have passed their range checks, so the squared length stays near 1e37 at
        // most and cannot overflow. What fails here is a length of zero.
        const Dir view = descriptionKey(d.target, k) - descriptionKey(d.origin, k);
        if (!usableDirection(view)) return "it is placed at its own target (no view direction)";
    }
    // Written as a negated comparison so that NaN bounds are refused as well.
    if (!(d.filmRegionMax.x > d.filmRegionMin.x) || !(d.filmRegionMax.y > d.filmRegionMin.y))
        return "its film region has no width or height";
    const auto positive = [](float v) { return v > 0.0f && std::isfinite(v); };
    if (d.projection == CameraParams::PROJECTION_PERSPECTIVE) {
        if (!everyKey(d.xVect, keys, usableDirection) || !everyKey(d.yVect, keys, usableDirection))
            return "its film axes have no direction";
        // Both axes are known to have a length by now, so a vanishing cross product means they are
        // parallel.
        for (int k = 0; k < std::max(keys, 1); ++k)
            if (!usableDirection(cross(descriptionKey(d.xVect, k), descriptionKey(d.yVect, k))))
                return "its film axes are parallel";
        if (d.dofEnabled && !everyKey(d.focalDist, keys, positive))
            return "its focal distance, the plane in focus of its depth of field, is not a positive length";
        if (!everyKey(d.fov, keys, positive)) return "its field of view is not a positive angle";
    } else if (d.projection == CameraParams::PROJECTION_ORTHOGRAPHIC) {
        for (int k = 0; k < std::max(keys, 1); ++k) {
            if (positive(descriptionKey(d.orthoWidth, k))) continue;
            // The host derives the width from the field of view it hands over with it: name
            // the angle the user set rather than a width the user never saw.
            const float fov = descriptionKey(d.fov, k);
            // A field of view of 0 counts as not given and falls through to the plain width
            // message. An angle of 1.75 radians is outside the range and is reported as 100.3
            // degrees.
            if (fov != 0.0f && !(fov > 0.0f && fov < HALF_PI)) {
                std::ostringstream text;
                text.precision(4);
                text << "its field of view of " << fov * RAD_TO_DEG
                     << " degrees gives it no orthographic width: an orthographic camera needs a field of view between 0 and 90 degrees";
                return text.str();
            }
            return "its orthographic width is not a positive length";
        }
        if (!everyKey(d.orthoPixelAspect, keys, positive)) return "its pixel aspect is not a positive number";
        for (int k = 0; k < std::max(keys, 1); ++k) {
            const Dir view = descriptionKey(d.target, k) - descriptionKey(d.origin, k);
            // Normalising the view first keeps a distant target from overflowing the product. An
            // up vector of zero length also ends up here.
            if (!usableDirection(cross(normalize(view), descriptionKey(d.orthoUp, k))))
                return "its up vector is parallel to the view direction";
        }
    }
    return std::string();
}

Abstract::Camera* createCamera(const Pixel& size, const ImageRegion& region, const CameraParams& d, bool noDof,
                               const Box* sceneBounds) {
    switch (d.projection) {
    case CameraParams::PROJECTION_ORTHOGRAPHIC: return new OrthogonalCamera(size, region, d, sceneBounds);
    case CameraParams::PROJECTION_PERSPECTIVE:
        // noDof overrides the description, so the bokeh settings matter only once a lens is in
        // use.
        if (!d.dofEnabled || noDof) return new PerspectiveCamera<NoDof>(size, region, d);
        if (!d.bokehEnabled) return new PerspectiveCamera<CircleDof>(size, region, d);
        // An image with zero width or height counts as absent and leaves the bladed aperture.
        if (d.bokehImage.getWidth() * d.bokehImage.getHeight() != 0) return new PerspectiveCamera<ImgBokehDof>(size, region, d);
        return new PerspectiveCamera<BokehDof>(size, region, d);
    default: NUVELA_STOP("core/ComponentsFactory", 110);
    }
}

Abstract::Camera* createCamera(const Abstract::Settings& settings, const CameraParams& d, bool noDof,
                               const Box* sceneBounds) {
    Pixel start, end;
    // Fills both corners of the region; the end corner becomes the exclusive x1 and y1.
    settings.getImageRegion(start, end);
    return createCamera(settings.getImageSize(), ImageRegion{start.x, start.y, end.x, end.y}, d, noDof, sceneBounds);
}

} // namespace Nuvela
