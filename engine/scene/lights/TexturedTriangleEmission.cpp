/*
 * Turns a triangle with a textured emission into a light that is sampled in proportion to its
 * brightness. Construction evaluates the emission on a grid at time 0.5 and condenses it into
 * rectangles of constant colour, whose integral normalises the densities. Sampling picks a
 * rectangle and returns its mean colour without touching the map, whereas hits evaluate the map
 * again at the exact point. A triangle whose integral is not positive gives black throughout.
 */
#include "scene/lights/TexturedTriangleEmission.h"

#include <algorithm>
#include <cmath>

#include "colors/ColorSpaces.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/ShadeContext.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

namespace {

// An unweighted mean of the channels: (0.3, 0.6, 0.9) gives 0.6. The densities below are all built
// on it, so changing it in one place would break their agreement.
float luminance(const WideRGB& c) { return (c.r + c.g + c.b) / 3.0f; }

// Wraps a still triangle as an animated one with single values, so the rest of the class handles
// one type only.
TransformedAnimatedTriangle unkeyed(const TransformedTriangle& source) {
    TransformedAnimatedTriangle t;
    t.frame.value = source.frame;
    t.unitNormal.value = normalize(cross(source.frame.edge1, source.frame.edge2));
    t.area.value = 0.5f * cross(source.frame.edge1, source.frame.edge2).length();
    for (int k = 0; k < 3; ++k) t.cornerNormals[k].value = source.cornerNormals[k];
    t.mapStarts = source.mapStarts;
    return t;
}

Dir cornerNormalAt(const AnimatedValue<Dir>& n, float t) {
    const Dir v = n.evaluate(t);
    // A value between keys need not have unit length, so it is normalised; a single key is
    // returned as stored.
    return n.keyCount() > 1 ? normalize(v) : v;
}

} // namespace

TriangleTexSampler::TriangleTexSampler(const TransformedTriangle& source, const TexturedEmitter& e,
                                       const TexturedRaster& raster)
    : triangle(unkeyed(source)), emitter(e), services(raster.services), session(raster.session) {
    // Has to come after the initialisers, because the grid evaluation reads the triangle, emitter,
    // services and session.
    rasterise(raster);
}

TriangleTexSampler::TriangleTexSampler(const TransformedAnimatedTriangle& source, const TexturedEmitter& e,
                                       const TexturedRaster& raster)
    : triangle(source), emitter(e), services(raster.services), session(raster.session) {
    rasterise(raster);
}

// Accepts the two primitive types that the constructors take.
bool TriangleTexSampler::canSample(const Abstract::TransformedPrimitive& primitive) {
    return dynamic_cast<const TransformedTriangle*>(&primitive) != nullptr ||
           dynamic_cast<const TransformedAnimatedTriangle*>(&primitive) != nullptr;
}

int TriangleTexSampler::gridSize(float resolution, float longestEdge, float footprint) {
    // Rounds to the nearest count: resolution 0.5, edge 30 and footprint 2 give 8. The negated
    // test below also sends NaN to 2, and the cap at 100 comes before the cast, so an infinite
    // value from a zero footprint never reaches it.
    const float n = resolution * longestEdge * (1.0f / footprint) + 0.5f;
    if (!(n >= 2.0f)) return 2;
    if (n >= 100.0f) return 100;
    return static_cast<int>(n);
}

void TriangleTexSampler::rasterise(const TexturedRaster& raster) {
    const TriangleAt tri = at(0.5f);
    // Set before the loop, as fillContext copies it into each hit.
    geometricNormal = tri.normal;
    const Pos centroid = tri.centroid();
    int n = 2;
    if (raster.camera) {
        const float longest = std::max({tri.e1.length(), tri.e2.length(), (tri.e1 - tri.e2).length()});
        n = gridSize(raster.resolution, longest, raster.camera->getTrianglePixelWorldSize(0.5f, tri.p0, tri.e1, tri.e2));
        const float time = 0.5f;
        // Only the origin of this ray is used. Its distance to the centroid becomes the hit
        // distance of every later lookup, so it must be known before the grid is filled.
        const Vector2 film(0.0f, 0.0f), lens(0.0f, 0.0f);
        WideRGB weight;
        RaySpan ray;
        raster.camera->generateRays(&time, &film, &lens, 1, &weight, &ray);
        cameraDistance = distance(ray.origin, centroid);
    }
    rects.threshold = raster.threshold;
    FixedArray<WideRGB> grid(n * n);
    ShadeContext ctx;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            // Without a sampler each cell is evaluated at its centre.
            Vector2 j(0.5f, 0.5f);
            if (raster.sampler) raster.sampler->get2D(DIM_RANDOM, 1, &j);
            const float u = (static_cast<float>(a) + j.x) / static_cast<float>(n);
            // The square root gives cells of equal area on the triangle; a linear s would crowd
            // them at corner 2. For u = 0.5 and a column value of 0.25, s = 0.5 and the corner
            // weights are 0.25, 0.25 and 0.5.
            const float s = std::sqrt((static_cast<float>(b) + j.y) / static_cast<float>(n));
            const Pos x = tri.p0 + tri.e1 * (u * s) + tri.e2 * (1.0f - s);
            const float w[3] = {s * (1.0f - u), u * s, 1.0f - s};
            fillContext(ctx, 0.5f, x, w);
            ctx.sampler = raster.sampler;
            if (raster.camera) {
                CameraEndPoint end;
                Vector2 filmPosition;
                raster.camera->evalImportance(0.5f, x, Vector2(0.0f, 0.0f), end, filmPosition);
                // Lets maps that depend on the view see the triangle from the camera.
                ctx.setRay(end.point, end.direction, 0.0f, distance(end.point, x));
            }
            grid[a * n + b] = emitted(ctx);
        }
    integral = buildConstantColorRects(rects, grid.data(), n, n);
}

// The weights w belong to corners 0, 1 and 2 in that order and should sum to 1; only the first two
// are stored in the hit.
void TriangleTexSampler::fillContext(ShadeContext& ctx, float t, const Pos& x, const float w[3], int rayType) const {
    ctx.session = session;
    ctx.services = services;
    ctx.time = t;
    ctx.depth = 0;
    ctx.rayType = static_cast<RayType>(rayType);
    HitRecord& hit = ctx.hit;
    hit.primitive = emitter.primitive;
    hit.material = emitter.material;
    hit.group = emitter.group;
    hit.instance = emitter.instance;
    hit.position = {x.x, x.y, x.z};
    // The camera's distance at time 0.5, not the length of the ray being shaded.
    hit.distance = cameraDistance;
    const Dir shading = normalize(cornerNormalAt(triangle.cornerNormals[0], t) * w[0] +
                                  cornerNormalAt(triangle.cornerNormals[1], t) * w[1] +
                                  cornerNormalAt(triangle.cornerNormals[2], t) * w[2]);
    hit.normal = {shading.x, shading.y, shading.z};
    hit.geometricNormal = {geometricNormal.x, geometricNormal.y, geometricNormal.z};
    hit.baryU = w[0];
    hit.baryV = w[1];
    hit.mapStarts = triangle.mapStarts;
    hit.backface = 0;
    hit.transmission = WideRGB::BLACK;
}

WideRGB TriangleTexSampler::emitted(const ShadeContext& ctx) const {
    if (!emitter.map) return emitter.colour;
    EvalCache cache;
    // Alpha blends the map over the plain colour: 0.25 gives a quarter map and three quarters
    // colour. Starting at 1 means a map that leaves it alone counts in full.
    float alpha = 1.0f;
    const Rgb c = emitter.map->evalColor(ctx, &cache, alpha);
    // The matrix can produce negative channels for saturated colours, which would spoil luminances
    // used as densities.
    const WideRGB mapped = max(WideRGB(linRGB2linWideRGBMatrix.applyPoint(c.m)), WideRGB::BLACK);
    WideRGB out = mapped * alpha + emitter.colour * (1.0f - alpha);
    out.a = 0.0f;
    return out;
}

WideRGB TriangleTexSampler::colourAt(float t, const Pos& x, const Dir& view, float dist, int rayType) const {
    const TriangleAt tri = at(t);
    const Dir g = x - tri.p0;
    // Solves for the barycentric weights by least squares, so a point slightly off the plane is
    // projected onto it. With e1 = (2,0,0), e2 = (0,4,0) and g = (1,1,0), det is 64, b1 = 32 / 64
    // = 0.5, b2 = 16 / 64 = 0.25 and corner 0 gets 0.25. det is four times the squared area, so
    // the triangle must not be degenerate.
    const float a11 = dot(tri.e1, tri.e1), a12 = dot(tri.e1, tri.e2), a22 = dot(tri.e2, tri.e2);
    const float g1 = dot(tri.e1, g), g2 = dot(tri.e2, g);
    const float det = a11 * a22 - a12 * a12;
    const float b1 = (a22 * g1 - a12 * g2) / det, b2 = (a11 * g2 - a12 * g1) / det;
    const float w[3] = {1.0f - b1 - b2, b1, b2};
    ShadeContext ctx;
    fillContext(ctx, t, x, w, rayType);
    // The ray starts at the viewer and runs back to x, hence the reversed direction.
    ctx.setRay(x + view * dist, -view, 0.0f, dist);
    return emitted(ctx);
}

float TriangleTexSampler::estimate(const Pos& centre, float t, const Pos& q, const Dir& m) const {
    Dir u;
    float dist, cr;
    if (!LightMath::towardCentre(centre, q, m, u, dist, cr)) return 0.0f;
    // Zero for a receiver behind the triangle, which emits from its front only.
    const float cl = std::fmax(-dot(u, geometricNormal), 0.0f);
    return at(t).area * integral * cr * cl / (dist * dist);
}

// Inline: a point returned by a call comes back in two register halves that the caller stores
// and reloads as one vector, which stalls on store forwarding.
NUVELA_FORCEINLINE Pos TriangleTexSampler::pickPoint(const TriangleAt& tri, Vector2 u, WideRGB& colour) const {
    // pick hands back the unused part of u.x, so one random number chooses both the rectangle and
    // the position along its rows.
    float remapped;
    const ConstantColorRect& rect = rects.rects[rects.pick(u.x, remapped)];
    colour = rect.meanColor;
    return tri.point(rect.rowStart + remapped * rect.rowExtent, rect.colStart + u.y * rect.colExtent);
}

void TriangleTexSampler::sample(float t, const Pos& q, const Vector2* random, int count, Pos* points,
                                WideRGB* values, Dir* normals) const {
    const TriangleAt tri = at(t);
    // Written as a negation so that a NaN integral also takes this branch and never reaches the
    // division.
    if (!(integral > 0.0f)) {
        for (int i = 0; i < count; ++i) {
            points[i] = Pos::ZERO;
            values[i] = WideRGB::BLACK;
            normals[i] = tri.normal;
        }
        return;
    }
    // Density per area is luminance / (area * integral): with area 2 and integral 0.5, a luminance
    // of 1 gives 1, twice the uniform 0.5.
    const float scale = 1.0f / (tri.area * integral);
    for (int i = 0; i < count; ++i) {
        WideRGB colour;
        const Pos x = pickPoint(tri, random[i], colour);
        points[i] = x;
        normals[i] = tri.normal;
        values[i] = LightMath::lightValue(colour, triangleAreaDensity(x, tri.normal, luminance(colour) * scale, q));
    }
}

WideRGB TriangleTexSampler::evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal, int rayType) const {
    const TriangleAt tri = at(t);
    normal = tri.normal;
    const Dir d = viewer - x;
    const float dist = d.length();
    const Dir w = d / dist;
    const float c = dot(w, tri.normal);
    // Rejects the back side, and also a viewer exactly at x, where dividing by zero distance makes
    // c NaN.
    if (!(c > 0.0f) || !(integral > 0.0f)) return WideRGB::BLACK;
    // The density uses the lookup with the default ray type, so it does not change with the ray
    // that hit; other types need a second lookup for the returned colour.
    const WideRGB colour = colourAt(t, x, w, dist);
    const float density = luminance(colour) / (tri.area * integral) * dist * dist / std::fmax(c, 1e-6f);
    return LightMath::lightValue(rayType == RAY_OTHER ? colour : colourAt(t, x, w, dist, rayType), density);
}

WideRGB TriangleTexSampler::emitPoint(float t, Vector2 u, Pos& x, Dir& normal, float& areaPdf) const {
    const TriangleAt tri = at(t);
    normal = tri.normal;
    if (!(integral > 0.0f)) {
        x = Pos::ZERO;
        // A zero density tells the caller that no point was drawn.
        areaPdf = 0.0f;
        return WideRGB::BLACK;
    }
    WideRGB colour;
    x = pickPoint(tri, u, colour);
    areaPdf = luminance(colour) / (tri.area * integral);
    return colour;
}

WideRGB TriangleTexSampler::evalEmissionPoint(float t, const Pos& x, Dir& normal, float& areaPdf) const {
    const TriangleAt tri = at(t);
    normal = tri.normal;
    if (!(integral > 0.0f)) {
        areaPdf = 0.0f;
        return WideRGB::BLACK;
    }
    // There is no viewer here, so the map is looked at head-on from one unit along the normal.
    const WideRGB colour = colourAt(t, x, tri.normal, 1.0f);
    areaPdf = luminance(colour) / (tri.area * integral);
    return colour;
}

} // namespace Nuvela
