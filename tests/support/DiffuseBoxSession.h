#pragma once
// The diffuse box prepared as a render session on the engine's own parts, for benchmarks that
// time an engine or a GI solver directly. adjust sets further settings before the scene is
// built and the session prepared.
#include <cstdint>
#include <functional>
#include <memory>

#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"
#include "support/DiffuseBox.h"
#include "support/SilentLogger.h"

namespace Nuvela::Testing {

struct DiffuseBoxSession {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Scene> scene;
    FrameBuffer frameBuffer;
    SilentLogger logger;
    Stats stats;
    Scheduler scheduler;
    std::unique_ptr<RenderSession> session;

    DiffuseBoxSession(int width, int height, int threads, const std::function<void(SettingsStore&)>& adjust = {})
        : stats(workerThreadCount()), scheduler(workerThreadCount()) {
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
        DiffuseBox::configure(*settings, width, height);
        settings->set(SettingId::NUM_THREADS, threads);
        settings->set(SettingId::LOW_THREAD_PRIORITY, false);
        if (adjust) adjust(*settings);
        scene = DiffuseBox::build();
        frameBuffer.setup(*settings, nullptr, 0);
        session = std::make_unique<RenderSession>(scene.get(), settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats,
                                                  &scheduler);
        session->prepare();
        if (session->directLighting.solver) session->directLighting.solver->update();
    }
    DiffuseBoxSession(const DiffuseBoxSession&) = delete;
    DiffuseBoxSession& operator=(const DiffuseBoxSession&) = delete;
    ~DiffuseBoxSession() {
        session.reset();
        scene.reset();
        PropertyDescriptor::clearRegistry();
    }
    // A statistics counter summed over the worker blocks.
    std::uint64_t sum(int index) const {
        std::uint64_t n = 0;
        for (int b = 0; b < stats.blockCount(); ++b) n += stats.get(b, index);
        return n;
    }
};

} // namespace Nuvela::Testing
