#include "core/ActiveShade.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "Bitmap.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "SceneLock.h"
#include "core/MaxEnvironment.h"
#include "maxApi/FrameRun.h"
#include "maxApi/NuvelaMax.h"
#include "maxApi/RenderContext.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "parsers/CameraParser.h"
#include "parsers/SceneParser.h"
#include "scene/IScene.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

constexpr int POLL_MS = 200;
constexpr std::int64_t STAMP_PERIOD_MS = 1000;
constexpr int THREAD_STACK_BYTES = 0x100000;
constexpr int INTERACTIVE_SAMPLES = 4;
// The interactive-mode values of the host's interface.
constexpr int INTERACTIVE_MODE_ON = 2;
constexpr int INTERACTIVE_MODE_OFF = 0;
constexpr int SESSION_NOTIFICATIONS[] = {NOTIFY_SCENE_ADDED_NODE, NOTIFY_SCENE_PRE_DELETED_NODE, NOTIFY_SCENE_POST_DELETED_NODE};

// Parameters that the ActiveShade renderer keeps as its own when the production settings are
// copied in at the start of a session and back at its end.
constexpr int SESSION_OWN_SETTINGS[] = {
    SettingId::GI_PRIMARY_SOLVER,          SettingId::GI_SECONDARY_SOLVER,   PluginSettingId::LOCK_GUI,
    SettingId::VFB_TYPE,                   SettingId::BUFFER_UPDATE_INTERVAL, PluginSettingId::DR_ENABLE,
    PluginSettingId::VFB_AUTOSAVE_ENABLE,  SettingId::PROGRESSIVE_MAX_PASSES, SettingId::PROGRESSIVE_TIME_LIMIT,
    PluginSettingId::IS_INTERACTIVE,       SettingId::PATHTRACING_SAMPLES};

// The session whose run is active in the process, or null.
std::atomic<MyIr*> gActiveSession {nullptr};

// Copies every parameter of from's block into to's, except the session's own settings.
void copyRendererBlock(NuvelaMax& from, NuvelaMax& to) {
    IParamBlock2* source = from.GetParamBlock(0);
    IParamBlock2* target = to.GetParamBlock(0);
    if (!source || !target || source == target) return;
    std::vector<std::pair<int, PropertyValue>> kept;
    for (int id : SESSION_OWN_SETTINGS)
        if (to.settings.isBlockParameter(id)) kept.emplace_back(id, to.settings.get(id));
    target->Assign(source);
    for (const auto& [id, value] : kept) to.settings.set(id, value);
}

void forEachNode(INode* node, const std::function<void(INode*)>& visit) {
    host::forEachBelow(node, visit, host::NodeOrder::childrenFirst);
}

// Drops every node whose parent chain holds another node of the set: the translation of a
// node walks its descendants, so each subtree is translated once.
std::set<INode*> topmostNodes(const std::set<INode*>& nodes) {
    std::set<INode*> out;
    for (INode* node : nodes) {
        bool covered = false;
        for (INode* up = node->GetParentNode(); up && !covered; up = up->GetParentNode()) covered = nodes.count(up) != 0;
        if (!covered) out.insert(node);
    }
    return out;
}

} // namespace

MyIr::MyIr() {
    thread_.setName(String("_NUVELA_InteractiveThread"));
    thread_.setStackSize(THREAD_STACK_BYTES);
    renderParams_.interactive = true;
}

MyIr::~MyIr() {
    if (active_) EndSession();
    thread_.waitForJob();
    // A run that ended by itself (the host answered abort) leaves its registrations.
    unregister();
    for (int i = 0; i < NumRefs(); ++i)
        if (refs_[static_cast<size_t>(i)]) ReplaceReference(i, nullptr, FALSE);
}

void MyIr::SetBitmap(::Bitmap* destination) {
    std::lock_guard<std::mutex> guard(changesLock_);
    bitmap_ = destination;
}

::Bitmap* MyIr::GetBitmap() const {
    std::lock_guard<std::mutex> guard(changesLock_);
    return bitmap_;
}

void MyIr::SetViewExp(ViewExp* viewExp) {
    viewExp_ = viewExp;
    renderParams_.viewNode = viewExp ? viewExp->GetViewCamera() : nullptr;
}

void MyIr::SetRegion(const Box2& region) {
    std::lock_guard<std::mutex> guard(changesLock_);
    region_ = region;
    regionChanged_ = true;
}

void MyIr::BeginSession() {
    PluginState* state = pluginState();
    Interface* ip = GetCOREInterface();
    MyIr* none = nullptr;
    if (!state || !gActiveSession.compare_exchange_strong(none, this)) return;
    renderer_ = dynamic_cast<NuvelaMax*>(ip->GetActiveShadeRenderer());
    ::Bitmap* bitmap = GetBitmap();
    if (!renderer_ || !bitmap) {
        gActiveSession = nullptr;
        state->logger->log(String("ActiveShade: no Nuvela ActiveShade renderer or no bitmap; the session does not start"),
                           Abstract::Logger::LOG_ERROR);
        return;
    }
    thread_.waitForJob(); // the loop of an earlier session of this object
    active_ = true;
    ended_ = false;
    {
        std::lock_guard<std::mutex> guard(changesLock_);
        endRequested_ = false;
        changedNodes_.clear();
        removedNodes_.clear();
        restart_ = regionChanged_ = false;
    }
    ip->SetInteractiveMode(INTERACTIVE_MODE_ON);
    ip->RegisterTimeChangeCallback(this);
    for (int code : SESSION_NOTIFICATIONS) RegisterNotification(onNotification, this, code);
    host::addSceneEditListener(onSceneEdit, this);

    RendParams rp;
    rp.interactive = TRUE;
    rp.isNetRender = FALSE;
    rp.rendHidden = FALSE;
    rp.inMtlEdit = FALSE;
    rp.multiThread = TRUE;
    rp.useDisplacement = TRUE;
    rp.rendType = 1;
    rp.envMap = ip->GetEnvironmentMap();
    rp.width = bitmap->Width();
    rp.height = bitmap->Height();
    ViewParams view;
    view.projType = PROJ_PERSPECTIVE;
    view.distance = 100.f;
    if (viewExp_) {
        viewExp_->GetAffineTM(view.affineTM);
        view.fov = viewExp_->GetFOV();
    }
    renderParams_.viewParams = view;

    if (auto* production = dynamic_cast<NuvelaMax*>(ip->GetProductionRenderer())) copyRendererBlock(*production, *renderer_);
    INode* scene = renderParams_.scene;
    INode* viewNode = renderParams_.viewNode;
    renderParams_.setup(renderer_, renderer_->settings, scene, viewNode, rp, 0, nullptr);
    renderParams_.interactive = true;
    const TimeValue t = ip->GetTime();
    renderParams_.setFrame(t, renderParams_.frameParams, view);
    Interval valid = FOREVER;
    const float shutterSpeed = renderer_->settings.getAtTime(PluginSettingId::MB_SHUTTER_SPEED, t, valid, 0).getFloat();
    renderParams_.shutterSeconds = shutterSpeed > 0.f ? 1.f / shutterSpeed : 0.f;
    renderParams_.shutterOpen =
        static_cast<TimeValue>(t - (1.f - renderParams_.mbOffset) * renderParams_.shutterSeconds * TIME_TICKSPERSEC);
    renderParams_.shutterClose = static_cast<TimeValue>(t + renderParams_.mbOffset * renderParams_.shutterSeconds * TIME_TICKSPERSEC);
    BroadcastNotification(NOTIFY_PRE_RENDER, &renderParams_.rendParams);

    reference(renderer_->GetParamBlock(0));
    reference(rp.envMap);
    referenceTree(scene);
    thread_.invoke(runJob, this, false);
}

void MyIr::EndSession() {
    if (!active_) return;
    {
        std::lock_guard<std::mutex> guard(changesLock_);
        endRequested_ = true;
    }
    endSignal_.notify_all();
    // The loop reads the change sets and the references' targets until it ends.
    thread_.waitForJob();
    Interface* ip = GetCOREInterface();
    if (auto* production = dynamic_cast<NuvelaMax*>(ip->GetProductionRenderer()))
        if (renderer_) copyRendererBlock(*renderer_, *production);
    ip->SetInteractiveMode(INTERACTIVE_MODE_OFF);
    unregister();
    active_ = false;
    gActiveSession = nullptr;
    for (int i = 0; i < NumRefs(); ++i)
        if (refs_[static_cast<size_t>(i)]) ReplaceReference(i, nullptr, FALSE);
    refs_.clear();
}

void MyIr::unregister() {
    host::removeSceneEditListener(onSceneEdit, this);
    GetCOREInterface()->UnRegisterTimeChangeCallback(this);
    for (int code : SESSION_NOTIFICATIONS) UnRegisterNotification(onNotification, this, code);
}

int MyIr::NumRefs() { return static_cast<int>(refs_.size()); }

RefTargetHandle MyIr::GetReference(int i) { return i >= 0 && i < NumRefs() ? refs_[static_cast<size_t>(i)] : nullptr; }

void MyIr::SetReference(int i, RefTargetHandle target) {
    if (i >= 0 && i < NumRefs()) refs_[static_cast<size_t>(i)] = target;
}

void MyIr::reference(ReferenceTarget* target) {
    if (!target) return;
    size_t slot = refs_.size();
    for (size_t i = 0; i < refs_.size(); ++i) {
        if (refs_[i] == target) return;
        if (!refs_[i] && slot == refs_.size()) slot = i;
    }
    if (slot == refs_.size()) refs_.push_back(nullptr);
    if (ReplaceReference(static_cast<int>(slot), target, FALSE) != REF_SUCCEED && slot + 1 == refs_.size() && !refs_.back())
        refs_.pop_back();
}

void MyIr::referenceTree(INode* node) {
    forEachNode(node, [this](INode* n) {
        reference(n);
        if (Mtl* material = n->GetMtl()) reference(material);
    });
}

void MyIr::markTreeChanged(INode* node) {
    forEachNode(node, [this](INode* n) { changedNodes_.insert(n); });
}

void MyIr::markMaterialUsers(INode* node, Mtl* material) {
    forEachNode(node, [&](INode* n) {
        if (n->GetMtl() == material) changedNodes_.insert(n);
    });
}

RefResult MyIr::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID& partID, RefMessage message, BOOL) {
    if (message != REFMSG_TARGET_DELETED && std::this_thread::get_id() == runThread_.load()) return REF_SUCCEED;
    auto* node = dynamic_cast<INode*>(target);
    switch (message) {
    case REFMSG_TARGET_DELETED: {
        bool held = false;
        for (ReferenceTarget*& slot : refs_) {
            if (slot == target) {
                slot = nullptr;
                held = true;
            }
        }
        if (held && node) {
            std::lock_guard<std::mutex> guard(changesLock_);
            changedNodes_.erase(node);
            removedNodes_.insert(node);
        }
        break;
    }
    case REFMSG_CHANGE:
    case REFMSG_NODE_DISPLAY_CHANGED: {
        if (partID == 0) break;
        std::lock_guard<std::mutex> guard(changesLock_);
        if (node) {
            changedNodes_.insert(node);
        } else if (dynamic_cast<IParamBlock2*>(target) || dynamic_cast<Texmap*>(target)) {
            restart_ = true;
        } else if (auto* material = dynamic_cast<Mtl*>(target)) {
            markMaterialUsers(renderParams_.scene, material);
        }
        break;
    }
    case REFMSG_NODE_CHILD_ADDED:
        if (node) {
            for (int i = 0; i < node->NumberOfChildren(); ++i) {
                INode* child = node->GetChildNode(i);
                bool held = false;
                for (ReferenceTarget* slot : refs_) held = held || slot == child;
                if (!held) {
                    reference(child);
                    break;
                }
            }
        }
        break;
    case REFMSG_NODE_MATERIAL_CHANGED:
        if (node) {
            {
                std::lock_guard<std::mutex> guard(changesLock_);
                changedNodes_.insert(node);
            }
            reference(node->GetMtl());
        }
        break;
    default: break;
    }
    return REF_SUCCEED;
}

void MyIr::TimeChanged(TimeValue) {
    std::lock_guard<std::mutex> guard(changesLock_);
    markTreeChanged(renderParams_.scene);
}

void MyIr::onNotification(void* param, NotifyInfo* info) {
    auto* self = static_cast<MyIr*>(param);
    std::lock_guard<std::mutex> guard(self->changesLock_);
    if (info->intcode == NOTIFY_SCENE_ADDED_NODE) {
        self->markTreeChanged(self->renderParams_.scene);
    } else if (auto* node = static_cast<INode*>(info->callParam)) {
        self->changedNodes_.insert(node);
    }
}

void MyIr::runJob(std::uint64_t self) { reinterpret_cast<MyIr*>(self)->runLoop(); }

void MyIr::recordLauncher(std::uint64_t self) { reinterpret_cast<MyIr*>(self)->launcherThread_ = std::this_thread::get_id(); }

void MyIr::onSceneEdit(void* param) {
    auto* self = static_cast<MyIr*>(param);
    const std::thread::id me = std::this_thread::get_id();
    if (me == self->runThread_.load() || me == self->launcherThread_.load()) return;
    std::lock_guard<std::mutex> guard(self->launchLock_);
    if (!self->launcher_) return;
    // The pass ends; the run loop sees its render finished and starts the next pass once the
    // edit is done (a pass does not start while an edit is pending).
    if (PluginState* state = pluginState()) state->core->stopRender();
    self->launcher_->waitForJob();
}

// What a run keeps across its passes.
struct MyIr::Run {
    Run(PluginState& pluginState, PluginSettingsStore& rendererSettings)
        : state(pluginState), ip(GetCOREInterface()), settings(rendererSettings), logger(*pluginState.logger) {}

    PluginState& state;
    Interface* ip;
    PluginSettingsStore& settings;
    MaxLogger& logger;
    RenderContext context;
    std::unique_ptr<SceneParser> parser;
    // The frame buffer's size.
    int width = 0;
    int height = 0;
    // The bitmap the frame window writes to. The host may free a bitmap once SetBitmap has
    // replaced it: the window is touched only while it is still the session's (under
    // changesLock_), and opened again on a new one.
    ::Bitmap* opened = nullptr;
    // Why the run ended early, empty when it ended by request.
    String failure;
};

// One pass: the bitmap it renders to and the scene globals the watch compares with.
struct MyIr::Pass {
    bool launched = false;
    ::Bitmap* bitmap = nullptr;
    TimeValue time = 0;
    Texmap* environment = nullptr;
    BOOL useEnvironment = FALSE;
    Point3 background;
    // The render ended by itself and the window shows its last image.
    bool showsFinished = false;
};

// Why the watch of a pass ended.
enum class MyIr::PassEnd {
    // EndSession asked the run to end.
    EndRequested,
    // The host's progress callback answered abort: the run ends after this pass.
    Aborted,
    // An edit had begun when the pass was to render: the next pass takes its change.
    EditPending,
    // Nodes changed or were removed, a restart was asked for, the region or the bitmap changed.
    ChangeRecorded,
    // The environment map, its use or the background colour changed.
    EnvironmentChanged,
    // The render reached its pass or time limit (or an edit stopped it): it starts again.
    RenderEnded,
};

void MyIr::runLoop() {
    runThread_ = std::this_thread::get_id();
    Run run(*pluginState(), renderer_->settings);
    startRun(run);
    bool running = setUpRun(run);
    while (running) running = runPass(run);
    endRun(run);
}

void MyIr::startRun(Run& run) {
    RenderContext& context = run.context;
    context.core = run.state.core;
    context.dataDir = run.state.dataDir;
    {
        host::SceneRead read;
        const MCHAR* file = run.ip->GetCurFileName();
        context.sceneFileName = String(file ? file : L"");
    }
    context.frameText = String("0");
    context.frameBuffer = run.state.productionFrameBuffer;
    context.settings = &run.settings;
    context.scene = run.state.core->createScene();
    startLauncher();

    run.logger.progressCallback = progress_;
    run.logger.enabled = false;
    {
        std::lock_guard<std::mutex> guard(changesLock_);
        run.width = bitmap_->Width();
        run.height = bitmap_->Height();
    }
    run.settings.set(SettingId::IMAGE_WIDTH, PropertyValue(run.width));
    run.settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(run.height));
    setSettingIfKnown(run.settings, PluginSettingId::IS_INTERACTIVE, PropertyValue(true));
    run.settings.set(SettingId::PATHTRACING_SAMPLES, PropertyValue(INTERACTIVE_SAMPLES));
}

bool MyIr::setUpRun(Run& run) {
    try {
        host::SceneRead read;
        run.state.publishRenderContext(&run.context);
        setUpFrameBuffer(run);
        run.state.selectFrameWindow(run.settings);
        {
            std::lock_guard<std::mutex> guard(changesLock_);
            run.state.fbWindow->open(run.settings, bitmap_);
            run.opened = bitmap_;
            regionChanged_ = false;
            // The first pass translates the whole scene.
            changedNodes_.insert(renderParams_.scene);
        }
        setupCoreRender(run.context);
        run.parser = std::make_unique<SceneParser>(run.context, renderParams_);
        return true;
    } catch (const std::exception& e) {
        run.failure = String(e.what());
        return false;
    }
}

void MyIr::setUpFrameBuffer(Run& run) {
    run.context.frameBuffer->setup(&run.settings, &run.context.passes);
    int region[4];
    if (run.settings.getClippedRegion(region)) run.context.frameBuffer->clearRegion(region, false);
}

bool MyIr::runPass(Run& run) {
    try {
        Pass pass = preparePass(run);
        const PassEnd end = watchPass(run, pass);
        finishPass(run, pass);
        return end != PassEnd::EndRequested && end != PassEnd::Aborted;
    } catch (const std::exception& e) {
        run.failure = String(e.what());
    } catch (...) {
        run.failure = String("unknown failure");
    }
    // Nothing may leave the run: the render stops and the run ends with the reason.
    stopPass(run);
    return false;
}

MyIr::Pass MyIr::preparePass(Run& run) {
    // The pass's translation reads the scene: the main thread's edits wait for it.
    host::SceneRead read;
    Pass pass;
    const bool resized = setUpFrame(run, pass);
    sceneCallbacks_.collectForActiveShade(run.settings, renderParams_.rendParams);
    run.state.core->clearStop();
    run.context.finished = false;
    run.logger.setStage(1);
    parseCamera(renderParams_, run.context);
    if (resized) setUpFrameBuffer(run);
    if (resized || pass.bitmap != run.opened) {
        // A bitmap replaced meanwhile is left alone; the next pass takes its successor.
        std::lock_guard<std::mutex> guard(changesLock_);
        if (bitmap_ == pass.bitmap) {
            run.state.fbWindow->open(run.settings, pass.bitmap);
            run.opened = pass.bitmap;
        }
    }
    translateChanges(run, pass.time);
    launchPass(run, pass);
    pass.environment = run.ip->GetEnvironmentMap();
    pass.useEnvironment = run.ip->GetUseEnvironmentMap();
    Interval valid = FOREVER;
    pass.background = run.ip->GetBackGround(pass.time, valid);
    run.state.updateRenderStamp(run.settings);
    return pass;
}

bool MyIr::setUpFrame(Run& run, Pass& pass) {
    bool resized = false;
    Box2 frameRegion;
    {
        std::lock_guard<std::mutex> guard(changesLock_);
        pass.bitmap = bitmap_;
        resized = bitmap_->Width() != run.width || bitmap_->Height() != run.height;
        run.width = bitmap_->Width();
        run.height = bitmap_->Height();
        frameRegion = region_;
    }
    if (resized) {
        run.settings.set(SettingId::IMAGE_WIDTH, PropertyValue(run.width));
        run.settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(run.height));
    }
    renderParams_.rendParams.width = run.width;
    renderParams_.rendParams.height = run.height;
    // The pass renders the current environment map: it stays referenced (so alive) until the
    // run ends, even when the scene drops it meanwhile.
    renderParams_.rendParams.envMap = run.ip->GetEnvironmentMap();
    FrameRendParams& frame = renderParams_.frameParams;
    if (frameRegion.IsEmpty()) {
        frame.regxmin = frame.regymin = 0;
        frame.regxmax = run.width;
        frame.regymax = run.height;
    } else {
        // The region counts rows from the bitmap's top; the frame's parameters count them from
        // the bottom, as the host hands them to production renders and the frame buffer stores them.
        frame.regxmin = frameRegion.left;
        frame.regymin = run.height - frameRegion.bottom;
        frame.regxmax = frameRegion.right;
        frame.regymax = run.height - frameRegion.top;
    }
    pass.time = run.ip->GetTime();
    renderParams_.setFrame(pass.time, frame, renderParams_.viewParams);
    BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &renderParams_);
    return resized;
}

void MyIr::translateChanges(Run& run, TimeValue t) {
    std::set<INode*> changed, removed;
    bool regionChanged = false;
    {
        std::lock_guard<std::mutex> guard(changesLock_);
        changed.swap(changedNodes_);
        removed.swap(removedNodes_);
        regionChanged = regionChanged_;
        regionChanged_ = false;
        restart_ = false;
    }
    changed = topmostNodes(changed);
    sceneCallbacks_.onRender(t, std::set<ReferenceTarget*>(changed.begin(), changed.end()));
    run.parser->updateNodes(changed, removed);
    if (regionChanged) {
        // The frame buffer keeps its content; the new region's samples differ from the old.
        run.settings.set(SettingId::RANDOM_SEED, PropertyValue(run.settings.get(SettingId::RANDOM_SEED).getInt() + 1));
    } else {
        const int whole[4] = {0, 0, run.width, run.height};
        run.context.frameBuffer->clearRegion(whole, true);
    }
}

void MyIr::launchPass(Run& run, Pass& pass) {
    {
        // An edit that has begun (its listener may have found no render to stop) finishes
        // before a render starts; the next pass takes its change.
        std::lock_guard<std::mutex> guard(launchLock_);
        if (!host::sceneEditPending()) {
            launcher_->invoke(renderPassJob, &run.context, false);
            pass.launched = true;
        }
    }
    if (!pass.launched) {
        run.context.finished = true;
        std::lock_guard<std::mutex> guard(changesLock_);
        restart_ = true;
    }
}

MyIr::PassEnd MyIr::watchPass(Run& run, Pass& pass) {
    if (!pass.launched) {
        // Wait for the edit before the next pass (or for the end of the session).
        std::unique_lock<std::mutex> lock(changesLock_);
        return waitForEndRequest(lock) ? PassEnd::EndRequested : PassEnd::EditPending;
    }
    std::int64_t lastStamp = Win::clockMs();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(changesLock_);
            if (waitForEndRequest(lock)) return PassEnd::EndRequested;
            if (changeRecorded(run, pass)) return PassEnd::ChangeRecorded;
        }
        if (run.context.finished) {
            // The render reached its limit (or an edit stopped it): its image is shown before
            // it starts again.
            pass.showsFinished = showImage(run, pass);
            return PassEnd::RenderEnded;
        }
        if (environmentChanged(run, pass)) return PassEnd::EnvironmentChanged;
        const std::int64_t now = Win::clockMs();
        if (now - lastStamp >= STAMP_PERIOD_MS) {
            run.state.updateRenderStamp(run.settings);
            lastStamp = now;
        }
        if (!showImage(run, pass)) return PassEnd::ChangeRecorded;
        if (renderMgr_) renderMgr_->UpdateDisplay();
        if (progress_ && progress_->Progress(0, 100) != RENDPROG_CONTINUE) return PassEnd::Aborted;
    }
}

bool MyIr::waitForEndRequest(std::unique_lock<std::mutex>& lock) {
    endSignal_.wait_for(lock, std::chrono::milliseconds(POLL_MS), [this] { return endRequested_; });
    return endRequested_;
}

bool MyIr::changeRecorded(const Run& run, const Pass& pass) const {
    return restart_ || !changedNodes_.empty() || !removedNodes_.empty() || regionChanged_ || bitmap_ != pass.bitmap ||
           bitmap_->Width() != run.width || bitmap_->Height() != run.height;
}

bool MyIr::environmentChanged(Run& run, const Pass& pass) {
    host::SceneRead read;
    Interval valid = FOREVER;
    return run.ip->GetEnvironmentMap() != pass.environment || run.ip->GetUseEnvironmentMap() != pass.useEnvironment ||
           run.ip->GetBackGround(pass.time, valid) != pass.background;
}

bool MyIr::showImage(Run& run, const Pass& pass) {
    host::SceneRead read;
    std::lock_guard<std::mutex> guard(changesLock_);
    if (bitmap_ != pass.bitmap || run.opened != pass.bitmap) return false;
    run.state.fbWindow->update();
    return true;
}

void MyIr::finishPass(Run& run, const Pass& pass) {
    stopPass(run);
    if (pass.showsFinished && renderMgr_) renderMgr_->UpdateDisplay();
    BroadcastNotification(NOTIFY_POST_RENDERFRAME, &renderParams_);
    if (run.context.failure) std::rethrow_exception(run.context.failure);
}

void MyIr::stopPass(Run& run) {
    run.state.core->stopRender();
    run.context.finished = true;
    launcher_->waitForJob();
}

void MyIr::endRun(Run& run) {
    run.state.publishRenderContext(nullptr);
    run.state.core->endRender();
    {
        host::SceneRead read;
        run.parser.reset();
    }
    run.state.core->destroyScene(run.context.scene);
    run.logger.enabled = true;
    run.logger.progressCallback = nullptr;
    if (!run.failure.empty()) {
        const String text = String("ActiveShade stopped: ") + run.failure;
        run.logger.log(text, Abstract::Logger::LOG_ERROR);
        host::log(host::LogLevel::Error, text.toWide());
    }
    {
        host::SceneRead read;
        sceneCallbacks_.releaseAll();
    }
    BroadcastNotification(NOTIFY_POST_RENDER);
    setSettingIfKnown(run.settings, PluginSettingId::IS_INTERACTIVE, PropertyValue(false));
    stopLauncher();
    runThread_ = std::thread::id();
    ended_ = true;
}

void MyIr::startLauncher() {
    auto launcher = std::make_unique<StandbyThread>();
    launcher->setName(String("_NUVELA_InteractiveRenderLauncher"));
    launcher->setStackSize(THREAD_STACK_BYTES);
    launcher->invoke(recordLauncher, this, false);
    launcher->waitForJob();
    std::lock_guard<std::mutex> guard(launchLock_);
    launcher_ = std::move(launcher);
}

void MyIr::stopLauncher() {
    std::unique_ptr<StandbyThread> launcher;
    {
        std::lock_guard<std::mutex> guard(launchLock_);
        launcher.swap(launcher_);
    }
    launcher.reset();
    launcherThread_ = std::thread::id();
}

IInteractiveRender* createInteractiveRender() { return new MyIr(); }

} // namespace Nuvela
