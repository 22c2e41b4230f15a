// Picking and interactive creation of the utility objects in the host's viewport: the area
// light, the sun and the volume fractal, and the host's hit regions they stand on.
#include <cmath>
#include <vector>

#include "CreateMouse.h"
#include "FractalObject/FractalObject.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Light/NuvelaLight.h"
#include "SunObject/SunObject.h"
#include "UtilsTestSupport.h"

namespace utilstest {
namespace {

using namespace Nuvela;

constexpr float PI = 3.14159265f;

// A view looking down at the XY plane at 45 degrees: the plane is seen and screen rays have no
// X component.
host::ViewSetup obliqueView() {
    host::ViewSetup view;
    view.worldToView = RotateXMatrix(-PI / 4.f);
    return view;
}

// GoogleTest builds a new fixture object for each test, so the viewport and node start fresh. The
// scene and class directory belong to the host and outlive a test, hence the clearing in both
// SetUp and TearDown.
class Picking : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        // A class that can't be added is a fatal failure: GoogleTest then skips the test body, so
        // no test runs with only some of the three classes known to the host.
        for (ClassDesc* cd : descs()) ASSERT_TRUE(host::classDirectory().add(cd));
    }
    void TearDown() override {
        // The scene goes first, so no light, sun or fractal is still in it when its class leaves
        // the directory.
        host::clearScene();
        for (ClassDesc* cd : descs()) host::classDirectory().remove(cd);
    }
    static std::vector<ClassDesc*> descs() {
        return {&lightClassDesc(), &sunObjectClassDesc(), &fractalObjectClassDesc()};
    }
    // The pixel showing a world point in the viewport's current view.
    IPoint2 pixel(const Point3& world) {
        Point3 s;
        // A failed projection is recorded without stopping, because a fatal assertion can't be
        // used in a function that returns a value.
        EXPECT_TRUE(viewport.recorder().worldToScreen(world, s));
        return IPoint2 {static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y))};
    }
    // Leaves the new light's node in the member node and returns only the light. Width and height
    // mean different things by type: full sides for a rectangle, but a radius in width for a
    // sphere or disk.
    Light* placeLight(int type, float width, float height, const Point3& at = Point3(0.f, 0.f, 0.f)) {
        Light* light = static_cast<Light*>(lightClassDesc().Create(FALSE));
        light->setLightType(type);
        light->paramBlock()->SetValue(LightPb::type, 0, type);
        light->paramBlock()->SetValue(LightPb::rectangleWidth, 0, width);
        light->paramBlock()->SetValue(LightPb::rectangleHeight, 0, height);
        node = host::createNode(light, L"Light01");
        node->SetNodeTM(0, TransMatrix(at));
        return light;
    }

    host::Viewport viewport; // default: a top view, 200 units across 640 pixels
    // The node the running test works on, set by placeLight or by the test itself. Clearing the
    // scene doesn't reset this pointer, so a loop that clears must place a new light before using
    // it again.
    INode* node = nullptr;
};

// Needs no scene or viewport, so it uses no fixture: regions and primitives are both given
// directly in pixels.
TEST(HitRegion, PointAndRectangleRegionsAsTheHostTestsThem) {
    const Point3 segment[2] = {Point3(10.f, 10.f, 0.f), Point3(50.f, 10.f, 0.f)};
    const Point3 triangle[3] = {Point3(0.f, 0.f, 0.f), Point3(40.f, 0.f, 0.f), Point3(0.f, 40.f, 0.f)};
    struct Case {
        const char* what;
        int type, crossing;
        std::vector<IPoint2> points;
        // Points into the arrays above, which must outlive the table; n is the number of vertices
        // to read from there.
        const Point3* primitive;
        int n;
        bool filled;
        bool hit;
    };
    // The expected results pin the rules down. A crossing rectangle needs only to touch, a window
    // rectangle must hold the whole primitive. The point (10, 10) is 10 pixels from the triangle's
    // nearest edge, so only filling makes it a hit, and the rectangle from (5, 5) to (8, 8)
    // likewise crosses no edge.
    const Case cases[] = {
        {"point on the segment", POINT_RGN, TRUE, {{30, 10}}, segment, 2, false, true},
        {"point 4 px off the segment", POINT_RGN, TRUE, {{30, 14}}, segment, 2, false, true},
        {"point 5 px off the segment", POINT_RGN, TRUE, {{30, 15}}, segment, 2, false, false},
        {"point beyond the segment's end", POINT_RGN, TRUE, {{56, 10}}, segment, 2, false, false},
        {"point inside a filled triangle", POINT_RGN, TRUE, {{10, 10}}, triangle, 3, true, true},
        {"point inside an outline only", POINT_RGN, TRUE, {{10, 10}}, triangle, 3, false, false},
        {"crossing rectangle cut by the segment", RECT_RGN, TRUE, {{20, 0}, {25, 20}}, segment, 2, false, true},
        {"window rectangle holding half of it", RECT_RGN, FALSE, {{20, 0}, {60, 20}}, segment, 2, false, false},
        {"window rectangle holding all of it", RECT_RGN, FALSE, {{0, 0}, {60, 20}}, segment, 2, false, true},
        {"crossing rectangle inside a filled triangle", RECT_RGN, TRUE, {{5, 5}, {8, 8}}, triangle, 3, true, true},
        {"crossing rectangle beside it", RECT_RGN, TRUE, {{60, 60}, {70, 70}}, triangle, 3, true, false},
    };
    for (const Case& c : cases) {
        HitRegion hr;
        // The 4 is the tolerance in pixels and is inclusive: y = 14 is 4 pixels from the segment
        // at y = 10 and hits, y = 15 misses. The point list holds one entry for a point region and
        // two opposite corners for a rectangle.
        MakeHitRegion(hr, c.type, c.crossing, 4, c.points.data());
        EXPECT_EQ(hitRegionTouches(hr, c.primitive, c.n, c.filled), c.hit) << c.what;
    }
}

TEST_F(Picking, AreaLightIsHitOnItsShapeOrItsGizmo) {
    struct Case {
        const char* what;
        int type;
        float width, height;
        Point3 pick;
        bool hit;
    };
    // The 20 by 10 rectangle reaches 10 and 5 units from its centre, so (9.5, 4.5) is just inside
    // its corner. The disk's width is a radius, so 9.8 lies at its rim. A height of 0 leaves a
    // rectangle nothing to hit even at its centre, while a sphere ignores its height.
    const Case cases[] = {
        {"rectangle centre", 1, 20.f, 10.f, Point3(0.f, 0.f, 0.f), true},
        {"rectangle corner", 1, 20.f, 10.f, Point3(9.5f, 4.5f, 0.f), true},
        {"beside the rectangle", 1, 20.f, 10.f, Point3(30.f, 0.f, 0.f), false},
        {"rectangle of height 0", 1, 20.f, 0.f, Point3(0.f, 0.f, 0.f), false},
        {"sphere of height 0", 0, 10.f, 0.f, Point3(0.f, 0.f, 0.f), true},
        {"disk rim", 2, 10.f, 0.f, Point3(9.8f, 0.f, 0.f), true},
        {"far outside the disk and its lines", 2, 10.f, 0.f, Point3(60.f, 0.f, 0.f), false},
    };
    for (const Case& c : cases) {
        // With the previous light gone, a hit can only come from the light of this case.
        host::clearScene();
        placeLight(c.type, c.width, c.height);
        EXPECT_EQ(viewport.hitTest(0, node, pixel(c.pick)), c.hit ? 1 : 0) << c.what;
        // Picking draws nothing and leaves the window's limits as they were.
        EXPECT_TRUE(viewport.recorder().polylines().empty()) << c.what;
        EXPECT_EQ(viewport.recorder().getRndLimits(), GW_ILLUM) << c.what;
    }
}

TEST_F(Picking, TargetLineOfAnAreaLightIsPickable) {
    // Seen from the front (looking along +Y), the rectangle is edge-on and its target line runs
    // down the screen.
    host::ViewSetup front;
    // The rows say where the world axes go: X stays to the right, Z becomes screen up, and Y
    // becomes view depth. The last row moves the scene 100 units away from the eye.
    front.worldToView = Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, -1.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, -100.f));
    viewport.setView(front);
    Light* light = placeLight(1, 20.f, 10.f);
    // Turning targeting on is what gives the node a target, so it has to come after the light has
    // its node and before GetTarget.
    light->setTargeted(true);
    INode* target = node->GetTarget();
    ASSERT_NE(target, nullptr);
    // The line now runs from z = 0 to z = -50. Picking at z = -40 is far from the light's own
    // shape, so the line has to answer; 6 units to its side is already a miss.
    target->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, -50.f)));
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(0.f, 0.f, -40.f))), 1);
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(6.f, 0.f, -40.f))), 0);
}

TEST_F(Picking, AreaLightShapesAreCreatedByTheMouse) {
    viewport.setView(obliqueView());
    struct Case {
        const char* what;
        int type;
        std::vector<Point3> clicks; // point 0, point 1 (and 2)
        Point3 position;
        float width, height;
    };
    // The expected sizes follow from the clicks. The sphere's drag from (10, 10) to (25, 30) is 15
    // by 20 units, so the radius is 25 and goes into both width and height. The rectangle's
    // corners (-10, -10) and (20, 5) give sides 30 and 15 around the centre (5, -2.5).
    const Case cases[] = {
        {"sphere: radius dragged", 0, {{10.f, 10.f, 0.f}, {25.f, 30.f, 0.f}}, {10.f, 10.f, 0.f}, 25.f, 25.f},
        {"disk: radius dragged", 2, {{0.f, 0.f, 0.f}, {0.f, -12.f, 0.f}}, {0.f, 0.f, 0.f}, 12.f, 12.f},
        {"rectangle: corner to corner", 1, {{-10.f, -10.f, 0.f}, {20.f, 5.f, 0.f}}, {5.f, -2.5f, 0.f}, 30.f, 15.f},
        {"cylinder: radius, then height", 3, {{0.f, 0.f, 0.f}, {10.f, 0.f, 0.f}, {10.f, 0.f, 15.f}}, {0.f, 0.f, 0.f}, 10.f, 15.f},
    };
    for (const Case& c : cases) {
        host::clearScene();
        // Starts far from every expected position and with 1 by 1 sizes, so a value that creation
        // failed to write can't pass by chance.
        Light* light = placeLight(c.type, 1.f, 1.f, Point3(100.f, 100.f, 100.f));
        std::vector<host::MouseStep> steps;
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            const int point = static_cast<int>(i);
            // Each click after the first is preceded by a move to the halfway point under the same
            // point index. Three clicks thus make five steps, and the size set during the move
            // must be replaced by the click's.
            if (i > 0) steps.push_back({MOUSE_MOVE, point, pixel((c.clicks[i - 1] + c.clicks[i]) * 0.5f)});
            steps.push_back({MOUSE_POINT, point, pixel(c.clicks[i])});
        }
        // Every step before the last click continues; the last click stops.
        std::vector<host::MouseStep> allButLast(steps.begin(), steps.end() - 1);
        // The unfinished run is followed by the full one on the same light and node, so the second
        // run has to start over from point 0 and overwrite what the first one left.
        EXPECT_EQ(host::createByMouse(viewport, *light, *node, allButLast), CREATE_CONTINUE) << c.what;
        EXPECT_EQ(host::createByMouse(viewport, *light, *node, steps), CREATE_STOP) << c.what;
        const Point3 at = node->GetNodeTM(0).GetTrans();
        EXPECT_NEAR(at.x, c.position.x, 0.3f) << c.what;
        EXPECT_NEAR(at.y, c.position.y, 0.3f) << c.what;
        EXPECT_NEAR(at.z, c.position.z, 0.3f) << c.what;
        EXPECT_NEAR(light->paramBlock()->GetFloat(LightPb::rectangleWidth, 0), c.width, 0.3f) << c.what;
        EXPECT_NEAR(light->paramBlock()->GetFloat(LightPb::rectangleHeight, 0), c.height, 0.3f) << c.what;
        // Aborting after the first click has to be reported as an abort. This comes after the
        // value checks because it feeds another first click to the same light.
        EXPECT_EQ(host::createByMouse(viewport, *light, *node, {{MOUSE_POINT, 0, pixel(c.clicks[0])}, {MOUSE_ABORT, 1, {}}}),
                  CREATE_ABORT)
            << c.what;
    }
}

TEST_F(Picking, SunIsCreatedStandaloneAndPickedOnItsGizmo) {
    SunObject* sun = static_cast<SunObject*>(sunObjectClassDesc().Create(FALSE));
    node = host::createNode(sun, L"Sun01");
    // Begins with a turn of one radian and an offset, so the later checks prove that creation
    // replaces the whole transform, rotation included, and doesn't just move the node.
    node->SetNodeTM(0, RotateZMatrix(1.f) * TransMatrix(Point3(50.f, 50.f, 0.f)));
    EXPECT_EQ(sun->paramBlock()->GetInt(SunPb::isStandalone, 0), 0);
    // The display size is the distance from the first to the last click: from (10, 0) to (10, 20)
    // is 20. The move at 10 units in between is only a passing value.
    const std::vector<host::MouseStep> steps = {{MOUSE_POINT, 0, pixel(Point3(10.f, 0.f, 0.f))},
                                                {MOUSE_MOVE, 1, pixel(Point3(10.f, 10.f, 0.f))},
                                                {MOUSE_POINT, 1, pixel(Point3(10.f, 20.f, 0.f))}};
    EXPECT_EQ(host::createByMouse(viewport, *sun, *node, steps), CREATE_STOP);
    EXPECT_EQ(sun->paramBlock()->GetInt(SunPb::isStandalone, 0), 1);
    EXPECT_NEAR(sun->paramBlock()->GetFloat(SunPb::displaySize, 0), 20.f, 0.3f);
    const Matrix3 tm = node->GetNodeTM(0);
    EXPECT_TRUE(tm.GetRow(0) == Point3(1.f, 0.f, 0.f) && tm.GetRow(1) == Point3(0.f, 1.f, 0.f)) << "identity rotation";
    EXPECT_NEAR(tm.GetTrans().x, 10.f, 0.3f);
    EXPECT_NEAR(tm.GetTrans().y, 0.f, 0.3f);

    // The ground star's tip at half the display size; nothing far away.
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(20.f, 0.f, 0.f))), 1);
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(-60.f, 60.f, 0.f))), 0);
    EXPECT_TRUE(viewport.recorder().polylines().empty());

    // Released on its place: the smallest display size the parameter allows, never 0.
    const std::vector<host::MouseStep> onThePlace = {{MOUSE_POINT, 0, pixel(Point3(10.f, 0.f, 0.f))},
                                                     {MOUSE_POINT, 1, pixel(Point3(10.f, 0.f, 0.f))}};
    // Both clicks fall on the same pixel, so the dragged distance is exactly 0 and the result is
    // the lower limit itself, which allows a comparison without the pixel tolerance.
    EXPECT_EQ(host::createByMouse(viewport, *sun, *node, onThePlace), CREATE_STOP);
    EXPECT_FLOAT_EQ(sun->paramBlock()->GetFloat(SunPb::displaySize, 0), 0.001f);
}

TEST_F(Picking, FractalIsCreatedByCentreAndRadiusAndPickedOnItsSphere) {
    FractalObject* fractal = static_cast<FractalObject*>(fractalObjectClassDesc().Create(FALSE));
    node = host::createNode(fractal, L"Fractal01");
    // A free move arrives before any button is pressed; creation has to let it pass and still take
    // the following click as point 0.
    std::vector<host::MouseStep> steps = {{MOUSE_FREEMOVE, 0, pixel(Point3(40.f, 40.f, 0.f))},
                                          {MOUSE_POINT, 0, pixel(Point3(-20.f, 10.f, 0.f))}};
    EXPECT_EQ(host::createByMouse(viewport, *fractal, *node, steps), CREATE_CONTINUE);
    // The radius lives in the node's scale, not in a parameter. After the first click it is a
    // small 0.01 and not 0, which keeps the transform invertible.
    EXPECT_NEAR(node->GetNodeTM(0).GetRow(0).x, 0.01f, 1e-6f);
    steps.push_back({MOUSE_MOVE, 1, pixel(Point3(-20.f, 20.f, 0.f))});
    steps.push_back({MOUSE_POINT, 1, pixel(Point3(-20.f, 35.f, 0.f))});
    // The list still holds the first two steps, so the whole creation is replayed. From (-20, 10)
    // to (-20, 35) the radius is 25, expected on both the X and Z axes because the scale is
    // uniform.
    EXPECT_EQ(host::createByMouse(viewport, *fractal, *node, steps), CREATE_STOP);
    const Matrix3 tm = node->GetNodeTM(0);
    EXPECT_NEAR(tm.GetRow(0).x, 25.f, 0.3f);
    EXPECT_NEAR(tm.GetRow(2).z, 25.f, 0.3f);
    EXPECT_NEAR(tm.GetTrans().x, -20.f, 0.3f);
    EXPECT_NEAR(tm.GetTrans().y, 10.f, 0.3f);

    // With radius 25, the centre and a point 20 units from it are hits, and a point 50 units away
    // is not.
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(-20.f, 10.f, 0.f))), 1);
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(-20.f, 30.f, 0.f))), 1);
    EXPECT_EQ(viewport.hitTest(0, node, pixel(Point3(30.f, 10.f, 0.f))), 0);
}

} // namespace
} // namespace utilstest
