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
    // A host map that throws on a render thread answers black with alpha 0 (no perturbation);
    // the first failure of a render is logged by the map's name.
    void failed() const;

    Texmap* texmap;
    const RenderParams* renderParams;
    float multiplier;
    float amount;
    bool ignoreAlpha;
    int flags;
};

// A point (u, v, w) of map space and nothing else.
class UvwContext : public ::ShadeContext {
public:
    UvwContext();

    Class_ID ClassID() override { return Class_ID(0, 0); }
    BOOL InMtlEditor() override { return FALSE; }
    int Antialias() override { return TRUE; }
    LightDesc* Light(int) override { return nullptr; }
    TimeValue CurTime() override { return time; }
    INode* Node() override { return nullptr; }
    ::Object* GetEvalObject() override { return nullptr; }
    Point3 BarycentricCoords() override { return uvw; }
    int FaceNumber() override { return 0; }
    Point3 Normal() override { return Point3(0.f, 0.f, 1.f); }
    void SetNormal(Point3) override {}
    Point3 GNormal() override { return Point3(0.f, 0.f, 1.f); }
    float Curve() override { return 0.f; }
    // The direction of the sphere point of (u, v).
    Point3 V() override;
    void SetView(Point3) override {}
    Point3 ReflectVector() override { return -V(); }
    Point3 RefractVector(float) override { return V(); }
    void SetIOR(float) override {}
    float GetIOR() override { return 1.f; }
    Point3 CamPos() override { return Point3(uvw.x, uvw.y, uvw.z + 1.f); }
    Point3 P() override { return uvw; }
    void DP(Point3&, Point3&) override {}
    Point3 DP() override { return Point3(0.f, 0.f, 0.f); }
    Point3 PObj() override { return uvw; }
    Point3 DPObj() override { return Point3(0.f, 0.f, 0.f); }
    Box3 ObjectBox() override { return Box3(Point3(0.f, 0.f, 0.f), Point3(1.f, 1.f, 0.f)); }
    Point3 PObjRelBox() override { return uvw; }
    Point3 DPObjRelBox() override { return Point3(0.f, 0.f, 0.f); }
    void ScreenUV(Point2& uv, Point2& duv) override;
    IPoint2 ScreenCoord() override;
    Point3 UVW(int) override { return uvw; }
    Point3 DUVW(int) override { return Point3(0.f, 0.f, 0.f); }
    void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(0.f, 0.f, 0.f); }
    int BumpBasisVectors(Point3[2], int, int) override { return 0; }
    void GetBGColor(Color&, Color&, BOOL) override {}
    Point3 PointTo(const Point3& p, RefFrame) override { return p; }
    Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }
    BOOL GetCache(Texmap*, Point3&) override { return FALSE; }
    BOOL GetCache(Texmap*, float&) override { return FALSE; }
    BOOL GetCache(Texmap*, AColor&) override { return FALSE; }
    void PutCache(Texmap*, const Point3&) override {}
    void PutCache(Texmap*, const float) override {}
    void PutCache(Texmap*, const AColor&) override {}
    void TossCache(Texmap*) override {}
    INT_PTR Execute(int, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return 0; }
    int NRenderElements() override { return 0; }
    IRenderElement* GetRenderElement(int) override { return nullptr; }

    Point3 uvw {0.f, 0.f, 0.f};
    TimeValue time = 0;
};

} // namespace Nuvela
