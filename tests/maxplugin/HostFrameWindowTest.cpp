// The host's frame window of the render bitmap over the core's frame buffer, frame after frame.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Mtl.h"
#include "core/FbWindow.h"
// After the window's header: the core's Bitmap template would hide the host's bitmap class.
#include "api/SettingsStore.h"
#include "components/ColorMappingTransform.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "settings/SettingIds.h"

namespace Nuvela {
namespace {

// A frame buffer that counts the rows read from it.
class CountingFrameBuffer : public FrameBuffer {
public:
    void readPixels(Pixel start, int count, int channel, bool colorMap, bool stamp, Rgb* out, float* alpha) const override {
        ++rowsRead;
        FrameBuffer::readPixels(start, count, channel, colorMap, stamp, out, alpha);
    }
    mutable int rowsRead = 0;
};

// Frames as the host renders them: each set-up installs the settings' mapping, then the host
// frame window its own (with the display gamma). The window copies its bitmap again only when
// its own mapping changes, and the frame buffer then maps with the window's mapping.
TEST(HostFrameWindow, CopiesTheBitmapOnlyWhenItsMappingChanges) {
    ICore::initLib(false);
    const GammaMgr savedGamma = gammaMgr;
    gammaMgr.Enable(true);
    gammaMgr.SetDisplayGamma(2.2f);
    {
        SettingsStore settings;
        settings.set(SettingId::IMAGE_WIDTH, PropertyValue(4));
        settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(3));
        settings.set(SettingId::VFB_TYPE, PropertyValue(0));
        BitmapInfo info;
        info.SetType(BMM_FLOAT_RGBA_32);
        info.SetWidth(4);
        info.SetHeight(3);
        ::Bitmap* bitmap = TheManager->Create(&info);
        ASSERT_NE(bitmap, nullptr);
        CountingFrameBuffer fb;
        MaxFbWindow window(&fb);
        struct Frame {
            float exponent;
            bool copied;
        };
        for (const Frame& f : {Frame {0.f, true}, Frame {0.f, false}, Frame {1.f, true}, Frame {1.f, false}, Frame {0.f, true}}) {
            SCOPED_TRACE(f.exponent);
            settings.set(SettingId::COLOR_MAPPING_EXPONENT, PropertyValue(f.exponent));
            fb.setup(&settings, nullptr);
            fb.rowsRead = 0;
            window.open(settings, bitmap);
            EXPECT_EQ(fb.rowsRead, f.copied ? 3 : 0);
            ColorMappingParams shown = ColorMappingParams::fromSettings(settings);
            shown.gamma /= 2.2f;
            EXPECT_TRUE(fb.colorMapping()->mapping.sameAs(ColorMapping::fromParams(shown)));
        }
        bitmap->DeleteThis();
    }
    gammaMgr = savedGamma;
    ICore::shutdownLib();
}

} // namespace
} // namespace Nuvela
