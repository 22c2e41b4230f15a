/*
 * Builds, publishes and tears down the state that the rest of the plug-in shares. Start-up runs in
 * a fixed order: the core library, the setting descriptors, the PluginState that reads its
 * defaults through them, and last the host notifications that stop a render. Other code reaches
 * the state through pluginState() and must expect null outside that span. Shutdown first cuts off
 * the notifications and the render thread, then takes the window, the buffers, the state and the
 * core apart.
 */
#include "MaxEnvironment.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Bitmap.h"
#include "Interface.h"
#include "MaxWin.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/StandbyThread.h"
#include "win/FilePath.h"
#include "maxApi/NuvelaMax.h"
#include "renderElements/RenderElements.h"
#include "settings/PluginSettings.h"

namespace Nuvela {

namespace {

PluginState* gState = nullptr;
std::unique_ptr<StandbyThread> gRenderThread;

} // namespace

PluginState* pluginState() { return gState; }

// The thread is stored only after its stack size and name are set, so a throw on the way leaves
// gRenderThread null and the next call tries again. No lock is taken here, so first calls must not
// overlap.
StandbyThread& startRenderThread() {
    if (!gRenderThread) {
        auto thread = std::make_unique<StandbyThread>();
        thread->setStackSize(0x100000);
        thread->setName("_NUVELA_RENDER_Thread");
        gRenderThread = std::move(thread);
    }
    return *gRenderThread;
}

PluginState::PluginState(HINSTANCE module, bool slave) : moduleHandle(module), drSlave(slave) {
    core = ICore::createInstance();
    try {
        // Resolved once, to a full path: a relative configuration folder names one place for
        // the whole process, whatever folder a name is later taken relative to.
        std::filesystem::path config = Win::pathFromWide(TheManager->GetDir(APP_PLUGCFG_DIR));
        std::error_code ec;
        // If the path cannot be made absolute, the folder is kept as the host gave it.
        if (const std::filesystem::path full = std::filesystem::absolute(config, ec); !ec) config = full.lexically_normal();
        while (!config.empty() && !config.has_filename() && config != config.root_path()) config = config.parent_path();
        // Ends in a slash because file names are appended to it directly: a folder "/cfg/" loses
        // its trailing slash above and gives "/cfg/nuvela/".
        dataDir = String(Win::wideFromPath(config)) + "/nuvela/";
        ::mkdir(dataDir.toNarrow().c_str(), 0755); // an existing folder is no error
        MaxSettings::setDataFolder(dataDir);
        logger = std::make_unique<MaxLogger>(core->getStats(), dataDir);
        productionFrameBuffer = core->createFrameBuffer();
        materialEditorFrameBuffer = core->createFrameBuffer();
        settings.loadUserDefaults();
        fbWindow = std::make_unique<MaxFbWindow>(productionFrameBuffer);
    } catch (...) {
        // A constructor that throws gets no destructor call, so everything is undone here. The
        // window goes before the production buffer it was given, and the core goes last because it
        // destroys the buffers. A buffer is still null if the failure came before its creation.
        fbWindow.reset();
        if (materialEditorFrameBuffer) core->destroyFrameBuffer(materialEditorFrameBuffer);
        if (productionFrameBuffer) core->destroyFrameBuffer(productionFrameBuffer);
        logger.reset();
        ICore::destroyInstance(core);
        throw;
    }
}

// Leaves the frame buffers and the core alone: shutdownPlugin destroys the buffers before the
// delete and the core after it.
PluginState::~PluginState() {
    fbWindow.reset();
    logger.reset();
}

void PluginState::updateRenderStamp(const Abstract::Settings& from) {
    productionFrameBuffer->applyRenderStamp(from.get(SettingId::RENDER_STAMP).getString(),
                                            from.get(SettingId::RENDERSTAMP_USE).getBool());
}

String PluginState::userDefaultsPath() const { return MaxSettings::defaultsFilePath(dataDir); }

void PluginState::selectFrameWindow(Abstract::Settings& s) {
    // An interactive session overrides the VFB_TYPE setting: whatever that holds, the wanted kind
    // is -1.
    const int wanted = settingBool(s, PluginSettingId::IS_INTERACTIVE, false) ? -1 : s.get(SettingId::VFB_TYPE).getInt();
    if (fbWindow && fbWindow->kind() == wanted) return;
    // The new window is built aside and replaces the old one only at the end, so an unknown type
    // or a failed construction leaves fbWindow as it was.
    std::unique_ptr<Abstract::FbWindow> window;
    switch (wanted) {
    case 0:
    case 1: window = std::make_unique<MaxFbWindow>(productionFrameBuffer); break;
    case 2: window = std::make_unique<WxCustomFbWindow>(productionFrameBuffer, core); break;
    case -1: window = std::make_unique<InteractiveFbWindow>(productionFrameBuffer); break;
    default: throw makeStopException("core/MaxEnvironment", 87);
    }
    fbWindow = std::move(window);
}

void onMaxNotification(void*, NotifyInfo*) {
    PluginState* state = gState;
    // Only a quick way out when nothing renders. stopRender reads the context again under the
    // mutex, so a render that ends in between does no harm.
    if (!state || !state->renderContext.load()) return;
    state->stopRender();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

bool initializePlugin(HINSTANCE moduleHandle) {
    const ICore::InitResult init = ICore::initLib(GetCOREInterface()->IsNetServer() != FALSE);
    // After the core's descriptors (initLib registers them anew) and before the state reads the
    // user defaults.
    registerPluginSettings();
    NuvelaPb::descriptor().SetClassDesc(nuvelaClassDesc());
    RenderElementClassDescBase::setModuleHandle(moduleHandle);
    registerRenderElementDialogs(moduleHandle);
    const bool slave = init == ICore::InitResult::INIT_DR_SLAVE;
    // Below normal for the whole process, also for the threads initLib made.
    if (slave) SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
    try {
        auto state = std::make_unique<PluginState>(moduleHandle, slave);
        gState = state.release(); // published only once whole
    } catch (const std::exception& e) {
        host::log(host::LogLevel::Error, L"Nuvela: start-up failed: " + String(e.what()).toWide());
        // Undoes initLib. gState is still null and no notification is registered yet, so a later
        // shutdownPlugin has nothing more to release.
        ICore::shutdownLib();
        return false;
    }
    for (int code : STOP_NOTIFICATIONS) RegisterNotification(onMaxNotification, nullptr, code);
    return true;
}

void shutdownPlugin() {
    for (int code : STOP_NOTIFICATIONS) UnRegisterNotification(onMaxNotification, nullptr, code);
    PluginState* state = gState;
    if (!state) return;
    gRenderThread.reset(); // no job runs: Render waits for its job before returning
    // Kept in a local because the core must outlive the state that holds the pointer.
    ICore* core = state->core;
    state->fbWindow.reset();
    core->destroyFrameBuffer(state->productionFrameBuffer);
    core->destroyFrameBuffer(state->materialEditorFrameBuffer);
    // Cleared before the delete, so pluginState() does not hand out a state that is being
    // destroyed.
    gState = nullptr;
    delete state;
    ICore::destroyInstance(core);
    ICore::shutdownLib();
}

} // namespace Nuvela
