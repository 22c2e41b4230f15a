#pragma once
// Viewport drawing: the graphics window objects draw into, the view that hands it out, and the
// host's headless viewport, whose window records what was drawn so that it can be read back
// as numbers.
#include <vector>

#include "MaxTypes.h"
#include "MaxWin.h"

class INode;
class Object;

enum ColorType { LINE_COLOR = 0 };
// The host's viewport colours for selected and frozen objects.
enum UiColor { COLOR_SELECTION = 0, COLOR_FREEZE = 1 };
Point3 GetUIColor(int which);
// Marker shapes: a single pixel, and the small dot of point clouds.
enum MarkerType { POINT_MRKR = 0, SM_DOT_MRKR = 22 };

// Rendering limits of a graphics window: while GW_PICK is set nothing is drawn and every
// primitive is tested against the hit region instead; GW_ILLUM shades with lights.
constexpr DWORD GW_WIREFRAME = 0x1;
constexpr DWORD GW_ILLUM = 0x2;
constexpr DWORD GW_PICK = 0x1000;

// Kinds of hit region, and the hit-test flag that stops at the first hit.
constexpr int POINT_RGN = 1;
constexpr int RECT_RGN = 2;
constexpr int HIT_ABORTONHIT = 0x4;

// A screen region for picking: a point with a margin of epsilon pixels, or a rectangle that
// must hold a primitive whole (window) or touch it (crossing).
struct HitRegion {
    int type = POINT_RGN;
    int crossing = TRUE;
    int epsilon = 0;
    IPoint2 pt;
    RECT rect;
};
// type, crossing and the margin come from the caller; p holds one point for POINT_RGN and the two
// corners for RECT_RGN.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, const IPoint2* p);

class GraphicsWindow {
public:
    virtual ~GraphicsWindow() = default;
    // Object-to-world transform of what is drawn next.
    virtual void setTransform(const Matrix3& m) = 0;
    virtual Matrix3 getTransform() = 0;
    // Components 0 to 1.
    virtual void setColor(ColorType t, float r, float g, float b) = 0;
    void setColor(ColorType t, const Point3& c) { setColor(t, c.x, c.y, c.z); }
    // Joins ct points in order, in the current transform. rgb: a colour per point, or null for
    // the line colour. closed: the last point is joined back to the first. es: a flag per
    // segment (segment i joins point i and i + 1, the last one closes), 0 moves to the next
    // point without drawing; null draws every segment.
    virtual void polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es) = 0;
    // A batch of markers at points in the current transform, each in the line colour.
    virtual void startMarkers() {}
    virtual void marker(const Point3* xyz, MarkerType type) {}
    virtual void endMarkers() {}
    // The window's size in pixels.
    virtual int getWinSizeX() { return 640; }
    virtual int getWinSizeY() { return 480; }

    virtual DWORD getRndLimits() { return GW_ILLUM; }
    virtual void setRndLimits(DWORD) {}
    virtual void setHitRegion(const HitRegion*) {}
    virtual void clearHitCode() {}
    virtual BOOL checkHitCode() { return FALSE; }
    // Screen position (pixels, y down) of a point in the current transform; z is the depth.
    // Answers false for a point behind a perspective eye.
    virtual bool transPoint(const Point3& in, Point3& out) { return false; }
};

// Tests a primitive's screen points against a region: a segment for n = 2, a filled triangle
// for n = 3 (with filled true), a point for n = 1.
bool hitRegionTouches(const HitRegion& hr, const Point3* screen, int n, bool filled);

// A view of the scene as objects see it while they display themselves.
// Snap flag of SnapPoint: stay in the construction plane.
constexpr DWORD SNAP_IN_PLANE = 0x1;

class ViewExp {
public:
    virtual ~ViewExp() = default;
    virtual GraphicsWindow* getGW() = 0;
    // World-to-view transform, projection and field of view (radians) of the view.
    virtual void GetAffineTM(Matrix3& tm) { tm = Matrix3(); }
    virtual BOOL IsPerspView() { return FALSE; }
    virtual float GetFOV() { return 0.785398f; }
    virtual float GetFocalDist() { return 100.f; }
    // The camera node the view looks through; null for a view of no camera.
    virtual INode* GetViewCamera() { return nullptr; }
    // The construction-plane point under a screen point (out receives the snapped screen point).
    virtual Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = 0) {
        out = in;
        return Point3(0.f, 0.f, 0.f);
    }
    virtual float SnapLength(float len) { return len; }
    // Displacement along dir (from base, in the construction plane's space) that moving the
    // cursor from sp1 to sp2 makes.
    virtual float GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& sp1, const IPoint2& sp2,
                            BOOL snap = FALSE) {
        return 0.f;
    }
};

namespace host {

// How a viewport looks at the world: view space has its eye at the origin looking down -Z, with
// +Y up on the screen. A parallel view shows viewWidth world units across the window.
struct ViewSetup {
    Matrix3 worldToView;
    bool perspective = false;
    float fov = 0.785398f;
    float viewWidth = 200.f;
};

// One polyline call as it was made.
struct PolylineCall {
    std::vector<Point3> points;    // object space
    std::vector<Point3> colors;    // per point; empty when none were given
    std::vector<int> edgeFlags;    // empty when none were given
    bool closed = false;
    Matrix3 transform;             // in force at the call
    Point3 lineColor {0.f, 0.f, 0.f};
};

// One marker as it was drawn.
struct MarkerCall {
    Point3 point;       // object space
    MarkerType type = POINT_MRKR;
    Matrix3 transform;  // in force at the call
    Point3 color;       // the line colour at the call
};

// A segment that appeared on screen, in world space.
struct DrawnLine {
    Point3 from, to;
    Point3 color;
};

class RecordingGraphicsWindow : public GraphicsWindow {
public:
    void setTransform(const Matrix3& m) override { transform_ = m; }
    Matrix3 getTransform() override { return transform_; }
    using GraphicsWindow::setColor;
    void setColor(ColorType t, float r, float g, float b) override;
    void polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es) override;

    void marker(const Point3* xyz, MarkerType type) override;
    int getWinSizeX() override { return width_; }
    int getWinSizeY() override { return height_; }
    void setWinSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

    DWORD getRndLimits() override { return limits_; }
    void setRndLimits(DWORD limits) override { limits_ = limits; }
    void setHitRegion(const HitRegion* hr) override {
        if (hr) {
            hitRegion_ = *hr;
        }
    }
    void clearHitCode() override { hit_ = false; }
    BOOL checkHitCode() override { return hit_ ? TRUE : FALSE; }
    bool transPoint(const Point3& in, Point3& out) override;
    void setView(const ViewSetup& view) { view_ = view; }
    const ViewSetup& view() const { return view_; }
    // Screen position of a world point.
    bool worldToScreen(const Point3& world, Point3& out) const;
    // The world ray through a screen point.
    void screenRay(float x, float y, Point3& origin, Point3& direction) const;

    const std::vector<PolylineCall>& polylines() const { return polylines_; }
    const std::vector<MarkerCall>& markers() const { return markers_; }
    // The segments every recorded call drew, in call order: a segment whose edge flag is 0 and
    // the closing segment of an open polyline are left out. A segment takes the colour of its
    // first point when the call gave colours, else the line colour.
    std::vector<DrawnLine> lines() const;
    Point3 lineColor() const { return lineColor_; }
    // Forgets the calls; the transform and colour stay.
    void clear() {
        polylines_.clear();
        markers_.clear();
    }

private:
    bool picking() const { return (limits_ & GW_PICK) != 0; }

    Matrix3 transform_;
    Point3 lineColor_ {0.f, 0.f, 0.f};
    std::vector<PolylineCall> polylines_;
    std::vector<MarkerCall> markers_;
    int width_ = 640, height_ = 480;
    DWORD limits_ = GW_ILLUM;
    HitRegion hitRegion_;
    bool hit_ = false;
    ViewSetup view_;
};

// The host's viewport: objects draw into its recording window. The construction plane is the
// world's XY plane.
class Viewport : public ViewExp {
public:
    GraphicsWindow* getGW() override { return &gw_; }
    RecordingGraphicsWindow& recorder() { return gw_; }
    // Forgets what was drawn and lets every visible node of the scene display its object at t.
    void redraw(TimeValue t);

    void setView(const ViewSetup& view) { gw_.setView(view); }
    void GetAffineTM(Matrix3& tm) override { tm = gw_.view().worldToView; }
    BOOL IsPerspView() override { return gw_.view().perspective ? TRUE : FALSE; }
    float GetFOV() override { return gw_.view().fov; }
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = 0) override;
    float GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& sp1, const IPoint2& sp2,
                    BOOL snap = FALSE) override;
    // The node's answer to a pick at screen point p with the host's 4-pixel margin.
    int hitTest(TimeValue t, INode* node, IPoint2 p, int flags = 0);

private:
    RecordingGraphicsWindow gw_;
};

} // namespace host
