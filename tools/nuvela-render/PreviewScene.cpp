#include "PreviewScene.h"

#include "api/ICore.h"
#include "api/Settings.h"
#include "preview/MaterialPreviewScene.h"

namespace Nuvela::Cli {

namespace {
// Preview quality of the command line: the number of passes unless progressive.maxPasses is set.
constexpr float QUALITY = 16.0f;
} // namespace

PreviewScene::~PreviewScene() {
    if (scene_) core_.destroyScene(scene_);
}

void PreviewScene::create(Abstract::Settings& settings) {
    MaterialPreviewParams params;
    params.size = 1.0f;
    params.quality = QUALITY;
    params.objectKind = 1;
    params.materials = defaultPreviewMaterials();
    params.checkerBackground = true;
    scene_ = core_.createMaterialPreviewScene(params, settings);
}

} // namespace Nuvela::Cli
