#pragma once
// The shading point that maps, materials and lights evaluate themselves at, and the light
// descriptor base that lights illuminate it through.
#include <cstdio>

#include "MaxWin.h"
#include "Ref.h"

class INode;
class Object;
class Texmap;
class RenderGlobalContext;
class IRenderElement;
class ShadeContext;

// Shading modes.
constexpr int SCMODE_NORMAL = 0;
constexpr int SCMODE_SHADOW = 1;

// Reference frames of PointTo/VectorTo and their partners.
enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };

// Plane of map coordinates for bump vectors: (u, v), (v, w) or (w, u).
constexpr int AXIS_UV = 0;
constexpr int AXIS_VW = 1;
constexpr int AXIS_WU = 2;

// What a material's Shade leaves: colour, transparency, index of refraction, G-buffer id and
// the values of render elements.
class ShadeOutput {
public:
    static constexpr int kMaxElements = 10;
    void Reset(int numElements = -1) {
        flags = 0;
        c.Black();
        t.Black();
        ior = 1.f;
        gbufId = 0;
        if (numElements >= 0) {
            nElements = numElements < kMaxElements ? numElements : kMaxElements;
        }
        for (AColor& e : elementVals) {
            e = AColor(0.f, 0.f, 0.f, 0.f);
        }
    }
    ULONG flags = 0;
    Color c;
    Color t;
    float ior = 1.f;
    int gbufId = 0;
    int nElements = 0;
    AColor elementVals[kMaxElements];
};

// A light at render time: lights give one of these per render (ObjLightDesc derives).
class LightDesc : public BaseInterfaceServer {
public:
    // Light reaching the shading point: colour, direction towards the light, N.L and the
    // diffuse coefficient; false when the light does not reach it.
    virtual BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dotNL, float& diffuseCoef) {
        return FALSE;
    }
    virtual Point3 LightPosition() { return Point3(0.f, 0.f, 0.f); }
    BOOL affectDiffuse = TRUE;
    BOOL affectSpecular = TRUE;
    BOOL ambientOnly = FALSE;
    DWORD extra = 0;
};

// The shading point. Renderers implement the operations without a body; the others keep
// the host's defaults.
class ShadeContext {
public:
    ShadeContext() = default;
    ShadeContext(const ShadeContext&) = delete;
    ShadeContext& operator=(const ShadeContext&) = delete;
    virtual ~ShadeContext() = default;
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual BOOL InMtlEditor() = 0;
    virtual int Antialias() = 0;
    virtual int ProjType() { return 0; }
    virtual LightDesc* Light(int n) = 0;
    virtual TimeValue CurTime() = 0;
    virtual int NodeID() { return -1; }
    virtual INode* Node() = 0;
    virtual Object* GetEvalObject() { return nullptr; }
    virtual Point3 BarycentricCoords() = 0;
    virtual int FaceNumber() = 0;
    virtual Point3 Normal() = 0;
    virtual void SetNormal(Point3 p) = 0;
    virtual Point3 OrigNormal() { return Normal(); }
    virtual Point3 GNormal() = 0;
    virtual float Curve() { return 0.f; }
    virtual Point3 V() = 0;
    virtual void SetView(Point3 p) = 0;
    virtual Point3 OrigView() { return V(); }
    virtual Point3 ReflectVector() = 0;
    virtual Point3 RefractVector(float ior) = 0;
    virtual void SetIOR(float) {}
    virtual float GetIOR() { return 1.f; }
    virtual Point3 CamPos() = 0;
    virtual Point3 P() = 0;
    virtual void DP(Point3& dpdx, Point3& dpdy) = 0;
    virtual Point3 DP() = 0;
    virtual Point3 PObj() = 0;
    virtual Point3 DPObj() = 0;
    virtual Box3 ObjectBox() = 0;
    virtual Point3 PObjRelBox() = 0;
    virtual Point3 DPObjRelBox() = 0;
    virtual void ScreenUV(Point2& uv, Point2& duv) = 0;
    virtual IPoint2 ScreenCoord() = 0;
    virtual Point2 SurfacePtScreen() { return Point2(0.f, 0.f); }
    virtual Point3 UVW(int channel = 0) = 0;
    virtual Point3 DUVW(int channel = 0) = 0;
    virtual void DPdUVW(Point3 dP[3], int channel = 0) = 0;
    virtual int BumpBasisVectors(Point3 dP[2], int axis, int channel = 0) { return 0; }
    virtual BOOL IsSuperSampleOn() { return FALSE; }
    virtual BOOL IsTextureSuperSampleOn() { return FALSE; }
    virtual int GetNSuperSample() { return 0; }
    virtual float GetSampleSizeScale() { return 1.f; }
    virtual Point3 UVWNormal(int channel = 0) { return Point3(0.f, 0.f, 1.f); }
    virtual float RayDiam() { return Length(DP()); }
    virtual float RayConeAngle() { return 0.f; }
    // The map evaluated for the view direction view (the context's view is restored).
    virtual AColor EvalEnvironMap(Texmap* map, Point3 view);
    virtual void GetBGColor(Color& bgCol, Color& transp, BOOL fogBG = TRUE) = 0;
    virtual float CamNearRange() { return 0.f; }
    virtual float CamFarRange() { return 0.f; }
    virtual Point3 PointTo(const Point3& p, RefFrame ito) = 0;
    virtual Point3 PointFrom(const Point3& p, RefFrame ifrom) = 0;
    virtual Point3 VectorTo(const Point3& p, RefFrame ito) = 0;
    virtual Point3 VectorFrom(const Point3& p, RefFrame ifrom) = 0;
    // VectorTo/VectorFrom keeping the vector's length.
    virtual Point3 VectorToNoScale(const Point3& p, RefFrame ito);
    virtual Point3 VectorFromNoScale(const Point3& p, RefFrame ifrom);
    virtual void SetGBufferID(int gbid) { out.gbufId = gbid; }
    virtual FILE* DebugFile() { return nullptr; }
    virtual AColor EvalGlobalEnvironMap(Point3 dir) { return AColor(0.f, 0.f, 0.f, 0.f); }
    virtual BOOL GetCache(Texmap* map, Point3& c) { return FALSE; }
    virtual BOOL GetCache(Texmap* map, float& f) { return FALSE; }
    virtual BOOL GetCache(Texmap* map, AColor& c) { return FALSE; }
    virtual void PutCache(Texmap* map, const Point3& c) {}
    virtual void PutCache(Texmap* map, const float f) {}
    virtual void PutCache(Texmap* map, const AColor& c) {}
    virtual void TossCache(Texmap* map) {}
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) { return 0; }
    // Render elements of the render (through globContext's element manager).
    virtual int NRenderElements();
    virtual IRenderElement* GetRenderElement(int n);
    // Sum of the diffuse light of the context's lights (Light(0 .. nLights - 1)).
    virtual Color DiffuseIllum();

    void ResetOutput(int numElements = -1) { out.Reset(numElements); }

    ULONG mode = SCMODE_NORMAL;
    BOOL doMaps = TRUE;
    BOOL filterMaps = TRUE;
    BOOL shadow = TRUE;
    BOOL backFace = FALSE;
    int mtlNum = 0;
    Color ambientLight;
    int nLights = 0;
    int rayLevel = 0;
    int xshadeID = 0;
    LightDesc* atmosSkipLight = nullptr;
    RenderGlobalContext* globContext = nullptr;
    ShadeOutput out;
};

namespace host {

// A point (u, v, w) of map space and nothing else: a map evaluated away from any surface (a
// viewport bake, a lookup by coordinates). Seen straight down -Z.
class MapSpaceContext : public ShadeContext {
public:
    MapSpaceContext();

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
    Point3 V() override { return Point3(0.f, 0.f, -1.f); }
    void SetView(Point3) override {}
    Point3 ReflectVector() override { return Point3(0.f, 0.f, 1.f); }
    Point3 RefractVector(float) override { return V(); }
    void SetIOR(float) override {}
    float GetIOR() override { return 1.f; }
    Point3 CamPos() override { return Point3(uvw.x, uvw.y, 1.f); }
    Point3 P() override { return uvw; }
    void DP(Point3&, Point3&) override {}
    Point3 DP() override { return Point3(0.f, 0.f, 0.f); }
    Point3 PObj() override { return uvw; }
    Point3 DPObj() override { return Point3(0.f, 0.f, 0.f); }
    Box3 ObjectBox() override { return Box3(Point3(0.f, 0.f, 0.f), Point3(1.f, 1.f, 0.f)); }
    Point3 PObjRelBox() override { return uvw; }
    Point3 DPObjRelBox() override { return Point3(0.f, 0.f, 0.f); }
    void ScreenUV(Point2& uv, Point2& duv) override {
        uv = Point2(uvw.x, uvw.y);
        duv = Point2(0.f, 0.f);
    }
    IPoint2 ScreenCoord() override { return IPoint2 {0, 0}; }
    Point3 UVW(int) override { return uvw; }
    Point3 DUVW(int) override { return Point3(0.f, 0.f, 0.f); }
    void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(0.f, 0.f, 0.f); }
    int BumpBasisVectors(Point3[2], int, int) override { return 0; }
    void GetBGColor(Color&, Color&, BOOL) override {}
    Point3 PointTo(const Point3& p, RefFrame) override { return p; }
    Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }
    int NRenderElements() override { return 0; }
    IRenderElement* GetRenderElement(int) override { return nullptr; }

    Point3 uvw {0.f, 0.f, 0.f};
    TimeValue time = 0;
};

} // namespace host

// Bump basis of a triangle: the surface directions (unit length) in which the map
// coordinates of the axis's plane grow. tv: the corners' map coordinates, v: their
// positions, bvec[0] and bvec[1]: the directions of the first and second coordinate. A
// degenerate triangle or mapping gives zero vectors.
void ComputeBumpVec2D(int axis, const Point3* tv, const Point3* v, Point3* bvec);
