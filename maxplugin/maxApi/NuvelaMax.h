#pragma once
// The renderer class the host drives (Open, Render per frame, Close) and its descriptor.
#include <memory>
#include <optional>

#include "ClassDesc.h"
#include "ClassIdTable.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "settings/PluginSettings.h"
#include "core/SceneCallbackManager.h"
#include "maxApi/RenderParams.h"

namespace Nuvela {

class FrameSceneKeeper;

inline constexpr Class_ID NUVELA_RENDERER_CLASS_ID = ClassIdTable::Renderer;
inline constexpr USHORT RENDERER_SETTINGS_CHUNK = 5000;

class NuvelaMax : public Renderer {
public:
    NuvelaMax();
    ~NuvelaMax() override;

    Class_ID ClassID() override { return NUVELA_RENDERER_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"NuvelaRenderer"; }

    int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd, DefaultLight* defaultLights,
             int numDefLights, RendProgressCallback* prog) override;
    int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog, ViewParams* viewPar) override;
    void Close(HWND hwnd, RendProgressCallback* prog) override;
    // The rollouts of Render Setup; prog: the dialog of a running render, without rollouts.
    RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog) override;
    void ResetParams() override;

    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // The NuvelaPb block: the one reference, sub-animatable and parameter block.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock_; }
    void SetReference(int, RefTargetHandle target) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock_; }
    MSTR SubAnimName(int) override { return L"Pblock"; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock_; }
    IParamBlock2* GetParamBlockByID(short) override { return pblock_; }
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;

    PluginSettingsStore settings;
    SceneCallbackManager sceneCallbacks;
    RenderParams renderParams;
    bool suspendDialogAccept = false;
    // The parameter dialog shown for this renderer, null when none.
    RendParamDlg* currentParamDialog = nullptr;

    // The host's resume (IRendererResume): the next render starts from the dump `file` with a
    // random seed of 0; Close restores the seed and ends the resume.
    void resumeNextRender(const String& file);

private:
    // Registers the render's scene objects and the renderer's maps and materials (Open).
    void registerSceneObjects(INode* scene, const RendParams& rp);
    // The normal values of the two settings a special render may have changed before a save.
    void resetSpecialRenderSettings();

    IParamBlock2* pblock_ = nullptr;
    std::optional<PropertyValue> seedBeforeResume_;
    std::unique_ptr<BaseInterface> resumeInterface_;
    // The last production frame's scene, for the next frame between Open and Close.
    std::unique_ptr<FrameSceneKeeper> frameScene_;
};

ClassDesc2* nuvelaClassDesc();

// Runs one frame with the render thread and, for production renders, the polling loop.
// Failures of the render thread are rethrown here once it has ended. A keeper given to a
// production frame lends it the last frame's scene and keeps this frame's.
void renderFrame(RenderParams& params, PluginSettingsStore& rendererSettings, ::Bitmap* output,
                 FrameSceneKeeper* keeper = nullptr);

} // namespace Nuvela
