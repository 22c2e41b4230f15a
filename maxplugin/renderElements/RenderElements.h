#pragma once
// The plug-in's render elements: class descriptors, the common parameter block, the element
// base class and the renderer's compatibility object.
#include "ClassDesc.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "base/String.h"

namespace Nuvela {
class RenderPassData;
}

namespace Nuvela {

constexpr int RENDER_ELEMENT_COUNT = 24;

// The element rollouts' dialog templates (controls and labels), resources of the module.
void registerRenderElementDialogs(HINSTANCE module);
// Elements offered outside developer mode (the last two are developer-only).
constexpr int RELEASE_RENDER_ELEMENT_COUNT = 22;
// Interface id under which an element answers itself.
constexpr ULONG GENERIC_RENDER_ELEMENT_INTERFACE = 0xEFFEEFFE;
// The Texmap element's class, compared against by the renderer's open step.
constexpr Class_ID TEXMAP_ELEMENT_CLASS_ID(0x075AD642, 0x387596CD);
// The depth element's pass kind, whose range the render checks.
inline constexpr const char* ZDEPTH_PASS_TYPE = "zdepth";

// Common parameters of every element block.
enum RenderElementParam : ParamID {
    RE_ENABLED = 100,
    RE_FILTER_ON = 101,
    RE_ELEMENT_NAME = 102,
    RE_BITMAP = 103,
    RE_SHADOWS_ON = 105,
    RE_ATMOSPHERE_ON = 106,
};

class RenderElementClassDescBase : public ClassDesc2 {
public:
    RenderElementClassDescBase(Class_ID id, const char* name, const char* passType, ParamBlockDesc2* pbDesc);

    Class_ID classId;
    String name;
    String passType;

    int IsPublic() override { return TRUE; }
    const MCHAR* ClassName() override { return wideName_.c_str(); }
    SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
    Class_ID ClassID() override { return classId; }
    const MCHAR* Category() override { return L"Nuvela"; }
    HINSTANCE HInstance() override { return moduleHandle(); }

    // The plug-in module's handle answered by every element descriptor (set at start-up).
    static void setModuleHandle(HINSTANCE handle);
    static HINSTANCE moduleHandle();

private:
    std::wstring wideName_;
};

template <class T>
class RenderElementClassDesc : public RenderElementClassDescBase {
public:
    using RenderElementClassDescBase::RenderElementClassDescBase;
    // Answered as Animatable, as the host's class directory expects.
    void* Create(BOOL /*loading*/) override { return static_cast<Animatable*>(new T(*this)); }
};

class GenericRenderElement : public IRenderElement {
public:
    explicit GenericRenderElement(RenderElementClassDescBase& desc);
    ~GenericRenderElement() override;

    // Adds the element's own options to the record of its pass; may replace the type text
    // (empty: no pass) and may hand the pass a map allocated by the core's allocator.
    virtual void fillPassData(const RenderGlobalContext& params, RenderPassData& data) const;
    // The kind's pass type text and the element's name, then fillPassData.
    void describePass(const RenderGlobalContext& params, RenderPassData& data) const;

    RenderElementClassDescBase& classDesc() const { return *classDesc_; }
    IParamBlock2* paramBlock() const { return pblock_; }
    // Whether the element's last pass was colour mapped (set by the render procedure).
    bool colorMapped = false;

    // Render element.
    void SetEnabled(BOOL enabled) override;
    BOOL IsEnabled() const override;
    void SetFilterEnabled(BOOL filterEnabled) override;
    BOOL IsFilterEnabled() const override;
    BOOL BlendOnMultipass() const override { return TRUE; }
    BOOL AtmosphereApplied() const override;
    BOOL ShadowsApplied() const override;
    virtual void SetApplyAtmosphere(BOOL on);
    virtual void SetApplyShadows(BOOL on);
    void SetElementName(const MCHAR* name) override;
    const MCHAR* ElementName() const override;
    void SetPBBitmap(PBBitmap*& bitmap) const override;
    void GetPBBitmap(PBBitmap*& bitmap) const override;

    // Animatable and references.
    void GetClassName(MSTR& s) override { s = classDesc_->ClassName(); }
    Class_ID ClassID() override { return classDesc_->classId; }
    SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock_; }
    void SetReference(int, RefTargetHandle target) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock_; }
    MSTR SubAnimName(int) override { return L"Parameters"; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock_; }
    IParamBlock2* GetParamBlockByID(short) override { return pblock_; }
    void* GetInterface(ULONG id) override;
    using IRenderElement::GetInterface;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
    RefTargetHandle Clone(RemapDir& remap) override;
    // Saved under its current name (parameter 102).
    IOResult Save(ISave* isave) override;

    // Every parameter back to its default.
    void Reset();
    // An unbounded interval narrowed by the block at t.
    Interval Validity(TimeValue t);
    void NotifyChanged();

private:
    RenderElementClassDescBase* classDesc_;
    IParamBlock2* pblock_ = nullptr;
    mutable std::wstring nameCache_;
};

// Accepts exactly this plug-in's elements.
class MyCompatibleElements : public IRenderElementCompatible {
public:
    BOOL IsCompatible(IRenderElement* element) override;
    static MyCompatibleElements& instance();
};

// Descriptor of element index 0..23; any other index throws the STOP exception.
RenderElementClassDescBase* getRenderElementClassDesc(int index);
// Element classes the module offers: 22, or all 24 in developer mode.
int renderElementClassCount(bool developerMode);
int renderElementClassCount();

} // namespace Nuvela
