/*
 * Acts as a renderer that tests can steer and then inspect. Open, Render and Close log their names
 * in one list, in call order, while the arguments of Open and Render are copied into records of
 * their own. Three settings decide whether Open refuses, which frame fails and how many progress
 * steps a frame takes, and they travel with the scene through Save and Load. The GetInterface
 * overloads hand out the helpers for the tabbed dialog and for ActiveShade. Open raises the core's
 * render count and Close lowers it, so the two must be paired.
 */
#pragma once
// A renderer that records how the host drives it: every call with the arguments it got. It
// fills the bitmap with a pattern (red = frame / 10, green = x / width, blue = y / height).
// Shared between the test module that registers it and the tests (all members inline).
#include <string>
#include <vector>

#include "MaxHost.h"

namespace TestShared {

// The class descriptor of the registering module returns this same constant, so the ID of an
// instance and that of its descriptor cannot drift apart.
constexpr Class_ID kRecordingRendererClassID(0x7EC0DE01, 0x5EED0001);

// Values are copied so that they can be read after the call has returned, but the node and map
// pointers are borrowed and hold only while the scene lives. The view has meaning only when
// hasView is true.
struct OpenCall {
    INode* scene = nullptr;
    INode* viewNode = nullptr;
    bool hasView = false;
    ViewParams view;
    int rendType = -1, width = 0, height = 0;
    bool inMtlEdit = false, netRender = false;
    int regxmin = 0, regxmax = 0, regymin = 0, regymax = 0;
    Texmap* envMap = nullptr;
    std::vector<DefaultLight> lights;
    bool hasProgress = false;
    int renderActive = 0; // the core interface's count while open
};

// Stored once the frame is over, so aborted holds the final outcome.
struct RenderCall {
    TimeValue t = 0;
    int bitmapWidth = 0, bitmapHeight = 0;
    FrameRendParams frame;
    bool hasView = false;
    ViewParams view;
    bool aborted = false;
};

// The ActiveShade object: records the setters; renders a pass per IsRendering call until
// the progress callback aborts or the session ends.
class RecordingIr : public IInteractiveRender {
public:
    // Sets the flag without which IsRendering does no passes. The core's interactive mode goes to
    // 2 here and back to 0 in EndSession.
    void BeginSession() override { calls.push_back("BeginSession"); began = true; GetCOREInterface()->SetInteractiveMode(2); }
    void EndSession() override { calls.push_back("EndSession"); ended = true; GetCOREInterface()->SetInteractiveMode(0); }
    void SetOwnerWnd(HWND w) override { calls.push_back("SetOwnerWnd"); owner = w; }
    HWND GetOwnerWnd() const override { return owner; }
    void SetIIRenderMgr(IIRenderMgr* m) override { calls.push_back("SetIIRenderMgr"); mgr = m; }
    IIRenderMgr* GetIIRenderMgr() const override { return mgr; }
    void SetBitmap(Bitmap* b) override { calls.push_back("SetBitmap"); bitmap = b; }
    Bitmap* GetBitmap() const override { return bitmap; }
    void SetSceneINode(INode* n) override { calls.push_back("SetSceneINode"); scene = n; }
    INode* GetSceneINode() const override { return scene; }
    void SetUseViewINode(bool b) override { calls.push_back("SetUseViewINode"); useView = b; }
    bool GetUseViewINode() const override { return useView; }
    void SetViewINode(INode* n) override { calls.push_back("SetViewINode"); view = n; }
    INode* GetViewINode() const override { return view; }
    void SetViewExp(ViewExp* v) override { calls.push_back("SetViewExp"); viewExp = v; }
    ViewExp* GetViewExp() const override { return viewExp; }
    void SetRegion(const Box2& r) override { calls.push_back("SetRegion"); region = r; }
    const Box2& GetRegion() const override { return region; }
    // Keeps the count and not the array. A numLights of -1 means that this setter was never
    // called, which differs from a call with 0 lights.
    void SetDefaultLights(DefaultLight* l, int n) override { calls.push_back("SetDefaultLights"); numLights = n; (void)l; }
    const DefaultLight* GetDefaultLights(int& n) const override { n = 0; return nullptr; }
    void SetProgressCallback(IRenderProgressCallback* p) override { calls.push_back("SetProgressCallback"); progress = p; }
    const IRenderProgressCallback* GetProgressCallback() const override { return progress; }
    void Render(Bitmap*) override {}
    ULONG GetNodeHandle(int, int) override { return 0; }
    bool GetScreenBBox(Box2&, INode*) override { return false; }
    // Each poll does one pass. If the callback aborts on the third poll, passes stays at 3, that
    // poll and all later ones return FALSE, and the display is not updated for the aborted pass.
    BOOL IsRendering() override {
        if (!began || ended || stopped) {
            return FALSE;
        }
        ++passes;
        // The 100 is only the total told to the callback; polling may go on beyond it.
        if (progress && progress->Progress(passes, 100) == RENDPROG_ABORT) {
            stopped = true;
        } else if (mgr) {
            mgr->UpdateDisplay();
        }
        return !stopped;
    }

    std::vector<std::string> calls;
    HWND owner = nullptr;
    IIRenderMgr* mgr = nullptr;
    Bitmap* bitmap = nullptr;
    INode* scene = nullptr;
    INode* view = nullptr;
    ViewExp* viewExp = nullptr;
    bool useView = false;
    Box2 region {1, 1, 0, 0};
    int numLights = -1;
    IRenderProgressCallback* progress = nullptr;
    bool began = false, ended = false, stopped = false;
    int passes = 0;
};

// Adds one page and filters the other tabs: tab-class tabs are removed, the rest filtered.
class RecordingTabObject : public ITabDialogObject {
public:
    void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) override {
        // The page is added under the tab's own class ID. AddPage may give null, and then
        // pageWindow is null too.
        ITabPage* page = dialog->AddPage(L"Recorder Settings", nullptr, tab->GetClassID(), tab, -1, 222, 0, 0, 20, -1);
        pageWindow = page ? page->GetHWND() : nullptr;
    }
    int AcceptTab(ITabDialogPluginTab* tab) override {
        return tab->GetSuperClassID() == TAB_DIALOG_PROC_CLASS_ID ? TAB_DIALOG_REMOVE_TAB : TAB_DIALOG_ADD_TAB_FILTERED;
    }
    HWND pageWindow = nullptr;
};

class RecordingRenderer : public Renderer {
public:
    Class_ID ClassID() override { return kRecordingRendererClassID; }
    void GetClassName(MSTR& s) override { s = L"RecordingRenderer"; }

    int Open(INode* scene, INode* vnode, ViewParams* vp, RendParams& rp, HWND, DefaultLight* lights, int numLights,
             RendProgressCallback* prog) override {
        // Raised before the record is filled, so renderActive counts this render as well. It is
        // raised even when the call then returns 0, and only Close lowers it.
        GetCOREInterface()->IncrRenderActive();
        calls.push_back("Open");
        OpenCall c;
        c.scene = scene;
        c.viewNode = vnode;
        c.hasView = vp != nullptr;
        if (vp) {
            c.view = *vp;
        }
        c.rendType = rp.rendType;
        c.width = rp.width;
        c.height = rp.height;
        c.inMtlEdit = rp.inMtlEdit != FALSE;
        c.netRender = rp.isNetRender != FALSE;
        c.regxmin = rp.nRegxmin;
        c.regxmax = rp.nRegxmax;
        c.regymin = rp.nRegymin;
        c.regymax = rp.nRegymax;
        c.envMap = rp.envMap;
        for (int i = 0; i < numLights; ++i) {
            c.lights.push_back(lights[i]);
        }
        c.hasProgress = prog != nullptr;
        c.renderActive = GetCOREInterface()->IsRenderActive();
        opens.push_back(c);
        // The record is already stored, so a refused Open can be inspected like an accepted one.
        return refuseOpen ? 0 : 1;
    }

    int Render(TimeValue t, Bitmap* bm, FrameRendParams& frp, HWND, RendProgressCallback* prog, ViewParams* vp) override {
        calls.push_back("Render " + std::to_string(t));
        RenderCall c;
        c.t = t;
        c.frame = frp;
        c.hasView = vp != nullptr;
        if (vp) {
            c.view = *vp;
        }
        if (bm) {
            c.bitmapWidth = bm->Width();
            c.bitmapHeight = bm->Height();
        }
        if (prog) {
            prog->SetTitle(L"Rendering");
        }
        // Integer division turns ticks into a frame number. At 30 frames per second a frame has
        // 160 ticks, so t = 320 gives frame 2 and a red of 0.2.
        const int frame = t / GetTicksPerFrame();
        // With the default of 4 the callback hears 1 of 4 up to 4 of 4. With 0 steps it hears no
        // progress and so has no chance to abort.
        for (int step = 0; step < progressSteps; ++step) {
            if (prog && prog->Progress(step + 1, progressSteps) == RENDPROG_ABORT) {
                c.aborted = true;
                break;
            }
        }
        // An aborted frame leaves the bitmap untouched. The abort shows in the record, not in the
        // return value.
        if (bm && !c.aborted) {
            std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
            for (int y = 0; y < bm->Height(); ++y) {
                for (int x = 0; x < bm->Width(); ++x) {
                    // Dividing by the full width keeps green below 1: a width of 4 gives 0, 0.25,
                    // 0.5 and 0.75. Blue does the same over the rows.
                    row[static_cast<size_t>(x)] = BMM_Color_fl(static_cast<float>(frame) / 10.f, static_cast<float>(x) / static_cast<float>(bm->Width()),
                                                               static_cast<float>(y) / static_cast<float>(bm->Height()), 1.f);
                }
                bm->PutPixels(0, y, bm->Width(), row.data());
            }
        }
        renders.push_back(c);
        // The frame chosen to fail is still painted and recorded; only the result differs.
        return frame == failFrame ? 0 : 1;
    }

    void Close(HWND, RendProgressCallback*) override {
        calls.push_back("Close");
        GetCOREInterface()->DecrRenderActive();
    }
    RendParamDlg* CreateParamDialog(IRendParams*, BOOL) override { return nullptr; }
    void ResetParams() override {}

    BaseInterface* GetInterface(Interface_ID id) override {
        if (id == TAB_DIALOG_OBJECT_INTERFACE_ID) {
            // Points into this renderer, so it must not be used after the renderer is gone.
            return &tabObject;
        }
        return Renderer::GetInterface(id);
    }
    void* GetInterface(ULONG id) override {
        if (id == I_RENDER_ID) {
            // Every request makes a new object with an empty call list, and lastIr follows the
            // newest one.
            lastIr = new RecordingIr();
            // The cast matters because the result travels as void*: the caller turns it back into
            // an IInteractiveRender pointer, so it has to be that address.
            return static_cast<IInteractiveRender*>(lastIr);
        }
        return Renderer::GetInterface(id);
    }

    // Settings kept in the scene file.
    IOResult Save(ISave* isave) override {
        // Three 32-bit integers in a fixed order, which Load must read back in the same order.
        isave->BeginChunk(5000);
        isave->WriteValue(static_cast<int32_t>(failFrame));
        isave->WriteValue(static_cast<int32_t>(refuseOpen ? 1 : 0));
        isave->WriteValue(static_cast<int32_t>(progressSteps));
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override {
        while (iload->OpenChunk() == IO_OK) {
            if (iload->CurChunkID() == 5000) {
                int32_t f = 0, r = 0, p = 0;
                // Read into temporaries first, so a chunk that ends early leaves the current
                // settings unchanged.
                if (iload->ReadValue(f) != IO_OK || iload->ReadValue(r) != IO_OK || iload->ReadValue(p) != IO_OK) {
                    return IO_ERROR;
                }
                failFrame = f;
                refuseOpen = r != 0;
                // Bounds the progress loop in Render whatever the file holds: -5 becomes 0 and
                // 5000 becomes 1000.
                progressSteps = p < 0 ? 0 : p > 1000 ? 1000 : p;
            }
            iload->CloseChunk();
        }
        return IO_OK;
    }

    std::vector<std::string> calls;
    std::vector<OpenCall> opens;
    std::vector<RenderCall> renders;
    // Far from any frame the tests would render, so nothing fails by default; 0 would not do,
    // being a real frame.
    int failFrame = -1000000;
    bool refuseOpen = false;
    int progressSteps = 4;
    RecordingTabObject tabObject;
    RecordingIr* lastIr = nullptr;
};

} // namespace TestShared
