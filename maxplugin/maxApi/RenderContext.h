#pragma once
// The record of the running render, shared by the main thread and the render thread.
#include <atomic>
#include <cstdint>
#include <exception>

#include "api/ICore.h"
#include "base/Stack.h"
#include "base/String.h"

namespace Nuvela {
class IScene;
class IRenderPass;
namespace Abstract {
class Settings;
}

struct RenderContext {
    std::atomic<bool> finished {false};
    ICore* core = nullptr;
    IScene* scene = nullptr;
    IFrameBuffer* frameBuffer = nullptr;
    Abstract::Settings* settings = nullptr;
    Stack<IRenderPass*> passes;
    String dataDir;
    String sceneFileName;
    String frameText;
    // The failure of the render job, rethrown on the main thread once the job has ended.
    std::exception_ptr failure;

    // Set by stop: the render was cut short.
    std::atomic<bool> stopped {false};

    // Stops the core's render and ends the polling loop. `stopped` goes first: a job that sets
    // the core's render up meanwhile reads it after the set-up (see runFrame).
    void stop() {
        stopped = true;
        core->stopRender();
        finished = true;
    }
};

// The job of the render thread (argument: the RenderContext). It sets finished on every path;
// a failure is kept in the context.
void renderJob(std::uint64_t argument);

} // namespace Nuvela
