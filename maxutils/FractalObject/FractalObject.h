#pragma once
// The volume fractal object "NFractal": a Mandelbulb or Mandelbox centred on the object's
// origin. It has no render mesh: the renderer reads its block (FractalPb.h). In viewports it
// draws a unit sphere, a cached cloud of surface points, or a ray-marched preview traced on
// the core's worker pool.
#include <memory>
#include <vector>

#include "FractalObject/FractalPb.h"
#include "GraphicsWindow.h"
#include "Object.h"
#include "PluginTemplate.h"

namespace Nuvela {

class FractalObject;
class ICore;
class IScheduler;

struct FractalObjectTraits {
    using Class = FractalObject;
    using Base = ::GeomObject;
    static ClassDescCommon& descriptor();
};

// The camera of a full preview: eye, target, film axes and horizontal field of view (radians).
struct FractalPreviewCamera {
    Point3 origin, target, xVector, yVector;
    float fov = 0.785398f;
    bool perspective = false;
};

class FractalObject : public PluginTemplate<FractalObjectTraits> {
public:
    struct CachedPoint {
        Point3 position; // object space
        float shade;     // 0 to 1
    };
    struct PreviewPixel {
        Point3 position; // world space
        float shade;     // -1: no hit
    };
    // What the point cache was built for: the fractal's fields and the ray count.
    struct PointCacheKey {
        VolumeFractalData fractal;
        int rays = -1;
        bool matches(const VolumeFractalData& f, int n) const;
    };

    FractalObject();
    ~FractalObject() override;

    VolumeFractalData getVolumeFractalData(TimeValue t, Interval& valid) { return readVolumeFractalData(pblock, t, valid); }

    Interval ObjectValidity(TimeValue t) override;
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    // Always tests the icon sphere.
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) override;
    // Click the centre, drag the radius: the radius becomes the node's uniform scale.
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    const MCHAR* GetObjectName() override { return L"NuvelaFractal"; }
    void InitNodeName(MSTR& s) override { s = L"Nuvela Mandelbulb"; }
    BOOL PolygonCount(TimeValue t, int& faces, int& verts) override;
    int CanConvertToType(Class_ID) override { return FALSE; }

    // The three displays; the full one falls back to the sphere without a perspective camera.
    void drawSphere(TimeValue t, INode* node, GraphicsWindow* gw);
    void drawPointCloud(TimeValue t, INode* node, GraphicsWindow* gw);
    void drawFullPreview(TimeValue t, INode* node, GraphicsWindow* gw, const FractalPreviewCamera& camera);

    // Rebuilds the point cache when the fractal or the ray count changed.
    void updatePointCache(const VolumeFractalData& fractal, int rays);
    const std::vector<CachedPoint>& pointCache() const { return pointCache_; }
    const std::vector<PreviewPixel>& previewPixels() const { return previewPixels_; }
    int previewWidth() const { return previewW_; }
    int previewHeight() const { return previewH_; }
    const Mesh& iconMesh() const { return iconMesh_; }

private:
    IScheduler* scheduler();
    int previzType(TimeValue t);

    Mesh iconMesh_;
    ICore* core_ = nullptr;
    IScheduler* scheduler_ = nullptr;
    std::vector<CachedPoint> pointCache_;
    PointCacheKey pointCacheKey_;
    std::vector<PreviewPixel> previewPixels_;
    int previewW_ = 0, previewH_ = 0;
    Matrix3 previewTm_;
};

ClassDescCommon& fractalObjectClassDesc();
// Registers the dialog template of the object's rollout for a module.
void registerFractalObjectDialogs(HINSTANCE module);

} // namespace Nuvela
