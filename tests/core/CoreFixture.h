#pragma once
// A core object and a scene seen by a camera at (0, 0, 5) looking at the origin, with the
// built-in settings registry, loose settings and a recording logger, for whole-render tests.
#include <memory>

#include "CoreDoubles.h"
#include "api/ICore.h"
#include "core/Core.h"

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
    // Frame buffers the test made go before this.
    void TearDown() override {
        core->destroyScene(scene);
        ICore::destroyInstance(core.release());
        RegistryTest::TearDown();
    }
};

} // namespace Nuvela::Testing
