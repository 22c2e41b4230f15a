#pragma once
// The window tests: the library's GUI thread runs the wx event loop; the test thread drives it
// through onGui and waits for timers with settle.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>

#include "api/ICore.h"
#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "vfb/VfbFrame.h"
#include "vfb/WxVfb.h"
#include "wx/GuiThread.h"

namespace Nuvela::Testing {

// Runs f on the GUI thread and waits.
inline void onGui(const std::function<void()>& f) { Gui::call(f); }

// Lets the GUI thread process what is queued (events, repaints) for about ms milliseconds.
inline void settle(int ms = 50) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        onGui([] {
            if (wxTheApp) wxTheApp->ProcessPendingEvents();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Waits up to ms milliseconds for cond (evaluated on the GUI thread).
inline bool waitFor(const std::function<bool()>& cond, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        bool ok = false;
        onGui([&] { ok = cond(); });
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Counts the window's calls to the host.
struct RecordingCallbacks : Abstract::VfbCallbacks {
    int closes = 0, renders = 0, stops = 0;
    std::vector<int> saves, copies;
    std::vector<std::pair<int, bool>> menus;
    void onClose() override { ++closes; }
    void render() override { ++renders; }
    void stop() override { ++stops; }
    void copyToHost(int channel) override { copies.push_back(channel); }
    void save(int channel) override { saves.push_back(channel); }
    void onMenu(int id, bool checked) override { menus.emplace_back(id, checked); }
};

inline SettingsStore fbSettings(int w, int h, int mult = 1) {
    SettingsStore s;
    s.set(SettingId::IMAGE_WIDTH, w);
    s.set(SettingId::IMAGE_HEIGHT, h);
    s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, mult);
    s.set(SettingId::IMAGE_FILTER, 0);
    return s;
}

// A frame buffer of w x h with the named passes (colour-mapped filtered passes), cleared.
inline std::unique_ptr<FrameBuffer> makeFrameBuffer(int w, int h, std::vector<FrameBufferPass> passes = {},
                                                    int mult = 1) {
    auto fb = std::make_unique<FrameBuffer>();
    fb->setup(fbSettings(w, h, mult), passes.data(), static_cast<int>(passes.size()));
    const int region[4] = {0, 0, w, h};
    fb->clearRegion(region, false);
    return fb;
}

inline std::vector<FrameBufferPass> passNames(std::initializer_list<const char*> names) {
    std::vector<FrameBufferPass> out;
    for (const char* n : names) out.push_back({String(n), true, true});
    return out;
}

// A core with its window; the frame buffers of a test go before the core.
class WindowTest : public ::testing::Test {
protected:
    struct CoreDeleter {
        void operator()(Core* c) const { ICore::destroyInstance(c); }
    };
    std::unique_ptr<Core, CoreDeleter> core{static_cast<Core*>(ICore::createInstance())};
    RecordingCallbacks callbacks;
    IWxVfb::EnviroConfig config;

    // Frame buffers of the test; they outlive the window, which the tear-down destroys first.
    std::vector<std::unique_ptr<FrameBuffer>> buffers;
    FrameBuffer* keep(std::unique_ptr<FrameBuffer> fb) {
        buffers.push_back(std::move(fb));
        return buffers.back().get();
    }
    void TearDown() override {
        core.reset();
        buffers.clear();
    }

    WxVfb& vfb() { return core->vfb; }
    VfbFrame* frame() { return core->vfb.frame(); }
    // Shows the window for fb at the given available size (startRender directly) or, with
    // {0, 0}, through IWxVfb::show.
    void show(FrameBuffer* fb) { vfb().show(fb, &callbacks, config); }
};

} // namespace Nuvela::Testing
