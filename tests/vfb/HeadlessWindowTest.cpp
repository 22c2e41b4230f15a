// Without a usable display the window is a clear error, and images and rendering work as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "base/Exception.h"
#include "wx/GuiThread.h"
#include "wx/ImageIo.h"
#include "wx/RgbBitmapIterator.h"

namespace Nuvela {
namespace {

// A display that cannot be opened behaves as none: wx falls back to its console application.
TEST(HeadlessWindowTest, ShowIsAClearErrorAndImagesStillWork) {
    ::setenv("DISPLAY", ":31999", 1);
    ICore::initLib(false);
    EXPECT_FALSE(Gui::isAvailable());
    ICore* core = ICore::createInstance();
    IWxVfb* vfb = core->getVfb();
    FrameBuffer fb;
    IWxVfb::EnviroConfig config;
    try {
        vfb->show(&fb, nullptr, config);
        ADD_FAILURE() << "show without a display";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), String("No display: the frame buffer window cannot be shown"));
    }
    // The other calls do nothing.
    vfb->renderEnded();
    vfb->refresh();
    vfb->setVisible(true);
    vfb->selectChannel(0);
    EXPECT_FALSE(vfb->isShown());

    Bitmap<Rgb, 1> colour;
    colour.setSize(3, 2);
    colour(1, 1) = Rgb(0.5f, 0.5f, 0.5f);
    RgbBitmapIterator<1> pixels(colour);
    const std::string path = ::testing::TempDir() + "headless_" + std::to_string(::getpid()) + ".png";
    saveImage(String(path), pixels, true, FROM_EXTENSION);
    Bitmap<Rgb, 1> back;
    loadImage(String(path), back, nullptr, FROM_EXTENSION);
    EXPECT_EQ(back.getWidth(), 3);
    EXPECT_NEAR(back(1, 1).r, 0.5f, 0.01f);
    std::remove(path.c_str());

    ICore::destroyInstance(core);
    ICore::shutdownLib();
}

} // namespace
} // namespace Nuvela
