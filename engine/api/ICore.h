#pragma once
#include "api/Export.h"
#include "api/IFrameBuffer.h"
#include "api/IStats.h"
#include "misc/Object.h"

namespace Nuvela {

class IScene;
class IScheduler;
class IRenderPass;
class RenderPassData;
struct MaterialPreviewParams;
namespace Abstract {
class Settings;
class Logger;
} // namespace Abstract

// The core's frame buffer window object.
class NUVELA_API IWxVfb : public Polymorphic {
public:
    // True once the window exists (never in a headless build).
    virtual bool isShown() const = 0;
};

// Distributed-rendering object of the core.
class NUVELA_API IDistributedRender : public Polymorphic {
public:
    // Largest pixel count of one dump sent to the master (dr.maxDumpPixels).
    virtual void setMaxDumpPixels(int pixels) = 0;
    virtual void setRenderRegion(int x0, int y0, int x1, int y1) = 0;
    // True while this process holds a live link to a distributed-rendering node.
    virtual bool isSlaveLinked() const = 0;
};

// The core object: owns the worker pool, statistics, window and distributed-rendering objects
// and at most one render session.
class NUVELA_API ICore {
public:
    enum class InitResult : int { INIT_STANDALONE = 33, INIT_DR_SLAVE = 44 };

    virtual ~ICore() = default;
    virtual IStats* getStats() = 0;
    virtual IWxVfb* getVfb() = 0;
    virtual IScheduler* getScheduler() = 0;
    virtual IDistributedRender* getDistributedRender() = 0;
    virtual IScene* createScene() = 0;
    virtual void destroyScene(IScene* scene) = 0;
    virtual IFrameBuffer* createFrameBuffer() = 0;
    virtual void destroyFrameBuffer(IFrameBuffer* frameBuffer) = 0;
    virtual IRenderPass* createRenderPass(const RenderPassData& data) = 0;
    virtual void destroyRenderPass(IRenderPass* pass) = 0;
    virtual void setupRender(IScene* scene, Abstract::Settings* settings, IFrameBuffer* frameBuffer,
                             Abstract::Logger* logger, const RenderPaths& paths) = 0;
    virtual void render() = 0;
    virtual void stopRender() = 0;
    virtual void clearStop() = 0;
    virtual bool isStopRequested() const = 0;
    virtual void endRender() = 0;
    virtual void checkSettings(Abstract::Settings* settings) = 0;
    virtual void reserved() {}
    // Sets the preview settings and builds the preview scene, owned by the caller.
    virtual IScene* createMaterialPreviewScene(const MaterialPreviewParams& params, Abstract::Settings& settings) = 0;

    static ICore* createInstance();
    static void destroyInstance(ICore* core);
    // Once per process before any core: descriptors, wx layer, ray-tracing kernel.
    static InitResult initLib(bool tryDrSlave);
    static void shutdownLib();
};

} // namespace Nuvela
