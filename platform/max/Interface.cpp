/*
 * Implements the core interface's default behaviour together with the host functions that back it.
 * Plain render settings live in one settings record, while the scene's renderers, environment map
 * and shadow type sit in reference slots that both the interface's accessors and the scene
 * functions go through. A separate queue holds delayed callbacks, which run only when pending
 * messages are processed, so nothing scheduled happens until somebody pumps. Calls reach all this
 * through the installed interface if there is one, otherwise through the host's own.
 */
#include "Interface.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Bitmap.h"
#include "ClassDesc.h"
#include "ExclusionDialog.h"
#include "INode.h"
#include "Mtl.h"
#include "Render.h"
#include "RenderDriver.h"
#include "SceneFile.h"
#include "SceneLock.h"

namespace {
Interface& hostInterface() {
    static Interface ip;
    return ip;
}
// Null means that no replacement is installed and the host's own interface answers.
std::atomic<Interface*> gInstalled {nullptr};
HWND gMainWindow = nullptr;

// A callback and the pump number at which it becomes due, an absolute count rather than a
// remaining delay.
struct Scheduled {
    long due;
    std::function<void()> f;
};
// The mutex and the queue are allocated once and never freed, so code running during static
// destruction can still schedule or clear events.
std::mutex& gEventMutex = *new std::mutex();
std::vector<Scheduled>& gEvents = *new std::vector<Scheduled>();
// Number of pumps so far; read and written only with gEventMutex held.
long gPumps = 0;

// The scene's render objects, held as references so that they live while the scene uses them.
class RenderGlobalRefs : public ReferenceMaker {
public:
    static constexpr int kCount = static_cast<int>(host::SceneGlobal::Count);
    int NumRefs() override { return kCount; }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < kCount ? refs_[i] : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i >= 0 && i < kCount) {
            // Stores the bare pointer. Slots are changed through ReplaceReference, which does the
            // reference bookkeeping around this call; writing here directly would skip it.
            refs_[i] = r;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

private:
    RefTargetHandle refs_[kCount] = {};
};

// The initial values of the render settings are repeated in resetRenderSettings, so a changed
// default has to be changed in both places.
struct Settings {
    std::wstring fileName, filePath;
    bool netServer = false;
    bool quiet = false;
    int interactiveMode = 0;
    int renderActive = 0;
    Point3 background {0.f, 0.f, 0.f};
    bool useEnvMap = true;
    bool displacement = true;
    int width = 640, height = 480;
    Box2 region;
    std::vector<HWND> dialogs;
};
Settings& settings() {
    static Settings* s = new Settings();
    return *s;
}
// Never destroyed: plug-in objects it holds may outlive static destruction.
RenderGlobalRefs& globals() {
    static RenderGlobalRefs* g = new RenderGlobalRefs();
    return *g;
}
host::RenderElementManager& elementManager() {
    static host::RenderElementManager* m = new host::RenderElementManager();
    return *m;
}

// Walks the class directory in its order and returns the first public renderer that can actually
// be created; a class whose creation yields null is passed over for the next one.
Renderer* firstRenderer() {
    const host::ClassDirectory& dir = host::classDirectory();
    for (int i = 0; i < dir.count(); ++i) {
        ClassDesc* cd = dir.at(i).cd;
        if (cd->SuperClassID() == RENDERER_CLASS_ID && cd->IsPublic()) {
            if (auto* r = host::create<Renderer>(RENDERER_CLASS_ID, cd->ClassID())) {
                return r;
            }
        }
    }
    return nullptr;
}

// Reading a slot can fill it: when it holds no renderer, a new one is created and stored, so later
// calls return that same object. The production and ActiveShade slots are filled independently.
// Stays null when no renderer can be created.
Renderer* rendererSlot(host::SceneGlobal which) {
    auto* r = dynamic_cast<Renderer*>(host::sceneGlobal(which));
    if (!r) {
        r = firstRenderer();
        if (r) {
            host::setSceneGlobal(which, r);
        }
    }
    return r;
}
} // namespace

void Interface::ProcessPendingMessages() {
    host::pumpMessages();
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(gEventMutex);
        // Counted after the messages are pumped, so an event that a message handler schedules for
        // the next pump already runs in this call.
        ++gPumps;
        for (auto it = gEvents.begin(); it != gEvents.end();) {
            if (it->due <= gPumps) {
                due.push_back(std::move(it->f));
                it = gEvents.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Run with the mutex released, because a callback may itself schedule or clear events and the
    // mutex is not recursive. Callbacks run in the order they were scheduled, not by due number.
    // Once moved into this list they run even if an earlier one clears the queue.
    for (auto& f : due) {
        f();
    }
}

DllDir& Interface::GetDllDir() { return host::PluginManager::instance().dllDir(); }
TimeValue Interface::GetTime() { return host::currentTime(); }
void Interface::SetTime(TimeValue t, BOOL) {
    host::SceneEdit edit;
    host::setCurrentTime(t);
}
void Interface::RegisterTimeChangeCallback(TimeChangeCallback* tc) { host::registerTimeChangeCallback(tc); }
void Interface::UnRegisterTimeChangeCallback(TimeChangeCallback* tc) { host::unregisterTimeChangeCallback(tc); }

HWND Interface::GetMAXHWnd() {
    // Created on first use, and again if the previous window has since been destroyed.
    if (!IsWindow(gMainWindow)) {
        gMainWindow = host::createDialog(nullptr, -1, nullptr, {}, 0);
        gMainWindow->kind = host::ControlKind::Window;
        gMainWindow->autoCreateChildren = false;
        gMainWindow->text = L"Nuvela host";
    }
    return gMainWindow;
}

INode* Interface::GetRootNode() { return host::rootNode(); }
// The pointer refers to the stored string and holds only until the current file is next set.
const MCHAR* Interface::GetCurFileName() { return settings().fileName.c_str(); }
const MCHAR* Interface::GetCurFilePath() { return settings().filePath.c_str(); }

BOOL Interface::SaveToFile(const MCHAR* fname, BOOL useNewFile, BOOL) {
    if (!fname || !*fname) {
        return FALSE;
    }
    std::wstring error;
    if (!host::saveScene(fname, error)) {
        host::log(host::LogLevel::Error, L"cannot save the scene: " + error);
        return FALSE;
    }
    // Reached only after a successful save, so a failed one leaves the current file name as it
    // was.
    if (useNewFile) {
        host::setCurrentFile(fname);
    }
    return TRUE;
}

Renderer* Interface::GetProductionRenderer() { return rendererSlot(host::SceneGlobal::ProductionRenderer); }
void Interface::AssignProductionRenderer(Renderer* r) {
    host::SceneEdit edit;
    host::setSceneGlobal(host::SceneGlobal::ProductionRenderer, r);
}
Renderer* Interface::GetActiveShadeRenderer() { return rendererSlot(host::SceneGlobal::ActiveShadeRenderer); }
void Interface::AssignActiveShadeRenderer(Renderer* r) {
    host::SceneEdit edit;
    host::setSceneGlobal(host::SceneGlobal::ActiveShadeRenderer, r);
}

int Interface::QuickRender(TimeValue t, Bitmap* bm, RendProgressCallback* prog) {
    Renderer* r = GetProductionRenderer();
    if (!r) {
        return 0;
    }
    host::RenderJob job;
    job.width = GetRendWidth();
    job.height = GetRendHeight();
    job.camera = host::findCameraNode();
    // TIME_PosInfinity is a marker for the current time, not a frame to render.
    job.frames = {t == TIME_PosInfinity ? GetTime() : t};
    job.target = bm;
    job.progress = prog;
    const host::RenderResult result = host::renderProduction(r, job);
    return result.ok() ? 1 : 0;
}

void Interface::IncrRenderActive() { ++settings().renderActive; }
void Interface::DecrRenderActive() {
    // Stops at zero: an unmatched call would otherwise leave -1, and the next render's increment
    // would bring it to 0 and read as inactive.
    if (settings().renderActive > 0) {
        --settings().renderActive;
    }
}
BOOL Interface::IsRenderActive() { return settings().renderActive > 0; }
BOOL Interface::IsNetServer() { return settings().netServer; }
BOOL Interface::GetQuietMode() { return settings().quiet; }
void Interface::SetInteractiveMode(int mode) { settings().interactiveMode = mode; }
int Interface::GetInteractiveMode() { return settings().interactiveMode; }

Point3 Interface::GetBackGround(TimeValue, Interval& valid) {
    // The background is one constant colour, whatever time is asked for, so it is valid forever.
    valid = FOREVER;
    return settings().background;
}
void Interface::SetBackGround(TimeValue, Point3 color) {
    host::SceneEdit edit;
    settings().background = color;
}
Texmap* Interface::GetEnvironmentMap() { return dynamic_cast<Texmap*>(host::sceneGlobal(host::SceneGlobal::EnvironmentMap)); }
void Interface::SetEnvironmentMap(Texmap* map) {
    host::SceneEdit edit;
    host::setSceneGlobal(host::SceneGlobal::EnvironmentMap, map);
}
BOOL Interface::GetUseEnvironmentMap() { return settings().useEnvMap; }
void Interface::SetUseEnvironmentMap(BOOL onOff) {
    host::SceneEdit edit;
    settings().useEnvMap = onOff != FALSE;
}
BOOL Interface::GetRendDisplacement() { return settings().displacement; }
void Interface::SetRendDisplacement(BOOL onOff) {
    host::SceneEdit edit;
    settings().displacement = onOff != FALSE;
}
int Interface::GetRendWidth() { return settings().width; }
int Interface::GetRendHeight() { return settings().height; }
void Interface::SetRendWidth(int w) {
    host::SceneEdit edit;
    // Zero and negative sizes become 1, so the stored width is at least one pixel.
    settings().width = std::max(1, w);
}
void Interface::SetRendHeight(int h) {
    host::SceneEdit edit;
    settings().height = std::max(1, h);
}
IRenderElementMgr* Interface::GetCurRenderElementMgr() { return &elementManager(); }
ShadowType* Interface::GetGlobalShadowGenerator() { return dynamic_cast<ShadowType*>(host::sceneGlobal(host::SceneGlobal::GlobalShadowType)); }
void Interface::SetGlobalShadowGenerator(ShadowType* shadow) {
    host::SceneEdit edit;
    host::setSceneGlobal(host::SceneGlobal::GlobalShadowType, shadow);
}

BOOL Interface::DoExclusionListDialog(ExclList* nl, BOOL doShadows) {
    return nl ? host::exclusion::run(*nl, doShadows, GetMAXHWnd()) : FALSE;
}

void Interface::RegisterDlgWnd(HWND hDlg) {
    auto& d = settings().dialogs;
    // A window is listed once however often it registers, so one unregister call removes it.
    if (hDlg && std::find(d.begin(), d.end(), hDlg) == d.end()) {
        d.push_back(hDlg);
    }
}
int Interface::UnRegisterDlgWnd(HWND hDlg) {
    auto& d = settings().dialogs;
    const auto it = std::find(d.begin(), d.end(), hDlg);
    if (it == d.end()) {
        return 0;
    }
    d.erase(it);
    return 1;
}

Interface* GetCOREInterface() {
    Interface* ip = gInstalled.load();
    return ip ? ip : &hostInterface();
}

namespace host {
void scheduleEvent(int afterPumps, std::function<void()> f) {
    std::lock_guard<std::mutex> lock(gEventMutex);
    // A delay of 0 or less counts as 1. With gPumps at 4, a delay of 1 gives due 5, and the next
    // pump raises the count to 5 and runs it; a delay of 3 gives 7.
    gEvents.push_back({gPumps + std::max(1, afterPumps), std::move(f)});
}

// Only the pointer callParam is captured, so what it points to must live until the broadcast or
// until the events are cleared.
void scheduleBroadcast(int afterPumps, int code, void* callParam) {
    scheduleEvent(afterPumps, [code, callParam] { BroadcastNotification(code, callParam); });
}

void clearScheduledEvents() {
    std::lock_guard<std::mutex> lock(gEventMutex);
    gEvents.clear();
}

// Takes no ownership. The answer is null when the host's own interface was in use, so passing it
// back later restores the earlier state either way.
Interface* setCoreInterface(Interface* ip) { return gInstalled.exchange(ip); }

void setCurrentFile(const std::wstring& path) {
    // For "/scenes/a.max" the name is "a.max" and the path stays the full "/scenes/a.max", file
    // name included.
    const size_t slash = path.find_last_of(L'/');
    settings().fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    settings().filePath = path;
}

void setNetServer(bool on) { settings().netServer = on; }
void setQuietMode(bool on) { settings().quiet = on; }
void setRenderRegion(const Box2& region) { settings().region = region; }
Box2 renderRegion() { return settings().region; }
std::vector<HWND> registeredDialogs() { return settings().dialogs; }

// Leaves the current file, the net server and quiet flags, the interactive mode, the active render
// count and the registered dialogs untouched.
void resetRenderSettings() {
    for (int i = 0; i < RenderGlobalRefs::kCount; ++i) {
        globals().ReplaceReference(i, nullptr);
    }
    elementManager().RemoveAllRenderElements();
    elementManager().SetElementsActive(TRUE);
    elementManager().SetDisplayElements(TRUE);
    Settings& s = settings();
    s.background = Point3(0.f, 0.f, 0.f);
    s.useEnvMap = true;
    s.displacement = true;
    s.width = 640;
    s.height = 480;
    s.region.SetEmpty();
}

ReferenceTarget* sceneGlobal(SceneGlobal which) { return globals().GetReference(static_cast<int>(which)); }
void setSceneGlobal(SceneGlobal which, ReferenceTarget* target) {
    // Setting the object a slot already holds does nothing, so its reference is not dropped and
    // taken again.
    if (globals().GetReference(static_cast<int>(which)) != target) {
        globals().ReplaceReference(static_cast<int>(which), target);
    }
}
} // namespace host
