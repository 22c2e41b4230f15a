#pragma once
// Translation of the render camera: view node or viewport, depth of field, exposure, render
// mode and the shutter interval of the frame.
#include <vector>

#include "MaxTypes.h"

#include "math/Bitmap.h"
#include "math/Rgb.h"

class INode;
class Modifier;
class Texmap;
class ViewParams;
class ViewExp;

namespace Nuvela {

struct RenderContext;
class RenderParams;
class CameraParams;
namespace Abstract {
class Settings;
}

// Fills the scene's camera for the frame and writes the shutter interval into params.
void parseCamera(RenderParams& params, RenderContext& context);
void applyGlobalCameraSettings(RenderParams& params, const Abstract::Settings& settings, CameraParams& camera);
void cameraFromNode(INode* viewNode, RenderParams& params, CameraParams& camera);
void cameraFromView(const ViewParams& view, CameraParams& camera);
// The camera of a viewport as it shows the scene now (perspective or parallel).
void cameraFromViewExp(ViewExp& view, CameraParams& camera);
// The first enabled camera modifier on the node's modifier stack, or null.
Modifier* findCameraMod(INode* node);
// World-to-camera transform keys (one: constant) and field-of-view keys.
void fillPerspectiveKeys(CameraParams& camera, const std::vector<Matrix3>& worldToCamera, const std::vector<float>& fov);
void fillOrthoKeys(CameraParams& camera, const std::vector<Matrix3>& worldToCamera, float width);
// The aperture image of a map: resolution x resolution samples of its colour over (u, v) with u
// mirrored; empty without a map or when no pixel's mean exceeds 0.01.
void rasterizeBokehImage(Texmap* map, Bitmap<Rgb, 1>& image, int resolution, TimeValue t);
void clearImageRegion(Abstract::Settings& settings);

} // namespace Nuvela
