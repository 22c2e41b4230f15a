/*
 * Implements ICore with bodies that do nothing or return null or false, so a test derives from it
 * and writes just the calls it cares about. No state is kept between calls: after stopRender,
 * isStopRequested still answers false.
 */
#pragma once
// A core object that does nothing and makes nothing; a test overrides what it records.
#include "api/ICore.h"

namespace Nuvela::Testing {

class NullCore : public ICore {
public:
    IStats* getStats() override { return nullptr; }
    IWxVfb* getVfb() override { return nullptr; }
    IScheduler* getScheduler() override { return nullptr; }
    IDistributedRender* getDistributedRender() override { return nullptr; }
    // With null from the create methods, code under test gets no scene, buffer or pass unless a
    // subclass supplies one.
    IScene* createScene() override { return nullptr; }
    void destroyScene(IScene*) override {}
    IFrameBuffer* createFrameBuffer() override { return nullptr; }
    void destroyFrameBuffer(IFrameBuffer*) override {}
    IRenderPass* createRenderPass(const RenderPassData&) override { return nullptr; }
    void destroyRenderPass(IRenderPass*) override {}
    void setupRender(IScene*, Abstract::Settings*, IFrameBuffer*, Abstract::Logger*, const RenderPaths&) override {}
    void render() override {}
    void stopRender() override {}
    void clearStop() override {}
    bool isStopRequested() const override { return false; }
    void endRender() override {}
    void checkSettings(Abstract::Settings*) override {}
    IScene* createMaterialPreviewScene(const MaterialPreviewParams&, Abstract::Settings&) override { return nullptr; }
};

} // namespace Nuvela::Testing
