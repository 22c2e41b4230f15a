#pragma once
// The material preview scene with the built-in set of materials, owned for one render.
#include "base/Object.h"

namespace Nuvela {
class ICore;
class IScene;
namespace Abstract {
class Settings;
}

namespace Cli {

class PreviewScene : public Noncopyable {
public:
    explicit PreviewScene(ICore& core) : core_(core) {}
    ~PreviewScene();

    // Sets the preview settings in settings (all built-in ones but the image size) and builds
    // the scene.
    void create(Abstract::Settings& settings);
    IScene* get() const { return scene_; }

private:
    ICore& core_;
    IScene* scene_ = nullptr;
};

} // namespace Cli
} // namespace Nuvela
