// The library's GUI thread: start-up state, marshalling of calls and the process locale.
#include "GuiSupport.h"

#include <clocale>
#include <cstring>
#include <stdexcept>

namespace Nuvela::Testing {
namespace {

// Starting GTK on the GUI thread leaves the process in the "C" locale although the user's is
// another (LC_ALL is set by this program's main), so printf-style numbers keep their point.
TEST(LibraryTest, GtkKeepsTheCLocale) {
    ASSERT_TRUE(Gui::isAvailable());
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST(LibraryTest, CallsRunOnTheGuiThreadAndCarryExceptions) {
    EXPECT_FALSE(Gui::isGuiThread());
    bool onGuiThread = false;
    Gui::call([&] { onGuiThread = Gui::isGuiThread() && wxThread::IsMain(); });
    EXPECT_TRUE(onGuiThread);
    EXPECT_THROW(Gui::call([] { throw std::runtime_error("x"); }), std::runtime_error);
    // A call from the GUI thread itself runs at once.
    int depth = 0;
    Gui::call([&] { Gui::call([&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);
}

// Calls from several render threads at once reach the one window.
TEST(LibraryTest, WindowCallsFromRenderThreads) {
    struct CoreDeleter {
        void operator()(Core* c) const { ICore::destroyInstance(c); }
    };
    std::unique_ptr<FrameBuffer> fb = makeFrameBuffer(16, 8, passNames({"A", "B"}));
    {
        std::unique_ptr<Core, CoreDeleter> core(static_cast<Core*>(ICore::createInstance()));
        IWxVfb::EnviroConfig config;
        RecordingCallbacks callbacks;
        core->vfb.show(fb.get(), &callbacks, config);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) {
                    core->vfb.refresh();
                    core->vfb.selectChannel((t + i) % 4 - 2);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        core->vfb.renderEnded();
        EXPECT_TRUE(core->vfb.isShown());
        onGui([&] { EXPECT_FALSE(core->vfb.frame()->isRendering()); });
    }
}

} // namespace
} // namespace Nuvela::Testing
