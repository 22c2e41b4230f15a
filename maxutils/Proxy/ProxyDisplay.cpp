// The proxy in the viewport: the not-loaded icon and the chosen representation, picking and
// the creation drag.
#include <memory>
#include <mutex>

#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "Proxy/Proxy.h"
#include "Reporting.h"
#include "UtilFunctions.h"
#include "base/Exception.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

namespace {

// The not-loaded icon's size, read at the interface's time.
float iconSize(IParamBlock2* pb, TimeValue t) {
    // The interface's current time wins over the caller's t, which is used only when there is no
    // interface. Without a parameter block the size is 1, so the icon can still be drawn.
    Interface* ip = GetCOREInterface();
    return pb ? pb->GetFloat(proxyDisplayIconSize, ip ? ip->GetTime() : t) : 1.f;
}

} // namespace

// Draws a crossed square flat in the local z = 0 plane, under whatever transform the caller has
// set. s is half the side: for s = 10 the corners lie at ±10 and the cross ends at ±8. HitTest
// draws the same lines to pick the icon.
void Proxy::drawIcon(GraphicsWindow* gw, float s) {
    const Point3 square[4] = {{s, s, 0.f}, {-s, s, 0.f}, {-s, -s, 0.f}, {s, -s, 0.f}};
    gw->polyline(4, square, nullptr, TRUE, nullptr);
    const float d = 0.8f * s;
    const Point3 a[2] = {{d, d, 0.f}, {-d, -d, 0.f}};
    const Point3 b[2] = {{d, -d, 0.f}, {-d, d, 0.f}};
    gw->polyline(2, a, nullptr, FALSE, nullptr);
    gw->polyline(2, b, nullptr, FALSE, nullptr);
}

int Proxy::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    // Runs before the window check, so a waiting placement is applied even when there is nothing
    // to draw into.
    applyPendingPlacement(node);
    if (!gw) return 0;
    try {
        const Matrix3 objectTm = node ? node->GetObjectTM(t) : Matrix3();
        gw->setTransform(objectTm);
        gw->setColor(LINE_COLOR, nodeLineColour(node));
        // This call also drives the automatic reload, so a redraw can turn the icon into the
        // loaded representation.
        if (!isLoaded()) {
            drawIcon(gw, iconSize(pblock, t));
            return 0;
        }
        Pos b[2];
        bounds(b);
        switch (pblock->GetInt(proxyPrevizType, t)) {
        case PROXY_PREVIZ_SOLID_BOX: {
            // Row-vector order: the box matrix acts first, in object space, then the node's
            // transform. Swapping the factors would scale along the wrong axes on a rotated node.
            gw->setTransform(solidBoxTm() * objectTm);
            drawMeshEdges(gw, iconMesh_, false);
            break;
        }
        case PROXY_PREVIZ_WIRE_BOX: drawWireBox(gw, Box {b[0], b[1]}); break;
        case PROXY_PREVIZ_POINT_CLOUD:
            // Built at the first draw that needs it. A cloud that stays empty is tried again at
            // the next draw.
            if (pointCloud_.empty()) buildPointCloud();
            gw->startMarkers();
            for (const Point3& p : pointCloud_) gw->marker(&p, SM_DOT_MRKR);
            gw->endMarkers();
            break;
        case PROXY_PREVIZ_FULL_MESH: {
            if (!hasCachedMesh()) {
                Pos nb[2];
                // The file is read into locals before the lock is taken, so a render thread
                // waiting on meshMutex_ is not held up by the reading. A failed read leaves
                // bounds_ as they were.
                std::unique_ptr<Mesh> mesh = loadMesh(nb);
                std::lock_guard<std::mutex> lock(meshMutex_);
                if (mesh) {
                    bounds_[0] = nb[0];
                    bounds_[1] = nb[1];
                }
                cachedMesh_ = std::move(mesh);
            }
            // The main thread is the only writer of the cached mesh: reading it here is safe.
            if (Mesh* m = cachedMesh_.get()) drawMeshEdges(gw, *m, false);
            break;
        }
        // An unknown display type ends in the handler below, which reports it; Display still
        // returns 0.
        default: throw makeStopException("Proxy/Proxy", 186);
        }
    } catch (const Exception& e) {
        reportCaught("Proxy", e);
    }
    return 0;
}

// Maps the unit cube from 0 to 1 onto the bounds: the diagonal holds the extents, row 3 the
// minimum corner. With x from 2 to 5, row 0 is (3, 0, 0) and row 3 starts with 2, so x = 0 goes to
// 2 and x = 1 to 5.
Matrix3 Proxy::solidBoxTm() const {
    Pos b[2];
    bounds(b);
    Matrix3 boxTm;
    boxTm.SetRow(0, Point3(b[1].x - b[0].x, 0.f, 0.f));
    boxTm.SetRow(1, Point3(0.f, b[1].y - b[0].y, 0.f));
    boxTm.SetRow(2, Point3(0.f, 0.f, b[1].z - b[0].z));
    boxTm.SetRow(3, Point3(b[0].x, b[0].y, b[0].z));
    return boxTm;
}

int Proxy::HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) {
    applyPendingPlacement(node);
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !p || !pblock) return 0;
    const Matrix3 objectTm = node ? node->GetObjectTM(t) : Matrix3();
    gw->setTransform(objectTm);
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, static_cast<const IPoint2*>(p));
    gw->setHitRegion(&region);
    // Kept so that the line after the handler can put the window's limits back, also when an
    // Exception was caught.
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    // Without this, a hit left from earlier drawing would count as a hit on this proxy.
    gw->clearHitCode();
    const int abortOnHit = flags & HIT_ABORTONHIT;
    int hit = 0;
    try {
        if (!isLoaded()) {
            drawIcon(gw, iconSize(pblock, t));
            hit = gw->checkHitCode() ? 1 : 0;
        } else {
            Pos b[2];
            bounds(b);
            switch (pblock->GetInt(proxyPrevizType, t)) {
            case PROXY_PREVIZ_SOLID_BOX:
                gw->setTransform(solidBoxTm() * objectTm);
                hit = iconMesh_.select(gw, nullptr, &region, abortOnHit) ? 1 : 0;
                break;
            case PROXY_PREVIZ_WIRE_BOX:
                drawWireBox(gw, Box {b[0], b[1]});
                hit = gw->checkHitCode() ? 1 : 0;
                break;
            case PROXY_PREVIZ_POINT_CLOUD:
                // The points drawn so far: picking never reads the file.
                gw->startMarkers();
                // Until Display has built the cloud there are no markers, and so no hit.
                for (const Point3& pt : pointCloud_) gw->marker(&pt, SM_DOT_MRKR);
                gw->endMarkers();
                hit = gw->checkHitCode() ? 1 : 0;
                break;
            case PROXY_PREVIZ_FULL_MESH:
                // The main thread is the only writer of the cached mesh.
                if (Mesh* m = cachedMesh_.get()) {
                    hit = m->select(gw, nullptr, &region, abortOnHit) ? 1 : 0;
                } else {
                    // With no mesh kept, the wire box stands in, so the proxy can still be picked
                    // by its bounds.
                    drawWireBox(gw, Box {b[0], b[1]});
                    hit = gw->checkHitCode() ? 1 : 0;
                }
                break;
            default: throw makeStopException("Proxy/Proxy", 240);
            }
        }
    } catch (const Exception& e) {
        reportCaught("Proxy", e);
        hit = 0;
    }
    gw->setRndLimits(limits);
    return hit;
}

// The first click places the proxy; dragging to the second sets its icon size.
CreateMouseCallBack* Proxy::GetCreateMouseCallBack() {
    // One callback object serves every proxy, so it is bound again to this proxy's parameter block
    // on each call.
    static PlaceAndSizeCreateCallBack procedure;
    return procedure.bind(GetParamBlock(0), proxyDisplayIconSize, 0.0001f, 0.001f);
}

} // namespace Nuvela
