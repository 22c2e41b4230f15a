// The render procedure: the frame's set-up on the main thread, the job on the render thread
// and the polling loop that waits for it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "Bitmap.h"
#include "Interface.h"
#include "core/AutosaveState.h"
#include "core/DrState.h"
#include "core/MaxEnvironment.h"
#include "core/RenderRefusal.h"
#include "renderElements/RenderElementPasses.h"
#include "maxApi/FrameRun.h"
#include "maxApi/MapProblems.h"
#include "maxApi/NuvelaMax.h"
#include "settings/SettingIds.h"
#include "threads/StandbyThread.h"
#include "parsers/CameraParser.h"
#include "parsers/FrameSceneKeeper.h"
#include "parsers/MaterialPreview.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"
#include "scene/GeometryContext.h"
#include "scene/IScene.h"
#include "win/Clock.h"
#include "win/FilePath.h"

namespace Nuvela {

namespace {

constexpr int POLL_MS = 30;
constexpr std::int64_t PROGRESS_PERIOD_MS = 333;
constexpr std::int64_t LOGGER_PERIOD_MS = 500;

// Reports progress to the host's dialog; a cancellation stops the render.
void reportProgress(RenderContext& context, MaxLogger& logger) {
    RendProgressCallback* callback = logger.progressCallback.load();
    if (!callback) return;
    const int done = static_cast<int>(logger.progressFraction.load() * 1024.f);
    if (callback->Progress(done, 1024) != RENDPROG_CONTINUE) context.stop();
}

void pollUntilFinished(RenderContext& context, Abstract::Settings& settings, PluginState& state, AutosaveState& autosave,
                       DrState& dr) {
    if (context.finished) return;
    const bool lockGui = settingBool(settings, PluginSettingId::LOCK_GUI, false);
    const int updateInterval = settings.get(SettingId::BUFFER_UPDATE_INTERVAL).getInt();
    std::int64_t lastRefresh = Win::clockMs(), lastProgress = lastRefresh, lastCaption = lastRefresh;
    MaxLogger& logger = *state.logger;
    while (!context.finished) {
        std::int64_t now = Win::clockMs();
        if (updateInterval != 0 && now - lastRefresh >= updateInterval) {
            state.updateRenderStamp(settings);
            state.fbWindow->update();
            lastRefresh = Win::clockMs();
        }
        if (waitUntilFinished(context, std::chrono::milliseconds(POLL_MS))) break;
        autosave.periodic(*state.productionFrameBuffer, now);
        dr.poll(now);
        now = Win::clockMs();
        if (lockGui) {
            reportProgress(context, logger);
        } else {
            GetCOREInterface()->ProcessPendingMessages();
            if (now - lastProgress >= PROGRESS_PERIOD_MS) {
                reportProgress(context, logger);
                lastProgress = now;
            }
        }
        if (logger.enabled && now - lastCaption >= LOGGER_PERIOD_MS) {
            logger.updateProgressCaption();
            lastCaption = now;
        }
    }
}

// Clears the published context and frees what the frame made, on every path out.
class FrameGuard {
public:
    FrameGuard(PluginState& state, RenderContext& context) : state_(state), context_(context) {}
    ~FrameGuard() {
        if (state_.renderContext.load() == &context_) state_.publishRenderContext(nullptr);
        for (int i = 0; i < context_.passes.size(); ++i) context_.core->destroyRenderPass(context_.passes[i]);
        if (context_.scene) context_.core->destroyScene(context_.scene);
        state_.logger->enabled = true;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    PluginState& state_;
    RenderContext& context_;
};

// A production frame that ran to its end without a single sample is black: it fails with the
// engine's reason, if it gave one. A stopped render, a resumed one (its samples come from the
// dump), an export and a render node's share (the master stops it) are not checked.
void refuseFrameWithoutSamples(const RenderContext& context, const Abstract::Settings& settings, const PluginState& state) {
    if (context.stopped || state.drSlave || settings.get(SettingId::EXPORT_ONLY).getBool() ||
        settings.get(SettingId::RESUME_RENDERING).getBool())
        return;
    if (state.core->getStats()->counter(STATS_SAMPLES) != 0) return;
    const String reason = state.logger->firstRenderError();
    const int timeLimitMs = settings.get(SettingId::PROGRESSIVE_TIME_LIMIT).getInt();
    const std::string head = "Frame " + context.frameText.toNarrow() + " has no samples and is black";
    const std::string hint = timeLimitMs > 0 ? "; the time limit (progressive.timeLimit, " + std::to_string(timeLimitMs) +
                                                   " ms) must leave the render the time to reach its first sample"
                                             : "";
    if (reason.empty()) throw RenderRefusal(head + ": the render ended before its first sample" + hint);
    // The engine's reason is in the log already.
    throw RenderRefusal(head + ": " + reason.toNarrow() + hint, head + " for the reason logged above" + hint);
}

// The settings a frame renders with, readied for it: the material editor's quick set or the
// renderer's own, its files mapped and the image size of the output.
PluginSettingsStore& frameSettings(PluginState& state, RenderParams& params, PluginSettingsStore& rendererSettings, ::Bitmap* output,
                                   bool inMtlEdit) {
    PluginSettingsStore& settings = inMtlEdit ? state.settings : rendererSettings;
    if (!inMtlEdit) resetMapProblems(); // each render logs its own map problems once
    // The render's Open forgot the last render's skips: a frame says only what is new.
    enableSkipReports(!inMtlEdit);
    if (inMtlEdit) {
        // The quick material-editor set, with quality and preview switch of the production renderer.
        auto* production = dynamic_cast<NuvelaMax*>(GetCOREInterface()->GetProductionRenderer());
        state.settings.setupMatEditorSettings(production ? production->settings : rendererSettings);
    }
    // File settings named as on another system (the defaults) or relative go to the data folder.
    if (!inMtlEdit) settings.mapFileSettings(state.dataDir);
    const bool hasImage = output && output->Storage();
    settings.setAtTime(SettingId::IMAGE_WIDTH, PropertyValue(hasImage ? output->Width() : 0), params.time);
    settings.setAtTime(SettingId::IMAGE_HEIGHT, PropertyValue(hasImage ? output->Height() : 0), params.time);
    return settings;
}

// The frame buffer set up for the frame (resumed or cleared) and, for production, its window open.
void prepareFrameBuffer(RenderContext& context, PluginSettingsStore& settings, PluginState& state, ::Bitmap* output, bool inMtlEdit,
                        int (&region)[4]) {
    context.frameBuffer->setup(&settings, &context.passes);
    settings.getClippedRegion(region);
    if (inMtlEdit)
        context.frameBuffer->clearRegion(region, false);
    else
        resumeOrClear(*context.frameBuffer, settings, region, state.logger.get());
    if (!inMtlEdit) {
        state.selectFrameWindow(settings);
        state.fbWindow->open(settings, output);
        state.updateRenderStamp(settings);
    }
}

void translateScene(RenderContext& context, RenderParams& params, FrameSceneKeeper* keeper, MaxLogger& logger) {
    if (keeper) {
        keeper->translate(context, params);
        logger.log(String(("Scene translation: " + std::to_string(keeper->translatedCount()) + " of " +
                           std::to_string(keeper->nodeCount()) + " nodes translated, " +
                           std::to_string(keeper->materialsGivenCount()) + " took their materials again")
                              .c_str()),
                   Abstract::Logger::LOG_TIMING);
    } else {
        SceneParser parser(context, params);
        parser.parseScene(params.scene);
    }
}

// Renders on the render thread; a production frame polls its progress, autosave and
// distributed render meanwhile.
void runRenderThread(RenderContext& context, PluginSettingsStore& settings, PluginState& state, AutosaveState& autosave,
                     std::optional<DrState>& dr, bool inMtlEdit) {
    StandbyThread& thread = startRenderThread();
    thread.invoke(renderJob, &context, settings.get(SettingId::LOW_THREAD_PRIORITY).getBool());
    // Nothing may leave between handing the job over and the render thread's end.
    try {
        if (!inMtlEdit) pollUntilFinished(context, settings, state, autosave, *dr);
    } catch (...) {
        context.stop();
        thread.waitForJob();
        throw;
    }
    thread.waitForJob();
    if (dr) dr->endFrame();
    if (context.failure) std::rethrow_exception(context.failure);
}

void showRenderEnd(RenderContext& context, PluginSettingsStore& settings, PluginState& state, ::Bitmap* output, bool inMtlEdit) {
    if (!inMtlEdit) {
        // The render ran to its end: the host's progress shows it whole.
        if (!context.stopped)
            if (RendProgressCallback* callback = state.logger->progressCallback.load()) callback->Progress(1024, 1024);
        state.updateRenderStamp(settings);
        state.fbWindow->renderEnded();
    } else {
        InteractiveFbWindow preview(context.frameBuffer);
        preview.open(settings, output);
        preview.update();
    }
}

} // namespace

void renderFrame(RenderParams& params, PluginSettingsStore& rendererSettings, ::Bitmap* output, FrameSceneKeeper* keeper) {
    PluginState& state = *pluginState();
    const bool inMtlEdit = params.rendParams.inMtlEdit != FALSE;
    if (inMtlEdit) keeper = nullptr;
    PluginSettingsStore& settings = frameSettings(state, params, rendererSettings, output, inMtlEdit);

    RenderContext context;
    context.core = state.core;
    context.dataDir = state.dataDir;
    const MCHAR* file = GetCOREInterface()->GetCurFileName();
    context.sceneFileName = String(file ? file : L"");
    context.frameText = Str::fromInt(params.time / GetTicksPerFrame());
    context.frameBuffer = inMtlEdit ? state.materialEditorFrameBuffer : state.productionFrameBuffer;
    context.settings = &settings;
    state.core->getStats()->reset();
    FrameGuard guard(state, context);
    context.scene = keeper ? keeper->takeScene(*state.core, params.scene) : state.core->createScene();
    // The camera also writes the shutter interval that the translation samples.
    parseCamera(params, context);
    if (inMtlEdit && settingBool(settings, PluginSettingId::CUSTOM_MAT_ED, false)) {
        // The core's own studio scene, with its own camera, carrying the sample's materials.
        IScene* preview = buildMaterialPreviewScene(context, params);
        state.core->destroyScene(context.scene);
        context.scene = preview;
    }
    // Production frames take part in distributed rendering (the master's job starts here).
    std::optional<DrState> dr;
    if (!inMtlEdit)
        dr.emplace(context, params, state.core->getDistributedRender(), settings, settings.getParamBlock(), state.drSlave,
                   Win::clockMs(), state.logger.get());
    state.publishRenderContext(&context);

    RenderElementPasses elements(context, params);
    MaxLogger& logger = *state.logger;
    if (inMtlEdit) {
        logger.enabled = false;
    } else {
        // The translation below is the parsing stage: its time and caption are its own.
        logger.writeEmptyLine();
        logger.setStage(1);
        logger.updateProgressCaption();
    }
    int region[4];
    prepareFrameBuffer(context, settings, state, output, inMtlEdit, region);
    AutosaveState autosave(settings, inMtlEdit, state.dataDir, Win::clockMs(), state.logger.get());
    autosave.stopUnwritable();

    translateScene(context, params, keeper, logger);
    if (dr) dr->sceneTranslated();
    runRenderThread(context, settings, state, autosave, dr, inMtlEdit);
    showRenderEnd(context, settings, state, output, inMtlEdit);
    elements.copyPasses(*context.frameBuffer, region);
    autosave.finalSave(*context.frameBuffer);
    if (!inMtlEdit) refuseFrameWithoutSamples(context, settings, state);
    if (keeper && !elements.showsSceneNumbers()) keeper->keep(context);
}

} // namespace Nuvela
