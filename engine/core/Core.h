#pragma once
#include <mutex>

#include "api/ICore.h"
#include "core/Stats.h"
#include "distributed/DistributedRender.h"
#include "threads/Scheduler.h"
#include "vfb/WxVfb.h"

namespace Nuvela {

class RenderSession;

// The object behind ICore: the long-lived services of the library and at most one render
// session. setupRender, render and endRender run on one thread; stopRender, clearStop and
// isStopRequested may come from any thread at any time.
class Core final : public ICore, public Noncopyable {
public:
    Core();
    ~Core() override;

    IStats* getStats() override { return &stats; }
    IWxVfb* getVfb() override { return &vfb; }
    IScheduler* getScheduler() override { return &scheduler; }
    IDistributedRender* getDistributedRender() override { return &distributedRender; }
    IScene* createScene() override;
    void destroyScene(IScene* scene) override;
    IFrameBuffer* createFrameBuffer() override;
    void destroyFrameBuffer(IFrameBuffer* frameBuffer) override;
    IRenderPass* createRenderPass(const RenderPassData& data) override;
    void destroyRenderPass(IRenderPass* pass) override;
    void setupRender(IScene* scene, Abstract::Settings* settings, IFrameBuffer* frameBuffer, Abstract::Logger* logger,
                     const RenderPaths& paths) override;
    void render() override;
    void stopRender() override;
    void clearStop() override;
    bool isStopRequested() const override;
    void endRender() override;
    void checkSettings(Abstract::Settings* settings) override;
    IScene* createMaterialPreviewScene(const MaterialPreviewParams& params, Abstract::Settings& settings) override;

    // The current session (null outside setupRender ... endRender); for the render thread.
    RenderSession* currentSession() const { return session; }

    Scheduler scheduler;
    WxVfb vfb;
    DistributedRender distributedRender;
    RenderSession* session = nullptr;
    Stats stats;

private:
    // Guards the session pointer against its deletion while another thread stops the render;
    // held only for the pointer's publication and for a flag access, never while rendering.
    mutable std::mutex sessionLock_;
};

} // namespace Nuvela
