/*
 * Lets map and material code be evaluated without a renderer, at a point at the origin whose
 * normals face +Z. A test assigns the public fields directly, and the overrides hand them back;
 * SetView writes the same field that V reads. The other answers are constants, so what differs
 * between two evaluations comes from those fields or from a test's own overrides.
 */
#pragma once
// A host shading point with neutral answers for what renderers must provide: a view direction,
// map coordinates and the material-editor switch are set by the test; a test that needs other
// answers overrides those members.
#include "MaxHost.h"

namespace hosttest {

class PlainShadeContext : public ShadeContext {
public:
    BOOL InMtlEditor() override { return inMtlEditor; }
    int Antialias() override { return TRUE; }
    // Light and Node answer null, so code that follows either pointer needs an override.
    LightDesc* Light(int) override { return nullptr; }
    TimeValue CurTime() override { return 0; }
    INode* Node() override { return nullptr; }
    Point3 BarycentricCoords() override { return {}; }
    int FaceNumber() override { return 0; }
    Point3 Normal() override { return {0.f, 0.f, 1.f}; }
    // The new normal is dropped: code that perturbs it still reads +Z from Normal afterwards.
    void SetNormal(Point3) override {}
    Point3 GNormal() override { return {0.f, 0.f, 1.f}; }
    Point3 V() override { return view; }
    void SetView(Point3 p) override { view = p; }
    // Reflection and refraction both give the view direction unbent, whatever index is passed.
    Point3 ReflectVector() override { return view; }
    Point3 RefractVector(float) override { return view; }
    Point3 CamPos() override { return {}; }
    Point3 P() override { return {}; }
    void DP(Point3& a, Point3& b) override { a = b = Point3(); }
    Point3 DP() override { return {}; }
    Point3 PObj() override { return {}; }
    Point3 DPObj() override { return {}; }
    Box3 ObjectBox() override { return {}; }
    Point3 PObjRelBox() override { return {}; }
    Point3 DPObjRelBox() override { return {}; }
    void ScreenUV(Point2& uv, Point2& duv) override { uv = duv = Point2(0.f, 0.f); }
    IPoint2 ScreenCoord() override { return {}; }
    // The channel number is ignored, so maps on different channels read the same coordinates.
    Point3 UVW(int) override { return uvw; }
    Point3 DUVW(int) override { return {}; }
    void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(); }
    void GetBGColor(Color& bg, Color& transp, BOOL) override { bg = transp = Color(0.f, 0.f, 0.f); }
    // The four conversions return their input, which makes all reference frames coincide.
    Point3 PointTo(const Point3& p, RefFrame) override { return p; }
    Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }

    BOOL inMtlEditor = FALSE;
    Point3 view {0.f, 0.f, 1.f};
    Point3 uvw {0.5f, 0.5f, 0.f};
};

} // namespace hosttest
