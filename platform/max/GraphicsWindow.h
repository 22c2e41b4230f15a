#pragma once
// Viewport drawing: the graphics window objects draw into, the view that hands it out, and the
// host's headless viewport, whose window records what was drawn so that it can be read back
// as numbers.
#include <vector>

#include "MaxTypes.h"

class INode;

enum ColorType { LINE_COLOR = 0 };
// Marker shapes: a single pixel, and the small dot of point clouds.
enum MarkerType { POINT_MRKR = 0, SM_DOT_MRKR = 22 };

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
};

class ViewParams;

// A view of the scene as objects see it while they display themselves.
class ViewExp {
public:
    virtual ~ViewExp() = default;
    virtual GraphicsWindow* getGW() = 0;
    // The view's projection and transform; null when the view has none to give.
    virtual const ViewParams* GetViewParams() { return nullptr; }
};

namespace host {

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

    void marker(const Point3* xyz, MarkerType type) override {
        markers_.push_back({*xyz, type, transform_, lineColor_});
    }
    int getWinSizeX() override { return width_; }
    int getWinSizeY() override { return height_; }
    void setWinSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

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
    Matrix3 transform_;
    Point3 lineColor_ {0.f, 0.f, 0.f};
    std::vector<PolylineCall> polylines_;
    std::vector<MarkerCall> markers_;
    int width_ = 640, height_ = 480;
};

// The host's viewport: objects draw into its recording window.
class Viewport : public ViewExp {
public:
    GraphicsWindow* getGW() override { return &gw_; }
    RecordingGraphicsWindow& recorder() { return gw_; }
    // Forgets what was drawn and lets every visible node of the scene display its object at t.
    void redraw(TimeValue t);

private:
    RecordingGraphicsWindow gw_;
};

} // namespace host
