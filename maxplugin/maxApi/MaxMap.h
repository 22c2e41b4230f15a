#pragma once
// The core map over a host texture map, and the shade context of a point in map space that
// rasterising uses.
#include "ShadeContext.h"
#include "scene/materials/maps/Map.h"

class Texmap;

namespace Nuvela {

class RenderParams;

// Allocated through the core's allocator: the core object that receives it deletes it.
class MaxMap : public Abstract::Map {
public:
    // Creation flags.
    static constexpr int IGNORE_ALPHA = 2;
    static constexpr int UNFILTERED = 8;
    // renderTo's bitmap edge.
    static constexpr int RASTER_SIZE = 1024;

    // texmap and params are not owned and must outlive the map.
    MaxMap(Texmap* texmap, const RenderParams* params, int flags, float multiplier, float amount);
    MaxMap(const MaxMap&) = delete;
    MaxMap& operator=(const MaxMap&) = delete;
    ~MaxMap() override;

    String getName() const override;
    // Non-finite colours answer multiplier x red with alpha amount.
    Rgb evalColor(const IShadeContext& ctx, EvalCache* cache, float& alpha) const override;
    // Non-finite values answer 1.
    float evalMono(const IShadeContext& ctx, EvalCache* cache, float& alpha) const override;
    // Non-finite perturbations answer zero.
    Dir evalBump(const IShadeContext& ctx, EvalCache* cache) const override;
    // 1024 x 1024 samples of map space, without alpha.
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override;

    // evalColor, also without a shading point (ctx null).
    Rgb evalColorAt(const IShadeContext* ctx, EvalCache* cache, float& alpha) const;

    Texmap* texmap;
    const RenderParams* renderParams;
    float multiplier;
    float amount;
    bool ignoreAlpha;
    int flags;
};

// A point (u, v, w) of map space and nothing else, seen from the centre of the sphere of
// directions (a background lookup by coordinates).
class UvwContext : public host::MapSpaceContext {
public:
    // The direction of the sphere point of (u, v).
    Point3 V() override;
    Point3 ReflectVector() override { return -V(); }
    Point3 CamPos() override { return Point3(uvw.x, uvw.y, uvw.z + 1.f); }
    IPoint2 ScreenCoord() override;
};

} // namespace Nuvela
