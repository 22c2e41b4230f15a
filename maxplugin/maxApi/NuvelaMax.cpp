#include "NuvelaMax.h"

#include "ChunkIO.h"
#include "ClassDesc.h"
#include "FunctionPublishing.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "MemoryLimit.h"
#include "Mtl.h"
#include "Notify.h"
#include "Reporting.h"
#include "SceneLock.h"
#include "core/ActiveShade.h"
#include "core/MaxEnvironment.h"
#include "core/RenderRefusal.h"
#include "base/Exception.h"
#include "base/WinApi.h"
#include "settings/SettingIds.h"
#include "InstancerInterfaces.h"
#include "parsers/SkipReport.h"
#include "parsers/FrameSceneKeeper.h"
#include "parsers/InstancerClasses.h"
#include "parsers/MultiScatter.h"
#include "renderElements/MapElements.h"
#include "renderElements/RenderElementPasses.h"
#include "renderElements/RenderElements.h"
#include "base/WinApi.h"
#include "ui/NuvelaRendParamDlg.h"

namespace Nuvela {

namespace {

constexpr int NOTIFY_RENDER_BEGIN_OPEN = NOTIFY_PRE_RENDER;
constexpr const wchar_t* SUPPORT_ADDRESS = L"the Nuvela support forum";

class NuvelaClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new NuvelaMax(); }
    const MCHAR* ClassName() override { return L"NuvelaRenderer"; }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    Class_ID ClassID() override { return NUVELA_RENDERER_CLASS_ID; }
    const MCHAR* Category() override { return L"Nuvela"; }
    HINSTANCE HInstance() override {
        const PluginState* state = pluginState();
        return state ? state->moduleHandle : nullptr;
    }
};

class RequirementInterface : public IRendererRequirements {
public:
    bool HasRequirement(Requirement requirement) override {
        switch (requirement) {
        case kRequirement_NoPauseSupport:
        case kRequirement_NoVFB:
        case kRequirement_Wants32bitFPOutput: return true;
        case kRequirement_DontSaveRenderOutput:
        case kRequirement_SupportsConcurrentRendering: return false;
        }
        return false; // outside the known codes: answered false at the host boundary
    }
};

class NuvelaTabDialogObject : public ITabDialogObject {
public:
    void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) override {
        tabId_ = tab->GetClassID();
        ITabPage* page = dialog->AddPage(L"Nuvela Settings", nullptr, tabId_, tab, -1, 222, 0, 0, 20, -1);
        window_ = page ? page->GetHWND() : nullptr;
    }
    int AcceptTab(ITabDialogPluginTab* tab) override {
        if (tab->GetSuperClassID() == 0x1170) return 0;
        if (tab->GetClassID() == Class_ID(0x4FA95E9B, 0x09A26E66)) return 0;
        return 2;
    }

private:
    Class_ID tabId_;
    HWND window_ = nullptr;
};

NuvelaClassDesc gClassDesc;

// Sets the logger's progress dialog for the scope of one host call.
class ProgressScope {
public:
    ProgressScope(RendProgressCallback* callback, bool inMtlEdit) {
        if (PluginState* state = pluginState()) {
            logger_ = state->logger.get();
            logger_->progressCallback = inMtlEdit ? nullptr : callback;
        }
    }
    ~ProgressScope() {
        if (logger_) logger_->progressCallback = nullptr;
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    MaxLogger* logger_ = nullptr;
};

void reportRenderException(const String& text) {
    const String message = String(L"Exception: please report at ") + SUPPORT_ADDRESS + ": " + text;
    report({Severity::Error, {}, message.toWide(), {}, L"Halt! Exceptiontime!", MB_OK});
    if (PluginState* state = pluginState()) {
        state->logger->enabled = true;
        state->logger->log(text, Abstract::Logger::LOG_ERROR);
    }
}

// A frame that ran out of memory: the host that collects such failures reports it once, with its
// limit; elsewhere it is a refusal like the others.
void reportOutOfMemory(const String& text) {
    if (PluginState* state = pluginState()) {
        state->logger->enabled = true;
        state->logger->log(text, Abstract::Logger::LOG_ERROR);
    }
    if (!host::reportOutOfMemory(text.toWide())) {
        report({Severity::Error, {}, text.toWide(), {}, L"Nuvela error", MB_OK});
    }
}

// A frame the user's scene or settings make impossible: a box in the user's words (nothing to
// report), and the log (logged: what the log lacks of the text, when it holds part of it).
void reportRenderRefusal(const String& text, const String& logged = String()) {
    report({Severity::Error, {}, text.toWide(), {}, L"Nuvela error", MB_OK});
    if (PluginState* state = pluginState()) {
        state->logger->enabled = true;
        state->logger->log(logged.empty() ? text : logged, Abstract::Logger::LOG_ERROR);
    }
}

// The renderer's side of the host's resume: the next render starts from a dump, with a seed of
// its own so that the new passes add samples the dump does not hold already.
class ResumeInterface : public IRendererResume {
public:
    explicit ResumeInterface(NuvelaMax& renderer) : renderer_(renderer) {}
    void ResumeNextRender(const MCHAR* file) override { renderer_.resumeNextRender(String(file ? file : L"")); }

private:
    NuvelaMax& renderer_;
};

} // namespace

ClassDesc2* nuvelaClassDesc() { return &gClassDesc; }

void NuvelaMax::resumeNextRender(const String& file) {
    settings.set(SettingId::RESUME_RENDERING, PropertyValue(true));
    setSettingIfKnown(settings, PluginSettingId::RESUME_FILENAME, PropertyValue(file));
    if (!seedBeforeResume_) seedBeforeResume_ = settings.get(SettingId::RANDOM_SEED);
    settings.set(SettingId::RANDOM_SEED, PropertyValue(0));
}

NuvelaMax::NuvelaMax() : frameScene_(std::make_unique<FrameSceneKeeper>()) {
    gClassDesc.MakeAutoParamBlocks(this);
    if (pluginState()) settings.loadUserDefaults();
}

NuvelaMax::~NuvelaMax() {
    // Without the plug-in's state the core is gone, and its scenes with it.
    if (!pluginState()) frameScene_->forget();
    if (auto* dlg = static_cast<NuvelaRendParamDlg*>(currentParamDialog)) dlg->detachRenderer();
    settings.setParamBlock(nullptr);
}

void NuvelaMax::SetReference(int, RefTargetHandle target) {
    pblock_ = dynamic_cast<IParamBlock2*>(target);
    settings.setParamBlock(pblock_);
}

namespace {

// Other makers' instancer geometry classes that the scene translation reads: when one is
// loaded, the first function of its interface is called once (the answer is not used).
void probeInstancers() {
    callFirstPublishedFunction(GetInterface(GEOMOBJECT_CLASS_ID, NODE_INSTANCER_CLASS, NODE_INSTANCER_STATIC_INTERFACE));
    callFirstPublishedFunction(GetInterface(GEOMOBJECT_CLASS_ID, MESH_INSTANCER_CLASS, MESH_INSTANCER_STATIC_INTERFACE));
}

} // namespace

int NuvelaMax::Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND, DefaultLight* defaultLights,
                    int numDefLights, RendProgressCallback* prog) {
    SuspendAll suspend(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE);
    ProgressScope progress(prog, rp.inMtlEdit != FALSE);
    GetCOREInterface()->IncrRenderActive();
    PluginState* state = pluginState();
    if (!state) return 0;
    if (state->drSlave && state->core->getDistributedRender()->pollServer() != DrLinkStatus::CONTINUE) return 0;
    // Each skipped node, light or material is said once in a render of many frames.
    resetSkipReports(rp.inMtlEdit == FALSE);
    if (!state->firstOpenDone) {
        probeInstancers();
        bindMultiScatter();
        state->firstOpenDone = true;
    }
    // What the open Render Setup panel shows is what renders.
    if (currentParamDialog) currentParamDialog->AcceptParams();
    if (state->drSlave) {
        settings.set(SettingId::VFB_TYPE, PropertyValue(0));
        settings.set(SettingId::RENDERSTAMP_USE, PropertyValue(false));
        setSettingIfKnown(settings, PluginSettingId::VFB_AUTOSAVE_ENABLE, PropertyValue(false));
        setSettingIfKnown(settings, PluginSettingId::DR_ENABLE, PropertyValue(false));
        settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PropertyValue(0));
        settings.set(SettingId::PROGRESSIVE_TIME_LIMIT, PropertyValue(0));
        settings.set(SettingId::RANDOM_SEED, PropertyValue(0));
    }
    // A node's job (the host runs as a network-render server) writes nothing but its output
    // and its dumps into the job folder: every setting that writes other files is turned off.
    if (GetCOREInterface()->IsNetServer()) {
        const struct {
            int id;
            const char* key;
        } writers[] = {{SettingId::GI_SAVE_SECONDARY, "gi.saveSecondary"},
                       {SettingId::GI_IC_INCREMENTAL_BUILD, "gi.ic.incrementalBuild"},
                       {SettingId::EXPORT_ONLY, "exportOnly"},
                       {PluginSettingId::VFB_AUTOSAVE_ENABLE, "vfb.autosave.enable"}};
        for (const auto& w : writers) {
            if (!settingBool(settings, w.id, false)) continue;
            setSettingIfKnown(settings, w.id, PropertyValue(false));
            const String text(("Render node job: " + std::string(w.key) +
                               " turned off (it would write files outside the job folder)").c_str());
            host::log(host::LogLevel::Warning, text.toWide());
            state->logger->log(text, Abstract::Logger::LOG_ERROR);
        }
    }
    if (!rp.inMtlEdit) BroadcastNotification(NOTIFY_RENDER_BEGIN_OPEN, &rp);
    // A render starts from a scene of its own (its settings may differ from the last one's).
    frameScene_->release();
    renderParams.setup(this, settings, scene, vnode, rp, numDefLights, defaultLights);
    renderParams.setFrame(0, FrameRendParams(), viewPar ? *viewPar : ViewParams());
    registerSceneObjects(scene, rp);
    return 1;
}

void NuvelaMax::registerSceneObjects(INode* scene, const RendParams& rp) {
    sceneCallbacks.includeHidden = rp.rendHidden != FALSE;
    sceneCallbacks.rawPointers = rp.inMtlEdit != FALSE;
    sceneCallbacks.add(scene);
    sceneCallbacks.add(rp.envMap);
    for (int id : {MaxSettings::BG_TEXMAP, MaxSettings::BG_OVERRIDE_DIRECT_TEXMAP, MaxSettings::BG_OVERRIDE_REFLECT_TEXMAP,
                   MaxSettings::BG_OVERRIDE_REFRACT_TEXMAP, MaxSettings::BOKEH_SHAPE_TEXMAP})
        sceneCallbacks.add(settings.getTexmap(id));
    {
        host::SceneEdit edit; // before the settings lock
        CriticalSectionGuard guard(&settings.lock());
        for (int id : {MaxSettings::OVERRIDE_MTL, MaxSettings::GLOBAL_MEDIUM})
            if (settings.isBlockParameter(id)) sceneCallbacks.add(settings.getReference(id));
    }
    IRenderElementMgr* elements = activeRenderElements(renderParams);
    if (!elements) return;
    for (int i = 0; i < elements->NumRenderElements(); ++i) {
        IRenderElement* element = elements->GetRenderElement(i);
        if (!element || !(element->ClassID() == TEXMAP_ELEMENT_CLASS_ID)) continue;
        IParamBlock2* block = element->GetParamBlock(0);
        if (block && block->IDtoIndex(TexmapElementParam::texmap) != -1) sceneCallbacks.add(block->GetTexmap(TexmapElementParam::texmap, 0));
    }
}

int NuvelaMax::Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND, RendProgressCallback* prog, ViewParams* viewPar) {
    SuspendAll suspend(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE);
    const bool inMtlEdit = renderParams.rendParams.inMtlEdit != FALSE;
    ProgressScope progress(prog, inMtlEdit);
    PluginState* state = pluginState();
    if (!state) return 0;
    if (state->drSlave && state->core->getDistributedRender()->pollServer() != DrLinkStatus::CONTINUE) return 0;
    try {
        renderParams.setFrame(t, frp, viewPar ? *viewPar : renderParams.viewParams);
        sceneCallbacks.onRender(t, {});
        if (!inMtlEdit) BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &renderParams);
        startRenderThread();
        renderFrame(renderParams, settings, tobm, frameScene_.get());
        if (!inMtlEdit) BroadcastNotification(NOTIFY_POST_RENDERFRAME, &renderParams);
    } catch (const RenderRefusal& e) {
        reportRenderRefusal(String(e.what()), String(e.logged()));
        return 0;
    } catch (const std::bad_alloc&) {
        // The stage the render was in names where the memory ran out.
        const String stage = state->logger->currentCaption();
        reportOutOfMemory(String("Not enough memory to render this frame") +
                          (stage.empty() ? String("") : String(" (stage \"") + stage + String("\")")) +
                          String(": lower the image size or the settings that hold memory (GI caches, render elements)"));
        return 0;
    } catch (const Exception& e) {
        if (e.wasShown()) return 0; // the core showed it: the frame fails without a second report
        if (e.isOutOfMemory())
            reportOutOfMemory(String(describe(e)));
        else if (e.isRefusal())
            reportRenderRefusal(String(describe(e)));
        else
            reportRenderException(String(describe(e)));
        return 0;
    } catch (const std::exception& e) {
        reportRenderException(String(e.what()));
        return 0;
    }
    return 1;
}

void NuvelaMax::Close(HWND, RendProgressCallback*) {
    SuspendAll suspend(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE);
    frameScene_->release();
    sceneCallbacks.releaseAll();
    if (!renderParams.rendParams.inMtlEdit) BroadcastNotification(NOTIFY_POST_RENDER);
    GetCOREInterface()->DecrRenderActive();
    settings.set(SettingId::RESUME_RENDERING, PropertyValue(false));
    setSettingIfKnown(settings, PluginSettingId::RESUME_FILENAME, PropertyValue(String("")));
    settings.set(SettingId::EXPORT_ONLY, PropertyValue(false));
    if (seedBeforeResume_) {
        settings.set(SettingId::RANDOM_SEED, *seedBeforeResume_);
        seedBeforeResume_.reset();
    }
}

void NuvelaMax::ResetParams() {
    // The rebuild of an open panel must not accept its old values over the defaults.
    suspendDialogAccept = true;
    settings.resetToDefaults();
    if (auto* dlg = static_cast<NuvelaRendParamDlg*>(currentParamDialog)) dlg->rebuildRollouts(false);
    suspendDialogAccept = false;
}

RendParamDlg* NuvelaMax::CreateParamDialog(IRendParams* ir, BOOL prog) {
    static HINSTANCE registered = reinterpret_cast<HINSTANCE>(-1);
    PluginState* state = pluginState();
    const HINSTANCE module = state ? state->moduleHandle : nullptr;
    if (module != registered) {
        registerRolloutTemplates(module);
        setDevelopmentLists(WinApi::isDevelopmentEnviro());
        registered = module;
    }
    return new NuvelaRendParamDlg(ir, prog ? 1 : 0, settings, this);
}

IOResult NuvelaMax::Save(ISave* isave) {
    host::SceneRead read; // before the settings lock
    CriticalSectionGuard guard(&settings.lock());
    isave->BeginChunk(RENDERER_SETTINGS_CHUNK);
    const IOResult result = ReferenceTarget::Save(isave);
    if (result == IO_OK) isave->EndChunk();
    return result;
}

IOResult NuvelaMax::Load(ILoad* iload) {
    {
        host::SceneEdit edit; // before the settings lock
        CriticalSectionGuard guard(&settings.lock());
        IOResult result;
        while ((result = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == RENDERER_SETTINGS_CHUNK) result = ReferenceTarget::Load(iload);
            iload->CloseChunk();
            if (result != IO_OK) return result;
        }
        if (result == IO_ERROR) return result;
    }
    resetSpecialRenderSettings();
    // The loader gives the renderer its saved block after every object has loaded.
    iload->AddPostLoadFunction([this] { resetSpecialRenderSettings(); });
    return IO_OK;
}

void NuvelaMax::resetSpecialRenderSettings() {
    settings.set(SettingId::DO_SHADING, PropertyValue(true));
    setSettingIfKnown(settings, PluginSettingId::IS_INTERACTIVE, PropertyValue(false));
}

RefTargetHandle NuvelaMax::Clone(RemapDir& remap) {
    auto* copy = new NuvelaMax();
    BaseClone(this, copy, remap);
    if (pblock_) copy->ReplaceReference(0, remap.CloneRef(pblock_));
    copy->settings.copyValuesFrom(settings);
    copy->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, TRUE);
    return copy;
}

BaseInterface* NuvelaMax::GetInterface(Interface_ID id) {
    if (id == TAB_DIALOG_OBJECT_INTERFACE_ID) {
        static NuvelaTabDialogObject tabObject;
        return &tabObject;
    }
    if (id == IRENDERERRESUME_INTERFACE_ID) {
        if (!resumeInterface_) resumeInterface_ = std::make_unique<ResumeInterface>(*this);
        return resumeInterface_.get();
    }
    if (id == IRENDERERREQUIREMENTS_INTERFACE_ID) {
        static RequirementInterface requirements;
        return &requirements;
    }
    return Renderer::GetInterface(id);
}

void* NuvelaMax::GetInterface(ULONG id) {
    if (id == IRENDERELEMENTCOMPATIBLE_INTERFACEID) return &MyCompatibleElements::instance();
    // ActiveShade is offered in developer mode only; the caller owns the object.
    if (id == I_RENDER_ID) return WinApi::isDevelopmentEnviro() ? createInteractiveRender() : nullptr;
    if (id == 0xA6C3B9A4) return nullptr;
    return Renderer::GetInterface(id);
}

} // namespace Nuvela
