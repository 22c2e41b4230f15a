#pragma once
// A core object and a scene seen by a camera at (0, 0, 5) looking at the origin, with the
// built-in settings registry, loose settings and a recording logger, for whole-render tests.
#include <memory>

#include "CoreDoubles.h"
#include "api/ICore.h"
#include "core/Core.h"
#include "settings/SettingIds.h"

namespace Nuvela::Testing {

class CoreFixture : public RegistryTest {
protected:
    struct CoreDeleter {
        void operator()(Core* c) const { ICore::destroyInstance(c); }
    };
    std::unique_ptr<Core, CoreDeleter> core;
    LooseSettings settings;
    StageLogger logger;
    IScene* scene = nullptr;

    void SetUp() override {
        RegistryTest::SetUp();
        core.reset(static_cast<Core*>(ICore::createInstance()));
        scene = core->createScene();
        lookAtOrigin(scene->getCamera());
    }
    // A small render whose samples land in their own pixels with weight 1: no filter, no
    // adaptivity, one path-tracing sample.
    void putOneSamplePerPixelSettings(int width, int height) {
        settings.put(SettingId::IMAGE_WIDTH, width);
        settings.put(SettingId::IMAGE_HEIGHT, height);
        settings.put(SettingId::LOW_THREAD_PRIORITY, false);
        settings.put(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
        settings.put(SettingId::IMAGE_FILTER, 0);
        settings.put(SettingId::PROGRESSIVE_ADAPTIVITY, 0.0f);
        settings.put(SettingId::PATHTRACING_SAMPLES, 1);
    }
    // The same, its samples never clamped, with a black exit colour.
    void putExactRenderSettings(int width, int height) {
        putOneSamplePerPixelSettings(width, height);
        settings.put(SettingId::MAX_PT_SAMPLE_INTENSITY, 0.0f);
        settings.put(SettingId::COLOR_EXIT, Rgb(0.0f, 0.0f, 0.0f));
    }
    // Frame buffers the test made go before this.
    void TearDown() override {
        core->destroyScene(scene);
        ICore::destroyInstance(core.release());
        RegistryTest::TearDown();
    }
};

} // namespace Nuvela::Testing
