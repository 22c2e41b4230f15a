/*
 * Exercises the recording graphics window on its own and then behind a viewport. The first test
 * feeds polylines straight to a recorder and compares the segments it derives with a hand-written
 * table. The second builds a small scene, redraws a viewport and looks at what the nodes drew
 * through their Display methods. Both read the result through lines(), which gives transformed end
 * points and a colour per segment. The scene is global state, so the second test clears it before
 * and after use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphicsWindow.h"
#include "HostTestSupport.h"

namespace {

// Serves colours as well as positions, since both are Point3. The tolerance absorbs float rounding
// in the transform.
void expectNear(const Point3& a, const Point3& b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Which segments of a polyline appear: edge flags, closing, per-point colours and the
// transform in force at the call.
TEST(GraphicsWindow, RecordedPolylinesGiveTheDrawnSegments) {
    const Point3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Point3 colours[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    // Flag i governs the segment that starts at point i: the 0 at index 1 here drops 1-2, and the
    // 0 at index 3 of closingOff drops the closing segment 3-0.
    const int flags[4] = {1, 0, 1, 1};
    const int closingOff[4] = {1, 1, 1, 0};
    const Point3 red(1, 0, 0), grey(0.5f, 0.5f, 0.5f);
    struct Segment {
        int from, to;
        Point3 color;
    };
    struct Case {
        const char* name;
        int ct;
        const Point3* rgb;
        int closed;
        const int* es;
        std::vector<Segment> expected;
    };
    // With point colours a segment takes the colour of its start point, so 2-0 has colours[2].
    // That case passes three points, so it closes from 2 and not from 3. A single point gives no
    // segment even when closed.
    const Case cases[] = {
        {"open, no flags", 4, nullptr, FALSE, nullptr, {{0, 1, grey}, {1, 2, grey}, {2, 3, grey}}},
        {"closed, no flags", 4, nullptr, TRUE, nullptr, {{0, 1, grey}, {1, 2, grey}, {2, 3, grey}, {3, 0, grey}}},
        {"open, a move", 4, nullptr, FALSE, flags, {{0, 1, grey}, {2, 3, grey}}},
        {"closed, a move", 4, nullptr, TRUE, flags, {{0, 1, grey}, {2, 3, grey}, {3, 0, grey}}},
        {"closed, closing flag off", 4, nullptr, TRUE, closingOff, {{0, 1, grey}, {1, 2, grey}, {2, 3, grey}}},
        {"point colours", 3, colours, TRUE, nullptr, {{0, 1, red}, {1, 2, colours[1]}, {2, 0, colours[2]}}},
        {"one point", 1, nullptr, TRUE, nullptr, {}},
    };
    Matrix3 tm;
    tm.RotateZ(0.5f);
    tm.Translate(Point3(3, -2, 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::RecordingGraphicsWindow gw;
        gw.setTransform(tm);
        gw.setColor(LINE_COLOR, grey);
        gw.polyline(c.ct, square, c.rgb, c.closed, c.es);
        // Later state changes do not reach what was drawn.
        gw.setTransform(Matrix3());
        gw.setColor(LINE_COLOR, 0.f, 0.f, 0.f);
        ASSERT_EQ(gw.polylines().size(), 1u);
        EXPECT_EQ(gw.polylines()[0].points.size(), static_cast<size_t>(c.ct));
        EXPECT_EQ(gw.polylines()[0].closed, c.closed != 0);
        const std::vector<host::DrawnLine> lines = gw.lines();
        // Stops the case on a wrong count, because the loop below indexes expected by the position
        // in lines.
        ASSERT_EQ(lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const Segment& s = c.expected[i];
            expectNear(lines[i].from, square[s.from] * tm, "from " + std::to_string(i));
            expectNear(lines[i].to, square[s.to] * tm, "to " + std::to_string(i));
            expectNear(lines[i].color, s.color, "colour " + std::to_string(i));
        }
        gw.clear();
        EXPECT_TRUE(gw.lines().empty());
    }
}

// An object that draws one segment along its local x axis, in its node's transform.
class StickObject : public GeomObject {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x51C); }
    void GetClassName(MSTR& s) override { s = L"Stick"; }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int) override {
        GraphicsWindow* gw = vpt->getGW();
        // The transform has to be set before the polyline, which is recorded under the one in
        // force at the call.
        gw->setTransform(node->GetObjectTM(t));
        const Point3 pts[2] = {{0, 0, 0}, {1, 0, 0}};
        gw->polyline(2, pts, nullptr, FALSE, nullptr);
        return 0;
    }
};

TEST(GraphicsWindow, ViewportRedrawsEveryVisibleNode) {
    host::clearScene();
    INode* a = host::createNode(new StickObject(), L"A");
    INode* b = host::createNode(new StickObject(), L"B");
    INode* hidden = host::createNode(new StickObject(), L"Hidden");
    INode* empty = host::createNode(nullptr, L"Empty");
    a->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
    // Attached while both nodes still sit at the origin, so the later move of B carries the
    // child's end point from (1, 0, 0) to (1, 20, 0).
    b->AttachChild(host::createNode(new StickObject(), L"Child"), FALSE); // below a node, not the root
    b->SetNodeTM(0, TransMatrix(Point3(0, 20, 0)));
    hidden->Hide(TRUE);
    (void)empty;

    host::Viewport vp;
    vp.redraw(0);
    vp.redraw(0); // starts afresh
    const std::vector<host::DrawnLine> lines = vp.recorder().lines();
    // A, B and the child give one segment each; the hidden node and the node without an object
    // give none. If the second redraw added to the first there would be six.
    ASSERT_EQ(lines.size(), 3u);
    expectNear(lines[0].from, Point3(10, 0, 0), "A");
    expectNear(lines[1].from, Point3(0, 20, 0), "B");
    expectNear(lines[2].to, Point3(1, 20, 0), "B's child moves with B");
    host::clearScene();
}

} // namespace
