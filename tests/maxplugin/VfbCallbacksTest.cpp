// The buttons of the core's frame-buffer window as the renderer plug-in answers them, driven
// without a display: Render, Stop, copy to a host frame window and save to a file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Bitmap.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Mtl.h"
#include "NativeMtl.h"
#include "core/FbWindow.h"
#include "core/MaxEnvironment.h"
#include "win/RecordingHostUi.h"
#include "InertFrameBuffer.h"
#include "base/Exception.h"
#include "settings/PluginSettings.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"

namespace Nuvela {
namespace {

namespace fs = std::filesystem;

// A 4 x 3 frame buffer whose values tell the channel, column and row they were read from.
class TaggedFrameBuffer : public InertFrameBuffer {
public:
    explicit TaggedFrameBuffer(Pixel size = Pixel(4, 3)) : size_(size) {}
    static Rgb colour(int channel, int x, int y) {
        return Rgb(0.1f + 0.1f * static_cast<float>(x), 0.5f + 0.1f * static_cast<float>(y), channel == -1 ? 1.f : 2.f);
    }
    static float alpha(int channel) { return channel == -1 ? 0.5f : 0.25f; }

    Pixel getSize() const override { return size_; }
    void readPixels(Pixel start, int count, int channel, bool colorMap, bool stamp, Rgb* out, float* alphas) const override {
        EXPECT_TRUE(colorMap && stamp);
        for (int i = 0; i < count; ++i) {
            out[i] = colour(channel, start.x + i, start.y);
            if (alphas) alphas[i] = alpha(channel);
        }
    }
    int passCount() const override { return 1; }

private:
    Pixel size_;
};

// Records the host's render calls instead of rendering.
class RecordingInterface : public Interface {
public:
    struct Call {
        TimeValue time;
        Bitmap* bitmap;
        RendProgressCallback* progress;
    };
    int QuickRender(TimeValue t, Bitmap* bm, RendProgressCallback* prog) override {
        calls.push_back({t, bm, prog});
        return 1;
    }
    std::vector<Call> calls;
};

class VfbCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-vfbcb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        savedGamma = gammaMgr;
        host::clearMessageBoxes();
    }
    void TearDown() override {
        gammaMgr = savedGamma;
        for (Bitmap* bitmap : host::displayedBitmaps()) bitmap->DeleteThis();
        fs::remove_all(folder);
    }
    std::vector<host::MessageBoxRecord> errorBoxes() const {
        std::vector<host::MessageBoxRecord> boxes;
        for (const auto& box : host::messageBoxes())
            if (box.caption == L"Nuvela error") boxes.push_back(box);
        return boxes;
    }

    fs::path folder;
    GammaMgr savedGamma;
    TaggedFrameBuffer frameBuffer;
    WxCustomFbWindow window {&frameBuffer, nullptr};
    Win::RecordingHostUi ui;
    Win::ScopedHostUi scopedUi {ui};
};

TEST(FastPow, FollowsPowWithinTheApproximationsError) {
    struct Case {
        float v, exponent, expected, tolerance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case {0.5f, 1.f, 0.49996f, 1e-5f}, Case {0.5f, 2.2f, 0.2176f, 1e-4f}, Case {1.f, 2.2f, 1.f, 2e-4f},
                          Case {0.f, 2.2f, 0.f, 0.f}, Case {-0.5f, 2.2f, 0.f, 0.f}, Case {nan, 1.f, 0.f, 0.f}})
        EXPECT_NEAR(fastPow(c.v, c.exponent), c.expected, c.tolerance) << c.v << "^" << c.exponent;
    for (float exponent : {1.f / 2.2f, 1.f, 2.2f})
        for (float v = 1e-4f; v < 100.f; v *= 1.37f) {
            const float exact = std::pow(v, exponent);
            EXPECT_NEAR(fastPow(v, exponent), exact, 2e-4f * exact) << v << "^" << exponent;
        }
}

TEST_F(VfbCallbacks, CopyToHostShowsTheChannelWithTheDisplayGamma) {
    struct Case {
        bool gammaOn;
        float displayGamma;
        int channel;
        float gamma; // what the values are raised to
    };
    for (const Case& c : {Case {false, 2.2f, -1, 1.f}, Case {true, 2.2f, -1, 2.2f}, Case {true, 1.8f, 0, 1.8f}}) {
        gammaMgr.Enable(c.gammaOn);
        gammaMgr.SetDisplayGamma(c.displayGamma);
        const size_t before = host::displayedBitmaps().size();
        window.copyToHost(c.channel);
        const std::vector<Bitmap*> shown = host::displayedBitmaps();
        ASSERT_EQ(shown.size(), before + 1);
        const Bitmap& copy = *shown.back();
        EXPECT_EQ(copy.windowRecord().title, L"Copy of Nuvela VFB");
        EXPECT_EQ(copy.windowRecord().position, 5);
        EXPECT_FALSE(copy.windowRecord().autonomous);
        EXPECT_TRUE(copy.windowRecord().saveButton);
        EXPECT_EQ(copy.Type(), BMM_FLOAT_RGBA_32);
        EXPECT_TRUE(copy.HasAlpha());
        ASSERT_EQ(copy.Width(), 4);
        ASSERT_EQ(copy.Height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                BMM_Color_fl px;
                copy.GetPixels(x, 2 - y, 1, &px); // rows run the other way in the host's bitmap
                const Rgb v = TaggedFrameBuffer::colour(c.channel, x, y);
                const float a = TaggedFrameBuffer::alpha(c.channel);
                EXPECT_NEAR(px.r, std::pow(v.r, c.gamma), 2e-4f) << x << "," << y;
                EXPECT_NEAR(px.g, std::pow(v.g, c.gamma), 2e-4f) << x << "," << y;
                EXPECT_NEAR(px.b, std::pow(v.b, c.gamma), 5e-4f) << x << "," << y;
                EXPECT_NEAR(px.a, std::pow(a, c.gamma), 2e-4f) << x << "," << y;
            }
    }
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(VfbCallbacks, CopyToHostOfAnEmptyFrameBufferIsReported) {
    TaggedFrameBuffer empty(Pixel(0, 0));
    WxCustomFbWindow unused(&empty, nullptr);
    unused.copyToHost(-1);
    EXPECT_TRUE(host::displayedBitmaps().empty());
    EXPECT_EQ(errorBoxes().size(), 1u);
}

// EXR keeps the linear values of the copy; PNG encodes them with the output gamma, so that the
// file shows what the window showed.
TEST_F(VfbCallbacks, SaveWritesTheChannelAsOneImage) {
    struct Case {
        const char* file;
        bool gammaOn;
        float stored; // the frame buffer's values appear in the file raised to this
        float tolerance;
    };
    for (const Case& c : {Case {"linear.exr", false, 1.f, 2e-3f}, Case {"gamma.exr", true, 2.2f, 2e-3f},
                          Case {"gamma.png", true, 1.f, 3e-3f}}) {
        SCOPED_TRACE(c.file);
        gammaMgr.Enable(c.gammaOn);
        gammaMgr.SetDisplayGamma(2.2f);
        gammaMgr.SetFileOutGamma(2.2f);
        const fs::path path = folder / c.file;
        ui.queueFileAnswer(path.wstring());
        window.save(0);
        EXPECT_TRUE(errorBoxes().empty());
        EXPECT_TRUE(host::displayedBitmaps().empty()); // the bitmap went with the output
        std::vector<AColor> pixels;
        int width = 0, height = 0;
        std::wstring error;
        gammaMgr.Enable(FALSE); // the file's own values
        ASSERT_TRUE(host::loadImageFile(path.wstring(), pixels, width, height, error)) << std::string(error.begin(), error.end());
        ASSERT_EQ(width, 4);
        ASSERT_EQ(height, 3);
        const bool png = path.extension() == ".png";
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const AColor& px = pixels[static_cast<size_t>((2 - y) * 4 + x)]; // top row first
                const Rgb v = TaggedFrameBuffer::colour(0, x, y);
                EXPECT_NEAR(px.r, std::pow(v.r, c.stored), c.tolerance) << x << "," << y;
                EXPECT_NEAR(px.g, std::pow(v.g, c.stored), c.tolerance) << x << "," << y;
                if (!png) { // 8 bits cannot hold the pass's values above 1
                    EXPECT_NEAR(px.b, std::pow(v.b, c.stored), 5 * c.tolerance) << x << "," << y;
                    EXPECT_NEAR(px.a, std::pow(TaggedFrameBuffer::alpha(0), c.stored), c.tolerance);
                }
            }
    }
    ASSERT_EQ(ui.fileDialogs().size(), 3u);
}

// A cancelled dialog writes nothing; failures show a message naming the file and leave an
// existing file as it was.
TEST_F(VfbCallbacks, SaveFailuresAreReportedAndLeaveFilesWhole) {
    struct Case {
        const char* name;
        std::optional<std::wstring> answer; // nullopt cancels the dialog
        bool emptyFrameBuffer;
        size_t errors;
    };
    const fs::path existing = folder / "existing.png";
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, false, 0},
        {"unsupported format", (folder / "existing.tif").wstring(), false, 1},
        {"missing folder", (folder / "missing" / "out.exr").wstring(), false, 1},
        {"target is a folder", (folder / "taken.exr").wstring(), false, 1},
        {"nothing rendered", existing.wstring(), true, 1},
    };
    fs::create_directory(folder / "taken.exr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(existing, std::ios::binary | std::ios::trunc) << "old bytes";
        host::clearMessageBoxes();
        TaggedFrameBuffer empty(Pixel(0, 0));
        WxCustomFbWindow target(c.emptyFrameBuffer ? &empty : &frameBuffer, nullptr);
        ui.queueFileAnswer(c.answer);
        target.save(-1);
        const auto boxes = errorBoxes();
        ASSERT_EQ(boxes.size(), c.errors);
        if (c.answer && !boxes.empty()) {
            EXPECT_NE(boxes[0].text.find(*c.answer), std::wstring::npos) << std::string(boxes[0].text.begin(), boxes[0].text.end());
        }
        std::ifstream in(existing, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes");
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string> {"existing.png", "taken.exr"}));
        EXPECT_TRUE(fs::is_empty(folder / "taken.exr"));
    }
}

// Render and Stop act only when they mean something: Render outside a render, Stop inside one.
class VfbButtons : public VfbCallbacks {
protected:
    void SetUp() override {
        VfbCallbacks::SetUp();
        host::setPlugCfgDir(folder.wstring());
        ASSERT_TRUE(initializePlugin(nullptr));
        previous = host::setCoreInterface(&host);
    }
    void TearDown() override {
        host::setCoreInterface(previous);
        shutdownPlugin();
        VfbCallbacks::TearDown();
    }
    RecordingInterface host;
    Interface* previous = nullptr;
};

TEST_F(VfbButtons, RenderAsksTheHostOnlyWhenNothingRenders) {
    PluginState& state = *pluginState();
    WxCustomFbWindow buttons(state.productionFrameBuffer, state.core);
    buttons.render();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].time, TIME_PosInfinity);
    EXPECT_EQ(host.calls[0].bitmap, nullptr);
    EXPECT_EQ(host.calls[0].progress, nullptr);

    RenderContext running;
    running.core = state.core;
    state.renderContext = &running;
    buttons.render();
    EXPECT_EQ(host.calls.size(), 1u);
    state.renderContext = nullptr;
}

TEST_F(VfbButtons, StopEndsOnlyARunningRender) {
    PluginState& state = *pluginState();
    WxCustomFbWindow buttons(state.productionFrameBuffer, state.core);
    buttons.stop(); // nothing renders: nothing happens
    RenderContext running;
    running.core = state.core;
    state.renderContext = &running;
    buttons.stop();
    EXPECT_TRUE(running.finished);
    state.renderContext = nullptr;
    EXPECT_TRUE(host.calls.empty());
}

// The window's thread presses Stop while the main thread publishes and withdraws renders: a
// withdrawn render is never stopped after it went (checked under the thread sanitizer).
TEST_F(VfbButtons, StopFromTheWindowThreadMeetsPublishingSafely) {
    PluginState& state = *pluginState();
    WxCustomFbWindow buttons(state.productionFrameBuffer, state.core);
    std::atomic<bool> done {false};
    std::thread window([&] {
        while (!done.load()) buttons.stop();
    });
    for (int i = 0; i < 2000; ++i) {
        auto running = std::make_unique<RenderContext>();
        running->core = state.core;
        state.publishRenderContext(running.get());
        state.publishRenderContext(nullptr);
        running.reset(); // freed right after it was withdrawn
    }
    done = true;
    window.join();
    EXPECT_EQ(state.renderContext.load(), nullptr);
}

// The process-wide frame window follows the render's settings: ActiveShade's window when the
// render is interactive, else the kind vfb.type names.

// The two settings the choice reads, whatever their values (the store's limits left out).
class WindowChoiceSettings : public Abstract::Settings {
public:
    bool interactive = false;
    int vfbType = 1;
    PropertyValue get(int id) const override {
        if (id == PluginSettingId::IS_INTERACTIVE) return PropertyValue(interactive);
        if (id == SettingId::VFB_TYPE) return PropertyValue(vfbType);
        return PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int, const PropertyValue&) override {}
};

// The plug-in started, with the host's frame window in place.
class FrameWindowSelection : public VfbCallbacks {
protected:
    void SetUp() override {
        VfbCallbacks::SetUp();
        host::setPlugCfgDir(folder.wstring());
        ASSERT_TRUE(initializePlugin(nullptr));
    }
    void TearDown() override {
        shutdownPlugin();
        VfbCallbacks::TearDown();
    }
};

// One render after the other: the window is kept when its kind is the
// wanted one (kind 1 for vfb.type 1 only), replaced otherwise, and an unknown vfb.type stops
// with the old window in place.
TEST_F(FrameWindowSelection, TheWindowFollowsEachRendersSettings) {
    PluginState& state = *pluginState();
    ASSERT_EQ(state.fbWindow->kind(), 1); // the state starts with the host's frame window
    struct Step {
        const char* name;
        bool interactive;
        int vfbType;
        int kind;      // of the window afterwards
        bool replaced; // a new window object
        bool stops;
    };
    const Step steps[] = {
        {"vfb.type 1 keeps the host window", false, 1, 1, false, false},
        {"vfb.type 0 replaces it (0 is not 1)", false, 0, 1, true, false},
        {"vfb.type 0 again replaces it again", false, 0, 1, true, false},
        {"vfb.type 2 makes the core window", false, 2, 2, true, false},
        {"vfb.type 2 again keeps it", false, 2, 2, false, false},
        {"interactive makes ActiveShade's window", true, 2, -1, true, false},
        {"interactive again keeps it, whatever vfb.type", true, 0, -1, false, false},
        {"vfb.type 1 after ActiveShade", false, 1, 1, true, false},
        {"vfb.type 3 stops, the window stays", false, 3, 1, false, true},
        {"vfb.type -2 stops, the window stays", false, -2, 1, false, true},
        {"vfb.type 1 still keeps it", false, 1, 1, false, false},
    };
    WindowChoiceSettings settings;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        settings.interactive = s.interactive;
        settings.vfbType = s.vfbType;
        const Abstract::FbWindow* before = state.fbWindow.get();
        if (s.stops) {
            try {
                state.selectFrameWindow(settings);
                ADD_FAILURE() << "no STOP";
            } catch (const Exception& e) {
                EXPECT_EQ(e.getCode(), 123);
                EXPECT_EQ(e.getMessage(), String("STOP@core/MaxEnvironment(87)"));
            }
        } else {
            state.selectFrameWindow(settings);
        }
        ASSERT_NE(state.fbWindow, nullptr);
        EXPECT_EQ(state.fbWindow->kind(), s.kind);
        EXPECT_EQ(state.fbWindow.get() != before, s.replaced);
        const Abstract::FbWindow& window = *state.fbWindow;
        const std::type_info& expected = s.kind == 2    ? typeid(WxCustomFbWindow)
                                         : s.kind == -1 ? typeid(InteractiveFbWindow)
                                                        : typeid(MaxFbWindow);
        EXPECT_EQ(typeid(window), expected);
    }
}

} // namespace
} // namespace Nuvela
