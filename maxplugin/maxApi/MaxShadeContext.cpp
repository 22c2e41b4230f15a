/*
 * Lets host texture maps query a core shading point through the host's shade context interface.
 * The shared base holds the core point, the render parameters and the map cache, and answers the
 * queries sent through Execute. On top of it, one bridge describes a surface hit, a variant of
 * that serves lights, and another describes a background ray that has no surface. The bridges keep
 * pointers to the core point, parameters and cache, so these must outlive them. Values are read
 * from the core when the map asks, apart from the face index and material id, which are unpacked
 * at construction.
 */
#include "maxApi/MaxShadeContext.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Mtl.h"
#include "base/Exception.h"
#include "maxApi/MaxInstanceData.h"
#include "maxApi/RenderParams.h"
#include "scene/IShadeContext.h"
#include "Shadows/ShadowBridge.h"

namespace Nuvela {

namespace {

// ---- conversions --------------------------------------------------------------------------

Point3 toPoint3(const Pos& p) { return Point3(p.x, p.y, p.z); }
Point3 toPoint3(const Dir& d) { return Point3(d.x, d.y, d.z); }
Pos toPos(const Point3& p) { return Pos(p.x, p.y, p.z); }
Dir toDir(const Point3& p) { return Dir(p.x, p.y, p.z); }

// The answers of a shading point without any surface data: where a bridge is asked to evaluate
// a map without a core shading point (folding constant maps at translation time).
class EmptyShadeContext : public IShadeContext {
public:
    std::int32_t getContextFlags() const override { return SURFACE_CONTEXT; }
    RayType getRayType() const override { return RAY_OTHER; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    // Consistent with the other answers: the ray starts one unit above the position at the origin
    // and looks straight down against the +Z normal.
    Ray getRay() const override { return {Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)}; }
    Pos getPosition() const override { return Pos::ZERO; }
    std::int32_t getDepth() const override { return 0; }
};

// One constant object without state serves every bridge built without a core point, so coreContext
// is not null after construction and the methods use it unchecked.
const EmptyShadeContext emptyContext;

} // namespace

// ---- MaxShadeContextBase ----------------------------------------------------------------

MaxShadeContextBase::MaxShadeContextBase(const IShadeContext* core, const RenderParams* params, EvalCache* cache)
    : coreContext(core ? core : &emptyContext), mapCache(cache) {
    mode = SCMODE_NORMAL;
    doMaps = TRUE;
    // Without parameters maps are evaluated unfiltered.
    filterMaps = params && params->textureFilter != 0;
    shadow = TRUE;
    backFace = FALSE;
    mtlNum = 0;
    nLights = 0;
    rayLevel = 0;
    atmosSkipLight = nullptr;
    // The host's field is not const, hence the cast. It stays null without parameters, which is
    // why the methods below test globContext before reading it.
    globContext = const_cast<RenderParams*>(params);
}

BOOL MaxShadeContextBase::InMtlEditor() { return globContext ? globContext->inMtlEdit : FALSE; }

TimeValue MaxShadeContextBase::CurTime() { return globContext ? globContext->time : 0; }

// Private queries between host maps and the core travel through this host call: arg1 carries a
// pointer to the query or to a text. 1 means handled, 0 means an unknown command or a null query.
INT_PTR MaxShadeContextBase::Execute(int cmd, ULONG_PTR arg1, ULONG_PTR, ULONG_PTR) {
    if (cmd == EXECUTE_MAP_CONTEXT_QUERY) {
        auto* query = reinterpret_cast<MapContextQuery*>(arg1);
        if (!query) return 0;
        // contextKind is set by the derived constructors, so the caller learns whether it was
        // handed a light or a background bridge without a cast.
        query->kind = contextKind;
        query->core = coreContext;
        return 1;
    }
    if (cmd == EXECUTE_MAP_FAULT) {
        // The text may be null; the report then carries only its general message.
        reportMapFault(reinterpret_cast<const char*>(arg1));
        return 1;
    }
    return 0;
}

// ---- MaxShadeContext ----------------------------------------------------------------------

MaxShadeContext::MaxShadeContext(const IShadeContext* core, const RenderParams* params, EvalCache* cache)
    : MaxShadeContextBase(core, params, cache), renderParams(params) {
    // Without a core point the material id stays at the 0 set by the base. Otherwise the packed
    // index is split: 0x03000005 gives face 5 and material id 3.
    if (core) {
        const std::int32_t index = core->getPrimitiveIndex();
        faceIndex = primitiveFaceIndex(index);
        mtlNum = primitiveMaterialId(index);
    }
}

int MaxShadeContext::coreChannel(int channel) const {
    // In the material editor every positive map channel reads channel 1, so channel 3 becomes 1;
    // channel 0 and negative channels pass through unchanged.
    return globContext && globContext->inMtlEdit && channel > 0 ? 1 : channel;
}

// The core carries the node as an integer. When it is 0 the scene of the render parameters stands
// in, and without parameters the answer is null.
INode* MaxShadeContext::Node() {
    const std::uint64_t node = coreContext->getNode();
    if (node) return reinterpret_cast<INode*>(static_cast<std::uintptr_t>(node));
    return renderParams ? renderParams->scene : nullptr;
}

::Object* MaxShadeContext::GetEvalObject() {
    // The cast gives null both when the instance has no record and when its record is of another
    // type, so both cases answer null.
    const auto* data = dynamic_cast<const MaxInstanceData*>(coreContext->getInstanceInfo());
    return data ? data->object : nullptr;
}

Point3 MaxShadeContext::BarycentricCoords() { return toPoint3(coreContext->getBarycentrics()); }
Point3 MaxShadeContext::Normal() { return toPoint3(coreContext->getNormal()); }
Point3 MaxShadeContext::GNormal() { return toPoint3(coreContext->getGeometricNormal()); }
Point3 MaxShadeContext::V() { return toPoint3(coreContext->getRay().direction); }
// This is the origin of the current ray, not a fixed camera position.
Point3 MaxShadeContext::CamPos() { return toPoint3(coreContext->getRay().origin); }
Point3 MaxShadeContext::P() { return toPoint3(coreContext->getPosition()); }

Point3 MaxShadeContext::ReflectVector() {
    const Point3 v = V();
    const Point3 n = Normal();
    // Mirrors v about n: v = (0, 0, -1) with n = (0, 0, 1) has a dot product of -1 and gives (0,
    // 0, 1).
    return Normalize(v - n * (2.f * DotProd(n, v)));
}

// Snell's law for a normal that faces against the ray, so e is negative. Looking straight down
// with ior 1.5: e = -1, eta = 0.667, k = 1, and v * 0.667 - n * 0.333 leaves the direction unbent.
Point3 MaxShadeContext::RefractVector(float ior) {
    const Point3 v = V();
    const Point3 n = Normal();
    const float e = DotProd(n, v);
    const float eta = 1.f / ior;
    const float k = 1.f - (1.f - e * e) * eta * eta;
    // A negative k is total internal reflection: e = -0.5 with ior 0.5 gives k = 1 - 0.75 * 4 =
    // -2, and the mirror direction is returned instead of the root of a negative number.
    if (k >= 0.f) return Normalize(v * eta - n * (std::sqrt(k) + e * eta));
    return v - n * (2.f * e);
}

// An override of zero or less counts as not set.
float MaxShadeContext::GetIOR() { return iorOverride > 0.f ? iorOverride : coreContext->getIor(); }

// The core gives one footprint size, which is spread over the three axes.
Point3 MaxShadeContext::DP() {
    const float f = coreContext->getFootprint(1.f);
    return Point3(f, f, f);
}

// Both derivatives are the same vector, so they carry the size of the footprint but no
// orientation.
void MaxShadeContext::DP(Point3& dpdx, Point3& dpdy) { dpdx = dpdy = DP(); }

Point3 MaxShadeContext::PObj() { return toPoint3(coreContext->getWorldToObjectTm().transformPoint(coreContext->getPosition())); }

Box3 MaxShadeContext::ObjectBox() {
    const Box box = coreContext->getObjectBox();
    return Box3(toPoint3(box.min), toPoint3(box.max));
}

Point3 MaxShadeContext::PObjRelBox() { return toPoint3(coreContext->getBoxCoords()); }

void MaxShadeContext::ScreenUV(Point2& uv, Point2& duv) {
    duv = Point2(0.f, 0.f);
    // A screen position is given only at depth 0; deeper rays, and points without render
    // parameters, answer zero.
    if (coreContext->getDepth() != 0 || !globContext) {
        uv = Point2(0.f, 0.f);
        return;
    }
    const Vector2 s = coreContext->getScreenPos();
    const float w = static_cast<float>(globContext->devWidth);
    const float h = static_cast<float>(globContext->devHeight);
    // The vertical axis is flipped, since the core counts rows from the top and the host from the
    // bottom: in a 640 x 480 frame s = (320, 0) gives (0.5, 479 / 480) and row 479 gives 0.
    uv = Point2(s.x / w, (h - 1.f - s.y) / h);
}

IPoint2 MaxShadeContext::ScreenCoord() {
    if (coreContext->getDepth() != 0 || !globContext) return IPoint2 {0, 0};
    const Vector2 s = coreContext->getScreenPos();
    // Fractions are cut off before the flip: s = (10.7, 0.4) at height 480 gives (10, 479).
    return IPoint2 {static_cast<int>(s.x), globContext->devHeight - static_cast<int>(s.y) - 1};
}

Point3 MaxShadeContext::UVW(int channel) { return toPoint3(coreContext->getMapCoords(coreChannel(channel))); }

Point3 MaxShadeContext::DUVW(int channel) {
    const float f = coreContext->getFootprint(1.f);
    // The derivative per unit of footprint is scaled by the footprint at this point.
    return toPoint3(coreContext->getUvwDerivative(coreChannel(channel))) * f;
}

// Answers 1 even when the core has no basis for the channel; a caller recognises that case by the
// two zero vectors.
int MaxShadeContext::BumpBasisVectors(Point3 dP[2], int axis, int channel) {
    Pos corners[3], coords[3];
    if (!coreContext->getBumpBasis(coreChannel(channel), corners, coords)) {
        dP[0] = dP[1] = Point3(0.f, 0.f, 0.f);
        return 1;
    }
    const Point3 v[3] = {toPoint3(corners[0]), toPoint3(corners[1]), toPoint3(corners[2])};
    const Point3 tv[3] = {toPoint3(coords[0]), toPoint3(coords[1]), toPoint3(coords[2])};
    ComputeBumpVec2D(axis, tv, v, dP);
    return 1;
}

namespace {

// A reference frame outside camera, world and object is a fault of the map that asks.
Exception unknownFrame() { return makeStopException("maxApi/MaxShadeContext", 191); }

} // namespace

void MaxShadeContext::DPdUVW(Point3 dP[3], int channel) {
    BumpBasisVectors(dP, AXIS_UV, channel);
    // The third vector is the unit normal of the two tangents. The length test keeps the zero
    // basis of a failed lookup from being normalised.
    dP[2] = dP[0].LengthSquared() > 0.f ? Normalize(CrossProd(dP[0], dP[1])) : Point3(0.f, 0.f, 0.f);
}

// Camera space is treated as world space throughout these four conversions, so only object space
// needs a matrix.
Point3 MaxShadeContext::PointTo(const Point3& p, RefFrame ito) {
    switch (ito) {
    case REF_CAMERA:
    case REF_WORLD: return p;
    case REF_OBJECT: return toPoint3(coreContext->getWorldToObjectTm().transformPoint(toPos(p)));
    default: throw unknownFrame();
    }
}

Point3 MaxShadeContext::VectorTo(const Point3& p, RefFrame ito) {
    switch (ito) {
    case REF_CAMERA:
    case REF_WORLD: return p;
    case REF_OBJECT: return toPoint3(coreContext->getWorldToObjectTm().transformVector(toDir(p)));
    default: throw unknownFrame();
    }
}

// The inverse of PointTo: it reads the object-to-world matrix, so the two must keep treating the
// same frames alike.
Point3 MaxShadeContext::PointFrom(const Point3& p, RefFrame ifrom) {
    switch (ifrom) {
    case REF_CAMERA:
    case REF_WORLD: return p;
    case REF_OBJECT: return toPoint3(coreContext->getObjectToWorldTm().transformPoint(toPos(p)));
    default: throw unknownFrame();
    }
}

Point3 MaxShadeContext::VectorFrom(const Point3& p, RefFrame ifrom) {
    switch (ifrom) {
    case REF_CAMERA:
    case REF_WORLD: return p;
    case REF_OBJECT: return toPoint3(coreContext->getObjectToWorldTm().transformVector(toDir(p)));
    default: throw unknownFrame();
    }
}

namespace {

// Colour results are kept under the map's address, mono results under the address plus one.
const void* cacheKey(Texmap* map, bool mono) { return reinterpret_cast<const char*>(map) + (mono ? 1 : 0); }

const EvalCache::Entry* findEntry(const EvalCache* cache, const void* key) {
    if (!cache) return nullptr;
    // The first match wins: if a key was appended twice, the older value is the one returned.
    for (int i = 0; i < cache->count; ++i)
        if (cache->entries[i].key == key) return &cache->entries[i];
    return nullptr;
}

void appendEntry(EvalCache* cache, const void* key, float r, float g, float b, float a) {
    // A full cache drops the new result silently, which costs only a later miss. The test on count
    // also keeps the write inside the entries array.
    if (!cache || cache->count < 0 || cache->count >= EvalCache::CAPACITY) return;
    EvalCache::Entry& e = cache->entries[cache->count++];
    e.key = key;
    e.value[0] = r;
    e.value[1] = g;
    e.value[2] = b;
    e.value[3] = a;
}

} // namespace

// On a miss c is left untouched, so the caller must look at the answer before using it.
BOOL MaxShadeContext::GetCache(Texmap* map, AColor& c) {
    const EvalCache::Entry* e = findEntry(mapCache, cacheKey(map, false));
    if (!e) return FALSE;
    c = AColor(e->value[0], e->value[1], e->value[2], e->value[3]);
    return TRUE;
}

BOOL MaxShadeContext::GetCache(Texmap* map, float& f) {
    const EvalCache::Entry* e = findEntry(mapCache, cacheKey(map, true));
    if (!e) return FALSE;
    f = e->value[0];
    return TRUE;
}

void MaxShadeContext::PutCache(Texmap* map, const AColor& c) { appendEntry(mapCache, cacheKey(map, false), c.r, c.g, c.b, c.a); }

// The value fills all four slots, but the mono lookup reads only the first.
void MaxShadeContext::PutCache(Texmap* map, const float f) { appendEntry(mapCache, cacheKey(map, true), f, f, f, f); }

INT_PTR MaxShadeContext::Execute(int cmd, ULONG_PTR arg1, ULONG_PTR arg2, ULONG_PTR arg3) {
    // Both instance queries are answered alike; other commands go on to the base.
    if (cmd != EXECUTE_INSTANCE_QUERY_A && cmd != EXECUTE_INSTANCE_QUERY_B) return MaxShadeContextBase::Execute(cmd, arg1, arg2, arg3);
    const auto* data = dynamic_cast<const MaxInstanceData*>(coreContext->getInstanceInfo());
    auto* colour = reinterpret_cast<AColor*>(arg1);
    auto* instance = reinterpret_cast<int*>(arg2);
    auto* face = reinterpret_cast<int*>(arg3);
    const int instanceIndex = data ? data->instanceIndex : -1;
    // Each output pointer may be null and is then skipped, so a map can ask for just one of the
    // values.
    if (colour) {
        if (data)
            *colour = AColor(data->wireColor[0], data->wireColor[1], data->wireColor[2], data->wireColor[3]);
        else
            *colour = AColor(0.f, 0.f, 0.f, 0.f);
    }
    if (instance) *instance = instanceIndex;
    // Without an instance record the face is reported as -1, even though faceIndex may hold a
    // value.
    if (face) *face = data ? faceIndex : -1;
    // The answer tells the kinds apart: instance number 7 returns 1, while an ordinary node or a
    // missing record has -1 and returns 2.
    return instanceIndex == -1 ? 2 : 1;
}

// ---- LightShadeContext --------------------------------------------------------------------

LightShadeContext::LightShadeContext(const IShadeContext* core, const RenderParams* params)
    : MaxShadeContext(core, params, nullptr) {
    // Replaces the kind of the surface bridge. The null cache passed above makes each lookup miss
    // and each store do nothing, so no results are shared through this bridge.
    contextKind = MapContextKind::LIGHT;
}

INT_PTR LightShadeContext::Execute(int cmd, ULONG_PTR arg1, ULONG_PTR arg2, ULONG_PTR arg3) {
    if (cmd == EXECUTE_LIGHT_SHADOW_QUERY) {
        auto* query = reinterpret_cast<LightShadowQuery*>(arg1);
        if (!query) return 0;
        query->core = coreContext;
        // Points into this object: the receiver must not use it after the context is gone.
        query->transmission = &shadowTransmission;
        return 1;
    }
    return MaxShadeContext::Execute(cmd, arg1, arg2, arg3);
}

// ---- MaxBgShadeContext --------------------------------------------------------------------

MaxBgShadeContext::MaxBgShadeContext(const IShadeContext* core, const RenderParams* params, EvalCache* cache)
    : MaxShadeContextBase(core, params, cache) {
    // Built on the base directly, because a background ray has no primitive index to unpack.
    contextKind = MapContextKind::BACKGROUND;
}

Point3 MaxBgShadeContext::V() { return toPoint3(coreContext->getRay().direction); }
// With no surface, the normal simply faces back along the ray.
Point3 MaxBgShadeContext::Normal() { return -V(); }
// The channel is ignored. The coordinates depend on the direction alone, unlike P, which adds the
// ray's origin to the same 100 units.
Point3 MaxBgShadeContext::UVW(int) { return V() * 100.f; }
Point3 MaxBgShadeContext::CamPos() { return toPoint3(coreContext->getRay().origin); }

Point3 MaxBgShadeContext::P() {
    const Ray ray = coreContext->getRay();
    return toPoint3(ray.origin + ray.direction * 100.f);
}

// There is no surface to take tangents from, so a map that asks stops with an exception instead of
// receiving zero vectors.
void MaxBgShadeContext::DPdUVW(Point3[3], int) { throw makeStopException("maxApi/MaxShadeContext", 317); }

namespace {

// Coordinates on the face of the unit-normalised box q where the ray leaves it.
Point2 boxFaceUV(const Pos& q) {
    const float x = q.x, y = q.y, z = q.z;
    int axis;
    // A largest component close to 1 means an exit through a high face, and that component is the
    // axis; otherwise the smallest one marks a low face. The tolerance absorbs rounding. (1, 0.3,
    // 0.6) gives axis 0 and (0.3, 0.6); (0.2, 0, 0.7) gives axis 1 and (0.2, 0.7).
    if (std::max(x, std::max(y, z)) >= 0.999999f) {
        if (x > y)
            axis = x > z ? 0 : 2;
        else
            axis = y > z ? 1 : 2;
    } else {
        if (x < y)
            axis = x < z ? 0 : 2;
        else
            axis = z <= y ? 2 : 1;
    }
    switch (axis) {
    case 0: return Point2(y, z);
    case 1: return Point2(x, z);
    default: return Point2(x, y);
    }
}

} // namespace

void MaxBgShadeContext::ScreenUV(Point2& uv, Point2& duv) {
    // Without parameters the frame counts as 1 x 1, which leaves the projected position undivided.
    const float w = globContext ? static_cast<float>(globContext->devWidth) : 1.f;
    const float h = globContext ? static_cast<float>(globContext->devHeight) : 1.f;
    duv = Point2(1.f / w, 1.f / h);
    const Ray ray = coreContext->getRay();
    const Box scene = coreContext->getSceneBox();
    const Dir size = scene.max - scene.min;
    // The floor keeps the division below finite for rays that run almost level in y.
    const float a = std::fabs(ray.direction.y) > 1e-6f ? std::fabs(ray.direction.y) : 1e-5f;
    // The distance grows as the ray flattens: a scene diagonal of 100 gives 30 / a, so 60 for a
    // direction with y = 0.5.
    const float c = size.length() * 1.5f * 0.2f / a;
    const Vector2 s = coreContext->projectToScreen(ray.origin + ray.direction * c);
    const float sx = s.x / w, sy = s.y / h;
    // A small overshoot is accepted and clamped, so 1.0005 becomes 1. A position that is not a
    // number fails these comparisons and goes on to the box.
    if (sx >= -0.001f && sx <= 1.001f && sy >= -0.001f && sy <= 1.001f) {
        uv = Point2(std::clamp(sx, 0.f, 1.f), std::clamp(sy, 0.f, 1.f));
        return;
    }
    // Where the ray leaves a box a little larger than the scene.
    const Pos m = (scene.min + scene.max) * 0.5f;
    // The margin gives a flat scene some thickness: 100 x 100 x 0 has a diagonal of about 141, so
    // the box is about 2.8 deep and the division by extent.z stays defined.
    const float margin = size.length() * 0.01f;
    const Dir half = size * (1.1354f * 0.5f) + Dir(margin, margin, margin);
    const Pos lo = m - half;
    const Pos hi = m + half;
    constexpr float inf = std::numeric_limits<float>::infinity();
    float nearT = -inf, farT = inf;
    for (int i = 0; i < 3; ++i) {
        const float t0 = std::clamp((lo[i] - ray.origin[i]) / ray.direction[i], -inf, inf);
        const float t1 = std::clamp((hi[i] - ray.origin[i]) / ray.direction[i], -inf, inf);
        nearT = std::max(nearT, std::min(t0, t1));
        // The ray leaves the box at the nearest of the three far planes. An axis along which the
        // ray does not move divides by zero, gives infinities and so does not limit farT for an
        // origin between its planes.
        farT = std::min(farT, std::max(t0, t1));
    }
    const Pos p = ray.origin + ray.direction * farT;
    const Dir extent = hi - lo;
    const Pos q((p.x - lo.x) / extent.x, (p.y - lo.y) / extent.y, (p.z - lo.z) / extent.z);
    uv = boxFaceUV(q);
}

IPoint2 MaxBgShadeContext::ScreenCoord() {
    const Ray ray = coreContext->getRay();
    // At depth 0 a point one step along the ray is projected; for deeper rays it is the place
    // where the ray starts.
    const Pos point = coreContext->getDepth() != 0 ? ray.origin : ray.origin + ray.direction;
    const Vector2 s = coreContext->projectToScreen(point);
    // Must come before the casts: converting an infinity or a NaN to int is undefined.
    if (!std::isfinite(s.x) || !std::isfinite(s.y)) return IPoint2 {0, 0};
    const int height = globContext ? globContext->devHeight : 0;
    // Flipped as in the surface bridge: s = (12.6, 4.2) at height 480 gives (12, 475).
    return IPoint2 {static_cast<int>(s.x), height - static_cast<int>(s.y) - 1};
}

} // namespace Nuvela
