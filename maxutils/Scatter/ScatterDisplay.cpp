// The scatter object in the viewport: its icon and the visible instances in the chosen display
// type, picking, the creation drag, the bounding boxes and the polygon count.
#include <algorithm>
#include <cmath>
#include <limits>

#include "CreateMouse.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Reporting.h"
#include "Scatter/Scatter.h"
#include "UtilFunctions.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

namespace {

// AffineTm keeps its vectors in columns and Matrix3 keeps them in rows, so each column j becomes
// row j. The translation sits in column 3: a.m[0][3] = 5 ends up as the x of row 3.
Matrix3 toMatrix3(const AffineTm& a) {
    Matrix3 m;
    for (int j = 0; j < 4; ++j) m.SetRow(j, Point3(a.m[0][j], a.m[1][j], a.m[2][j]));
    return m;
}

// The unit cube onto an object record's box.
Matrix3 boxMatrix(const ScatterObjectRecord& r) {
    // Maps 0..1 on each axis to the box's range: the sizes go on the diagonal and the minimum
    // corner in the translation row. With x running from 1 to 4, row 0 scales by 3 and row 3 adds
    // 1, so cube corner x = 1 lands on 1 * 3 + 1 = 4.
    Matrix3 b;
    b.SetRow(0, Point3(r.boxMax[0] - r.boxMin[0], 0.f, 0.f));
    b.SetRow(1, Point3(0.f, r.boxMax[1] - r.boxMin[1], 0.f));
    b.SetRow(2, Point3(0.f, 0.f, r.boxMax[2] - r.boxMin[2]));
    b.SetRow(3, Point3(r.boxMin[0], r.boxMin[1], r.boxMin[2]));
    return b;
}

} // namespace

// Keeps one mesh per object record at the record's own index, so an instance's objectIndex finds
// its mesh directly.
void Scatter::fillMeshCache(TimeValue t) {
    meshCacheDirty = false;
    meshCache.resize(dist_.objects.size());
    for (size_t i = 0; i < dist_.objects.size(); ++i) {
        bool mustDelete = false;
        TriObject* tri = dist_.objects[i].node ? getTriObjectFromNode(dist_.objects[i].node, mustDelete, t) : nullptr;
        if (!tri) continue; // a node without triangles keeps its (empty) entry
        // The cache holds its own copy, so a temporary triangle object can be deleted right after.
        meshCache[i] = tri->GetMesh();
        if (mustDelete) tri->DeleteThis();
    }
}

// Draws in the transform already set on the window, so the caller must set the node's matrix
// first.
void Scatter::drawIcon(TimeValue t, GraphicsWindow* gw) {
    const float s = pblock->GetFloat(ScatterPb::displaySize, t);
    const Point3 square[4] = {{-s, -s, 0.f}, {s, -s, 0.f}, {s, s, 0.f}, {-s, s, 0.f}};
    gw->polyline(4, square, nullptr, TRUE, nullptr);
    static constexpr float CIRCLES[3][3] = {{0.5f, -0.4f, -0.35f}, {0.6f, 0.35f, 0.15f}, {0.4f, -0.2f, -0.3f}};
    for (const auto& c : CIRCLES) {
        Point3 points[32];
        // Each row of CIRCLES is a scale and a centre in units of the icon size. With s = 10, the
        // first row puts the circle point (1, 0, 0) at ((0.5 - 0.4) * 10, -3.5, 0) = (1, -3.5, 0).
        for (int i = 0; i < 32; ++i) points[i] = (circlePoints[static_cast<size_t>(i)] * c[0] + Point3(c[1], c[2], 0.f)) * s;
        gw->polyline(32, points, nullptr, TRUE, nullptr);
    }
}

// The instance's objectIndex must be valid in dist_.objects, and for type 4 in meshCache too, so
// drawInstances fills the cache before the loop. Types 2 to 4 leave their own matrix on the
// window.
void Scatter::drawInstance(const ScatterInstance& inst, GraphicsWindow* gw, int previzType, ScatterDrawContext& c) {
    const bool picking = c.region != nullptr;
    const ScatterObjectRecord& r = dist_.objects[static_cast<size_t>(inst.objectIndex)];
    switch (previzType) {
    case 1: {
        const Point3 p(inst.position[0], inst.position[1], inst.position[2]);
        gw->marker(&p, SM_DOT_MRKR);
        break;
    }
    case 2:
        // Points are row vectors, so the left matrix acts first: the cube is stretched to the
        // record's box, then placed as the instance.
        gw->setTransform(boxMatrix(r) * toMatrix3(scatterInstanceTransform(inst, params_, r)));
        if (picking) c.hit = boxMesh.select(gw, nullptr, c.region, TRUE) != FALSE;
        else drawMeshEdges(gw, boxMesh, true);
        break;
    case 3:
        // The wire box is given by its real corners, so unlike type 2 it needs no box matrix.
        gw->setTransform(toMatrix3(scatterInstanceTransform(inst, params_, r)));
        drawWireBox(gw, Box {Pos(r.boxMin[0], r.boxMin[1], r.boxMin[2]), Pos(r.boxMax[0], r.boxMax[1], r.boxMax[2])});
        break;
    case 4: {
        gw->setTransform(toMatrix3(scatterInstanceTransform(inst, params_, r)));
        Mesh& mesh = meshCache[static_cast<size_t>(inst.objectIndex)];
        if (picking) c.hit = mesh.select(gw, nullptr, c.region, TRUE) != FALSE;
        else drawMeshEdges(gw, mesh, true);
        break;
    }
    default: throw makeStopException("Scatter/Scatter", 346);
    }
}

void Scatter::drawInstances(ScatterDrawContext& c) {
    GraphicsWindow* gw = c.gw;
    const TimeValue t = c.t;
    const int type = pblock->GetInt(ScatterPb::previzType, t);
    if (type != 0) {
        if (type < 1 || type > 4) throw makeStopException("Scatter/Scatter", 393);
        if (type == 1) {
            // Instance positions are already in world space, so the markers are drawn under the
            // identity matrix.
            gw->setTransform(Matrix3());
            gw->startMarkers();
        }
        // Meshes are fetched only when full display first needs them, and again once the cache has
        // been marked dirty.
        if (type == 4 && meshCacheDirty) fillMeshCache(t);
        for (const ScatterInstance& inst : dist_.instances) {
            // previzFraction is an inclusive threshold: at 0.25 an instance with key 0.2 is shown
            // and one with 0.3 is skipped. The bounding box and the polygon count apply the same
            // test, so they cover the same instances.
            if (inst.previzKey > params_.previzFraction) continue;
            drawInstance(inst, gw, type, c);
            if (c.hit) break; // picking: the first hit instance answers
        }
        if (type == 1) gw->endMarkers();
    }
    // Instance drawing changed the window's transform, so the node's is set again for the icon,
    // which is drawn even when type is 0.
    gw->setTransform(c.node ? c.node->GetObjectTM(t) : Matrix3());
    drawIcon(t, gw);
}

int Scatter::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    try {
        // Comes before the window check, so the instances are brought up to date even when there
        // is nothing to draw into.
        if (needsDrawing(t)) regenerate(t);
        if (!gw || !pblock) return 0;
        gw->setColor(LINE_COLOR, nodeLineColour(node));
        // regenerate may not have run, so the parameters are read at t for the fraction and the
        // instance transforms used below.
        params_ = readParams(t);
        ScatterDrawContext context;
        context.t = t;
        context.node = node;
        context.gw = gw;
        drawInstances(context);
    } catch (const Exception& e) {
        reportCaught("Scatter", e);
    }
    return 0;
}

// Tests the instances and params_ as they stand: unlike Display, it neither regenerates nor reads
// the parameters again.
int Scatter::HitTest(TimeValue t, INode* node, int type, int crossing, int, void* p, ViewExp* vpt) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !p || !pblock) return 0;
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, static_cast<const IPoint2*>(p));
    ScatterDrawContext context;
    context.t = t;
    context.node = node;
    context.gw = gw;
    context.region = &region;
    // Needed for the early icon test below, which runs before drawInstances sets any transform.
    gw->setTransform(node ? node->GetObjectTM(t) : Matrix3());
    gw->setHitRegion(&region);
    const DWORD limits = gw->getRndLimits();
    // Pick mode makes the drawing calls record hits, and lighting is turned off as it plays no
    // part. The saved limits are put back after the try block, so a caught exception restores them
    // too.
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->clearHitCode();
    int hit = 0;
    try {
        // Full meshes are costly to test: the icon is tried first.
        if (params_.previzType == 4) drawIcon(t, gw);
        if (!gw->checkHitCode()) drawInstances(context);
        // Meshes answer through the context, lines and markers through the window.
        hit = context.hit || gw->checkHitCode() ? 1 : 0;
    } catch (const Exception& e) {
        reportCaught("Scatter", e);
        hit = 0;
    }
    gw->setRndLimits(limits);
    return hit;
}

CreateMouseCallBack* Scatter::GetCreateMouseCallBack() {
    // Static because the host goes on using the returned pointer after this call; bind ties it to
    // this object's block each time.
    static PlaceAndSizeCreateCallBack procedure;
    return procedure.bind(GetParamBlock(0), ScatterPb::displaySize, 0.0001f);
}

// The result is in world space. Type 1 adds bare positions, the other types each instance's
// transformed record box.
Box3 Scatter::instancesBoundingBox(TimeValue t) {
    Box3 box;
    const int type = pblock ? pblock->GetInt(ScatterPb::previzType, t) : 0;
    if (type < 0 || type > 4) throw makeStopException("Scatter/Scatter", 127);
    if (type == 0) return box;
    for (const ScatterInstance& inst : dist_.instances) {
        if (inst.previzKey > params_.previzFraction) continue;
        if (type == 1) {
            box += Point3(inst.position[0], inst.position[1], inst.position[2]);
            continue;
        }
        const ScatterObjectRecord& r = dist_.objects[static_cast<size_t>(inst.objectIndex)];
        const Box3 record(Point3(r.boxMin[0], r.boxMin[1], r.boxMin[2]), Point3(r.boxMax[0], r.boxMax[1], r.boxMax[2]));
        box += record * toMatrix3(scatterInstanceTransform(inst, params_, r));
    }
    return box;
}

namespace {

// The instances' box for a host callback, which must not throw: a STOP is reported and the
// instances add nothing.
Box3 reportedInstancesBox(Scatter& scatter, TimeValue t) {
    try {
        return scatter.instancesBoundingBox(t);
    } catch (const Exception& e) {
        reportCaught("Scatter", e);
        return Box3();
    }
}

} // namespace

void Scatter::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    const float s = pblock ? pblock->GetFloat(ScatterPb::displaySize, t) : 1.f;
    box = reportedInstancesBox(*this, t);
    // The instances' box is already in world space, so only the icon's box goes through the node's
    // matrix.
    box += Box3(Point3(-s, -s, 0.f), Point3(s, s, s)) * (node ? node->GetObjectTM(t) : Matrix3());
}

void Scatter::GetLocalBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    const float s = pblock ? pblock->GetFloat(ScatterPb::displaySize, t) : 1.f;
    box = Box3(Point3(-s, -s, 0.f), Point3(s, s, s));
    const Box3 instances = reportedInstancesBox(*this, t);
    // The reverse of the world box: here the instances are brought into the node's space. An empty
    // box has inverted corners and must not be transformed.
    if (!instances.IsEmpty()) box += instances * Inverse(node ? node->GetObjectTM(t) : Matrix3());
}

BOOL Scatter::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    numFaces = 0;
    // The icon's three circles and its square give 100 vertices, counted even when no instances
    // are shown.
    numVerts = 3 * 32 + 4;
    if (!pblock) return TRUE;
    params_ = readParams(t);
    const int type = pblock->GetInt(ScatterPb::previzType, t);
    if (type < 0 || type > 4) {
        // A host callback: the STOP is reported, the instances count nothing.
        reportCaught("Scatter", makeStopException("Scatter/Scatter", 284));
        return TRUE;
    }
    if (type == 0) return TRUE;
    // Counts are found once per object record and then added per visible instance, so a costly
    // node count is not repeated. Ten visible instances at type 2 give 120 faces and 100 + 80 =
    // 180 vertices.
    std::vector<std::pair<int, int>> perRecord(dist_.objects.size(), {0, 0});
    for (size_t i = 0; i < dist_.objects.size(); ++i) {
        switch (type) {
        case 1: perRecord[i] = {0, 1}; break;
        case 2: perRecord[i] = {12, 8}; break;
        case 3: perRecord[i] = {0, 8}; break;
        default: {
            INode* n = dist_.objects[i].node;
            ::Object* obj = n ? n->GetObjectRef() : nullptr;
            // A record without a node or object stays at zero faces and vertices.
            if (obj) obj->PolygonCount(t, perRecord[i].first, perRecord[i].second);
            break;
        }
        }
    }
    for (const ScatterInstance& inst : dist_.instances) {
        if (inst.previzKey > params_.previzFraction) continue;
        numFaces += perRecord[static_cast<size_t>(inst.objectIndex)].first;
        numVerts += perRecord[static_cast<size_t>(inst.objectIndex)].second;
    }
    return TRUE;
}

} // namespace Nuvela
