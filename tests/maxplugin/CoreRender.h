#pragma once
// A scene built through the core's interface and rendered by its default (progressive) engine,
// the reference that host scenes rendered through the plug-in are held against.
#include <string>
#include <vector>

#include "api/ICore.h"
#include "api/IFrameBuffer.h"
#include "api/SettingsStore.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "scene/IScene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/primitives/Primitive.h"
#include "support/SilentLogger.h"

namespace plugtest {

// A two-triangle quad of one group and instance, corners counter-clockwise seen from the side
// its normal points to; the material is seen by camera rays when cameraSees.
inline void addQuad(Nuvela::IScene& scene, const Nuvela::Pos (&corners)[4], const Nuvela::Dir& normal, Nuvela::IMaterial* material,
                    const Nuvela::AffineTm& tm, bool cameraSees = true) {
    using namespace Nuvela;
    IGeometryGroup* group = scene.createGeometryGroup();
    for (const Pos& p : corners) group->getVertices().push(p);
    group->getNormals().push(normal);
    group->getMapCoords().push(Pos::ZERO);
    group->getMapIndices().push(0);
    for (const IndexTriple& f : {IndexTriple {{0, 1, 2}}, IndexTriple {{0, 2, 3}}}) {
        TriangleData t;
        t.vertexIndices = AnimatedValue<IndexTriple>(f);
        t.normalIndices = AnimatedValue<IndexTriple>(IndexTriple {{0, 0, 0}});
        t.materialSlot = 0;
        group->addPrimitive(t);
    }
    InstanceMaterial slot;
    slot.main = material;
    if (!cameraSees) slot.visible[3] = 0;
    group->createInstance(AnimatedValue<AffineTm>(tm), 0, nullptr)->addMaterial(slot);
}

class CoreRender {
public:
    CoreRender() {
        Nuvela::ICore::initLib(false);
        core = Nuvela::ICore::createInstance();
        scene = core->createScene();
    }
    ~CoreRender() {
        core->destroyScene(scene);
        Nuvela::ICore::destroyInstance(core);
        Nuvela::ICore::shutdownLib();
    }
    CoreRender(const CoreRender&) = delete;
    CoreRender& operator=(const CoreRender&) = delete;

    void addQuad(const Nuvela::Pos (&corners)[4], const Nuvela::Dir& normal, Nuvela::IMaterial* material,
                 const Nuvela::AffineTm& tm, bool cameraSees = true) {
        plugtest::addQuad(*scene, corners, normal, material, tm, cameraSees);
    }

    // Linear pixels of a render of `passes` passes, top row first; the render's files go to folder.
    std::vector<Nuvela::Rgb> render(int width, int height, int passes, const std::string& folder, const char* sceneName) {
        using namespace Nuvela;
        SettingsStore settings;
        settings.set(SettingId::IMAGE_WIDTH, PropertyValue(width));
        settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(height));
        settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PropertyValue(passes));
        IFrameBuffer* fb = core->createFrameBuffer();
        Stack<IRenderPass*> renderPasses;
        fb->setup(&settings, &renderPasses);
        const int region[4] = {0, 0, width, height};
        fb->clearRegion(region, false);
        Testing::SilentLogger logger;
        core->setupRender(scene, &settings, fb, &logger, RenderPaths {String(folder.c_str()) + "/", String(sceneName), String("0")});
        core->render();
        core->stopRender();
        core->endRender();
        std::vector<Rgb> pixels(static_cast<size_t>(width * height));
        std::vector<float> alpha(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y)
            fb->readPixels(Pixel(0, y), width, -1, false, false, &pixels[static_cast<size_t>((height - 1 - y) * width)], alpha.data());
        core->destroyFrameBuffer(fb);
        return pixels;
    }

    Nuvela::ICore* core = nullptr;
    Nuvela::IScene* scene = nullptr;
};

} // namespace plugtest
