#pragma once
// Distributed rendering around one production frame: the master's job (the scene saved as
// sent_scene.max and handed to the core with the node list) or, in a process that a render node
// started, the slave's link checks and the stripes it sends while it renders.
#include <cstdint>

#include "base/String.h"

class IParamBlock2;

namespace Nuvela {
class IDistributedRender;
class RenderParams;
struct RenderContext;
namespace Abstract {
class Settings;
class Logger;
}

// The host version year a master sends with its job; a node starts the host of that year.
inline constexpr int DR_HOST_YEAR = 2015;
// The scene file a master writes into the plug-in data folder and sends to its nodes.
inline constexpr const char* DR_SENT_SCENE = "sent_scene.max";

class DrState {
public:
    // drSlave: the process joined a node at start-up. With dr.enable on (and not a slave frame)
    // saves the scene and starts the master job with the node list of rendererBlock (drSlavesIp).
    DrState(RenderContext& context, const RenderParams& params, IDistributedRender* distributedRender,
            const Abstract::Settings& settings, IParamBlock2* rendererBlock, bool drSlave, std::int64_t nowMs,
            Abstract::Logger* logger = nullptr);
    // Ends the frame when endFrame was not called (a frame that failed).
    ~DrState() { endFrame(); }
    DrState(const DrState&) = delete;
    DrState& operator=(const DrState&) = delete;

    // The slave's work in one iteration of the polling loop: a link check every pollInterval
    // (any answer but continue stops the render) and a partial dump every dumpInterval.
    void poll(std::int64_t nowMs);
    // After the render thread has ended: a slave sends the whole image and closes its link; a
    // master ends its nodes' jobs and waits for their last results. Once per frame. The host's
    // log gets the frame's sample weights: a slave's "Nuvela DR: weight sent <w>", a master's
    // "Nuvela DR: weight own <w> merged <w> final <w>" (own is final less merged). A master's
    // render then warns, once per render and node, of each node the job did not reach, and
    // that the frame rendered on the master alone when no node's result was merged.
    void endFrame();

    // Once the scene is translated: what this render lacks (each file the scene names that
    // cannot be opened, as "file "<absolute name>" cannot be opened", and each line reported of
    // what it skips), one item a line, for the core. A slave's dumps carry it; a master leaves
    // out the samples of a node that lacked more, and endFrame names that node and the items.
    void sceneTranslated();
    static String sceneGaps();

    // "<year> <frame>".
    static String parameterText(int year, int frame);

    std::int64_t lastPoll = 0;
    int pollInterval = 333;
    std::int64_t lastDump = 0;
    int dumpInterval = 1000;
    bool slave = false;
    bool jobStarted = false;
    bool ended = false;
    // Sample weight a slave has sent this frame.
    double weightSent = 0.0;
    IDistributedRender* distributedRender = nullptr;
    RenderContext* context = nullptr;

private:
    // The warnings of a master's frame whose nodes brought the weight merged.
    void reportUnserved(double merged);
};

} // namespace Nuvela
