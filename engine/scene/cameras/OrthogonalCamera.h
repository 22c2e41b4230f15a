#pragma once
#include "scene/cameras/Camera.h"
#include "scene/AnimatedValue.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

// Parallel projection: every ray of an instant starts on a flat film of orthoWidth scene units
// and runs along the view direction. Lens samples and offscreen divisors are ignored.
class OrthogonalCamera final : public Abstract::Camera {
public:
    // sceneBounds may be null; with them, a viewport view (viewportOrtho) moves its film behind
    // the scene and does not clip.
    OrthogonalCamera(const Pixel& imageSize, const ImageRegion& imageRegion, const CameraParams& description,
                     const Box* sceneBounds);

    void generateRays(const float* times, const Vector2* filmPoints, const Vector2* lensSamples, int count,
                      WideRGB* weights, RaySpan* rays) const override;
    // Every point projects, including points behind the film.
    Vector2 projectToFilm(float time, const Pos& point, Vector2 lensSample) const override;
    WideRGB evalImportance(float time, const Pos& point, Vector2 lensSample, CameraEndPoint& cameraEnd,
                           Vector2& filmPosition) const override;
    bool isPerspective() const override { return false; }
    float getPixelWorldSize(float time, const Pos& point, const Dir* normal, float offscreenDivisor) const override;
    float getTrianglePixelWorldSize(float time, const Pos& vertex, const Dir& edge1, const Dir& edge2) const override;
    // No visibility test: the footprint with that normal.
    float getSegmentPixelWorldSize(float time, const Pos& a, const Pos& b, const Dir& normal) const override;

private:
    AnimatedValue<Dir> viewDir;
    // World position of film coordinate (0, 0) and the world steps of one pixel along x and y.
    AnimatedValue<Pos> filmOrigin;
    AnimatedValue<Dir> xStep;
    AnimatedValue<Dir> yStep;
    // World area of the image.
    AnimatedValue<float> filmArea;
    float pixelCount;
    float clipNear;
    float clipFar;
    int keyCount;
};

} // namespace Nuvela
