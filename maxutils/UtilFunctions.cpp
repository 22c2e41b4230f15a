/*
 * Supplies meshes, wire drawing, line colours, a node-list dialog and a drag-to-size creation
 * procedure to the plug-in's classes. The free functions keep nothing between calls: each works
 * from its arguments and the host's current state. The creation callback does keep state, since
 * bind() stores the block and limits that later proc() calls use, and the first click's point is
 * held until the second. Both drawing functions only send polylines, so the window's transform and
 * line colour must be set beforehand.
 */
#include "UtilFunctions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "Light/NuvelaLight.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

// mustDelete is cleared first, so a null answer never leaves the caller with something to free. A
// light without a lightType falls through to the ordinary conversion.
TriObject* getTriObjectFromNode(INode* node, bool& mustDelete, TimeValue t) {
    mustDelete = false;
    if (!node) {
        return nullptr;
    }
    ::Object* obj = node->EvalWorldState(t, TRUE).obj;
    // The area light's emitter: a copy of its shape mesh.
    if (auto* light = dynamic_cast<Light*>(obj); light && light->lightType) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh = light->lightType->getMesh(t);
        mustDelete = true;
        return tri;
    }
    if (!obj || !obj->CanConvertToType(triObjectClassID)) {
        return nullptr;
    }
    ::Object* converted = obj->ConvertToType(t, triObjectClassID);
    auto* tri = dynamic_cast<TriObject*>(converted);
    // ConvertToType may hand back the object itself, which still belongs to the node's pipeline;
    // only a different object becomes the caller's to delete.
    if (converted && converted != obj) {
        mustDelete = true;
        if (!tri) {
            // Not a triangle object after all: nothing the caller could use.
            converted->DeleteThis();
            mustDelete = false;
        }
    }
    return tri;
}

void buildSphereMesh(Mesh& mesh, float radius, int segments, int rings) {
    if (segments < 1 || rings < 1) {
        mesh.setNumVerts(0);
        mesh.setNumFaces(0);
        return;
    }
    // With 4 segments and 2 rings this gives 10 vertices and 16 faces: 8 between the rings and 4
    // around each pole. Vertices 0 and 1 are the poles, 2 to 5 the upper ring, 6 to 9 the lower.
    mesh.setNumVerts(segments * rings + 2);
    mesh.setNumFaces(2 * segments * rings);
    mesh.setVert(0, 0.f, 0.f, radius);
    mesh.setVert(1, 0.f, 0.f, -radius);

    const float pi = std::numbers::pi_v<float>;
    // Dividing by rings + 1 keeps the rings off the poles: 2 rings lie at 60 and 120 degrees.
    const float dTheta = pi / static_cast<float>(rings + 1);
    const float dPhi = 2.f * pi / static_cast<float>(segments);
    float theta = 0.f;
    for (int i = 0; i < rings; ++i) {
        theta += dTheta;
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        float phi = 0.f;
        for (int k = 0; k < segments; ++k) {
            mesh.setVert(2 + i * segments + k, radius * sinTheta * std::cos(phi), radius * sinTheta * std::sin(phi),
                         radius * cosTheta);
            phi += dPhi;
        }
    }

    int face = 0;
    auto addFace = [&](int a, int b, int c, int visA, int visB, int visC) {
        Face& f = mesh.faces[face++];
        f.setVerts(static_cast<DWORD>(a), static_cast<DWORD>(b), static_cast<DWORD>(c));
        f.setEdgeVisFlags(visA, visB, visC);
        f.setSmGroup(1);
        f.setMatID(0);
    };
    for (int j = 0; j < segments; ++j) {
        // Offset to the next column, wrapping at the last one: with 4 segments, j = 3 gives -3, so
        // vertex 5 joins up with vertex 2.
        const int f = j == segments - 1 ? 1 - segments : 1;
        for (int k = 0; k < rings - 1; ++k) {
            const int v = 2 + j + k * segments;
            addFace(v, v + segments, v + f, EDGE_VIS, EDGE_INVIS, EDGE_VIS);
            // The diagonal is hidden in both triangles. This one hides its outer edges too,
            // because the neighbouring quad or the pole's fan already shows them.
            addFace(v + f, v + segments, v + segments + f, EDGE_INVIS, EDGE_INVIS, EDGE_INVIS);
        }
    }
    const int last = (rings - 1) * segments;
    for (int j = 3; j <= segments + 1; ++j) {
        addFace(0, j - 1, j, EDGE_VIS, EDGE_VIS, EDGE_VIS);
        // The south fan runs the opposite way round to the north one, so that both face outwards.
        addFace(1, last + j, last + j - 1, EDGE_VIS, EDGE_VIS, EDGE_VIS);
    }
    addFace(0, segments + 1, 2, EDGE_VIS, EDGE_VIS, EDGE_VIS);
    addFace(1, last + 2, segments * rings + 1, EDGE_VIS, EDGE_VIS, EDGE_VIS);
}

void editExclusionList(IParamBlock2* block, ParamID nodes, ParamID include) {
    if (!block) {
        return;
    }
    ExclList list; // affects illumination and shadow casting
    if (block->GetInt(include, 0) != 0) {
        list.SetFlag(NT_INCLUDE);
    }
    const int count = block->Count(nodes);
    for (int i = 0; i < count; ++i) {
        list.AddNode(block->GetINode(nodes, 0, i)); // once each, first occurrence first
    }
    if (!GetCOREInterface()->DoExclusionListDialog(&list, FALSE)) {
        return;
    }
    // The table is resized before the entries are written, so each index exists and a shorter list
    // drops its old tail.
    block->SetCount(nodes, list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        block->SetValue(nodes, 0, list[i], i);
    }
    block->SetValue(include, GetCOREInterface()->GetTime(), list.TestFlag(NT_INCLUDE) ? 1 : 0);
}

void drawWireBox(GraphicsWindow* window, const Box& box) {
    if (!window) {
        return;
    }
    const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
    const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    // The bottom rectangle, the first vertical edge, the top rectangle, then the three other
    // vertical edges with moves between them.
    const Point3 points[16] = {{x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1},
                               {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0},
                               {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}};
    // Flag i belongs to the segment from point i to point i + 1, and 0 makes it a move. The twelve
    // ones are the twelve edges; the last flag has no segment, as the line is left open.
    const int edges[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0};
    window->polyline(16, points, nullptr, FALSE, edges);
}

void drawMeshEdges(GraphicsWindow* window, const Mesh& mesh, bool allEdges) {
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[f];
        const Point3 corners[3] = {mesh.verts[face.v[0]], mesh.verts[face.v[1]], mesh.verts[face.v[2]]};
        const int edges[3] = {face.getEdgeVis(0), face.getEdgeVis(1), face.getEdgeVis(2)};
        // The line is closed, so three corners yield three edges; a null flag array draws them
        // all.
        window->polyline(3, corners, nullptr, TRUE, allEdges ? nullptr : edges);
    }
}

Point3 nodeLineColour(INode* node) {
    if (!node || node->Selected()) return GetUIColor(COLOR_SELECTION);
    if (node->IsFrozen()) return GetUIColor(COLOR_FREEZE);
    const DWORD wire = node->GetWireColor();
    return Point3(GetRValue(wire) / 255.f, GetGValue(wire) / 255.f, GetBValue(wire) / 255.f);
}

Point3 lightLineColour(INode* node, bool on) {
    // Unlike nodeLineColour, a missing node is not shown as selected but gets the on or off
    // colour.
    if (node && node->Selected()) return GetUIColor(COLOR_SELECTION);
    if (node && node->IsFrozen()) return GetUIColor(COLOR_FREEZE);
    return on ? Point3(1.f, 1.f, 0.f) : Point3(0.f, 0.f, 0.f);
}

CreateMouseCallBack* PlaceAndSizeCreateCallBack::bind(IParamBlock2* block, ParamID size, float minSize, float startSize) {
    block_ = block;
    size_ = size;
    minSize_ = minSize;
    startSize_ = startSize;
    return this;
}

int PlaceAndSizeCreateCallBack::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) {
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    // Messages before bind() or without a viewport change nothing and keep the creation running.
    if ((msg != MOUSE_POINT && msg != MOUSE_MOVE) || !vpt || !block_ || point > 1) return CREATE_CONTINUE;
    Interface* ip = GetCOREInterface();
    const TimeValue now = ip ? ip->GetTime() : 0;
    IPoint2 snapped;
    const Point3 at = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
    if (point == 0) {
        first_ = at;
        if (startSize_ >= 0.0f) block_->SetValue(size_, now, startSize_);
    } else {
        const Point3 d = at - first_;
        // A drag from (0, 0, 0) to (3, 4, 0) stores 5, or 6 if minSize is 6.
        block_->SetValue(size_, now, std::max(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), minSize_));
    }
    mat.IdentityMatrix();
    mat.SetTrans(first_);
    return msg == MOUSE_POINT && point == 1 ? CREATE_STOP : CREATE_CONTINUE;
}

} // namespace Nuvela
