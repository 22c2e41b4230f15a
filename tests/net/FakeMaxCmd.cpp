// The stand-in for the host's command-line renderer, run by a node as "3dsmaxcmd": it reads
// the scene path, -o:, -start: and -end:, joins the node as the slave renderer through
// ICore::initLib(true) and renders the preview scene, polling the link and dumping its
// results as the renderer plug-in does. Its "scene" is a key=value text: width, height,
// seed, passes (0: until the master ends), holdUntilEnd, threads, syncMs (dump interval),
// maxDumpPixels, and mode "exit" to end before joining.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "NetFixture.h"
#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"

namespace Nuvela::Testing {

int fakeMaxMain(int argc, char** argv) {
    std::string scene, output;
    int start = -1, end = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-o:", 0) == 0)
            output = a.substr(3);
        else if (a.rfind("-start:", 0) == 0)
            start = std::atoi(a.c_str() + 7);
        else if (a.rfind("-end:", 0) == 0)
            end = std::atoi(a.c_str() + 5);
        else if (!a.empty() && a[0] != '-' && scene.empty())
            scene = a;
    }
    std::printf("fake 3dsmaxcmd: scene %s output %s frames %d-%d\n", scene.c_str(), output.c_str(), start, end);
    std::fflush(stdout);
    auto kv = readKeyValues(scene);
    auto number = [&](const char* key, int fallback) { return kv.count(key) ? std::atoi(kv[key].c_str()) : fallback; };
    if (kv["mode"] == "exit") return 3;

    if (ICore::initLib(true) != ICore::InitResult::INIT_DR_SLAVE) {
        std::printf("fake 3dsmaxcmd: no node to join\n");
        return 2;
    }
    ICore* core = ICore::createInstance();
    IDistributedRender* dr = core->getDistributedRender();
    int rc = 0;
    {
        SettingsStore settings;
        IScene* preview = buildPreview(settings, number("width", 32), number("height", 24), number("seed", 7),
                                       number("passes", 0), 0, number("maxDumpPixels", 500000));
        settings.set(SettingId::NUM_THREADS, PropertyValue(number("threads", 0)));
        IFrameBuffer* fb = core->createFrameBuffer();
        fb->setup(&settings, nullptr);
        StageForwarder logger(core->getStats());
        if (dr->pollServer() == DrLinkStatus::CONTINUE) {
            core->setupRender(preview, &settings, fb, &logger, RenderPaths());
            std::atomic<bool> done{false};
            const int sync = number("syncMs", 300);
            std::thread poller([&] {
                auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(sync);
                while (!done.load()) {
                    if (dr->pollServer() != DrLinkStatus::CONTINUE) {
                        core->stopRender();
                        break;
                    }
                    if (std::chrono::steady_clock::now() >= next) {
                        dr->dumpToServer(fb, core->getStats(), false);
                        next += std::chrono::milliseconds(sync);
                    }
                }
            });
            core->render();
            done.store(true);
            poller.join();
            // holdUntilEnd: a render that ended by its own limit waits for the master's END.
            if (number("holdUntilEnd", 0))
                while (dr->pollServer() == DrLinkStatus::CONTINUE) {
                }
            dr->dumpToServer(fb, core->getStats(), true);
            dr->disconnectServer();
            core->endRender();
        } else {
            rc = 4;
        }
        core->destroyFrameBuffer(fb);
        core->destroyScene(preview);
    }
    ICore::destroyInstance(core);
    ICore::shutdownLib();
    std::printf("fake 3dsmaxcmd: done\n");
    return rc;
}

} // namespace Nuvela::Testing
