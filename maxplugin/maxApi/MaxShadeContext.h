#pragma once
// Host shade contexts over a core shading point: what lets host maps and lights evaluate
// themselves inside a core render. Each is built on the stack for one evaluation.
#include "ShadeContext.h"
#include "Maps/MapBridge.h"
#include "SkyTex/CoreContextLink.h"
#include "maxApi/MapProblems.h"
#include "math/WideRGB.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

class IShadeContext;
class RenderParams;

class MaxShadeContextBase : public ::ShadeContext, public CoreContextLink {
public:
    const IShadeContext* coreShadeContext() const override { return coreContext; }
    // core may be null: the context then stands for a point without surface data.
    MaxShadeContextBase(const IShadeContext* core, const RenderParams* params, EvalCache* cache);

    BOOL InMtlEditor() override;
    int Antialias() override { return TRUE; }
    LightDesc* Light(int) override { return nullptr; }
    TimeValue CurTime() override;
    void SetNormal(Point3) override {}
    void SetView(Point3) override {}
    void GetBGColor(Color&, Color&, BOOL) override {}
    // Answers the utility maps' context query and takes their fault reports.
    INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) override;

    const IShadeContext* coreContext;
    EvalCache* mapCache;
    MapContextKind contextKind = MapContextKind::SURFACE;
};

class MaxShadeContext : public MaxShadeContextBase {
public:
    static constexpr Class_ID CLASS_ID {0x6e816801, 0xad8731c5};
    // The execute commands of other makers' plug-ins that ask for the instance's data.
    static constexpr int EXECUTE_INSTANCE_QUERY_A = static_cast<int>(0x983672dcu);
    static constexpr int EXECUTE_INSTANCE_QUERY_B = 0x568151ae;

    MaxShadeContext(const IShadeContext* core, const RenderParams* params, EvalCache* cache);

    Class_ID ClassID() override { return CLASS_ID; }
    INode* Node() override;
    ::Object* GetEvalObject() override;
    Point3 BarycentricCoords() override;
    int FaceNumber() override { return faceIndex; }
    Point3 Normal() override;
    Point3 GNormal() override;
    Point3 V() override;
    Point3 ReflectVector() override;
    Point3 RefractVector(float ior) override;
    void SetIOR(float ior) override { iorOverride = ior; }
    float GetIOR() override;
    Point3 CamPos() override;
    Point3 P() override;
    void DP(Point3& dpdx, Point3& dpdy) override;
    Point3 DP() override;
    Point3 PObj() override;
    Point3 DPObj() override { return DP(); }
    Box3 ObjectBox() override;
    Point3 PObjRelBox() override;
    Point3 DPObjRelBox() override { return DP(); }
    void ScreenUV(Point2& uv, Point2& duv) override;
    IPoint2 ScreenCoord() override;
    Point3 UVW(int channel) override;
    Point3 DUVW(int channel) override;
    void DPdUVW(Point3 dP[3], int channel) override;
    int BumpBasisVectors(Point3 dP[2], int axis, int channel) override;
    Point3 PointTo(const Point3& p, RefFrame ito) override;
    Point3 PointFrom(const Point3& p, RefFrame ifrom) override;
    Point3 VectorTo(const Point3& p, RefFrame ito) override;
    Point3 VectorFrom(const Point3& p, RefFrame ifrom) override;
    BOOL GetCache(Texmap* map, Point3& c) override { return FALSE; }
    BOOL GetCache(Texmap* map, float& f) override;
    BOOL GetCache(Texmap* map, AColor& c) override;
    void PutCache(Texmap* map, const Point3& c) override {}
    void PutCache(Texmap* map, const float f) override;
    void PutCache(Texmap* map, const AColor& c) override;
    INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) override;

    // The channel the core is asked for: in the material editor every channel above 0 is 1.
    int coreChannel(int channel) const;

    float iorOverride = -1.f;
    int faceIndex = 0;
    const RenderParams* renderParams;
};

// Evaluation of a host light at a hit; the product's shadow generator writes the transmission.
class LightShadeContext : public MaxShadeContext {
public:
    LightShadeContext(const IShadeContext* core, const RenderParams* params);

    // Also answers the shadow generator's query for the core point and the transmission.
    INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) override;

    WideRGB shadowTransmission = WideRGB::WHITE;
};

// A ray that hit nothing: environment and background lookups.
class MaxBgShadeContext : public MaxShadeContextBase {
public:
    MaxBgShadeContext(const IShadeContext* core, const RenderParams* params, EvalCache* cache);

    INode* Node() override { return nullptr; }
    Point3 BarycentricCoords() override { return Point3(0.f, 0.f, 0.f); }
    int FaceNumber() override { return 0; }
    Point3 Normal() override;
    Point3 GNormal() override { return Normal(); }
    float Curve() override { return 0.001f; }
    Point3 V() override;
    Point3 ReflectVector() override { return Normal(); }
    Point3 RefractVector(float) override { return V(); }
    Point3 CamPos() override;
    Point3 P() override;
    void DP(Point3&, Point3&) override {}
    Point3 DP() override { return Point3(0.f, 0.f, 0.f); }
    Point3 PObj() override { return P(); }
    Point3 DPObj() override { return Point3(0.f, 0.f, 0.f); }
    Box3 ObjectBox() override { return Box3(); }
    Point3 PObjRelBox() override { return V(); }
    Point3 DPObjRelBox() override { return Point3(0.f, 0.f, 0.f); }
    void ScreenUV(Point2& uv, Point2& duv) override;
    IPoint2 ScreenCoord() override;
    // 100 x the ray direction.
    Point3 UVW(int) override;
    Point3 DUVW(int) override { return Point3(0.f, 0.f, 0.f); }
    // Has no surface to answer from: a map that asks stops the render (STOP).
    void DPdUVW(Point3 dP[3], int channel) override;
    int BumpBasisVectors(Point3[2], int, int) override { return 0; }
    Point3 PointTo(const Point3& p, RefFrame) override { return p; }
    Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }
};

} // namespace Nuvela
