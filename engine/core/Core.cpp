#include "core/Core.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include <OpenEXR/ImfThreading.h>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "preview/MaterialPreviewScene.h"
#include "settings/SettingIds.h"
#include "wx/WxLibrary.h"
#include "scene/GeometryCore.h"
#include "scene/Scene.h"
#include "scene/geometry/embree/EmbreeScene.h"
#include "threads/ThreadStart.h"
#include "win/Thread.h"

namespace Nuvela {

Core::Core() : vfb(this), distributedRender(this) {}

Core::~Core() {
    // The window reads the statistics and distributed-rendering objects: it goes first.
    vfb.destroyWindow();
    // Result handlers merge into the statistics and the worker pool's budget: they end before
    // either is destroyed.
    distributedRender.stopThreads();
    std::unique_ptr<RenderSession> current;
    {
        std::lock_guard<std::mutex> guard(sessionLock_);
        current.reset(session);
        session = nullptr;
    }
}

IScene* Core::createScene() { return new Scene(); }

void Core::destroyScene(IScene* scene) { delete scene; }

IFrameBuffer* Core::createFrameBuffer() { return new FrameBuffer(&stats, distributedRender.isSlaveLinked()); }

void Core::destroyFrameBuffer(IFrameBuffer* frameBuffer) { delete frameBuffer; }

IRenderPass* Core::createRenderPass(const RenderPassData& data) {
    Abstract::RenderPass* pass = Nuvela::createRenderPass(data);
    if (!pass) NUVELA_STOP("core/Core", 344);
    return pass;
}

void Core::destroyRenderPass(IRenderPass* pass) { delete pass; }

void Core::setupRender(IScene* scene, Abstract::Settings* settings, IFrameBuffer* frameBuffer, Abstract::Logger* logger,
                       const RenderPaths& paths) {
    Win::enableFlushToZero();
    {
        std::lock_guard<std::mutex> guard(sessionLock_);
        if (session) throw Exception(String("A render is already set up; end it before setting up another"),
                                     Exception::CODE_STOP);
    }
    if (logger) logger->log(String("====RENDER STARTED===="), Abstract::Logger::LOG_RENDER_START);
    stats.setRenderPaths(paths);
    auto created = std::make_unique<RenderSession>(static_cast<Scene*>(scene), settings,
                                                   static_cast<FrameBuffer*>(frameBuffer), logger, paths,
                                                   &stats, &scheduler);
    scheduler.setLogger(logger);
    std::lock_guard<std::mutex> guard(sessionLock_);
    session = created.release();
    distributedRender.clearLinkWake(); // link polls wait again while this render runs
}

void Core::render() {
    RenderSession* current = session; // written only by this (the render) thread
    if (!current) throw Exception(String("No render is set up: call setupRender before render"), Exception::CODE_STOP);
    const Abstract::Settings& settings = *current->settings;
    distributedRender.setMaxDumpPixels(settings.get(SettingId::DR_MAX_DUMP_PIXELS).getInt());
    const RenderRegion region = renderRegionOf(settings);
    distributedRender.setRenderRegion(region.x0, region.y0, region.x1, region.y1);
    current->render();
}

void Core::stopRender() {
    {
        std::lock_guard<std::mutex> guard(sessionLock_);
        if (session) session->stop.store(true, std::memory_order_relaxed);
    }
    // A slave's link poll ends at once: the loop that waits in it sees the render stopped.
    distributedRender.wakeLinkPoll();
}

void Core::clearStop() {
    std::lock_guard<std::mutex> guard(sessionLock_);
    if (session) session->stop.store(false, std::memory_order_relaxed);
    distributedRender.clearLinkWake();
}

bool Core::isStopRequested() const {
    std::lock_guard<std::mutex> guard(sessionLock_);
    return session && session->stopRequested();
}

void Core::endRender() {
    RenderSession* current = session;
    if (!current) return;
    // The session goes even when the report fails.
    std::unique_ptr<RenderSession> owned;
    struct Release {
        Core& core;
        std::unique_ptr<RenderSession>& owned;
        ~Release() {
            std::lock_guard<std::mutex> guard(core.sessionLock_);
            owned.reset(core.session);
            core.session = nullptr;
        }
    };
    {
        Release release{*this, owned};
        current->scene->groupCounter = 0;
        current->scene->instanceCounter = 0;
        if (current->logger) {
            if (const std::uint64_t cut = stats.counter(STATS_SURFACE_BOUND))
                current->logger->log(Str::fromUnsigned(cut) + " rays or shadow rays met more than " +
                                         Str::fromInt(MAX_SEGMENT_SURFACES) +
                                         " surfaces in a row and were stopped there: what lies beyond "
                                         "them is dark in this image",
                                     Abstract::Logger::LOG_WARNING);
            stats.logReport(*current->logger, *current->settings);
        }
    }
    scheduler.setLogger(nullptr);
}

void Core::checkSettings(Abstract::Settings* settings) {
    const int count = PropertyDescriptor::descriptorsCount();
    for (int i = 0; i < count; ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (!d || !d->isBuiltIn) continue;
        try {
            (void)settings->get(d->id);
        } catch (const Exception& e) {
            (void)e.getMessage();
            return;
        }
    }
}

IScene* Core::createMaterialPreviewScene(const MaterialPreviewParams& params, Abstract::Settings& settings) {
    return Nuvela::createMaterialPreviewScene(params, settings);
}

ICore* ICore::createInstance() { return new Core(); }

void ICore::destroyInstance(ICore* core) { delete core; }

namespace {
bool libraryStarted = false;
}

ICore::InitResult ICore::initLib(bool tryDrSlave) {
    if (libraryStarted) {
        // The ray-tracing kernel starts once per process: a second start-up is refused and the
        // library stays as it was started, with the descriptors a plug-in has added since.
        std::fputs("Nuvela: ICore::initLib called again without ICore::shutdownLib: the library was already started\n",
                   stderr);
        if (PropertyDescriptor::descriptorsCount() == 0) PropertyDescriptor::registerBuiltins();
    } else {
        PropertyDescriptor::registerBuiltins();
        initWxLibrary();
        startEmbreeDevice();
        // Dumps and EXR images compress their scan lines on one thread per processor.
        try {
            Imf::setGlobalThreadCount(workerThreadCount());
        } catch (const std::system_error& e) {
            // The threads that started end again; the library does not start.
            Imf::setGlobalThreadCount(0);
            releaseEmbreeDevice();
            shutdownWxLibrary();
            PropertyDescriptor::clearRegistry();
            failThreadStart(e.code().value(), "cannot start the image compression threads");
        }
        libraryStarted = true;
    }
    // A process started by a render node joins it over the loopback link.
    if (tryDrSlave && DistributedRender::connectToNuvelaNode()) return InitResult::INIT_DR_SLAVE;
    return InitResult::INIT_STANDALONE;
}

void ICore::shutdownLib() {
    libraryStarted = false;
    releaseEmbreeDevice();
    Imf::setGlobalThreadCount(0);
    shutdownWxLibrary();
    PropertyDescriptor::clearRegistry();
}

} // namespace Nuvela
