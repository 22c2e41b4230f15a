/*
 * Supplies the shading context's default operations, the bump basis of a triangle and the starting
 * state of a map-space context. The defaults are built on the virtual operations a renderer
 * implements, such as V, SetView, VectorTo and Light, so their results follow the derived context.
 * Render elements are reached through globContext and count as none while it is null.
 */
#include "ShadeContext.h"

#include <utility>

#include "Mtl.h"
#include "Render.h"

namespace {

// Rescales the mapped vector: an original of length 3 mapped to length 6 is multiplied by 0.5. A
// mapped vector of zero length is returned as it is, avoiding a division by zero.
Point3 keepLength(const Point3& original, const Point3& mapped) {
    const float len = original.Length();
    const float mappedLen = mapped.Length();
    return mappedLen > 0.f ? mapped * (len / mappedLen) : mapped;
}

} // namespace

AColor ShadeContext::EvalEnvironMap(Texmap* map, Point3 view) {
    if (!map) {
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    // The map reads the direction from the context itself, so the view is swapped for the call and
    // must be put back for later shading.
    const Point3 saved = V();
    SetView(view);
    const AColor c = map->EvalColor(*this);
    SetView(saved);
    return c;
}

Point3 ShadeContext::VectorToNoScale(const Point3& p, RefFrame ito) { return keepLength(p, VectorTo(p, ito)); }
Point3 ShadeContext::VectorFromNoScale(const Point3& p, RefFrame ifrom) { return keepLength(p, VectorFrom(p, ifrom)); }

int ShadeContext::NRenderElements() {
    IRenderElementMgr* mgr = globContext ? globContext->GetRenderElementMgr() : nullptr;
    return mgr ? mgr->NumRenderElements() : 0;
}

IRenderElement* ShadeContext::GetRenderElement(int n) {
    IRenderElementMgr* mgr = globContext ? globContext->GetRenderElementMgr() : nullptr;
    return mgr ? mgr->GetRenderElement(n) : nullptr;
}

Color ShadeContext::DiffuseIllum() {
    Color total(0.f, 0.f, 0.f);
    for (int i = 0; i < nLights; ++i) {
        LightDesc* light = Light(i);
        if (!light) {
            continue;
        }
        Color c;
        Point3 dir;
        float dotNL = 0.f, diffuseCoef = 0.f;
        // Fetched anew for each light, because Illuminate takes the normal by non-const reference
        // and could change it.
        Point3 n = Normal();
        if (light->Illuminate(*this, n, c, dir, dotNL, diffuseCoef) && diffuseCoef > 0.f) {
            total += c * diffuseCoef;
        }
    }
    return total;
}

void ComputeBumpVec2D(int axis, const Point3* tv, const Point3* v, Point3* bvec) {
    bvec[0] = bvec[1] = Point3(0.f, 0.f, 0.f);
    // The two map coordinates of the plane.
    const int a = axis == AXIS_VW ? 1 : axis == AXIS_WU ? 2 : 0;
    const int b = axis == AXIS_VW ? 2 : axis == AXIS_WU ? 0 : 1;
    const float du1 = tv[1][a] - tv[0][a], dv1 = tv[1][b] - tv[0][b];
    const float du2 = tv[2][a] - tv[0][a], dv2 = tv[2][b] - tv[0][b];
    // Zero when the three map corners lie on one line; the early return then leaves both vectors
    // zero.
    const float det = du1 * dv2 - du2 * dv1;
    if (det == 0.f || !std::isfinite(det)) {
        return;
    }
    const Point3 e1 = v[1] - v[0];
    const Point3 e2 = v[2] - v[0];
    // Solve e1 = du1 Pu + dv1 Pv, e2 = du2 Pu + dv2 Pv for Pu and Pv.
    const Point3 pu = (e1 * dv2 - e2 * dv1) / det;
    // For map corners (0,0), (1,0), (0,1) and edges (2,0,0), (0,3,0), det is 1, pu is (2,0,0) and
    // pv is (0,3,0); normalizing leaves the two unit axes.
    const Point3 pv = (e2 * du1 - e1 * du2) / det;
    if (pu.LengthSquared() > 0.f) {
        bvec[0] = pu.Normalize();
    }
    if (pv.LengthSquared() > 0.f) {
        bvec[1] = pv.Normalize();
    }
}

namespace host {

MapSpaceContext::MapSpaceContext() {
    globContext = nullptr;
    doMaps = TRUE;
    filterMaps = TRUE;
    mode = SCMODE_NORMAL;
    mtlNum = 0;
    shadow = TRUE;
    backFace = FALSE;
    nLights = 0;
    rayLevel = 0;
    atmosSkipLight = nullptr;
}

} // namespace host
