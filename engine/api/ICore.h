#pragma once
#include <utility>

#include "api/Export.h"
#include "api/IFrameBuffer.h"
#include "api/IStats.h"
#include "base/Object.h"

class wxMenuBar;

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

namespace Abstract {
// The host's answers to the frame buffer window's buttons; called on the window's GUI thread.
// The window never owns it.
class VfbCallbacks {
public:
    virtual ~VfbCallbacks() = default;
    virtual void onClose() {}
    virtual void render() {}
    virtual void stop() {}
    virtual void copyToHost(int channel) {}
    virtual void save(int channel) {}
    // A menu bar for the window (the window takes it), or null.
    virtual wxMenuBar* getMenuBar() { return nullptr; }
    virtual void onMenu(int id, bool isChecked) {}
    // Buttons whose actions only a host has; the window shows those the host offers.
    enum HostAction { SAVE, COPY_TO_HOST, RENDER };
    virtual bool offers(HostAction action) const { return true; }
};
} // namespace Abstract

// The core's frame buffer window. Every operation may be called from any thread: the window
// lives on the library's GUI thread and calls are carried out there (refresh without waiting).
// Without a display show throws Exception ("no display") and nothing else happens.
class IWxVfb : public Polymorphic {
public:
    struct EnviroConfig {
        unsigned char textColour[3] = {200, 200, 200};
        unsigned char backgroundColour[3] = {68, 68, 68};
        unsigned char bevelLightColour[3] = {56, 56, 56};
        unsigned char bevelDarkColour[3] = {11, 11, 11};
        unsigned char highlightColour[3] = {68, 126, 211};
        // The host's main window; unused on this platform (the window has no parent).
        void* hostWindow = nullptr;
    };

    // Shows the window for a render of frameBuffer (set up by the host before) and answers its
    // native handle. The frame buffer and callbacks stay the caller's.
    virtual void* show(IFrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks, const EnviroConfig& config) = 0;
    virtual void renderEnded() = 0;
    virtual void setVisible(bool visible) = 0;
    // Repaints the window (does not wait for the paint).
    virtual void refresh() = 0;
    // -2 Alpha, -1 BEAUTY, n render pass n.
    virtual void selectChannel(int channel) = 0;
    // True while the window exists and is shown.
    virtual bool isShown() const = 0;
};

// Answer of IDistributedRender::pollServer.
enum class DrLinkStatus : int { CONTINUE = 111, NO_LINK = 222, STOP = 333 };

// The job of a distributed-rendering master for one frame.
struct DrJob {
    Stack<String> addresses;              // one server address (dotted or host name) each
    IFrameBuffer* frameBuffer = nullptr;  // the final-render frame buffer
    String sceneFile;                     // the scene saved for this render
    String parameters;                    // "<year> <frame>"
    bool autoDiscovery = false;           // search the network every 5 s during the render
    // Once the render has ended, a server that sends no byte of a dump it announced for this
    // long, or still sends ten times as long after the end, is given up (dr.finalWait).
    int finalWaitMs = 10000;
};

// Distributed-rendering object of the core: the master side (finding servers, sending the
// job, merging their results) and the slave-renderer side (the loopback link to the node).
class IDistributedRender : public Polymorphic {
public:
    // Broadcasts one discovery request and collects (host name, address) pairs until 2 s pass
    // without an answer; sorted by address, each server once.
    virtual void findSlaves(Stack<std::pair<String, String>>& found) = 0;
    virtual void start(const DrJob& job) = 0;
    // weightMerged (optional) receives the sample weight merged from the job's slaves, and
    // frameWeight (optional) the job frame buffer's whole weight after the last merge.
    virtual void terminateSlaves(bool wait, double* weightMerged = nullptr, double* frameWeight = nullptr) = 0;
    // weightSent (optional) is increased by the sample weight of the stripes written.
    virtual void dumpToServer(IFrameBuffer* fb, IStats* stats, bool all, double* weightSent = nullptr) = 0;
    // Waits up to a second for the node's end word; the core's stopRender ends the wait at once.
    virtual DrLinkStatus pollServer() = 0;
    virtual void disconnectServer() = 0;
    virtual int slaveCount() = 0;
    // Index outside 0 .. slaveCount() - 1: false, -1 and an empty address.
    virtual void slaveInfo(int index, bool& active, int& lastDumpTime, String& address) = 0;
    // After terminateSlaves: the servers of the ended job that it never reached or whose samples
    // it left out, as (address, why) in the order they were served, each once; why reads after
    // the address ("did not answer: ...").
    virtual void unservedSlaves(Stack<std::pair<String, String>>& out) = 0;

    // What this process's render of the scene lacks (files it cannot open, what it skips), one
    // item a line, set once the scene is translated. A slave renderer's dumps carry it; a
    // master leaves out the samples of a node that lacked an item the master's own render did
    // not, and names that node and the items after terminateSlaves (unservedSlaves).
    virtual void setSceneGaps(const String& gaps) = 0;

    // dr.maxDumpPixels: a slave's dumps are stripes of maxDumpPixels / (region height) + 1 rows.
    virtual void setMaxDumpPixels(int pixels) = 0;
    virtual void setRenderRegion(int x0, int y0, int x1, int y1) = 0;
    // True while this process holds a live link to a distributed-rendering node.
    virtual bool isSlaveLinked() const = 0;
};

// The core object: owns the worker pool, statistics, window and distributed-rendering objects
// and at most one render session.
class ICore {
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

    NUVELA_API static ICore* createInstance();
    NUVELA_API static void destroyInstance(ICore* core);
    // Once per process before any core: descriptors, wx layer, ray-tracing kernel.
    NUVELA_API static InitResult initLib(bool tryDrSlave);
    NUVELA_API static void shutdownLib();
};

} // namespace Nuvela
