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
#include "maxApi/NuvelaMax.h"
#include "maxApi/RenderContext.h"
#include "misc/Exception.h"
#include "misc/SettingIds.h"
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
    if (!node) return;
    for (int i = 0; i < node->NumberOfChildren(); ++i) forEachNode(node->GetChildNode(i), visit);
    visit(node);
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

// The launcher's job: one render of the core; the stop flag is set when it ends.
void launchRender(std::uint64_t argument) {
    auto& context = *reinterpret_cast<RenderContext*>(argument);
    try {
        context.core->render();
    } catch (...) {
        context.failure = std::current_exception();
    }
    context.core->stopRender();
    context.finished = true;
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

void MyIr::runLoop() {
    runThread_ = std::this_thread::get_id();
    PluginState& state = *pluginState();
    Interface* ip = GetCOREInterface();
    PluginSettingsStore& settings = renderer_->settings;
    MaxLogger& logger = *state.logger;

    RenderContext context;
    context.core = state.core;
    context.dataDir = state.dataDir;
    {
        host::SceneRead read;
        const MCHAR* file = ip->GetCurFileName();
        context.sceneFileName = String(file ? file : L"");
    }
    context.frameBuffer = state.productionFrameBuffer;
    context.settings = &settings;
    context.scene = state.core->createScene();
    {
        auto launcher = std::make_unique<StandbyThread>();
        launcher->setName(String("_NUVELA_InteractiveRenderLauncher"));
        launcher->setStackSize(THREAD_STACK_BYTES);
        launcher->invoke(recordLauncher, this, false);
        launcher->waitForJob();
        std::lock_guard<std::mutex> guard(launchLock_);
        launcher_ = std::move(launcher);
    }

    logger.progressCallback = progress_;
    logger.enabled = false;
    ::Bitmap* bitmap = nullptr;
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> guard(changesLock_);
        bitmap = bitmap_;
        width = bitmap->Width();
        height = bitmap->Height();
    }
    // The bitmap the frame window writes to. The host may free a bitmap once SetBitmap has
    // replaced it: the window is touched only while it is still the session's (under
    // changesLock_), and opened again on a new one.
    ::Bitmap* opened = nullptr;
    settings.set(SettingId::IMAGE_WIDTH, PropertyValue(width));
    settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(height));
    setSettingIfKnown(settings, PluginSettingId::IS_INTERACTIVE, PropertyValue(true));
    settings.set(SettingId::PATHTRACING_SAMPLES, PropertyValue(INTERACTIVE_SAMPLES));

    bool endRun = false;
    String failure;
    int region[4];
    std::unique_ptr<SceneParser> parser;
    try {
        host::SceneRead read;
        state.publishRenderContext(&context);
        context.frameBuffer->setup(&settings, &context.passes);
        if (settings.getClippedRegion(region)) context.frameBuffer->clearRegion(region, false);
        state.selectFrameWindow(settings);
        {
            std::lock_guard<std::mutex> guard(changesLock_);
            state.fbWindow->open(settings, bitmap_);
            opened = bitmap_;
            regionChanged_ = false;
            changedNodes_.insert(renderParams_.scene);
        }
        state.core->setupRender(context.scene, &settings, context.frameBuffer, &logger,
                                RenderPaths {context.dataDir, context.sceneFileName, String("0")});
        parser = std::make_unique<SceneParser>(context, renderParams_);
    } catch (const std::exception& e) {
        failure = String(e.what());
        endRun = true;
    }

    while (!endRun) {
        try {
            bool launched = false;
            ::Bitmap* passBitmap = nullptr;
            Texmap* environment = nullptr;
            BOOL useEnvironment = FALSE;
            Point3 background;
            TimeValue t = 0;
            Interval valid = FOREVER;
            {
                // The pass's translation reads the scene: the main thread's edits wait for it.
                host::SceneRead read;
                bool rebuild = false;
                Box2 frameRegion;
                int bitmapWidth = 0, bitmapHeight = 0;
                {
                    std::lock_guard<std::mutex> guard(changesLock_);
                    bitmap = bitmap_;
                    bitmapWidth = bitmap->Width();
                    bitmapHeight = bitmap->Height();
                    frameRegion = region_;
                }
                if (bitmapWidth != width || bitmapHeight != height) {
                    width = bitmapWidth;
                    height = bitmapHeight;
                    settings.set(SettingId::IMAGE_WIDTH, PropertyValue(width));
                    settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(height));
                    rebuild = true;
                }
                passBitmap = bitmap;
                renderParams_.rendParams.width = width;
                renderParams_.rendParams.height = height;
                // The pass renders the current environment map: it stays referenced (so alive)
                // until the run ends, even when the scene drops it meanwhile.
                renderParams_.rendParams.envMap = ip->GetEnvironmentMap();
                FrameRendParams& frame = renderParams_.frameParams;
                if (frameRegion.IsEmpty()) {
                    frame.regxmin = frame.regymin = 0;
                    frame.regxmax = width;
                    frame.regymax = height;
                } else {
                    frame.regxmin = frameRegion.left;
                    frame.regymin = frameRegion.top;
                    frame.regxmax = frameRegion.right;
                    frame.regymax = frameRegion.bottom;
                }
                t = ip->GetTime();
                renderParams_.setFrame(t, frame, renderParams_.viewParams);
                BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &renderParams_);

                sceneCallbacks_.collectForActiveShade(settings, renderParams_.rendParams);
                state.core->clearStop();
                context.finished = false;
                logger.setStage(1);
                parseCamera(renderParams_, context);
                if (rebuild) {
                    context.frameBuffer->setup(&settings, &context.passes);
                    if (settings.getClippedRegion(region)) context.frameBuffer->clearRegion(region, false);
                }
                if (rebuild || passBitmap != opened) {
                    // A bitmap replaced meanwhile is left alone; the next pass takes its successor.
                    std::lock_guard<std::mutex> guard(changesLock_);
                    if (bitmap_ == passBitmap) {
                        state.fbWindow->open(settings, passBitmap);
                        opened = passBitmap;
                    }
                }
                std::set<INode*> changed, removed;
                bool regionChanged;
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
                parser->updateNodes(changed, removed);
                if (regionChanged) {
                    settings.set(SettingId::RANDOM_SEED, PropertyValue(settings.get(SettingId::RANDOM_SEED).getInt() + 1));
                } else {
                    const int whole[4] = {0, 0, width, height};
                    context.frameBuffer->clearRegion(whole, true);
                }
                {
                    // An edit that has begun (its listener may have found no render to stop)
                    // finishes before a render starts; the next pass takes its change.
                    std::lock_guard<std::mutex> guard(launchLock_);
                    if (!host::sceneEditPending()) {
                        launcher_->invoke(launchRender, &context, false);
                        launched = true;
                    }
                }
                if (!launched) {
                    context.finished = true;
                    std::lock_guard<std::mutex> guard(changesLock_);
                    restart_ = true;
                }
                environment = ip->GetEnvironmentMap();
                useEnvironment = ip->GetUseEnvironmentMap();
                background = ip->GetBackGround(t, valid);
                state.updateRenderStamp(settings);
            }
            std::int64_t lastStamp = Win::clockMs();
            bool showFinished = false;
            while (launched) {
                {
                    std::unique_lock<std::mutex> lock(changesLock_);
                    endSignal_.wait_for(lock, std::chrono::milliseconds(POLL_MS), [this] { return endRequested_; });
                    if (endRequested_) {
                        endRun = true;
                        break;
                    }
                    if (restart_ || !changedNodes_.empty() || !removedNodes_.empty() || regionChanged_ || bitmap_ != passBitmap ||
                        bitmap_->Width() != width || bitmap_->Height() != height)
                        break;
                }
                if (context.finished) {
                    // The render reached its limit (or an edit stopped it): its image is shown
                    // before it starts again.
                    host::SceneRead read;
                    std::lock_guard<std::mutex> guard(changesLock_);
                    if (bitmap_ == passBitmap && opened == passBitmap) {
                        state.fbWindow->update();
                        showFinished = true;
                    }
                    break;
                }
                {
                    host::SceneRead read;
                    if (ip->GetEnvironmentMap() != environment || ip->GetUseEnvironmentMap() != useEnvironment ||
                        ip->GetBackGround(t, valid) != background)
                        break;
                }
                const std::int64_t now = Win::clockMs();
                if (now - lastStamp >= STAMP_PERIOD_MS) {
                    state.updateRenderStamp(settings);
                    lastStamp = now;
                }
                {
                    host::SceneRead read;
                    std::lock_guard<std::mutex> guard(changesLock_);
                    if (bitmap_ != passBitmap || opened != passBitmap) break;
                    state.fbWindow->update();
                }
                if (renderMgr_) renderMgr_->UpdateDisplay();
                if (progress_ && progress_->Progress(0, 100) != RENDPROG_CONTINUE) {
                    endRun = true;
                    break;
                }
            }
            if (!launched) {
                // Wait for the edit before the next pass (or for the end of the session).
                std::unique_lock<std::mutex> lock(changesLock_);
                endSignal_.wait_for(lock, std::chrono::milliseconds(POLL_MS), [this] { return endRequested_; });
                if (endRequested_) endRun = true;
            }
            state.core->stopRender();
            context.finished = true;
            launcher_->waitForJob();
            if (showFinished && renderMgr_) renderMgr_->UpdateDisplay();
            BroadcastNotification(NOTIFY_POST_RENDERFRAME, &renderParams_);
            if (context.failure) std::rethrow_exception(context.failure);
        } catch (const std::exception& e) {
            // Nothing may leave the run: the render stops and the run ends with the reason.
            state.core->stopRender();
            context.finished = true;
            launcher_->waitForJob();
            failure = String(e.what());
            endRun = true;
        } catch (...) {
            state.core->stopRender();
            context.finished = true;
            launcher_->waitForJob();
            failure = String("unknown failure");
            endRun = true;
        }
    }

    state.publishRenderContext(nullptr);
    state.core->endRender();
    {
        host::SceneRead read;
        parser.reset();
    }
    state.core->destroyScene(context.scene);
    logger.enabled = true;
    logger.progressCallback = nullptr;
    if (!failure.empty()) {
        const String text = String("ActiveShade stopped: ") + failure;
        logger.log(text, Abstract::Logger::LOG_ERROR);
        host::log(host::LogLevel::Error, text.toWide());
    }
    {
        host::SceneRead read;
        sceneCallbacks_.releaseAll();
    }
    BroadcastNotification(NOTIFY_POST_RENDER);
    setSettingIfKnown(settings, PluginSettingId::IS_INTERACTIVE, PropertyValue(false));
    {
        std::unique_ptr<StandbyThread> launcher;
        {
            std::lock_guard<std::mutex> guard(launchLock_);
            launcher.swap(launcher_);
        }
        launcher.reset();
    }
    launcherThread_ = std::thread::id();
    runThread_ = std::thread::id();
    ended_ = true;
}

IInteractiveRender* createInteractiveRender() { return new MyIr(); }

} // namespace Nuvela
