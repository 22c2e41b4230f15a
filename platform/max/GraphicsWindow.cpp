#include "GraphicsWindow.h"

#include "INode.h"
#include "Interface.h"
#include "Object.h"

namespace host {

void RecordingGraphicsWindow::setColor(ColorType t, float r, float g, float b) {
    if (t == LINE_COLOR) {
        lineColor_ = Point3(r, g, b);
    }
}

void RecordingGraphicsWindow::polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es) {
    PolylineCall call;
    if (ct > 0 && xyz) {
        const auto n = static_cast<size_t>(ct);
        call.points.assign(xyz, xyz + n);
        if (rgb) {
            call.colors.assign(rgb, rgb + n);
        }
        if (es) {
            call.edgeFlags.assign(es, es + n);
        }
    }
    call.closed = closed != 0;
    call.transform = transform_;
    call.lineColor = lineColor_;
    polylines_.push_back(std::move(call));
}

std::vector<DrawnLine> RecordingGraphicsWindow::lines() const {
    std::vector<DrawnLine> out;
    for (const PolylineCall& c : polylines_) {
        const size_t n = c.points.size();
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
    if (!node) {
        return;
    }
    if (!node->IsRootNode() && !node->IsHidden()) {
        if (Object* obj = node->EvalWorldState(t).obj) {
            obj->Display(t, node, &vp, 0);
        }
    }
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        displayTree(node->GetChildNode(i), t, vp);
    }
}
} // namespace

void Viewport::redraw(TimeValue t) {
    gw_.clear();
    displayTree(GetCOREInterface()->GetRootNode(), t, *this);
}

} // namespace host
