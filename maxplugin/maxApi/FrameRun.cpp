#include "maxApi/FrameRun.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/MaxEnvironment.h"
#include "maxApi/RenderContext.h"

namespace Nuvela {

namespace {

// Wakes a waiter as soon as a run ends.
struct FinishSignal {
    std::mutex lock;
    std::condition_variable ended;
};

FinishSignal& finishSignal() {
    static FinishSignal signal;
    return signal;
}

void markFinished(RenderContext& context) {
    FinishSignal& signal = finishSignal();
    {
        std::lock_guard<std::mutex> guard(signal.lock);
        context.finished = true;
    }
    signal.ended.notify_all();
}

} // namespace

void setupCoreRender(RenderContext& context) {
    const PluginState* state = pluginState();
    context.core->setupRender(context.scene, context.settings, context.frameBuffer, state ? state->logger.get() : nullptr,
                              RenderPaths {context.dataDir, context.sceneFileName, context.frameText});
}

void runFrame(RenderContext& context, FrameRunScope scope) {
    const bool wholeFrame = scope == FrameRunScope::Frame;
    try {
        if (wholeFrame) {
            setupCoreRender(context);
            // A frame cancelled before its session existed stops as soon as it is set up. A
            // stop sets `stopped` first and `finished` last: a stop that reached the core before
            // the set-up is seen here through `stopped` even while it is still under way.
            if (context.stopped || context.finished) context.core->stopRender();
        }
        try {
            context.core->render();
        } catch (...) {
            context.failure = std::current_exception();
        }
        context.core->stopRender();
        // A waiter wakes once, when the session has ended: it has nothing to do while the
        // statistics are reported.
        if (wholeFrame) context.core->endRender();
    } catch (...) {
        if (!context.failure) context.failure = std::current_exception();
    }
    markFinished(context);
}

void renderJob(std::uint64_t argument) { runFrame(*reinterpret_cast<RenderContext*>(argument), FrameRunScope::Frame); }

void renderPassJob(std::uint64_t argument) { runFrame(*reinterpret_cast<RenderContext*>(argument), FrameRunScope::Pass); }

bool waitUntilFinished(const RenderContext& context, std::chrono::milliseconds timeout) {
    FinishSignal& signal = finishSignal();
    std::unique_lock<std::mutex> guard(signal.lock);
    return signal.ended.wait_for(guard, timeout, [&] { return context.finished.load(); });
}

} // namespace Nuvela
