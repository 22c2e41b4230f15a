#pragma once
// The windows that show a render's image: the host's frame window of the render bitmap and
// the core's own frame-buffer window.
#include <memory>
#include <vector>

#include "api/ICore.h"
#include "math/Rgb.h"

class Bitmap;
struct BMM_Color_fl;

namespace Nuvela {
struct ColorMappingParams;
struct ColorMappingTransform;
namespace Abstract {
class Settings;

class FbWindow {
public:
    FbWindow() = default;
    FbWindow(const FbWindow&) = delete;
    FbWindow& operator=(const FbWindow&) = delete;
    virtual ~FbWindow() = default;
    virtual void update() = 0;
    virtual void* open(Settings& settings, Bitmap* bitmap) = 0;
    virtual void renderEnded() = 0;
    virtual bool setColorMapping(const ColorMappingParams& params) = 0;
    virtual bool show() = 0;
    virtual int kind() const = 0;
    virtual void selectChannel(int channel) = 0;
};
} // namespace Abstract

// Copies rows y0 .. y1 - 1, columns x0 .. x1 - 1 of a frame-buffer channel (colour-mapped and
// with the stamp unless told otherwise) into bitmap, flipping rows: the frame buffer counts rows
// from the bottom, bitmaps from the top. Each colour value (and alpha, with alphaGamma) is raised
// to gamma unless gamma is 1; a negative value has no power and becomes 0 then.
void copyFrameBufferRows(IFrameBuffer& frameBuffer, Bitmap& bitmap, int channel, const int region[4], float gamma,
                         bool alphaGamma = true, bool colorMapping = true, bool renderStamp = true);
// The host's display gamma when its gamma correction is on, else 1.
float displayGamma();
// v raised to exponent through fast log2 and exp2 approximations (relative error about 1e-4);
// 0 for values that are not positive.
float fastPow(float v, float exponent);

// The host's frame window of the render bitmap.
class MaxFbWindow : public Abstract::FbWindow {
public:
    explicit MaxFbWindow(IFrameBuffer* frameBuffer);
    ~MaxFbWindow() override;
    void update() override;
    void* open(Abstract::Settings& settings, Bitmap* bitmap) override;
    void renderEnded() override { update(); }
    bool setColorMapping(const ColorMappingParams& params) override;
    bool show() override;
    int kind() const override { return 1; }
    void selectChannel(int) override {}

private:
    IFrameBuffer* frameBuffer_;
    Bitmap* bitmap_ = nullptr;
    int region_[4] = {0, 0, 0, 0};
    // The mapping this window last installed: the bitmap is copied again only when it changes
    // (a set-up in between installs the settings' own mapping, not a change of the window's).
    std::unique_ptr<ColorMappingTransform> windowMapping_;
};

// The ActiveShade bitmap and the temporary window of material-editor renders: the whole image is
// copied into the bitmap, no window is shown.
class InteractiveFbWindow : public Abstract::FbWindow {
public:
    explicit InteractiveFbWindow(IFrameBuffer* frameBuffer) : frameBuffer_(frameBuffer) {}
    void update() override;
    void* open(Abstract::Settings& settings, Bitmap* bitmap) override;
    void renderEnded() override { update(); }
    bool setColorMapping(const ColorMappingParams& params) override;
    bool show() override { return false; }
    int kind() const override { return -1; }
    void selectChannel(int) override {}

private:
    IFrameBuffer* frameBuffer_;
    Bitmap* bitmap_ = nullptr;
};

// The core's frame-buffer window; needs a display.
class WxCustomFbWindow : public Abstract::FbWindow, public Abstract::VfbCallbacks {
public:
    WxCustomFbWindow(IFrameBuffer* frameBuffer, ICore* core) : frameBuffer_(frameBuffer), core_(core) {}
    ~WxCustomFbWindow() override;
    void update() override;
    void* open(Abstract::Settings& settings, Bitmap* bitmap) override;
    void renderEnded() override;
    bool setColorMapping(const ColorMappingParams& params) override;
    bool show() override;
    int kind() const override { return 2; }
    void selectChannel(int channel) override;

    // The window's buttons. Render asks the host to render the current frame unless a render
    // runs; Stop stops the running render; copyToHost shows the channel in a new host frame
    // window; save writes it to a file the user chooses. Failures are shown in a message box.
    void render() override;
    void stop() override;
    void copyToHost(int channel) override;
    void save(int channel) override;
    // Copies a channel of the frame buffer into bitmap, raising each value (alpha included) to
    // the host's display gamma so that the host shows the linear values.
    void copyChannelToBitmap(Bitmap* bitmap, int channel);

private:
    IFrameBuffer* frameBuffer_;
    ICore* core_;
    Bitmap* hostBitmap_ = nullptr;
    void* window_ = nullptr;
    bool doShading_ = true;
};

} // namespace Nuvela
