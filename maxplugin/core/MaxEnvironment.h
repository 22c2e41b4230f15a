#pragma once
// The plug-in's process-wide state and its start-up and shutdown.
#include <atomic>
#include <memory>
#include <mutex>

#include "MaxTypes.h"
#include "Notify.h"
#include "core/FbWindow.h"
#include "settings/PluginSettings.h"
#include "maxApi/RenderContext.h"
#include "nuvelaApi/MaxLogger.h"

namespace Nuvela {
class StandbyThread;

class PluginState {
public:
    // Builds the whole state (core, data folder, logger, frame buffers, user defaults, first
    // window). A failure destroys what was built and throws.
    PluginState(HINSTANCE moduleHandle, bool drSlave);
    ~PluginState();
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    // Makes fbWindow the window the settings ask for (replacing it when its kind differs).
    void selectFrameWindow(Abstract::Settings& settings);
    // Hands the render stamp settings (renderStamp, renderstamp.use) to the production frame
    // buffer.
    void updateRenderStamp(const Abstract::Settings& from);
    // "<dataDir>Config-<descriptorsHash>.conf".
    String userDefaultsPath() const;

    String dataDir;
    HINSTANCE moduleHandle = nullptr;
    std::unique_ptr<MaxLogger> logger;
    PluginSettingsStore settings;
    // The render in progress, published by the main thread; the frame window's buttons read it
    // on their own thread, so publishing and stopping hold renderContextMutex.
    std::atomic<RenderContext*> renderContext {nullptr};
    std::mutex renderContextMutex;
    void publishRenderContext(RenderContext* context) {
        std::lock_guard<std::mutex> guard(renderContextMutex);
        renderContext = context;
    }
    // Stops the render in progress, if any.
    void stopRender() {
        std::lock_guard<std::mutex> guard(renderContextMutex);
        if (RenderContext* context = renderContext.load()) context->stop();
    }
    bool drSlave = false;
    // Set by the first renderer Open of the process (the instancer probes run once).
    bool firstOpenDone = false;
    IFrameBuffer* productionFrameBuffer = nullptr;
    IFrameBuffer* materialEditorFrameBuffer = nullptr;
    std::unique_ptr<Abstract::FbWindow> fbWindow;
    ICore* core = nullptr;
};

// The published state; null before start-up, after shutdown and when start-up failed.
PluginState* pluginState();
// The render thread, created at the first render.
StandbyThread& startRenderThread();

// Start-up and shutdown of the module (the bodies of LibInitialize and LibShutdown).
bool initializePlugin(HINSTANCE moduleHandle);
void shutdownPlugin();
void onMaxNotification(void* param, NotifyInfo* info);
// The notifications that stop a running render.
inline constexpr int STOP_NOTIFICATIONS[5] = {NOTIFY_FILE_PRE_OPEN_PROCESS, NOTIFY_SYSTEM_PRE_RESET, NOTIFY_SYSTEM_PRE_NEW,
                                              NOTIFY_FILE_PRE_OPEN, NOTIFY_SYSTEM_SHUTDOWN};

} // namespace Nuvela
