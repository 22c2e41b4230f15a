#pragma once
// Render-time interfaces: what the host hands a renderer (render, frame and view parameters,
// the global render context, default lights), lights' shadows, the renderer and its
// progress callback, render elements, ActiveShade, renderer requirements and the Render
// Setup tab objects.
#include <cstdio>
#include <limits>

#include "Ref.h"
#include "ShadeContext.h"
#include "View.h"

class Bitmap;
class INode;
class Texmap;
class Mtl;
class LightObject;
class ObjLightDesc;
class ViewExp;
class PBBitmap;
class Interface;
class IRendParams;
class Atmospheric;
class ToneOperator;
class Effect;
class FilterKernel;
class RenderInstance;
class Renderer;
class IRenderElement;
namespace host {
class Window;
}
typedef host::Window* HWND;

// ---- Lights --------------------------------------------------------------------------------
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };

// A light's evaluated state at a time.
struct LightState {
    LightType type = OMNI_LGT;
    Matrix3 tm;
    Color color {1.f, 1.f, 1.f};
    float intens = 1.f;
    float hotsize = -1.f, fallsize = -1.f;
    BOOL useNearAtten = FALSE;
    float nearAttenStart = 0.f, nearAttenEnd = 0.f;
    BOOL useAtten = FALSE;
    float attenStart = 0.f, attenEnd = 0.f;
    int shape = 1;
    float aspect = 1.f;
    BOOL overshoot = FALSE;
    BOOL shadow = TRUE;
    BOOL on = TRUE;
    BOOL affectDiffuse = TRUE;
    BOOL affectSpecular = TRUE;
    BOOL ambientOnly = FALSE;
    DWORD extra = 0;
};

// A light the host provides when a scene has none.
struct DefaultLight {
    LightState ls;
    Matrix3 tm;
};

// Include or exclude list of a light.
constexpr ULONG NT_INCLUDE = 1;
constexpr ULONG NT_AFFECT_ILLUM = 2;
constexpr ULONG NT_AFFECT_SHADOWCAST = 4;

class ExclList {
public:
    int Count() const { return nodes_.Count(); }
    INode* operator[](int i) const { return i >= 0 && i < Count() ? nodes_[i] : nullptr; }
    // Adds the node once; answers its index.
    int AddNode(INode* node);
    void RemoveNode(INode* node);
    void RemoveAllNodes() { nodes_.SetCount(0); }
    int FindNode(INode* node) const;
    void SetFlag(ULONG f, BOOL on = TRUE) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
    BOOL TestFlag(ULONG f) const { return (flags_ & f) != 0; }
    // Whether the list lets a node take part: listed nodes are the only ones when the list
    // includes, the excluded ones otherwise.
    BOOL TestNode(INode* node) const;

private:
    Tab<INode*> nodes_;
    ULONG flags_ = NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST;
};

// What a light's descriptor and shadow generator ask of the render.
class RendContext {
public:
    virtual ~RendContext() = default;
    virtual int Progress(int done, int total) const { return 1; }
    virtual Color GlobalLightLevel() const = 0;
};

// A light's render-time descriptor: its state and transforms at the frame, refreshed by Update
// and UpdateViewDepParams; Illuminate answers in camera space.
class ObjLightDesc : public LightDesc {
public:
    explicit ObjLightDesc(INode* n) : inode(n) {}
    virtual ~ObjLightDesc() = default;
    // Reads the light at t; answers 1.
    virtual int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, BOOL shadows, BOOL shadowGeomChanged) {
        return 1;
    }
    virtual int UpdateViewDepParams(const Matrix3& worldToCam) {
        lightToCam = lightToWorld * worldToCam;
        camToLight = Inverse(lightToCam);
        lightPos = lightToCam.GetTrans();
        return 1;
    }
    virtual void UpdateGlobalLightLevel(Color level) {}
    virtual ExclList* GetExclList() { return nullptr; }
    Point3 LightPosition() override { return lightPos; }

    LightState ls;
    INode* inode = nullptr;
    BOOL uniformScale = TRUE;
    Point3 lightPos;
    Matrix3 lightToWorld, worldToLight, lightToCam, camToLight;
    int renderNumber = 0;
};

class ShadowParamDlg {
public:
    virtual ~ShadowParamDlg() = default;
    virtual void DeleteThis() = 0;
};

class ShadowGenerator {
public:
    virtual ~ShadowGenerator() = default;
    virtual int Update(TimeValue t, const RendContext& rendContext, RenderGlobalContext* rgc, Matrix3& lightToWorld, float aspect,
                       float param, float clipDist = 1.0e30f) = 0;
    virtual int UpdateViewDepParams(const Matrix3& worldToCam) = 0;
    virtual void FreeBuffer() = 0;
    virtual void DeleteThis() = 0;
    // Transmission towards the light at the shading point (1: unshadowed).
    virtual float Sample(ShadeContext& sc, Point3& norm, Color& color) { return 1.f; }
    // Shadow-map sampling: nothing is shadowed.
    virtual float Sample(ShadeContext& sc, float x, float y, float z, float xslope, float yslope) { return 1.f; }
    virtual BOOL QuickSample(int x, int y, float z) { return 1; }
    virtual float FiltSample(int x, int y, float z, int level) { return 1.f; }
};

class ShadowType : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
    virtual ShadowParamDlg* CreateShadowParamDlg(Interface* ip) { return nullptr; }
    virtual ShadowGenerator* CreateShadowGenerator(LightObject* light, ObjLightDesc* desc, ULONG flags) = 0;
    virtual BOOL SupportStdMapInterface() { return FALSE; }
    virtual BOOL CanDoOmni() { return TRUE; }
    virtual BOOL IsLocal() { return TRUE; }
};

// ---- Render parameters ---------------------------------------------------------------------
constexpr int RENDTYPE_NORMAL = 0;
constexpr int RENDTYPE_REGION = 1;
constexpr int RENDTYPE_BLOWUP = 2;
constexpr int RENDTYPE_SELECT = 3;
constexpr int RENDTYPE_REGIONCROP = 4;

// A ray and a hit of the global context's ray queries.
class Ray {
public:
    Point3 p;
    Point3 dir;
};
class ISect {
public:
    float t = 0.f;
    BOOL exit = FALSE, backFace = FALSE;
    RenderInstance* inst = nullptr;
    int fnum = 0;
    Point3 bc, p, pc;
    ISect* next = nullptr;
};
class ISectList {
public:
    ISect* first = nullptr;
};

class ViewParams {
public:
    virtual ~ViewParams() = default;
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) { return 0; }
    Matrix3 prevAffineTM;
    Matrix3 affineTM; // world to camera
    int projType = PROJ_PERSPECTIVE;
    float hither = 0.001f, yon = 1.0e30f;
    float distance = 1.f;
    float zoom = 1.f;
    float fov = 0.785398163f; // horizontal, radians
    float nearRange = 0.f, farRange = 1.0e30f;
};

class IRenderElementMgr;

class RendParams {
public:
    virtual ~RendParams() = default;
    virtual IRenderElementMgr* GetRenderElementMgr() { return elementMgr; }
    virtual void SetRenderElementMgr(IRenderElementMgr* mgr) { elementMgr = mgr; }
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) { return 0; }

    int rendType = RENDTYPE_NORMAL;
    BOOL isNetRender = FALSE;
    BOOL fieldRender = FALSE;
    int fieldOrder = 0;
    TimeValue frameDur = 160;
    BOOL colorCheck = FALSE;
    BOOL rendHidden = FALSE;
    BOOL force2Side = FALSE;
    BOOL inMtlEdit = FALSE;
    float mtlEditTile = 1.f;
    BOOL mtlEditAA = TRUE;
    BOOL multiThread = TRUE;
    BOOL useDisplacement = TRUE;
    BOOL useRadiosity = FALSE;
    BOOL interactive = FALSE;
    int width = 640, height = 480;
    float devAspect = 1.f;
    int nRegxmin = 0, nRegxmax = 0, nRegymin = 0, nRegymax = 0;
    DWORD extraFlags = 0;
    Texmap* envMap = nullptr;
    Atmospheric* atmos = nullptr;
    Effect* effect = nullptr;
    ToneOperator* pToneOp = nullptr;
    IRenderElementMgr* elementMgr = nullptr;
};

class FrameRendParams {
public:
    virtual ~FrameRendParams() = default;
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) { return 0; }
    Color ambient;
    Color background;
    Color globalLightLevel {1.f, 1.f, 1.f};
    float frameDuration = 1.f;
    float relSubFrameDuration = 1.f;
    // The region in pixels, x from the left, y from the bottom (max exclusive).
    int regxmin = 0, regxmax = 0, regymin = 0, regymax = 0;
    Point2 blowupCenter;
    Point2 blowupFactor {1.f, 1.f};
};

// What maps, materials and lights see of the whole render.
class RenderGlobalContext : public BaseInterfaceServer {
public:
    virtual FilterKernel* GetAAFilterKernel() { return nullptr; }
    virtual float GetAAFilterSize() { return 0.f; }
    virtual int NumRenderInstances() { return 0; }
    virtual RenderInstance* GetRenderInstance(int i) { return nullptr; }
    virtual AColor EvalGlobalEnvironMap(ShadeContext& sc, Ray& r, BOOL applyAtmos) { return AColor(0.f, 0.f, 0.f, 0.f); }
    virtual void IntersectRay(RenderInstance* inst, Ray& ray, ISect& isct, ISectList& xpList, BOOL findExit) {}
    virtual BOOL IntersectWorld(Ray& ray, int skipID, ISect& hit, ISectList& xplist, int blurFrame = -1) { return FALSE; }
    virtual ViewParams* GetViewParams() { return nullptr; }
    virtual FILE* DebugFile() { return nullptr; }
    virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0) { return 0; }

    IRenderElementMgr* GetRenderElementMgr() { return elementMgr; }
    void SetRenderElementMgr(IRenderElementMgr* mgr) { elementMgr = mgr; }

    Renderer* renderer = nullptr;
    int projType = PROJ_PERSPECTIVE;
    int devWidth = 0, devHeight = 0;
    float xscale = 1.f, yscale = 1.f, xc = 1.f, yc = 1.f;
    BOOL antialias = TRUE;
    Matrix3 camToWorld;
    Matrix3 worldToCam;
    float nearRange = 0.f;
    float farRange = std::numeric_limits<float>::infinity();
    float devAspect = 1.f;
    float frameDur = 1.f;
    Texmap* envMap = nullptr;
    Color globalLightLevel;
    Atmospheric* atmos = nullptr;
    ToneOperator* pToneOp = nullptr;
    TimeValue time = 0;
    BOOL wireMode = FALSE;
    float wire_thick = 1.f;
    BOOL force2Side = FALSE;
    BOOL inMtlEdit = FALSE;
    BOOL fieldRender = FALSE;
    BOOL first_field = TRUE;
    BOOL field_order = 0;
    BOOL objMotBlur = FALSE;
    int nBlurFrames = 1;

protected:
    IRenderElementMgr* elementMgr = nullptr;
};

// ---- Renderer ------------------------------------------------------------------------------
constexpr int RENDPROG_CONTINUE = 1;
constexpr int RENDPROG_ABORT = 0;

class RendProgressCallback {
public:
    virtual ~RendProgressCallback() = default;
    virtual void SetTitle(const MCHAR* title) = 0;
    // Answers RENDPROG_CONTINUE or RENDPROG_ABORT.
    virtual int Progress(int done, int total) = 0;
    virtual void SetCurField(int which) {}
    virtual void SetSceneStats(int nlights, int nrayTraced, int nshadowed, int nobj, int nfaces) {}
};

// ActiveShade's progress callback adds the progress line.
class IRenderProgressCallback : public RendProgressCallback {
public:
    enum LineOrientation { LO_Horizontal = 0, LO_Vertical };
    virtual void SetProgressLineOrientation(LineOrientation o) { orientation_ = o; }
    virtual LineOrientation GetProgressLineOrientation() const { return orientation_; }
    virtual void SetProgressLineColor(const Color& c) { lineColor_ = c; }
    virtual const Color& GetProgressLineColor() const { return lineColor_; }
    virtual void SetIRenderTitle(const MCHAR* title) { SetTitle(title); }

private:
    LineOrientation orientation_ = LO_Horizontal;
    Color lineColor_ {1.f, 0.f, 0.f};
};

// The renderer's rollouts in Render Setup.
class RendParamDlg {
public:
    virtual ~RendParamDlg() = default;
    virtual void AcceptParams() = 0;
    virtual void RejectParams() {}
    virtual void DeleteThis() = 0;
};

class ITargetedIO;

class Renderer : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    // Answers 1 when the renderer is ready; after 0 the host renders no frame but still
    // calls Close.
    virtual int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd, DefaultLight* defaultLights = nullptr,
                     int numDefLights = 0, RendProgressCallback* prog = nullptr) = 0;
    // Renders the frame at t into tobm; 0 ends the render.
    virtual int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog = nullptr,
                       ViewParams* viewPar = nullptr) = 0;
    virtual void Close(HWND hwnd, RendProgressCallback* prog = nullptr) = 0;
    virtual RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) = 0;
    virtual void ResetParams() = 0;
    virtual int GetAAFilterSupport() { return 0; }
    virtual bool SupportsTexureBaking() { return false; }
    virtual bool SupportsCustomRenderPresets() { return false; }
    virtual int RenderPresetsFileVersion() { return -1; }
    virtual BOOL RenderPresetsIsCompatible(int version) { return FALSE; }
    virtual const MCHAR* RenderPresetsMapIndexToCategory(int catIndex) { return nullptr; }
    virtual int RenderPresetsMapCategoryToIndex(const MCHAR* category) { return -1; }
    virtual int RenderPresetsPreSave(ITargetedIO* root, int saveCategories) { return -1; }
    virtual int RenderPresetsPostSave(ITargetedIO* root, int loadCategories) { return -1; }
    virtual int RenderPresetsPreLoad(ITargetedIO* root, int saveCategories) { return -1; }
    virtual int RenderPresetsPostLoad(ITargetedIO* root, int loadCategories) { return -1; }
};

// The interface number under which a renderer answers its ActiveShade object.
constexpr ULONG I_RENDER_ID = 0x12345678;

// ---- Render elements -----------------------------------------------------------------------
// Effects with a name of their own, saved with them.
class SpecialFX : public ReferenceTarget {
public:
    MSTR name;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
};

class IRenderElement : public SpecialFX {
public:
    SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
    virtual void SetEnabled(BOOL enabled) = 0;
    virtual BOOL IsEnabled() const = 0;
    virtual void SetFilterEnabled(BOOL filterEnabled) = 0;
    virtual BOOL IsFilterEnabled() const = 0;
    virtual BOOL BlendOnMultipass() const { return TRUE; }
    virtual BOOL AtmosphereApplied() const { return FALSE; }
    virtual BOOL ShadowsApplied() const { return FALSE; }
    virtual void SetElementName(const MCHAR* name) = 0;
    virtual const MCHAR* ElementName() const = 0;
    // The element's image: the host sets it before a render (a bitmap of the output size).
    virtual void SetPBBitmap(PBBitmap*& bitmap) const = 0;
    virtual void GetPBBitmap(PBBitmap*& bitmap) const = 0;
};

class IRenderElementMgr {
public:
    virtual ~IRenderElementMgr() = default;
    virtual BOOL AddRenderElement(IRenderElement* element) = 0;
    virtual BOOL RemoveRenderElement(IRenderElement* element) = 0;
    virtual void RemoveAllRenderElements() = 0;
    virtual int NumRenderElements() = 0;
    virtual IRenderElement* GetRenderElement(int index) = 0;
    virtual void SetElementsActive(BOOL active) = 0;
    virtual BOOL GetElementsActive() const = 0;
    virtual void SetDisplayElements(BOOL display) = 0;
    virtual BOOL GetDisplayElements() const = 0;
};

// What a renderer answers under IRENDERELEMENTCOMPATIBLE_INTERFACEID: which elements it renders.
constexpr ULONG IRENDERELEMENTCOMPATIBLE_INTERFACEID = 0xCAFEFACE;
class IRenderElementCompatible {
public:
    virtual ~IRenderElementCompatible() = default;
    virtual BOOL IsCompatible(IRenderElement* element) = 0;
};

// ---- ActiveShade ---------------------------------------------------------------------------
class IIRenderMgr;

class IInteractiveRender : public BaseInterface {
public:
    virtual void BeginSession() = 0;
    virtual void EndSession() = 0;
    virtual void SetOwnerWnd(HWND owner) = 0;
    virtual HWND GetOwnerWnd() const = 0;
    virtual void SetIIRenderMgr(IIRenderMgr* mgr) = 0;
    virtual IIRenderMgr* GetIIRenderMgr() const = 0;
    virtual void SetBitmap(Bitmap* destination) = 0;
    virtual Bitmap* GetBitmap() const = 0;
    virtual void SetSceneINode(INode* sceneNode) = 0;
    virtual INode* GetSceneINode() const = 0;
    virtual void SetUseViewINode(bool useViewNode) = 0;
    virtual bool GetUseViewINode() const = 0;
    virtual void SetViewINode(INode* viewNode) = 0;
    virtual INode* GetViewINode() const = 0;
    virtual void SetViewExp(ViewExp* viewExp) = 0;
    virtual ViewExp* GetViewExp() const = 0;
    virtual void SetRegion(const Box2& region) = 0;
    virtual const Box2& GetRegion() const = 0;
    virtual void SetDefaultLights(DefaultLight* lights, int numLights) = 0;
    virtual const DefaultLight* GetDefaultLights(int& numDefLights) const = 0;
    virtual void SetProgressCallback(IRenderProgressCallback* prog) = 0;
    virtual const IRenderProgressCallback* GetProgressCallback() const = 0;
    virtual void Render(Bitmap* destination) = 0;
    virtual ULONG GetNodeHandle(int x, int y) = 0;
    virtual bool GetScreenBBox(Box2& sBBox, INode* node) = 0;
    virtual ULONG GetActionTableId() { return 0; }
    virtual void* GetActionCallback() { return nullptr; }
    virtual void* GetExtension(int which) { return nullptr; }
    virtual BOOL IsRendering() = 0;
    virtual int GetPendingUpdates() { return 0; }
};

// The host's side of an ActiveShade session: the window the image is shown in.
class IIRenderMgr {
public:
    virtual ~IIRenderMgr() = default;
    virtual bool IsActive() const = 0;
    virtual HWND GetHWnd() const = 0;
    virtual ViewExp* GetViewExp() = 0;
    // The image changed: show it.
    virtual void UpdateDisplay() = 0;
    virtual void Close() = 0;
};

// ---- Requirements and Render Setup tabs ----------------------------------------------------
constexpr Interface_ID IRENDERERREQUIREMENTS_INTERFACE_ID(0x27C85C29, 0x0FAB6EE0);
constexpr Interface_ID TAB_DIALOG_OBJECT_INTERFACE_ID(0x313C6DB9, 0x42890BB3);

class IRendererRequirements : public BaseInterface {
public:
    enum Requirement {
        kRequirement_NoPauseSupport = 0,
        kRequirement_NoVFB = 1,
        kRequirement_DontSaveRenderOutput = 2,
        kRequirement_Wants32bitFPOutput = 3,
        kRequirement_SupportsConcurrentRendering = 4,
    };
    Interface_ID GetID() override { return IRENDERERREQUIREMENTS_INTERFACE_ID; }
    virtual bool HasRequirement(Requirement requirement) = 0;
};

// A renderer that can continue a saved render: the next production render (Open to Close)
// starts each frame from the dump `file` (the renderer's own format) instead of an empty image.
// The renderer reports a dump it cannot use when the frame renders.
constexpr Interface_ID IRENDERERRESUME_INTERFACE_ID(0x6B1E52A7, 0x3D9C0F48);

class IRendererResume : public BaseInterface {
public:
    Interface_ID GetID() override { return IRENDERERRESUME_INTERFACE_ID; }
    virtual void ResumeNextRender(const MCHAR* file) = 0;
};

// A page of a tabbed dialog.
class ITabPage {
public:
    virtual ~ITabPage() = default;
    virtual HWND GetHWND() = 0;
    virtual Class_ID GetPageID() = 0;
};

// A tab of Render Setup, as other tabs see it.
class ITabDialogPluginTab {
public:
    virtual ~ITabDialogPluginTab() = default;
    virtual Class_ID GetClassID() = 0;
    virtual SClass_ID GetSuperClassID() = 0;
};

class ITabbedDialog {
public:
    virtual ~ITabbedDialog() = default;
    virtual ITabPage* AddPage(const MCHAR* text, HWND dialog, const Class_ID& pageId, ITabDialogPluginTab* tab, int index = -1,
                              int helpId = 0, int left = 0, int top = 0, int border = 0, int insertBefore = -1) = 0;
    virtual int GetNbPages() const = 0;
    virtual ITabPage* GetPage(int index) const = 0;
};

// Answers of AcceptTab.
constexpr int TAB_DIALOG_REMOVE_TAB = 0;
constexpr int TAB_DIALOG_ADD_TAB = 1;
constexpr int TAB_DIALOG_ADD_TAB_FILTERED = 2;

class ITabDialogObject : public BaseInterface {
public:
    Interface_ID GetID() override { return TAB_DIALOG_OBJECT_INTERFACE_ID; }
    virtual void Activate(ITabbedDialog* dialog) {}
    virtual void Deactivate(ITabbedDialog* dialog) {}
    virtual void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) {}
    virtual int AcceptTab(ITabDialogPluginTab* tab) { return TAB_DIALOG_ADD_TAB; }
};
