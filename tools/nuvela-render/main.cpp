// nuvela-render: renders the material preview scene through ICore and writes the image files
// and the EXR dump that the command line asks for.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "PreviewScene.h"
#include "RenderOptions.h"
#include "TerminalLogger.h"
#include "WindowHost.h"
#include "api/ICore.h"
#include "api/IFrameBuffer.h"
#include "api/IStats.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "math/Bitmap.h"
#include "wx/RgbBitmapIterator.h"
#include "wx/ImageIo.h"

using namespace Nuvela;

namespace {

constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_INTERRUPTED = 130;

std::atomic<bool> interrupted{false};
// The frame buffer window's Stop button.
std::atomic<bool> windowStop{false};

} // namespace

// Xlib's error hook, declared here: its header's macros would clash with ours.
extern "C" {
struct _XDisplay;
typedef int (*XIOErrorHandler)(_XDisplay*);
XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler);
}

namespace {

// The window whose display connection is watched.
std::atomic<Cli::WindowHost*> watchedWindow{nullptr};

// Xlib's answer to a lost display connection, on the GUI thread. Xlib ends the process when it
// returns, so it does not: the main thread stops the render, writes the outputs and exits.
int onDisplayLost(_XDisplay*) {
    static const char text[] = "\nnuvela-render: the display is gone; stopping the render and writing the outputs\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    if (Cli::WindowHost* window = watchedWindow.load()) window->displayGone();
    for (;;) ::pause();
}
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

int fail(int code, const std::string& reason) {
    std::fprintf(stderr, "nuvela-render: %s\n", Cli::oneLine(reason).c_str());
    return code;
}

// Turns the first SIGINT into ICore::stopRender while a session exists; a second SIGINT ends
// the process (the handler is installed with SA_RESETHAND).
class InterruptWatcher {
public:
    explicit InterruptWatcher(ICore& core) : core_(core) {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, &previous_);
        thread_ = std::thread([this] { run(); });
    }
    ~InterruptWatcher() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        sigaction(SIGINT, &previous_, nullptr);
    }

    // The session exists from setupRender to endRender; stopRender is called only inside.
    template <class F>
    void changeSession(bool live, F&& call) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!live) live_ = false;
        call();
        if (live) {
            live_ = true;
            if (interrupted.load(std::memory_order_relaxed)) core_.stopRender();
        }
    }

private:
    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        bool stopped = false;
        while (!done_) {
            wake_.wait_for(guard, std::chrono::milliseconds(50));
            if (live_ && !stopped && windowStop.load(std::memory_order_relaxed)) {
                core_.stopRender();
                stopped = true;
            }
            if (live_ && !stopped && interrupted.load(std::memory_order_relaxed)) {
                core_.stopRender();
                stopped = true;
                std::fprintf(stderr, "\nnuvela-render: stopping; the outputs will still be written\n");
            }
        }
    }

    ICore& core_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    bool live_ = false;
    struct sigaction previous_ {};
    std::thread thread_;
};

// The beauty of the frame buffer as an image file: colour mapped for 8-bit formats, linear
// and unmapped for EXR. Frame-buffer rows grow upwards, image rows downwards.
void writeImage(const IFrameBuffer& fb, const std::string& name) {
    const ImageFormat format = imageFormatFromName(String(name));
    const bool linear = format == EXR;
    const Pixel size = fb.getSize();
    Bitmap<Rgb> colour(size.x, size.y);
    Bitmap<float> alpha(size.x, size.y);
    std::vector<Rgb> row(size.x);
    std::vector<float> rowAlpha(size.x);
    for (int y = 0; y < size.y; ++y) {
        fb.readPixels(Pixel(0, y), size.x, -1, !linear, !linear, row.data(), rowAlpha.data());
        for (int x = 0; x < size.x; ++x) {
            colour(x, size.y - 1 - y) = row[x];
            alpha(x, size.y - 1 - y) = rowAlpha[x];
        }
    }
    RgbBitmapIterator<1> pixels(colour, &alpha);
    saveImage(String(name), pixels, linear, format);
}


// The preview scene and the settings over its values: the user defaults, the configuration
// files, the defines and the options. 0, or the exit code of the failure.
int createScene(Cli::PreviewScene& scene, const std::string& folder, const Cli::RenderOptions& options,
                SettingsStore& settings) {
    try {
        // The preview resets the built-in settings; the user's settings go over its values.
        scene.create(settings);
        Cli::applyUserDefaults(folder, settings);
        for (const std::string& file : options.configFiles) Cli::applyConfigFile(file, settings);
        for (const std::string& define : options.defines) Cli::applyDefine(define, settings);
        Cli::applyOptionSettings(options, settings);
    } catch (const Cli::UsageError& e) {
        return fail(EXIT_BAD_INPUT, e.what());
    } catch (const Exception& e) {
        return fail(EXIT_FAILED, e.getMessage().toNarrow());
    }
    return 0;
}

// The render stamp, the images and the dump of a finished render; result, or the exit code of
// the last output that failed.
int writeOutputs(IFrameBuffer& fb, const SettingsStore& settings, const Cli::RenderOptions& options, const IStats& stats,
                 int result) {
    if (!options.images.empty()) {
        try {
            fb.applyRenderStamp(settings.get(SettingId::RENDER_STAMP).getString(),
                                settings.get(SettingId::RENDERSTAMP_USE).getBool());
        } catch (const Exception& e) {
            std::fprintf(stderr, "nuvela-render: no render stamp: %s\n", Cli::oneLine(e.getMessage().toNarrow()).c_str());
        }
    }
    for (const std::string& image : options.images) {
        try {
            const std::string name = Cli::expandOutputName(image, stats);
            writeImage(fb, name);
            std::printf("Saved %s\n", name.c_str());
        } catch (const std::exception& e) {
            result = fail(EXIT_FAILED, e.what());
        }
    }
    if (!options.dump.empty()) {
        try {
            const std::string name = Cli::expandOutputName(options.dump, stats);
            String error;
            if (!fb.saveExr(String(name), &error)) throw std::runtime_error(error.toNarrow());
            std::printf("Saved %s\n", name.c_str());
        } catch (const std::exception& e) {
            result = fail(EXIT_FAILED, e.what());
        }
    }
    return result;
}

// The frame buffer set up and cleared, or loaded from the dump to resume (its seed derived from
// the dump); answers an exit code when it cannot be.
int prepareFrameBuffer(IFrameBuffer& fb, SettingsStore& settings, const Cli::RenderOptions& options, const int (&region)[4],
                       Stack<IRenderPass*>& passes) {
    try {
        fb.setup(&settings, &passes);
    } catch (const Exception& e) {
        return fail(EXIT_BAD_INPUT, e.getMessage().toNarrow());
    }
    fb.clearRegion(region, false);
    if (!options.resume.empty()) {
        String error;
        if (!fb.loadExr(String(options.resume), &error))
            return fail(EXIT_BAD_INPUT, "cannot resume from '" + options.resume + "': " + error.toNarrow());
        // The same seed would repeat the dumped samples pixel for pixel; continue with a seed
        // derived from the dump, so that every resumed stage adds new samples (reproducibly).
        const std::int32_t seed = Cli::resumedSeed(settings.get(SettingId::RANDOM_SEED).getInt(), options.resume);
        settings.set(SettingId::RANDOM_SEED, PropertyValue(seed));
    }
    return 0;
}

int showWindow(ICore& core, IFrameBuffer& fb, std::unique_ptr<Cli::WindowHost>& window) {
    window = std::make_unique<Cli::WindowHost>(core, [] { windowStop.store(true); });
    try {
        window->show(fb);
    } catch (const Exception& e) {
        window.reset();
        return fail(EXIT_BAD_INPUT, e.getMessage().toNarrow());
    }
    watchedWindow.store(window.get());
    ::XSetIOErrorHandler(onDisplayLost);
    return 0;
}

// Sets the render up, renders and ends it; answers an exit code when it could not be set up,
// and sets failed when the render or its end failed.
int renderScene(ICore& core, Cli::PreviewScene& scene, SettingsStore& settings, IFrameBuffer& fb, Cli::TerminalLogger& logger,
                const std::string& folder, Cli::WindowHost* window, bool& failed) {
    InterruptWatcher watcher(core);
    RenderPaths paths{String(folder), String("preview"), String("0")};
    try {
        watcher.changeSession(true, [&] { core.setupRender(scene.get(), &settings, &fb, &logger, paths); });
    } catch (const std::exception& e) {
        logger.finish();
        return fail(EXIT_FAILED, e.what());
    }
    try {
        core.render();
    } catch (const Exception& e) {
        logger.log(e.getMessage(), Abstract::Logger::LOG_ERROR);
        failed = true;
    } catch (const std::exception& e) {
        logger.log(String(e.what()), Abstract::Logger::LOG_ERROR);
        failed = true;
    }
    if (window) window->renderEnded();
    try {
        watcher.changeSession(false, [&] { core.endRender(); });
    } catch (const std::exception& e) {
        logger.log(String(e.what()), Abstract::Logger::LOG_ERROR);
        failed = true;
    }
    logger.finish();
    return 0;
}

int run(ICore& core, const Cli::RenderOptions& options) {
    const IStats& stats = *core.getStats();
    SettingsStore settings;
    std::string folder;
    try {
        Cli::checkFiles(options, stats);
        folder = Cli::dataFolder();
    } catch (const Cli::UsageError& e) {
        return fail(EXIT_BAD_INPUT, e.what());
    }

    Cli::TerminalLogger logger(stdout, stderr, isatty(STDOUT_FILENO) == 1);
    logger.setStats(core.getStats());
    Cli::PreviewScene scene(core);
    if (const int code = createScene(scene, folder, options, settings)) return code;

    int region[4];
    if (!settings.getClippedRegion(region)) return fail(EXIT_BAD_INPUT, "the render region lies outside the image");

    struct FrameBufferHolder {
        ICore& core;
        IFrameBuffer* fb;
        ~FrameBufferHolder() { core.destroyFrameBuffer(fb); }
    } holder{core, core.createFrameBuffer()};
    IFrameBuffer& fb = *holder.fb;
    Stack<IRenderPass*> passes;
    if (const int code = prepareFrameBuffer(fb, settings, options, region, passes)) return code;

    // The window shows the frame buffer from here until the end of this function.
    std::unique_ptr<Cli::WindowHost> window;
    struct WindowCloser {
        std::unique_ptr<Cli::WindowHost>& window;
        ICore& core;
        ~WindowCloser() {
            if (window && !window->gone()) core.getVfb()->setVisible(false);
        }
    } closer{window, core};
    if (options.window != Cli::RenderOptions::NO_WINDOW) {
        if (const int code = showWindow(core, fb, window)) return code;
    }

    bool failed = false;
    if (const int code = renderScene(core, scene, settings, fb, logger, folder, window.get(), failed)) return code;
    if (failed) return fail(EXIT_FAILED, "the render failed; nothing was written");

    const int result = writeOutputs(fb, settings, options, stats, interrupted.load() ? EXIT_INTERRUPTED : 0);
    std::fflush(stdout);
    if (window && options.window == Cli::RenderOptions::WINDOW_UNTIL_CLOSED && !window->gone()) {
        std::fprintf(stderr, "nuvela-render: close the window to exit\n");
        window->waitForClose();
    }
    if (window && window->gone()) {
        // The GUI thread is held in the display's error handler: nothing may wait for it.
        std::fflush(stderr);
        ::_exit(result == 0 ? EXIT_INTERRUPTED : result);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Cli::RenderOptions options;
    try {
        options = Cli::parseArguments(argc, argv);
    } catch (const Cli::UsageError& e) {
        return fail(EXIT_BAD_INPUT, std::string(e.what()) + " (see --help)");
    }
    if (options.help) {
        std::fputs(Cli::usageText(), stdout);
        return 0;
    }

    int result = EXIT_FAILED;
    try {
        ICore::initLib(false);
    } catch (const std::exception& e) {
        return fail(EXIT_FAILED, std::string("cannot start the library: ") + e.what());
    }
    ICore* core = nullptr;
    try {
        core = ICore::createInstance();
        result = run(*core, options);
    } catch (const std::bad_alloc&) {
        result = fail(EXIT_FAILED, "out of memory");
    } catch (const std::exception& e) {
        result = fail(EXIT_FAILED, e.what());
    }
    ICore::destroyInstance(core);
    ICore::shutdownLib();
    return result;
}
