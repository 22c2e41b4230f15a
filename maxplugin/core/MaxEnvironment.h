#pragma once
// The plug-in's process-wide state and its start-up and shutdown.
#include <memory>

#include "MaxTypes.h"
#include "Notify.h"
#include "core/FbWindow.h"
#include "core/PluginSettings.h"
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
    RenderContext* renderContext = nullptr;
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
StandbyThread* renderThread();
StandbyThread& startRenderThread();

// Start-up and shutdown of the module (the bodies of LibInitialize and LibShutdown).
bool initializePlugin(HINSTANCE moduleHandle);
void shutdownPlugin();
void onMaxNotification(void* param, NotifyInfo* info);
// The notifications that stop a running render.
inline constexpr int STOP_NOTIFICATIONS[5] = {NOTIFY_FILE_PRE_OPEN_PROCESS, NOTIFY_SYSTEM_PRE_RESET, NOTIFY_SYSTEM_PRE_NEW,
                                              NOTIFY_FILE_PRE_OPEN, NOTIFY_SYSTEM_SHUTDOWN};
String intToString(int value);

} // namespace Nuvela
