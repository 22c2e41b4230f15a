/*
 * Answers the questions shading code asks about a ray hit: surface frames, mapping coordinates,
 * transforms, boxes, BSDF values, shadow transmission and colour mapping. The answers are computed
 * on demand from the hit record, the ray, the time and the ShadeServices pointers held in the
 * context. Triangle corners and corner map coordinates are fetched by two helpers, on which the
 * tangent, bump and derivative queries build. Where a hit, service or sampler is absent, the
 * queries fall back to neutral values instead of failing. prepareBsdf has to run before evalBsdf,
 * which otherwise reports black with pdf 0.
 */
#include "scene/ShadeContext.h"

#include <cmath>
#include <typeinfo>

#include "components/ColorMappingTransform.h"
#include "math/SimdMath.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/Sun.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/primitives/Triangle.h"

#if __has_include("scene/materials/NativeMtl.h")
#include "scene/materials/NativeMtl.h"
// Defined only when the header exists, so the file also builds without that material; getIor then
// answers its fixed value for every hit.
#define NUVELA_HAS_NATIVE_MTL 1
#endif

namespace Nuvela {

// ---------------------------------------------------------------- IShadeContext defaults

void IShadeContext::evalBsdf(const Dir&, BsdfComponents& value, float& pdf) const {
    for (int i = 0; i < BsdfComponents::COUNT; ++i) value[i] = WideRGB::BLACK;
    pdf = 0.0f;
}

Matrix33 IShadeContext::getTangentFrame(std::int32_t) const { return normalFrame(getNormal().xyz0()); }

const Sun& IShadeContext::getSun() const { return defaultSun(); }

const Sun& IShadeContext::defaultSun() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const Sun sun;
    return sun;
}

Matrix33 IShadeContext::normalFrame(const Dir& n) {
    // The helper axis must not be parallel to n, or the cross product vanishes; near the z axis X
    // replaces Z. For n = (0,0,1), na is Y, t is X and b is Y, which gives the identity. n goes
    // into the last column as it is, so callers pass it at unit length.
    Dir a = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    Dir na = cross(n, a);
    Dir t = cross(na, n).normalized();
    Dir b = na.normalized();
    return Matrix33::fromColumns(t, b, n);
}

// ---------------------------------------------------------------- ShadeContext

namespace {

// Barycentric weights as coordinates: corner k has the unit vector k.
const Pos BARY_CORNERS[3] = {Pos(1.0f, 0.0f, 0.0f, 0.0f), Pos(0.0f, 1.0f, 0.0f, 0.0f), Pos(0.0f, 0.0f, 1.0f, 0.0f)};

} // namespace

// Written out by hand so that only the light sums in use are copied, not the whole array. A field
// added to the class has to be added here and in operator= too.
ShadeContext::ShadeContext(const ShadeContext& o)
    : IShadeContext(o), depth(o.depth), parent(o.parent), hit(o.hit), rayOrigin(o.rayOrigin), rayDirection(o.rayDirection),
      tmin(o.tmin), tmax(o.tmax), session(o.session), services(o.services), sampler(o.sampler), time(o.time),
      threadIndex(o.threadIndex), pathFlags(o.pathFlags), rayType(o.rayType), sampleMultiplier(o.sampleMultiplier),
      pathSpread(o.pathSpread), pathRecord(o.pathRecord), bsdfHit(o.bsdfHit) {
    lightEstimates.count = o.lightEstimates.count;
    // The clamp bounds the loop alone; the count itself is copied unchanged. Sums past it are left
    // unset and must not be read.
    int n = lightEstimates.count < 0 ? 0 : (lightEstimates.count > LIGHT_ESTIMATE_CAPACITY ? LIGHT_ESTIMATE_CAPACITY : lightEstimates.count);
    for (int i = 0; i < n; ++i) lightEstimates.sums[i] = o.lightEstimates.sums[i];
}

ShadeContext& ShadeContext::operator=(const ShadeContext& o) {
    if (this == &o) return *this;
    depth = o.depth;
    parent = o.parent;
    hit = o.hit;
    rayOrigin = o.rayOrigin;
    rayDirection = o.rayDirection;
    tmin = o.tmin;
    tmax = o.tmax;
    session = o.session;
    services = o.services;
    sampler = o.sampler;
    time = o.time;
    threadIndex = o.threadIndex;
    pathFlags = o.pathFlags;
    rayType = o.rayType;
    sampleMultiplier = o.sampleMultiplier;
    pathSpread = o.pathSpread;
    pathRecord = o.pathRecord;
    bsdfHit = o.bsdfHit;
    lightEstimates.count = o.lightEstimates.count;
    // Same bound as in the copy constructor; sums past the count keep what this object held
    // before.
    int n = lightEstimates.count < 0 ? 0 : (lightEstimates.count > LIGHT_ESTIMATE_CAPACITY ? LIGHT_ESTIMATE_CAPACITY : lightEstimates.count);
    for (int i = 0; i < n; ++i) lightEstimates.sums[i] = o.lightEstimates.sums[i];
    return *this;
}

void ShadeContext::evalBsdf(const Dir& direction, BsdfComponents& value, float& pdf) const {
    const Abstract::Material* m = hit.primitive ? hit.material : nullptr;
    // bsdfHit holds usable data only once bsdfReady is set, so an unprepared hit gets the base
    // class's black value and zero pdf.
    if (!m || !m->bsdf || !bsdfHit.bsdfReady) {
        IShadeContext::evalBsdf(direction, value, pdf);
        return;
    }
    // The ray runs towards the surface, while the outgoing direction points back along it, hence
    // the sign change.
    Dir outgoing = -rayDirection.xyz0();
    m->bsdf->evalBatch(bsdfHit, outgoing, &direction, 1, &value, &pdf);
}

float ShadeContext::getRandom() const {
    // Without a sampler the middle of the unit range stands in, which keeps lookups repeatable.
    if (!sampler) return 0.5f;
    float r;
    sampler->get1D(DIM_RANDOM, 1, &r);
    return r;
}

Vector2 ShadeContext::getRandom2D() const {
    if (!sampler) return Vector2(0.5f, 0.5f);
    Vector2 r;
    sampler->get2D(DIM_RANDOM, 1, &r);
    return r;
}

WideRGB ShadeContext::shadowTransmission(const Pos& target, RayType kind) const {
    const GeometryCore* core = geometry();
    Dir d = (target - hit.getPosition()).xyz0();
    float length = d.length();
    // A missing scene structure or a target at the hit point means nothing can block, so the light
    // passes whole. The negated comparison also catches a NaN length, and the division below
    // relies on a positive one.
    if (!core || !(length > 0.0f) || !std::isfinite(length)) return WideRGB::WHITE;
    WideRGB out;
    float portalDensity;
    core->traceTransmission(out, *this, d / length, kind, length, portalDensity, &pathRecord);
    return out;
}

bool ShadeContext::getTriangleCorners(Pos corners[3]) const {
    const Abstract::Primitive* p = hit.primitive;
    if (!p || !hit.group || !hit.instance) return false;
    // Both triangle kinds are final: the exact type decides.
    const std::type_info& type = typeid(*p);
    // Comparing typeid avoids a dynamic_cast, but a class derived from either triangle would be
    // rejected here. Only the animated kind needs the time to place its corners.
    if (type == typeid(Triangle)) {
        static_cast<const Triangle*>(p)->getCorners(*hit.group, corners);
    } else if (type == typeid(AnimatedTriangle)) {
        static_cast<const AnimatedTriangle*>(p)->getCorners(*hit.group, time, corners);
    } else {
        return false;
    }
    // The primitives give corners in object space; each is moved to world space in place, at the
    // context's time.
    AffineTm toWorld = getObjectToWorldTm();
    for (int k = 0; k < 3; ++k) {
        Pos c = corners[k];
        c.w = 1.0f;
        corners[k] = toWorld.transformPoint(c);
    }
    return true;
}

bool ShadeContext::getCornerMapCoords(std::int32_t channel, Pos coords[3]) const {
    // A first map start of -1 marks a hit without mapping coordinates, the state the default
    // constructor sets.
    if (!hit.primitive || !hit.group || hit.mapStarts[0] == -1) return false;
    const GeometryGroup& g = *hit.group;
    int n = g.mapIndices.size();
    int coordCount = g.mapCoords.size();
    if (n <= 0 || coordCount <= 0) return false;
    for (int k = 0; k < 3; ++k) {
        // The sum is made in 64 bits so that a large channel cannot overflow before the clamp.
        // With 10 indices, start 8 and channel 5 give 13, which becomes 9.
        long long q = static_cast<long long>(hit.mapStarts[k]) + channel;
        if (q > n - 1) q = n - 1;
        if (q < 0) q = 0;
        int index = g.mapIndices[static_cast<int>(q)];
        // A bad index fails the whole query, perhaps after earlier corners were written, so
        // callers must replace all three on false.
        if (index < 0 || index >= coordCount) return false;
        coords[k] = g.mapCoords[index];
    }
    return true;
}

Pos ShadeContext::getMapCoords(std::int32_t channel) const {
    Pos c[3];
    if (!getCornerMapCoords(channel, c)) return getBarycentrics();
    // baryU weights corner 0, baryV corner 1 and the remainder corner 2: 0.2 and 0.3 leave 0.5.
    float w0 = hit.baryU, w1 = hit.baryV, w2 = 1.0f - hit.baryU - hit.baryV;
    Pos r = c[0] * w0 + c[1] * w1 + c[2] * w2;
    r.w = 0.0f;
    return r;
}

Dir ShadeContext::getUvwDerivative(std::int32_t channel) const {
    Pos p[3];
    if (!getTriangleCorners(p)) return Dir::ZERO;
    Pos c[3];
    if (!getCornerMapCoords(channel, c))
        for (int k = 0; k < 3; ++k) c[k] = BARY_CORNERS[k];
    // The cross product is the face normal, and its length l is twice the triangle's area.
    Dir m = cross((p[2] - p[0]).xyz0(), (p[0] - p[1]).xyz0());
    float l = m.length();
    if (!(l > 0.0f)) return Dir::ZERO;
    Dir u = m / l;
    // g[k] is the world-space gradient of corner k's weight: the opposite edge turned within the
    // plane and divided by l.
    Dir g[3] = {cross((p[1] - p[2]).xyz0(), u) / l, cross((p[2] - p[0]).xyz0(), u) / l,
                cross((p[0] - p[1]).xyz0(), u) / l};
    Dir result = Dir::ZERO;
    for (int a = 0; a < 3; ++a) {
        Dir d = Dir(c[0].m) * g[0][a] + Dir(c[1].m) * g[1][a] + Dir(c[2].m) * g[2][a];
        // Absolute values keep changes along different world axes from cancelling. With corners
        // (0,0,0), (1,0,0), (0,1,0) and barycentric coordinates, x adds (1,1,0) and y adds
        // (1,0,1), so the result is (2,1,1).
        result = result + Dir(Simd::abs(d.xyz0().m));
    }
    return result;
}

float ShadeContext::getIor() const {
    const Abstract::Material* m = hit.primitive ? hit.material : nullptr;
#ifdef NUVELA_HAS_NATIVE_MTL
    // The map value is offset by one: a reading of 0.5 means an index of 1.5.
    if (m && dynamic_cast<const NativeMtl*>(m)) return m->ior.readIndex(*this) + 1.0f;
#endif
    return 1.52f;
}

std::int32_t ShadeContext::getPrimitiveIndex() const { return hit.primitive ? hit.primitive->faceId : -1; }

Abstract::InstanceData* ShadeContext::getInstanceInfo() const {
    const SceneInstance* instance = hitInstance();
    return instance ? instance->instanceData.get() : nullptr;
}

bool ShadeContext::getBumpBasis(std::int32_t channel, Pos corners[3], Pos mapCoords[3]) const {
    // Works on local arrays, so the caller's are untouched on failure. Missing map coordinates are
    // no failure: barycentric ones replace them.
    Pos p[3];
    if (!getTriangleCorners(p)) return false;
    Pos c[3];
    if (!getCornerMapCoords(channel, c))
        for (int k = 0; k < 3; ++k) c[k] = BARY_CORNERS[k];
    for (int k = 0; k < 3; ++k) {
        corners[k] = p[k];
        mapCoords[k] = c[k];
    }
    return true;
}

Matrix33 ShadeContext::getTangentFrame(std::int32_t channel) const {
    Dir n = hit.getNormal().xyz0();
    Pos p[3];
    if (!getTriangleCorners(p)) return normalFrame(n);
    Pos c[3];
    if (!getCornerMapCoords(channel, c))
        for (int k = 0; k < 3; ++k) c[k] = BARY_CORNERS[k];
    Dir e1 = (p[1] - p[0]).xyz0(), e2 = (p[2] - p[0]).xyz0();
    float du1 = c[1].x - c[0].x, dv1 = c[1].y - c[0].y;
    float du2 = c[2].x - c[0].x, dv2 = c[2].y - c[0].y;
    // Solves e1 = du1 t + dv1 b and e2 = du2 t + dv2 b. With map edges (1,0) and (0,1), det is 1,
    // t follows e1 and b follows e2.
    float det = du1 * dv2 - dv1 * du2;
    // Mapping that collapses to a line or point has no usable tangent; the negated test sends NaN
    // to the fallback as well.
    if (!(std::fabs(det) >= 0.00001f)) return normalFrame(n);
    Dir t = ((e1 * dv2 - e2 * dv1) / det).normalized();
    Dir b = ((e2 * du1 - e1 * du2) / det).normalized();
    return Matrix33::fromColumns(t, b, n);
}

float ShadeContext::getFootprint(float scale) const {
    const Abstract::Camera* camera = services ? services->camera : nullptr;
    if (!camera) return 0.0f;
    Pos p = hit.getPosition();
    p.w = 1.0f;
    Dir n = hit.getNormal().xyz0();
    // The surface normal is handed over for direct rays only; other ray types pass null.
    return camera->getPixelWorldSize(time, p, rayType == RAY_DIRECT ? &n : nullptr, scale);
}

AffineTm ShadeContext::getWorldToObjectTm() const {
    const SceneInstance* instance = hitInstance();
    return instance ? instance->inverseKeys.evaluate(time) : AffineTm::IDENTITY;
}

AffineTm ShadeContext::getObjectToWorldTm() const {
    const SceneInstance* instance = hitInstance();
    return instance ? instance->objectToWorld(time) : AffineTm::IDENTITY;
}

std::uint64_t ShadeContext::getNode() const {
    const SceneInstance* instance = hitInstance();
    return instance ? instance->nodeHandle : 0;
}

Box ShadeContext::getObjectBox() const {
    const GeometryGroup* group = hitGroup();
    if (!group) return IShadeContext::getObjectBox();
    Box local = group->getPrimitiveBox();
    AffineTm toWorld = getObjectToWorldTm();
    Box world = Box::empty();
    // All eight corners are needed because a rotation can make any of them the extreme one. The
    // result encloses the turned box, so it may be larger than the geometry itself.
    for (int i = 0; i < 8; ++i) world.grow(toWorld.transformPoint(local.corner(i)));
    return world;
}

Pos ShadeContext::getBoxCoords() const {
    const GeometryGroup* group = hitGroup();
    if (!group) return Pos::ZERO;
    Pos p = hit.getPosition();
    p.w = 1.0f;
    Pos q = getWorldToObjectTm().transformPoint(p);
    const Pos& lo = group->primitiveBoxMin;
    const Pos& hi = group->primitiveBoxMax;
    Pos r(0.0f, 0.0f, 0.0f, 0.0f);
    // A flat side of the box (extent 0) answers 0 instead of dividing by zero.
    for (int a = 0; a < 3; ++a) {
        float extent = hi[a] - lo[a];
        // Measured in object space, so the coordinates follow the instance. With sides at 2 and 6,
        // a point at 3 gives 0.25; points outside are not clamped.
        r[a] = extent > 0.0f ? (q[a] - lo[a]) / extent : 0.0f;
    }
    return r;
}

Vector2 ShadeContext::projectToScreen(const Pos& point) const {
    const Abstract::Camera* camera = services ? services->camera : nullptr;
    if (!camera) return Vector2(0.0f, 0.0f);
    Pos p = point;
    p.w = 1.0f;
    return camera->projectToFilm(time, p, Vector2(0.5f, 0.5f));
}

namespace {

// y = ((c - 1) + sqrt(4 h c + (c - 1)^2)) / (2 h) per lane: the inverse of a (h a + 1) / (a + 1).
__m128 inverseTone(__m128 c, float h) {
    // Takes the positive root of h a^2 + (1 - c) a - c = 0. With h = 0.25 and c = 1 the root term
    // is 1 and the result 2; h divides, so it must not be 0.
    __m128 one = _mm_set1_ps(1.0f);
    __m128 cm1 = _mm_sub_ps(c, one);
    __m128 root = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(4.0f * h), c), _mm_mul_ps(cm1, cm1)));
    return _mm_div_ps(_mm_add_ps(cm1, root), _mm_set1_ps(2.0f * h));
}

Rgb withInputAlpha(__m128 v, const Rgb& in) {
    Rgb r(v);
    r.a = in.a;
    return r;
}

} // namespace

Rgb ShadeContext::applyColorMapping(const Rgb& colour) const {
    const ColorMappingTransform* cm = colorMapping();
    if (!cm) return colour;
    Rgb in = colour;
    in.a = 1.0f;
    __m128 zero = _mm_setzero_ps();
    __m128 one = _mm_set1_ps(1.0f);
    // Negative channels are cut off before the tone curve, whose divisor a + 1 would reach 0 at
    // -1.
    __m128 a = _mm_max_ps(zero, cm->matrix.applyPoint(in.m));
    // Tone curve a (h a + 1) / (a + 1) with h = whiteFactor: for h = 0.25, an input of 2 becomes 2
    // * 1.5 / 3 = 1.
    a = _mm_div_ps(_mm_mul_ps(a, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(cm->whiteFactor), a), one)), _mm_add_ps(a, one));
    if (cm->contrastOn) {
        // An S-curve centred on 0.5, where e is 1 and the result is contrastI / 2 + contrastJ.
        __m128 e = simdExp(_mm_mul_ps(_mm_sub_ps(a, _mm_set1_ps(0.5f)), _mm_set1_ps(cm->contrastH)));
        a = _mm_add_ps(_mm_div_ps(_mm_set1_ps(cm->contrastI), _mm_add_ps(e, one)), _mm_set1_ps(cm->contrastJ));
    }
    // Raises to the power invGamma through logarithms: 0.25 with 0.5 goes from -2 to -1 and gives
    // 0.5.
    a = simdExp2(_mm_mul_ps(_mm_set1_ps(cm->invGamma), simdLog2(a)));
    return withInputAlpha(_mm_max_ps(zero, a), colour);
}

Rgb ShadeContext::inverseColorMapping(const Rgb& colour) const {
    const ColorMappingTransform* cm = colorMapping();
    if (!cm) return colour;
    // Undoes the tone curve, then the matrix, the reverse of the order in applyColorMapping; the
    // contrast and gamma steps are not inverted here.
    Rgb y(inverseTone(colour.m, cm->whiteFactor));
    y.a = 1.0f;
    return withInputAlpha(cm->inverse.applyPoint(y.m), colour);
}

Rgb ShadeContext::inverseColorMappingContrast(const Rgb& colour) const {
    const ColorMappingTransform* cm = colorMapping();
    if (!cm) return colour;
    __m128 c = colour.m;
    if (cm->contrastOn) {
        // Solves the contrast curve for its exponential e, whose logarithm divided by contrastH,
        // plus 0.5, is the value before contrast. This comes first because contrast was applied
        // after the tone curve.
        __m128 q = _mm_sub_ps(_mm_div_ps(_mm_set1_ps(cm->contrastI), _mm_sub_ps(c, _mm_set1_ps(cm->contrastJ))),
                              _mm_set1_ps(1.0f));
        c = _mm_add_ps(_mm_div_ps(simdLog(q), _mm_set1_ps(cm->contrastH)), _mm_set1_ps(0.5f));
    }
    Rgb y(inverseTone(c, cm->whiteFactor));
    y.a = 1.0f;
    return withInputAlpha(cm->inverse.applyPoint(y.m), colour);
}

Box ShadeContext::getSceneBox() const {
    const GeometryCore* core = geometry();
    if (!core) return IShadeContext::getSceneBox();
    return {core->sceneBoxMin, core->sceneBoxMax};
}

const Sun& ShadeContext::getSun() const {
    Scene* scene = services ? services->scene : nullptr;
    // The scene named by the services wins; the geometry's own scene is the second choice and the
    // shared default sun the last.
    if (!scene && services && services->geometry) scene = services->geometry->scene;
    return scene ? scene->sun : defaultSun();
}

void ShadeContext::prepareBsdf() {
    if (bsdfHit.bsdfReady) return;
    const Abstract::Material* m = hit.primitive ? hit.material : nullptr;
    // The blocking marker is ruled out before m->bsdf is read, so the order of these tests
    // matters.
    if (!m || m == HitRecord::blockingMarker() || !m->bsdf) return;
    m->bsdf->prepare(getBsdfShadingPoint(), bsdfHit);
}

} // namespace Nuvela
