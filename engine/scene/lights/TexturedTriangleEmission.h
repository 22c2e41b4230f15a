#pragma once
// Shape sampler of a triangle whose emission comes from a map: the map is rasterised over the
// triangle once into a small grid, decomposed into rectangles of nearly constant colour, and
// samples are drawn from those rectangles in proportion to their luminance. Hits and emission
// queries evaluate the map itself.
#include "scene/lights/ConstantColorRects.h"
#include "scene/lights/LightSampling.h"
#include "scene/lights/TriangleSamplers.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
class RenderSession;
class ShadeContext;
struct ShadeServices;
namespace Abstract {
class Camera;
class Map;
class Material;
class PixelSampler;
class Primitive;
} // namespace Abstract

// The emitting surface as the shading contexts of the map see it.
struct TexturedEmitter {
    // Emission map (null: the plain colour) and emission colour in the working space.
    const Abstract::Map* map = nullptr;
    WideRGB colour = WideRGB::BLACK;
    Abstract::Primitive* primitive = nullptr;
    Abstract::Material* material = nullptr;
    GeometryGroup* group = nullptr;
    SceneInstance* instance = nullptr;
};

// What construction reads of the render. A null camera rasterises at 2 x 2 texels; a null
// sampler takes texel centres.
struct TexturedRaster {
    const Abstract::Camera* camera = nullptr;
    Abstract::PixelSampler* sampler = nullptr;
    const ShadeServices* services = nullptr;
    RenderSession* session = nullptr;
    // Settings lights.texturedResolution and subdivEnviroThreshold.
    float resolution = 0.3f;
    float threshold = 0.005f;
};

class TriangleTexSampler {
public:
    ConstantColorRects rects;
    TransformedAnimatedTriangle triangle;
    // Mean luminance of the rasterised grid.
    float integral = 0.0f;
    TexturedEmitter emitter;
    // Distance from the camera to the centroid at mid-shutter.
    float cameraDistance = 0.0f;
    Dir geometricNormal;
    const ShadeServices* services = nullptr;
    RenderSession* session = nullptr;

    TriangleTexSampler(const TransformedTriangle& source, const TexturedEmitter& emitter, const TexturedRaster& raster);
    TriangleTexSampler(const TransformedAnimatedTriangle& source, const TexturedEmitter& emitter,
                       const TexturedRaster& raster);

    // Only triangles carry textured emission; other emitters keep a plain-colour sampler.
    static bool canSample(const Abstract::TransformedPrimitive& primitive);
    // Texels per side for the longest edge and the smallest pixel footprint (+inf: unseen).
    static int gridSize(float resolution, float longestEdge, float footprint);

    TriangleAt at(float t) const { return triangleAt(triangle, t); }
    Pos getCenter() const { return at(0.5f).centroid(); }
    float getPower() const { return integral * at(0.5f).area; }
    float estimate(const Pos& centre, float t, const Pos& q, const Dir& m) const;
    void sample(float t, const Pos& receiver, const Vector2* random, int count, Pos* points, WideRGB* values,
                Dir* normals) const;
    // rayType: the kind of the ray that sees x (its maps may answer per kind); the density
    // follows the colour light sampling draws, that of ray kind 0.
    WideRGB evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal, int rayType = 0) const;
    WideRGB emitPoint(float t, Vector2 u, Pos& x, Dir& normal, float& areaPdf) const;
    WideRGB evalEmissionPoint(float t, const Pos& x, Dir& normal, float& areaPdf) const;

    // Emitted colour at a point of the triangle at time t, seen along `view` from `distance`.
    WideRGB colourAt(float t, const Pos& x, const Dir& view, float distance, int rayType = 0) const;

private:
    void rasterise(const TexturedRaster& raster);
    void fillContext(ShadeContext& ctx, float t, const Pos& x, const float weights[3], int rayType = 0) const;
    WideRGB emitted(const ShadeContext& ctx) const;
    // The point drawn from the rectangles for (u1, u2), with its rectangle's mean colour.
    Pos pickPoint(const TriangleAt& tri, Vector2 u, WideRGB& colour) const;
};

} // namespace Nuvela
