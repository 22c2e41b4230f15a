/*
 * Intersects rays with the unit sphere, where fillHit derives map coordinates from the normal that
 * a successful intersect left in the record, and builds a world-space copy from the instance's
 * inverse keys.
 */
#include "scene/primitives/Sphere.h"

#include <cmath>
#include <memory>

#include "scene/SceneInstance.h"

namespace Nuvela {

namespace {

void setSphereKey(const AffineTm& toObject, Pos& centre, float& radius) {
    AffineTm toWorld = toObject.inverse();
    Dir t = toWorld.getTranslation();
    centre = Pos(t.x, t.y, t.z, 1.0f);
    float sum = 0.0f;
    // The radius is the mean length of the three basis vectors, so scales of 1, 2 and 3 give 2.
    for (int i = 0; i < 3; ++i) sum += std::sqrt(toWorld[i][0] * toWorld[i][0] + toWorld[i][1] * toWorld[i][1] + toWorld[i][2] * toWorld[i][2]);
    radius = sum * 0.33333334f;
}

} // namespace

Box Sphere::getBounds(const GeometryGroup&, float, float) const {
    return {Pos(-1.0f, -1.0f, -1.0f, 1.0f), Pos(1.0f, 1.0f, 1.0f, 1.0f)};
}

bool Sphere::intersect(float, const RaySpan& ray, const GeometryGroup&, HitRecord& hit) const {
    Dir o = ray.origin.toDir();
    const Dir& d = ray.direction;
    float a = dot(d, d);
    float b = dot(o, d);
    float c = dot(o, o) - 1.0f;
    float disc = b * b - a * c;
    // Negated so that NaN also counts as a miss; a tangent ray, with disc 0, misses too.
    if (!(disc > 0.0f)) return false;
    float s = std::sqrt(disc);
    float q = -b - s;
    // q and s - b are a times the near and far roots. The far one is taken when the near one is
    // not beyond minDistance, as for an origin inside the sphere.
    float root = q > ray.minDistance * a ? q : s - b;
    float t = root / a;
    if (!(ray.minDistance < t && t < ray.maxDistance)) return false;
    hit.distance = t;
    Dir p = o + d * t;
    Dir n = p / p.length();
    hit.setPosition(Pos(n.m));
    hit.setGeometricNormal(n);
    return true;
}

void Sphere::fillHit(float, const GeometryGroup&, HitRecord& hit) const {
    Dir n = hit.getGeometricNormal();
    hit.setNormal(n);
    // Rounding may leave z slightly past 1, where acos would give NaN.
    float z = n.z < -1.0f ? -1.0f : (n.z > 1.0f ? 1.0f : n.z);
    hit.baryU = std::acos(z) * 0.31830987f;
    hit.baryV = (3.14159265f - std::atan2(n.y, n.x)) * 0.15915494f;
    hit.mapStarts = {{-1, 0, 0}};
}

Abstract::TransformedPrimitive* Sphere::instantiate(const GeometryGroup&, const SceneInstance& instance) const {
    auto out = std::make_unique<TransformedSphere>();
    int keys = instance.inverseKeys.keyCount();
    if (keys >= 2) {
        out->centre.keys.resize(keys);
        out->radius.keys.resize(keys);
        for (int i = 0; i < keys; ++i) setSphereKey(instance.inverseKeys.keys[i], out->centre.keys[i], out->radius.keys[i]);
    } else {
        setSphereKey(instance.inverseKeys.evaluate(0.0f), out->centre.value, out->radius.value);
    }
    // Ownership passes to the caller.
    return out.release();
}

} // namespace Nuvela
