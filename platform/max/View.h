#pragma once
// The view an object is asked to make its render mesh for.
#include "MaxTypes.h"

constexpr int PROJ_PERSPECTIVE = 0;
constexpr int PROJ_PARALLEL = 1;
constexpr ULONG RENDER_MESH_DISPLACEMENT_MAP = 1;

class View {
public:
    virtual ~View() = default;
    // Screen position of a point in view space.
    virtual Point2 ViewToScreen(Point3 p) = 0;
    // Answers whether the render was aborted (objects making long meshes ask).
    virtual BOOL CheckForRenderAbort() { return FALSE; }
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) { return 0; }
    float screenW = 640.f, screenH = 480.f;
    Matrix3 worldToView;
    int projType = PROJ_PERSPECTIVE;
    float fov = 0.785398f;
    float pixelSize = 1.f;
    Matrix3 affineTM;
    DWORD flags = RENDER_MESH_DISPLACEMENT_MAP;
};
