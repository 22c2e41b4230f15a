/*
 * Gives each shape of the area light its wire mesh, the lines that show where its light leaves,
 * its bounding box and the mouse procedure that creates it. The sizes live in the light's
 * parameter block: a shape reads them on each call and keeps the last ones only to tell when its
 * mesh is stale. makeLightType picks the class for a stored type value. The creation procedures
 * write the sizes into the same block, so the next getMesh follows the mouse while it is still
 * moving.
 */
#include "Light/LightTypes.h"

#include <cmath>
#include <numbers>

#include "CreateMouse.h"
#include "GraphicsWindow.h"
#include "Interface.h"
#include "UtilFunctions.h"

namespace Nuvela {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Factors for the length of the direction lines, which is 0.02 * intensity * mean times a size of
// the shape. The block's default intensity of 50 with white and gizmo size 1 gives 0.02 * 50 * 1 =
// 1, so a line is then as long as that size.
struct GizmoScale {
    float intensity; // 0 when the light is off
    float mean;      // mean colour times the gizmo size
    float directionality;
};

// Goes through the light's getters, so a light that is off yields intensity 0 and lines of no
// length. The validity they narrow is dropped because the lines are computed anew at each draw.
// GetRGBColor throws on a colour mode other than 0 or 1, and that passes through here to the catch
// in Display or HitTest.
GizmoScale gizmoScale(Light& light, TimeValue t, float gizmoSize) {
    Interval valid = FOREVER;
    const float intensity = light.GetIntensity(t, valid);
    const Point3 c = light.GetRGBColor(t, valid);
    const float o = light.paramBlock()->GetFloat(LightPb::rectangleDirectionality, t);
    return {intensity, (c.x + c.y + c.z) / 3.f * gizmoSize, o};
}

// Grows box by both ends even when gw is null, so a caller can measure without drawing. No colours
// are passed, so the line takes the colour set last on the window.
void line(GraphicsWindow* gw, const Point3& s, const Point3& e, Box3& box) {
    Point3 pts[2] = {s, e};
    if (gw) {
        gw->polyline(2, pts, nullptr, FALSE, nullptr);
    }
    box += s;
    box += e;
}

// A zero vector comes back as zero instead of being divided by 0; a line built on it collapses to
// its start point.
Point3 unit(const Point3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.f ? Point3(v.x / l, v.y / l, v.z / l) : Point3(0.f, 0.f, 0.f);
}

// rectangleWidth doubles as the radius of the sphere, the disk and the cylinder.
float width(Light& l, TimeValue t) { return l.paramBlock()->GetFloat(LightPb::rectangleWidth, t); }
float height(Light& l, TimeValue t) { return l.paramBlock()->GetFloat(LightPb::rectangleHeight, t); }
int segments(Light& l, TimeValue t) { return l.paramBlock()->GetInt(LightPb::segments, t); }

} // namespace

// Centred on the origin in the XY plane. The winding sets the emitting side: for face 0, (w, h, 0)
// x (w, 0, 0) = (0, 0, -w * h), which points to -Z. Reversing the vertex order would turn the
// light over.
void buildRectangleLightMesh(Mesh& mesh, float w, float h) {
    mesh.setNumVerts(4);
    mesh.setNumFaces(2);
    mesh.setVert(0, -w / 2, -h / 2, 0.f);
    mesh.setVert(1, w / 2, -h / 2, 0.f);
    mesh.setVert(2, w / 2, h / 2, 0.f);
    mesh.setVert(3, -w / 2, h / 2, 0.f);
    mesh.faces[0].setVerts(0, 2, 1);
    mesh.faces[1].setVerts(2, 0, 3);
    for (int f = 0; f < 2; ++f) {
        // Edge 0 of both faces is the shared diagonal between vertices 0 and 2, so hiding it
        // leaves just the outline.
        mesh.faces[f].setEdgeVisFlags(0, 1, 1);
        mesh.faces[f].setSmGroup(1);
    }
    mesh.InvalidateGeomCache();
}

// A fan round vertex 0 at the centre, with rim point i stored as vertex i + 1. It needs n of 3 or
// more to enclose an area, which is the lower limit of the segments parameter.
void buildDiskLightMesh(Mesh& mesh, float r, int n) {
    mesh.setNumVerts(n + 1);
    mesh.setNumFaces(n);
    mesh.setVert(0, 0.f, 0.f, 0.f);
    for (int i = 0; i < n; ++i) {
        const float a = 2.f * PI * static_cast<float>(i) / static_cast<float>(n);
        mesh.setVert(i + 1, r * std::cos(a), r * std::sin(a), 0.f);
    }
    for (int j = 0; j < n; ++j) {
        // The next rim vertex comes before the current one, which turns the normal to -Z. The
        // modulo closes the fan: with n = 16, face 15 is (0, 1, 16).
        mesh.faces[j].setVerts(0, static_cast<DWORD>((j + 1) % n + 1), static_cast<DWORD>(j + 1));
        mesh.faces[j].setSmGroup(1);
        // Edge 1 joins the two rim vertices; the spokes stay hidden.
        mesh.faces[j].setEdgeVisFlags(0, 1, 0);
    }
    mesh.InvalidateGeomCache();
}

// An open tube without caps. Vertices 0 to n - 1 form the ring at z = 0 and n to 2n - 1 the ring
// at z = h; faces k and n + k make up one side. The base, not the middle, sits on the origin, and
// the box and the direction lines rely on that.
void buildCylinderLightMesh(Mesh& mesh, float r, float h, int n) {
    mesh.setNumVerts(2 * n);
    mesh.setNumFaces(2 * n);
    for (int i = 0; i < n; ++i) {
        const float a = 2.f * PI * static_cast<float>(i) / static_cast<float>(n);
        mesh.setVert(i, r * std::cos(a), r * std::sin(a), 0.f);
        mesh.setVert(n + i, r * std::cos(a), r * std::sin(a), h);
    }
    for (int k = 0; k < n; ++k) {
        const auto k1 = static_cast<DWORD>((k + 1) % n);
        const auto uk = static_cast<DWORD>(k);
        const auto un = static_cast<DWORD>(n);
        // Wound so that the normal points away from the axis. The flags show the bottom edge and
        // the upright at k, and hide the diagonal.
        mesh.faces[k].setVerts(uk, k1, un + uk);
        mesh.faces[k].setEdgeVisFlags(1, 0, 1);
        mesh.faces[k].setSmGroup(1);
        mesh.faces[n + k].setVerts(k1, un + k1, un + uk);
        // Only the top edge shows here, since the upright at k1 is drawn by the next side's first
        // face.
        mesh.faces[n + k].setEdgeVisFlags(0, 1, 0);
        mesh.faces[n + k].setSmGroup(1);
    }
    mesh.InvalidateGeomCache();
}

// ---- Interactive creation -------------------------------------------------------------------

namespace {

// What the shapes' creation procedures share: the light being created and the first point.
class ShapeCreation : public ::CreateMouseCallBack {
public:
    // Decides how many points creation takes: Radius and Rectangle end at the second, Cylinder
    // needs a third for its height.
    enum class Kind { Radius, Rectangle, Cylinder };
    explicit ShapeCreation(Kind kind) : kind_(kind) {}
    ::CreateMouseCallBack* bind(Light& light) {
        light_ = &light;
        return this;
    }

    // Moves and clicks share one path, so the light follows the pointer between clicks; only a
    // click on the last point ends the creation. Sizes are written at the current time, and the
    // placement goes out through mat.
    int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        if (msg == MOUSE_ABORT) {
            return CREATE_ABORT;
        }
        if ((msg != MOUSE_POINT && msg != MOUSE_MOVE) || !light_ || !vpt) {
            return CREATE_CONTINUE;
        }
        IPoint2 snapped;
        const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
        const TimeValue t = GetCOREInterface()->GetTime();
        IParamBlock2* pb = light_->paramBlock();
        const int last = kind_ == Kind::Cylinder ? 2 : 1;
        switch (point) {
        case 0:
            first_ = p;
            firstScreen_ = m;
            mat.SetTrans(p);
            // With a width of 0 Light::sizeUsable fails, so nothing is drawn or hit until the drag
            // gives the light some extent.
            pb->SetValue(LightPb::rectangleWidth, t, 0.f);
            if (kind_ != Kind::Radius) {
                pb->SetValue(LightPb::rectangleHeight, t, 0.f);
            }
            return CREATE_CONTINUE;
        case 1:
            if (kind_ == Kind::Rectangle) {
                // The two points are opposite corners and the mesh is centred, so the node moves
                // to their midpoint: dragging from (0, 0) to (20, 10) gives the centre (10, 5),
                // width 20 and height 10.
                mat.SetTrans(Point3(0.5f * (first_.x + p.x), 0.5f * (first_.y + p.y), first_.z));
                pb->SetValue(LightPb::rectangleWidth, t, std::fabs(p.x - first_.x));
                pb->SetValue(LightPb::rectangleHeight, t, std::fabs(p.y - first_.y));
            } else {
                const Point3 d = p - first_;
                const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                pb->SetValue(LightPb::rectangleWidth, t, r);
                if (kind_ == Kind::Radius) {
                    // Sphere and disk do not use the height, but keeping it equal to the radius
                    // means a later change to a rectangle or cylinder finds a usable size.
                    pb->SetValue(LightPb::rectangleHeight, t, r);
                }
                // The cylinder's height is measured from here, the pointer position at which the
                // radius was last set.
                secondScreen_ = m;
            }
            break;
        case 2:
            if (kind_ != Kind::Cylinder) {
                return CREATE_CONTINUE;
            }
            // Turns the pointer's travel since secondScreen_ into a distance along Z through the
            // first point, then snaps it.
            pb->SetValue(LightPb::rectangleHeight, t,
                         vpt->SnapLength(vpt->GetCPDisp(first_, Point3(0.f, 0.f, 1.f), secondScreen_, m)));
            break;
        default: return CREATE_CONTINUE;
        }
        return msg == MOUSE_POINT && point == last ? CREATE_STOP : CREATE_CONTINUE;
    }

private:
    Kind kind_;
    Light* light_ = nullptr;
    Point3 first_;
    IPoint2 firstScreen_, secondScreen_;
};

} // namespace

// These nested classes only choose the kind of drag. Sphere and disk share Radius, as one length
// defines either.
class SphereLightType::CreateMouseCallBack : public ShapeCreation {
public:
    CreateMouseCallBack() : ShapeCreation(Kind::Radius) {}
};
class RectangleLightType::CreateMouseCallBack : public ShapeCreation {
public:
    CreateMouseCallBack() : ShapeCreation(Kind::Rectangle) {}
};
class DiskLightType::CreateMouseCallBack : public ShapeCreation {
public:
    CreateMouseCallBack() : ShapeCreation(Kind::Radius) {}
};
class CylinderLightType::CreateMouseCallBack : public ShapeCreation {
public:
    CreateMouseCallBack() : ShapeCreation(Kind::Cylinder) {}
};

::CreateMouseCallBack* SphereLightType::getCreateMouseCallBack() {
    // One procedure object serves every light of this shape. bind points it at the light being
    // created, and point 0 overwrites the positions left from the previous creation.
    static CreateMouseCallBack procedure;
    return procedure.bind(owner);
}
::CreateMouseCallBack* RectangleLightType::getCreateMouseCallBack() {
    static CreateMouseCallBack procedure;
    return procedure.bind(owner);
}
::CreateMouseCallBack* DiskLightType::getCreateMouseCallBack() {
    static CreateMouseCallBack procedure;
    return procedure.bind(owner);
}
::CreateMouseCallBack* CylinderLightType::getCreateMouseCallBack() {
    static CreateMouseCallBack procedure;
    return procedure.bind(owner);
}

// ---- Sphere ----------------------------------------------------------------------------------

SphereLightType::SphereLightType(Light& owner) : LightType(owner), radius_(10.f), segments_(16) {
    // Starting values only, as the block is not read here. The first getMesh compares them with
    // the light's own and rebuilds if they differ.
    buildSphereMesh(mesh, radius_, 2 * segments_, segments_);
}

// An exact float comparison is enough, because it only asks whether the block's value has changed
// since the last build. The reference is to the shape's own mesh, which a later call may rebuild
// in place and which dies with the shape when the type changes.
Mesh& SphereLightType::getMesh(TimeValue t) {
    const float r = width(owner, t);
    const int n = segments(owner, t);
    if (r != radius_ || n != segments_) {
        radius_ = r;
        segments_ = n;
        buildSphereMesh(mesh, r, 2 * n, n);
    }
    return mesh;
}

// Fifty radial lines: polar angles from 30 to 150 degrees in steps of 30, with ten azimuths each,
// so none sits on a pole. With r = 10, intensity 50, white and size 1 a line runs from 10 to 10 *
// (1 + 1) = 20.
Box3 SphereLightType::drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) {
    const GizmoScale g = gizmoScale(owner, t, gizmoSize);
    const float r = width(owner, t);
    Box3 box;
    for (int ring = 1; ring <= 5; ++ring) {
        const float polar = static_cast<float>(ring) * 30.f * PI / 180.f;
        for (int k = 0; k < 10; ++k) {
            const float az = static_cast<float>(k) * 36.f * PI / 180.f;
            const Point3 d(std::sin(polar) * std::cos(az), std::sin(polar) * std::sin(az), std::cos(polar));
            const float out = r * (1.f + 0.02f * g.intensity * g.mean);
            line(gw, d * r, d * out, box);
        }
    }
    return box;
}

Box3 SphereLightType::getLocalBox(TimeValue t) {
    const float r = width(owner, t);
    return Box3(Point3(-r, -r, -r), Point3(r, r, r));
}

// ---- Rectangle -------------------------------------------------------------------------------

RectangleLightType::RectangleLightType(Light& owner) : LightType(owner), width_(1.f), height_(1.f) {
    buildRectangleLightMesh(mesh, width_, height_);
}

Mesh& RectangleLightType::getMesh(TimeValue t) {
    const float w = width(owner, t);
    const float h = height(owner, t);
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        buildRectangleLightMesh(mesh, w, h);
    }
    return mesh;
}

// A 4 by 4 grid of lines on the emitting side. The length uses the geometric mean of the sides, so
// a 40 by 10 light counts as size 20.
Box3 RectangleLightType::drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) {
    const GizmoScale g = gizmoScale(owner, t, gizmoSize);
    const float w = width(owner, t);
    const float h = height(owner, t);
    const float s = std::sqrt(w * h);
    const float length = 0.02f * g.intensity * g.mean * s;
    Box3 box;
    // Times 0.2 these become -0.3, -0.1, 0.1 and 0.3 of a side, which keeps the starts inside the
    // edges.
    for (float a : {-1.5f, -0.5f, 0.5f, 1.5f}) {
        for (float b : {-1.5f, -0.5f, 0.5f, 1.5f}) {
            const Point3 start(0.2f * w * a, 0.2f * h * b, 0.f);
            // The lines fan out from the centre and directionality removes the sideways part. With
            // s = 10 the corner line points along (3, 3, -2.5) at 0, while at 1 every line runs
            // straight down -Z.
            const Point3 u = unit(Point3(0.2f * s * a * (1.f - g.directionality), 0.2f * s * b * (1.f - g.directionality), -0.25f * s));
            line(gw, start, start + u * length, box);
        }
    }
    return box;
}

Box3 RectangleLightType::getLocalBox(TimeValue t) {
    const float w = width(owner, t);
    const float h = height(owner, t);
    return Box3(Point3(-w / 2, -h / 2, 0.f), Point3(w / 2, h / 2, 0.f));
}

// ---- Disk ------------------------------------------------------------------------------------

DiskLightType::DiskLightType(Light& owner) : LightType(owner), radius_(10.f), segments_(16) {
    buildDiskLightMesh(mesh, radius_, segments_);
}

Mesh& DiskLightType::getMesh(TimeValue t) {
    const float r = width(owner, t);
    const int n = segments(owner, t);
    if (r != radius_ || n != segments_) {
        radius_ = r;
        segments_ = n;
        buildDiskLightMesh(mesh, r, n);
    }
    return mesh;
}

// Three rings of nine lines, at r/6, r/2 and 5r/6 from the centre. At directionality 0 an outer
// line leans 5r/6 sideways for r/2 down; at 1 it is parallel to -Z.
Box3 DiskLightType::drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) {
    const GizmoScale g = gizmoScale(owner, t, gizmoSize);
    const float r = width(owner, t);
    const float length = 0.02f * g.intensity * g.mean * r;
    Box3 box;
    for (int k = 0; k < 3; ++k) {
        const float rho = (static_cast<float>(k) + 0.5f) * r / 3.f;
        for (int j = 0; j < 9; ++j) {
            const float a = static_cast<float>(j) * 40.f * PI / 180.f;
            const Point3 start(rho * std::cos(a), rho * std::sin(a), 0.f);
            const Point3 u = unit(Point3((1.f - g.directionality) * start.x, (1.f - g.directionality) * start.y, -0.5f * r));
            line(gw, start, start + u * length, box);
        }
    }
    return box;
}

Box3 DiskLightType::getLocalBox(TimeValue t) {
    const float r = width(owner, t);
    return Box3(Point3(-r, -r, 0.f), Point3(r, r, 0.f));
}

// ---- Cylinder --------------------------------------------------------------------------------

CylinderLightType::CylinderLightType(Light& owner) : LightType(owner), radius_(10.f), height_(10.f), segments_(16) {
    buildCylinderLightMesh(mesh, radius_, height_, segments_);
}

Mesh& CylinderLightType::getMesh(TimeValue t) {
    const float r = width(owner, t);
    const float h = height(owner, t);
    const int n = segments(owner, t);
    if (r != radius_ || h != height_ || n != segments_) {
        radius_ = r;
        height_ = h;
        segments_ = n;
        buildCylinderLightMesh(mesh, r, h, n);
    }
    return mesh;
}

// Five levels at 0.1, 0.3, 0.5, 0.7 and 0.9 of the height, with nine lines each. They leave at
// right angles to the side, so directionality plays no part here.
Box3 CylinderLightType::drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) {
    const GizmoScale g = gizmoScale(owner, t, gizmoSize);
    const float r = width(owner, t);
    const float h = height(owner, t);
    const float length = 0.02f * g.intensity * g.mean * std::sqrt(r * h);
    Box3 box;
    for (int k = 0; k < 5; ++k) {
        const float z = (static_cast<float>(k) + 0.5f) * 0.2f * h;
        for (int j = 0; j < 9; ++j) {
            const float a = static_cast<float>(j) * 40.f * PI / 180.f;
            const Point3 d(std::cos(a), std::sin(a), 0.f);
            const Point3 start(r * d.x, r * d.y, z);
            line(gw, start, start + d * length, box);
        }
    }
    return box;
}

Box3 CylinderLightType::getLocalBox(TimeValue t) {
    const float r = width(owner, t);
    const float h = height(owner, t);
    return Box3(Point3(-r, -r, 0.f), Point3(r, r, h));
}

// The cases are stored values, so they must keep their numbers. Light::setLightType turns the null
// for an unknown one into an exception and leaves the light's present shape in place.
std::unique_ptr<Abstract::LightType> makeLightType(Light& owner, int type) {
    switch (type) {
    case LightPb::SHAPE_SPHERE: return std::make_unique<SphereLightType>(owner);
    case LightPb::SHAPE_RECTANGLE: return std::make_unique<RectangleLightType>(owner);
    case LightPb::SHAPE_DISK: return std::make_unique<DiskLightType>(owner);
    case LightPb::SHAPE_CYLINDER: return std::make_unique<CylinderLightType>(owner);
    default: return nullptr;
    }
}

} // namespace Nuvela
