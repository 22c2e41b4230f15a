#pragma once
// The host's render drivers: a production render (Open, Render per frame, Close), a
// material-editor render of a sample sphere and an ActiveShade session, with the pieces they
// hand the renderer (progress callback, default lights, render elements, Render Setup tabs).
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "OutputFiles.h"
#include "Render.h"

class Mtl;

namespace host {

// The host's progress callback: counts titles and reports and records the first
// RECORDED_ENTRIES of each (a render of many frames reports without end, so the record stays
// bounded), forwards them to another callback and answers abort after a given number of reports
// (or when the other callback aborts).
class RenderProgress : public IRenderProgressCallback {
public:
    static constexpr size_t RECORDED_ENTRIES = 64;
    explicit RenderProgress(RendProgressCallback* forward = nullptr, int abortAfter = -1) : forward_(forward), abortAfter_(abortAfter) {}
    void SetTitle(const MCHAR* title) override;
    int Progress(int done, int total) override;
    bool aborted() const { return aborted_; }
    void abort() { aborted_ = true; }
    long long titleCount() const { return titleCount_; }
    long long reportCount() const { return reportCount_; }
    std::vector<std::wstring> titles;
    std::vector<std::pair<int, int>> reports;

private:
    RendProgressCallback* forward_;
    int abortAfter_;
    long long titleCount_ = 0, reportCount_ = 0;
    bool aborted_ = false;
};

// The render elements of the scene, held as references.
class RenderElementManager : public IRenderElementMgr, public ReferenceMaker {
public:
    ~RenderElementManager() override;
    BOOL AddRenderElement(IRenderElement* element) override;
    BOOL RemoveRenderElement(IRenderElement* element) override;
    void RemoveAllRenderElements() override;
    int NumRenderElements() override { return static_cast<int>(elements_.size()); }
    IRenderElement* GetRenderElement(int index) override;
    void SetElementsActive(BOOL active) override { active_ = active != FALSE; }
    BOOL GetElementsActive() const override { return active_; }
    void SetDisplayElements(BOOL display) override { display_ = display != FALSE; }
    BOOL GetDisplayElements() const override { return display_; }

    int NumRefs() override { return static_cast<int>(elements_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle r) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle h, PartID&, RefMessage msg, BOOL) override;

private:
    std::vector<IRenderElement*> elements_;
    bool active_ = true, display_ = true;
};

// The lights the host gives a renderer when the scene has none: a key light above, left
// and in front of the scene and a dimmer fill light opposite it.
std::vector<DefaultLight> makeDefaultLights();
// Whether a renderable node below root holds a light.
bool sceneHasLights(INode* root, TimeValue t);
// The first node below root (depth first) whose object is a camera, or the camera node of
// that name; null when there is none.
INode* findCameraNode(const std::wstring& name = L"", INode* root = nullptr);
// The view of a camera node at t, as the host passes it (world-to-camera transform, field of
// view, target distance, environment ranges, projection).
ViewParams cameraView(INode* camera, TimeValue t);
// A view from the front of the scene, looking along +Y, for renders without a camera.
ViewParams defaultView();
// Whether the renderer states the requirement (through its requirements interface).
bool rendererRequires(Renderer* r, IRendererRequirements::Requirement req);

using BitmapPtr = std::unique_ptr<Bitmap, void (*)(Bitmap*)>;

struct RenderJob {
    int width = 640, height = 480;
    // The view node (a camera node); null renders `view`.
    INode* camera = nullptr;
    ViewParams view = defaultView();
    // Frame times; empty renders the current time.
    std::vector<TimeValue> frames;
    // Render region in pixels (left, top, right, bottom; right and bottom exclusive, top-left
    // origin); empty renders the whole image.
    Box2 region;
    bool netRender = false;
    // Bitmap to render into; null makes one of the job's size (float when the renderer
    // wants 32-bit floating-point output, else 32-bit).
    Bitmap* target = nullptr;
    // Progress is reported to this callback as well; after abortAfter reports the render is
    // aborted (negative: never).
    RendProgressCallback* progress = nullptr;
    int abortAfter = -1;
    // Called after each rendered frame with its time and image; answering false stops the
    // render (a failed frame).
    std::function<bool(TimeValue, Bitmap*)> frameDone;
    // Called after frameDone with each enabled render element's name, the output file its
    // bitmap names (empty: none) and its image; answering false fails the frame.
    std::function<bool(TimeValue, const std::wstring& element, const std::wstring& file, Bitmap*)> elementDone;
    // The file the caller writes a frame's image to (element empty) or an enabled element's
    // image to (file: the one its bitmap names, or empty); empty: no file. Each is checked
    // before the renderer opens: one that cannot be written, lies outside the job folder
    // (jobFolderProblem) or has two writers fails the job at once, naming the file and the
    // reason (or both writers).
    std::function<std::wstring(TimeValue, const std::wstring& element, const std::wstring& file)> outputFile;
    // False: whether each file can be written is left to its frame (the job folder and the
    // writers of one file are still checked before the render).
    bool checkOutputsWritable = true;
    // True: a frame stopped in the middle (the progress aborted) still goes to frameDone and
    // elementDone as it is; it does not count as rendered.
    bool writeStoppedFrame = false;
};

struct RenderResult {
    int openResult = 0;
    std::vector<TimeValue> framesRendered;
    bool aborted = false;
    std::wstring error; // empty when every frame was rendered
    BitmapPtr bitmap {nullptr, [](Bitmap* b) { b->DeleteThis(); }};
    // The first titles and reports of the render (RenderProgress::RECORDED_ENTRIES of each)
    // and how many there were.
    std::vector<std::wstring> progressTitles;
    std::vector<std::pair<int, int>> progressReports;
    long long progressTitleCount = 0, progressReportCount = 0;
    bool ok() const { return error.empty(); }
};

// Production render: RendParams and ViewParams as the host fills them, default lights when
// the scene has none, then Open; Render for each frame while nothing failed or aborted;
// Close (also after a refused Open).
RenderResult renderProduction(Renderer* renderer, const RenderJob& job);

// Material-editor render: a sample sphere with the material, seen from the front, in a
// scene of its own, size x size pixels, inMtlEdit set, the background map as environment,
// the default lights.
RenderResult renderMaterialEditor(Renderer* renderer, Mtl* material, int size, Texmap* background = nullptr);

// An ActiveShade session: the renderer's interactive object is given the owner window, this
// manager, a bitmap, the scene, the view and the default lights, then BeginSession. Pump
// runs the host's event loop while it renders; End calls EndSession.
class ActiveShadeSession : public IIRenderMgr {
public:
    ActiveShadeSession(Renderer* renderer, int width, int height, INode* camera = nullptr);
    ~ActiveShadeSession() override;
    ActiveShadeSession(const ActiveShadeSession&) = delete;
    ActiveShadeSession& operator=(const ActiveShadeSession&) = delete;
    // False when the renderer offers no interactive object.
    bool begin(int abortAfter = -1);
    // Pumps the core interface up to maxPumps times while the session renders; answers the
    // number of pumps made.
    int pump(int maxPumps);
    void end();
    IInteractiveRender* interactive() { return ir_; }
    // The session's bitmap (the latest after a resize).
    Bitmap* bitmap();
    RenderProgress& progress() { return progress_; }
    int displayUpdates() const;
    // Waits until the renderer has shown count more images than when called (it shows one each
    // time it waits for changes with a render running); false after timeoutMs.
    bool waitForDisplayUpdates(int count, int timeoutMs);

    // What the user changes while the session runs. Nodes, materials and maps reach the
    // renderer through their references; these forward the rest.
    // The window takes a new size: a new bitmap replaces the old one.
    void resize(int width, int height);
    // The region to render again (empty: the whole image).
    void setRegion(const Box2& region);
    // The time slider.
    void setTime(TimeValue t);
    // The environment: its map, whether it is used, the background colour.
    void setEnvironmentMap(Texmap* map);
    void setUseEnvironmentMap(bool use);
    void setBackground(const Point3& colour);

    bool IsActive() const override { return active_; }
    HWND GetHWnd() const override { return window_; }
    ViewExp* GetViewExp() override { return nullptr; }
    void UpdateDisplay() override;
    void Close() override { end(); }

private:
    Renderer* renderer_;
    IInteractiveRender* ir_ = nullptr;
    BitmapPtr bitmap_;
    INode* camera_;
    HWND window_ = nullptr;
    RenderProgress progress_;
    std::vector<DefaultLight> lights_;
    bool active_ = false;
    // Guards bitmap_ and updates_: the renderer shows its images from a thread of its own.
    mutable std::mutex displayLock_;
    std::condition_variable displayed_;
    int updates_ = 0;
};

// Render Setup as a tabbed dialog: the renderer's tab object adds its pages, and every other
// tab is offered to its filter.
class TabbedDialog : public ITabbedDialog {
public:
    struct Page;
    TabbedDialog();
    ~TabbedDialog() override;
    ITabPage* AddPage(const MCHAR* text, HWND dialog, const Class_ID& pageId, ITabDialogPluginTab* tab, int index = -1, int helpId = 0,
                      int left = 0, int top = 0, int border = 0, int insertBefore = -1) override;
    int GetNbPages() const override { return static_cast<int>(pages_.size()); }
    ITabPage* GetPage(int index) const override;
    const Page& page(int index) const { return *pages_.at(static_cast<size_t>(index)); }

    struct Page : ITabPage {
        HWND GetHWND() override { return window; }
        Class_ID GetPageID() override { return id; }
        std::wstring text;
        HWND window = nullptr;
        Class_ID id;
        ITabDialogPluginTab* tab = nullptr;
        int numbers[6] = {};
    };

private:
    std::vector<std::unique_ptr<Page>> pages_;
};

// A tab of Render Setup other than the renderer's.
struct SetupTab : ITabDialogPluginTab {
    SetupTab(Class_ID id, SClass_ID sclass) : id_(id), sclass_(sclass) {}
    Class_ID GetClassID() override { return id_; }
    SClass_ID GetSuperClassID() override { return sclass_; }
    Class_ID id_;
    SClass_ID sclass_;
};

// Builds Render Setup for the renderer: its tab object (when it has one) adds its pages to
// dialog; answers the filter's answer for each of otherTabs (TAB_DIALOG_ADD_TAB without a
// tab object).
std::vector<int> openRenderSetup(Renderer* renderer, TabbedDialog& dialog, const std::vector<SetupTab*>& otherTabs);

} // namespace host
