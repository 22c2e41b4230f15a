/*
 * Turns drawing calls into records or pick answers, and converts between world space and pixels
 * both ways. Objects set a transform and call polyline or marker; the rendering limits decide
 * whether the call is stored for lines() to read back, or projected by transPoint and tested by
 * hitRegionTouches, which raises a hit flag that stays up until clearHitCode. worldToScreen and
 * screenRay are inverses over the same view setup, so a change to one needs the matching change in
 * the other. The viewport builds cursor snapping and dragging on those rays.
 */
#include "GraphicsWindow.h"

#include <algorithm>
#include <cmath>

#include "CreateMouse.h"
#include "INode.h"
#include "Interface.h"
#include "Object.h"

Point3 GetUIColor(int which) {
    switch (which) {
    case COLOR_SELECTION:
        return Point3(1.f, 1.f, 1.f);
    case COLOR_FREEZE:
        return Point3(0.5f, 0.5f, 0.5f);
    default:
        return Point3(0.f, 0.f, 0.f);
    }
}

// The region is reset first, so a null p leaves point and rectangle at their defaults. Corners may
// come in any order: (30, 5) and (10, 20) give left 10, right 30, top 5, bottom 20, the ordering
// insideRect relies on.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, const IPoint2* p) {
    hr = HitRegion();
    hr.type = type;
    hr.crossing = crossing;
    hr.epsilon = epsilon;
    if (!p) {
        return;
    }
    if (type == RECT_RGN) {
        hr.rect.left = std::min(p[0].x, p[1].x);
        hr.rect.right = std::max(p[0].x, p[1].x);
        hr.rect.top = std::min(p[0].y, p[1].y);
        hr.rect.bottom = std::max(p[0].y, p[1].y);
    } else {
        hr.pt = p[0];
    }
}

namespace {

// Works in x and y only, since z holds depth. u is the foot of the perpendicular, clamped to the
// segment: from (13, 4) to the segment (0, 0)-(10, 0), u is 1.3, cut to 1, and the distance is 5.
float segmentDistance(float px, float py, const Point3& a, const Point3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // A segment of no length would divide by zero; u = 0 makes it the distance to a, which is how
    // hitRegionTouches tests a single point.
    float u = len2 > 0.f ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.f;
    u = std::clamp(u, 0.f, 1.f);
    const float ex = a.x + u * dx - px, ey = a.y + u * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

bool insideTriangle(float px, float py, const Point3* t) {
    // The sign tells on which side of edge a-b the point lies. Only mixed signs mean outside, so
    // both windings work and a point on an edge counts as inside.
    auto side = [&](const Point3& a, const Point3& b) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); };
    const float d0 = side(t[0], t[1]), d1 = side(t[1], t[2]), d2 = side(t[2], t[0]);
    const bool negative = d0 < 0.f || d1 < 0.f || d2 < 0.f;
    const bool positive = d0 > 0.f || d1 > 0.f || d2 > 0.f;
    return !(negative && positive);
}

bool insideRect(const RECT& r, float x, float y) {
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.top) &&
           y <= static_cast<float>(r.bottom);
}

// Liang-Barsky: does the segment a-b pass through the rectangle?
bool segmentCrossesRect(const RECT& r, const Point3& a, const Point3& b) {
    // t0 and t1 bound the part of the segment inside the edges handled so far. For a rectangle
    // from 0 to 10 and a segment from (-5, 5) to (15, 5), the left edge gives t0 = 0.25 and the
    // right edge t1 = 0.75, so it crosses; t0 > t1 would mean leaving before entering.
    float t0 = 0.f, t1 = 1.f;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x - static_cast<float>(r.left), static_cast<float>(r.right) - a.x,
                        a.y - static_cast<float>(r.top), static_cast<float>(r.bottom) - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is either wholly outside it or not limited by it, and
        // dividing by p[i] would be undefined.
        if (p[i] == 0.f) {
            if (q[i] < 0.f) {
                return false;
            }
        } else {
            const float t = q[i] / p[i];
            if (p[i] < 0.f) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
    }
    return t0 <= t1;
}

} // namespace

bool hitRegionTouches(const HitRegion& hr, const Point3* s, int n, bool filled) {
    if (n <= 0) {
        return false;
    }
    const auto eps = static_cast<float>(hr.epsilon);
    if (hr.type != RECT_RGN) {
        const auto px = static_cast<float>(hr.pt.x), py = static_cast<float>(hr.pt.y);
        if (n == 1) {
            return segmentDistance(px, py, s[0], s[0]) <= eps;
        }
        if (n == 3 && filled && insideTriangle(px, py, s)) {
            return true;
        }
        // Two points make one segment, which going round would test twice; three or more form a
        // closed loop through % n.
        for (int i = 0; i < (n == 2 ? 1 : n); ++i) {
            if (segmentDistance(px, py, s[i], s[(i + 1) % n]) <= eps) {
                return true;
            }
        }
        return false;
    }
    if (!hr.crossing) {
        // A rectangle is convex, so when all points are inside, everything between them is too.
        for (int i = 0; i < n; ++i) {
            if (!insideRect(hr.rect, s[i].x, s[i].y)) {
                return false;
            }
        }
        return true;
    }
    for (int i = 0; i < n; ++i) {
        if (insideRect(hr.rect, s[i].x, s[i].y)) {
            return true;
        }
    }
    if (n == 1) {
        return false;
    }
    for (int i = 0; i < (n == 2 ? 1 : n); ++i) {
        if (segmentCrossesRect(hr.rect, s[i], s[(i + 1) % n])) {
            return true;
        }
    }
    // With no point inside and no edge crossing, a filled triangle can still touch by enclosing
    // the whole rectangle; one corner is then enough to test.
    return n == 3 && filled &&
           insideTriangle(static_cast<float>(hr.rect.left), static_cast<float>(hr.rect.top), s);
}

namespace host {

bool RecordingGraphicsWindow::worldToScreen(const Point3& world, Point3& out) const {
    const Point3 v = view_.worldToView.PointTransform(world);
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    if (view_.perspective) {
        // The eye looks down -Z, so such a point is behind it or too near to divide by. out is
        // left untouched.
        if (v.z > -1e-6f) {
            return false;
        }
        // The field of view spans the window's width: 640 pixels and 90 degrees give f = 320, and
        // the view point (1, 1, -2) lands at (480, 80) in a window 480 high. The y term is
        // subtracted because screen y runs down.
        const float f = 0.5f * w / std::tan(0.5f * view_.fov);
        out = Point3(0.5f * w + f * v.x / -v.z, 0.5f * h - f * v.y / -v.z, v.z);
        return true;
    }
    // Pixels per world unit, the same for both axes: 640 pixels over a viewWidth of 200 give 3.2.
    const float k = w / view_.viewWidth;
    out = Point3(0.5f * w + k * v.x, 0.5f * h - k * v.y, v.z);
    return true;
}

bool RecordingGraphicsWindow::transPoint(const Point3& in, Point3& out) {
    return worldToScreen(transform_.PointTransform(in), out);
}

void RecordingGraphicsWindow::screenRay(float x, float y, Point3& origin, Point3& direction) const {
    const Matrix3 toWorld = Inverse(view_.worldToView);
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    if (view_.perspective) {
        const float f = 0.5f * w / std::tan(0.5f * view_.fov);
        origin = toWorld.PointTransform(Point3(0.f, 0.f, 0.f));
        // Not of unit length: its view z is -1, so the parameter along the ray is the depth in
        // front of the eye. SnapPoint relies on this when it passes the focal distance.
        direction = toWorld.VectorTransform(Point3((x - 0.5f * w) / f, -(y - 0.5f * h) / f, -1.f));
    } else {
        const float k = w / view_.viewWidth;
        origin = toWorld.PointTransform(Point3((x - 0.5f * w) / k, -(y - 0.5f * h) / k, 0.f));
        direction = toWorld.VectorTransform(Point3(0.f, 0.f, -1.f));
    }
}

void RecordingGraphicsWindow::setColor(ColorType t, float r, float g, float b) {
    if (t == LINE_COLOR) {
        lineColor_ = Point3(r, g, b);
    }
}

void RecordingGraphicsWindow::polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es) {
    if (picking()) {
        // Picking draws nothing: each visible segment is tested against the hit region.
        if (!xyz || ct <= 0) {
            return;
        }
        // An open line of 4 points has 3 segments, a closed one 4, the last joining point 3 to
        // point 0.
        const int segments = ct == 1 ? 0 : (closed ? ct : ct - 1);
        for (int i = 0; i < segments && !hit_; ++i) {
            if (es && es[i] == 0) {
                continue;
            }
            Point3 ends[2];
            // A segment with either end behind a perspective eye is passed over whole, not
            // clipped.
            if (transPoint(xyz[i], ends[0]) && transPoint(xyz[(i + 1) % ct], ends[1])) {
                hit_ = hitRegionTouches(hitRegion_, ends, 2, false);
            }
        }
        return;
    }
    // Transform and line colour are copied into the record because the caller may change both
    // before it is read. A call without points is recorded too, and lines() passes over it.
    PolylineCall call;
    if (ct > 0 && xyz) {
        const auto n = static_cast<size_t>(ct);
        call.points.assign(xyz, xyz + n);
        if (rgb) {
            call.colors.assign(rgb, rgb + n);
        }
        // All ct flags are copied, so es must hold one for the closing segment even when the line
        // is open.
        if (es) {
            call.edgeFlags.assign(es, es + n);
        }
    }
    call.closed = closed != 0;
    call.transform = transform_;
    call.lineColor = lineColor_;
    polylines_.push_back(std::move(call));
}

void RecordingGraphicsWindow::marker(const Point3* xyz, MarkerType type) {
    if (!xyz) {
        return;
    }
    if (picking()) {
        Point3 screen;
        if (!hit_ && transPoint(*xyz, screen)) {
            hit_ = hitRegionTouches(hitRegion_, &screen, 1, false);
        }
        return;
    }
    markers_.push_back({*xyz, type, transform_, lineColor_});
}

std::vector<DrawnLine> RecordingGraphicsWindow::lines() const {
    std::vector<DrawnLine> out;
    for (const PolylineCall& c : polylines_) {
        const size_t n = c.points.size();
        // Also keeps n - 1 from wrapping round for an empty call, as n is unsigned.
        if (n < 2) {
            continue;
        }
        const size_t segments = c.closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            if (!c.edgeFlags.empty() && c.edgeFlags[i] == 0) {
                continue;
            }
            const size_t j = (i + 1) % n;
            out.push_back({c.transform.PointTransform(c.points[i]), c.transform.PointTransform(c.points[j]),
                           c.colors.empty() ? c.lineColor : c.colors[i]});
        }
    }
    return out;
}

namespace {
void displayTree(INode* node, TimeValue t, Viewport& vp) {
    host::forEachBelow(node, [t, &vp](INode* n) {
        // Hiding counts per node: the children of a hidden node are still visited and may display.
        if (!n->IsRootNode() && !n->IsHidden()) {
            if (Object* obj = n->EvalWorldState(t).obj) {
                obj->Display(t, n, &vp, 0);
            }
        }
    });
}
} // namespace

void Viewport::redraw(TimeValue t) {
    // The limits stay as they are, so with GW_PICK still set the redraw would leave the records
    // empty.
    gw_.clear();
    displayTree(GetCOREInterface()->GetRootNode(), t, *this);
}

Point3 Viewport::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3*, DWORD) {
    out = in;
    Point3 origin, direction;
    gw_.screenRay(static_cast<float>(in.x), static_cast<float>(in.y), origin, direction);
    // A ray parallel to the plane meets it nowhere: the point under the cursor at the focal
    // distance is projected onto the plane instead.
    const float t = std::fabs(direction.z) > 1e-8f ? -origin.z / direction.z : GetFocalDist();
    const Point3 p = origin + direction * t;
    return Point3(p.x, p.y, 0.f);
}

// The answer counts lengths of dir, so it is a distance only when dir has unit length.
float Viewport::GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& sp1, const IPoint2& sp2, BOOL) {
    // The parameter along the line base + s dir nearest to each cursor ray.
    auto along = [&](const IPoint2& sp) {
        Point3 o, d;
        gw_.screenRay(static_cast<float>(sp.x), static_cast<float>(sp.y), o, d);
        const Point3 w = base - o;
        const float a = DotProd(dir, dir), b = DotProd(dir, d), c = DotProd(d, d);
        const float denominator = a * c - b * b;
        // The ray runs along dir, so no single parameter is nearest.
        if (std::fabs(denominator) < 1e-12f) {
            return 0.f;
        }
        // With base at the origin, dir (1, 0, 0) and a ray from (5, 0, 10) going down -Z, this
        // gives 5.
        return (b * DotProd(d, w) - c * DotProd(dir, w)) / denominator;
    };
    return along(sp2) - along(sp1);
}

int createByMouse(Viewport& vp, ::Object& obj, ::INode& node, const std::vector<MouseStep>& steps, TimeValue t) {
    CreateMouseCallBack* procedure = obj.GetCreateMouseCallBack();
    if (!procedure) {
        return -1;
    }
    Matrix3 mat = node.GetNodeTM(t);
    int answer = CREATE_CONTINUE;
    for (const MouseStep& step : steps) {
        answer = procedure->proc(&vp, step.msg, step.point, 0, step.at, mat);
        if (answer == CREATE_ABORT) {
            break;
        }
        // Written after the abort test, so an aborted step leaves the node where the step before
        // put it, while a stopping step still counts.
        node.SetNodeTM(t, mat);
        if (answer == CREATE_STOP) {
            break;
        }
    }
    return answer;
}

int Viewport::hitTest(TimeValue t, INode* node, IPoint2 p, int flags) {
    Object* obj = node ? node->EvalWorldState(t).obj : nullptr;
    if (!obj) {
        return 0;
    }
    return obj->HitTest(t, node, POINT_RGN, TRUE, flags, &p, this);
}

} // namespace host
