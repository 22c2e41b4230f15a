#pragma once
// ActiveShade: the interactive render that the host drives through IInteractiveRender. The
// host's main thread records scene changes; a run thread of its own translates the changed
// nodes under the host's scene lock and restarts the core's render, polling for changes every
// 200 ms. An edit of the scene first stops the running pass (its render reads maps without the
// lock), so that no pass reads a half-made edit.
#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Notify.h"
#include "Ref.h"
#include "Render.h"
#include "core/SceneCallbackManager.h"
#include "maxApi/RenderParams.h"
#include "threads/StandbyThread.h"

class INode;

namespace Nuvela {

class NuvelaMax;

// The renderer's ActiveShade session: the host's IInteractiveRender object, its references to
// the scene and its run thread.
class MyIr : public IInteractiveRender, public ReferenceMaker, public TimeChangeCallback {
public:
    MyIr();
    // Ends a session still running (EndSession), then releases what the object holds.
    ~MyIr() override;
    MyIr(const MyIr&) = delete;
    MyIr& operator=(const MyIr&) = delete;

    BaseInterface* GetInterface(Interface_ID id) override { return IInteractiveRender::GetInterface(id); }
    void* GetInterface(ULONG) override { return nullptr; }

    // Refused (nothing happens) while another session of the process runs.
    void BeginSession() override;
    // Asks the run's loop to end, waits for it, copies the ActiveShade settings back into the
    // production renderer and releases the references and registrations.
    void EndSession() override;
    void SetOwnerWnd(HWND owner) override { ownerWnd_ = owner; }
    HWND GetOwnerWnd() const override { return ownerWnd_; }
    void SetIIRenderMgr(IIRenderMgr* mgr) override { renderMgr_ = mgr; }
    IIRenderMgr* GetIIRenderMgr() const override { return renderMgr_; }
    // A new bitmap (or one of another size) rebuilds the frame buffer before the next pass;
    // the run thread no longer touches the previous bitmap once this returns.
    void SetBitmap(::Bitmap* destination) override;
    ::Bitmap* GetBitmap() const override;
    void SetSceneINode(INode* sceneNode) override { renderParams_.scene = sceneNode; }
    INode* GetSceneINode() const override { return renderParams_.scene; }
    void SetUseViewINode(bool use) override { useViewNode_ = use; }
    bool GetUseViewINode() const override { return useViewNode_; }
    void SetViewINode(INode* viewNode) override { renderParams_.viewNode = viewNode; }
    INode* GetViewINode() const override { return renderParams_.viewNode; }
    void SetViewExp(ViewExp* viewExp) override;
    ViewExp* GetViewExp() const override { return viewExp_; }
    void SetRegion(const Box2& region) override;
    const Box2& GetRegion() const override { return region_; }
    void SetDefaultLights(DefaultLight*, int) override {}
    const DefaultLight* GetDefaultLights(int& numDefLights) const override {
        numDefLights = 0;
        return nullptr;
    }
    void SetProgressCallback(IRenderProgressCallback* prog) override { progress_ = prog; }
    const IRenderProgressCallback* GetProgressCallback() const override { return progress_; }
    void Render(Bitmap*) override {}
    ULONG GetNodeHandle(int, int) override { return 0; }
    bool GetScreenBBox(Box2&, INode*) override { return false; }
    BOOL IsRendering() override { return ended_ ? FALSE : TRUE; }

    int NumRefs() override;
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    // The time slider moved: the whole scene is translated again.
    void TimeChanged(TimeValue t) override;

private:
    static void onNotification(void* param, NotifyInfo* info);
    // The scene lock's edit listener: stops the running pass and waits for its render to end.
    static void onSceneEdit(void* param);
    static void runJob(std::uint64_t self);
    static void recordLauncher(std::uint64_t self);

    // The run thread's loop: start and set up the run, then passes until one ends the run,
    // then end the run.
    struct Run;
    struct Pass;
    enum class PassEnd;
    void runLoop();
    void startRun(Run& run);
    // Under the scene read lock; false (with the reason in the run) when the run cannot render.
    bool setUpRun(Run& run);
    void setUpFrameBuffer(Run& run);
    // One pass: prepared, watched until an event ends it, finished. False when the run ends.
    bool runPass(Run& run);
    // Under the scene read lock: the frame, the camera, the changed nodes, then the render on
    // the launcher thread.
    Pass preparePass(Run& run);
    // The bitmap's size and the region into the frame's parameters; true when the size changed.
    bool setUpFrame(Run& run, Pass& pass);
    void translateChanges(Run& run, TimeValue t);
    void launchPass(Run& run, Pass& pass);
    // Polls every 200 ms, showing the image, until an event ends the pass.
    PassEnd watchPass(Run& run, Pass& pass);
    // Waits one poll for EndSession; true when it asked the run to end.
    bool waitForEndRequest(std::unique_lock<std::mutex>& lock);
    // Holds changesLock_.
    bool changeRecorded(const Run& run, const Pass& pass) const;
    bool environmentChanged(Run& run, const Pass& pass);
    // Updates the frame window while it is still on the pass's bitmap; true when it did.
    bool showImage(Run& run, const Pass& pass);
    // Stops the render, waits for it and rethrows its failure.
    void finishPass(Run& run, const Pass& pass);
    void stopPass(Run& run);
    void endRun(Run& run);
    void startLauncher();
    void stopLauncher();

    void unregister();
    // Main thread: a reference in the first free slot of refs_ (nothing when held already).
    void reference(ReferenceTarget* target);
    // Depth first, children before their parent, each node followed by its material.
    void referenceTree(INode* node);
    // The following hold changesLock_.
    void markTreeChanged(INode* node);
    void markMaterialUsers(INode* node, Mtl* material);

    SceneCallbackManager sceneCallbacks_;
    HWND ownerWnd_ = nullptr;
    IIRenderMgr* renderMgr_ = nullptr;
    IRenderProgressCallback* progress_ = nullptr;
    ::Bitmap* bitmap_ = nullptr; // guarded by changesLock_ once the run started
    Box2 region_;
    bool useViewNode_ = false;
    std::atomic<bool> ended_ {false};
    // The run and launcher threads while the run lasts: their own writes to the renderer's
    // settings are no edits.
    std::atomic<std::thread::id> runThread_ {};
    std::atomic<std::thread::id> launcherThread_ {};
    // The launcher thread (runs the core's render) while the run lasts. launchLock_ serialises a
    // pass's start with the edit listener's stop.
    std::mutex launchLock_;
    std::unique_ptr<StandbyThread> launcher_;
    RenderParams renderParams_;
    ViewExp* viewExp_ = nullptr;
    NuvelaMax* renderer_ = nullptr;
    StandbyThread thread_;

    // What the main thread records and the run thread takes between passes.
    mutable std::mutex changesLock_;
    std::condition_variable endSignal_;
    std::set<INode*> changedNodes_;
    std::set<INode*> removedNodes_;
    bool restart_ = false;
    bool regionChanged_ = false;
    bool endRequested_ = false;

    // The host references (main thread only); empty slots are null and are reused.
    std::vector<ReferenceTarget*> refs_;
    bool active_ = false;
};

// A new ActiveShade object, owned by the caller.
IInteractiveRender* createInteractiveRender();

} // namespace Nuvela
