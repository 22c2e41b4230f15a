#include "FbWindow.h"

#include <cmath>

#include "Bitmap.h"
#include "Mtl.h"
#include "core/MaxEnvironment.h"
#include "components/ColorMappingTransform.h"
#include "misc/Exception.h"
#include "misc/SettingIds.h"
#include "core/PluginSettings.h"

namespace Nuvela {

float displayGamma() { return gammaMgr.IsEnabled() ? gammaMgr.GetDisplayGamma() : 1.f; }

// End values 0 mean the image's edge.
void settingsRegion(const Abstract::Settings& settings, int region[4]) {
    const Pixel size = settings.getImageSize();
    Pixel start, end;
    settings.getImageRegion(start, end);
    region[0] = std::max(0, start.x);
    region[1] = std::max(0, start.y);
    region[2] = std::min(size.x, end.x);
    region[3] = std::min(size.y, end.y);
}

void copyFrameBufferRows(IFrameBuffer& frameBuffer, Bitmap& bitmap, int channel, const int region[4], float gamma, bool alphaGamma) {
    const Pixel size = frameBuffer.getSize();
    const int x0 = std::max(0, region[0]), y0 = std::max(0, region[1]);
    const int x1 = std::min({region[2], size.x, bitmap.Width()}), y1 = std::min({region[3], size.y, bitmap.Height()});
    if (x1 <= x0 || y1 <= y0) return;
    const int width = x1 - x0;
    std::vector<Rgb> colours(static_cast<size_t>(width));
    std::vector<float> alphas(static_cast<size_t>(width));
    std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
    for (int y = y0; y < y1; ++y) {
        frameBuffer.readPixels(Pixel(x0, y), width, channel, true, true, colours.data(), alphas.data());
        for (int x = 0; x < width; ++x) {
            const Rgb& c = colours[static_cast<size_t>(x)];
            float a = alphas[static_cast<size_t>(x)];
            BMM_Color_fl px(c.r, c.g, c.b, a);
            if (gamma != 1.f) {
                px = BMM_Color_fl(std::pow(std::max(c.r, 0.f), gamma), std::pow(std::max(c.g, 0.f), gamma),
                                  std::pow(std::max(c.b, 0.f), gamma), alphaGamma ? std::pow(std::max(a, 0.f), gamma) : a);
            }
            row[static_cast<size_t>(x)] = px;
        }
        bitmap.PutPixels(x0, size.y - 1 - y, width, row.data());
    }
}

// The host frees the render bitmap after the render: the window does not touch it again here.
MaxFbWindow::~MaxFbWindow() = default;

void* MaxFbWindow::open(Abstract::Settings& settings, Bitmap* bitmap) {
    bitmap_ = bitmap;
    settingsRegion(settings, region_);
    setColorMapping(ColorMappingParams::fromSettings(settings));
    if (bitmap_) {
        if (!settings.get(SettingId::EXPORT_ONLY).getBool() && settings.get(SettingId::VFB_TYPE).getInt() == 1)
            bitmap_->Display(nullptr, 10, FALSE, TRUE);
        else
            bitmap_->UnDisplay();
    }
    return nullptr;
}

bool MaxFbWindow::setColorMapping(const ColorMappingParams& params) {
    ColorMappingParams mapped = params;
    const PluginState* state = pluginState();
    if (!(state && state->drSlave)) mapped.gamma /= displayGamma();
    const bool changed = frameBuffer_->setColorMapping(mapped);
    if (changed) update();
    return changed;
}

void MaxFbWindow::update() {
    if (!bitmap_) return;
    copyFrameBufferRows(*frameBuffer_, *bitmap_, -1, region_, 1.f);
    bitmap_->RefreshWindow();
}

bool MaxFbWindow::show() {
    if (!bitmap_) return false;
    bitmap_->Display(nullptr, 10, FALSE, TRUE);
    return true;
}

WxCustomFbWindow::~WxCustomFbWindow() {
    if (window_) core_->getVfb()->setVisible(false);
}

void* InteractiveFbWindow::open(Abstract::Settings& settings, Bitmap* bitmap) {
    bitmap_ = bitmap;
    setColorMapping(ColorMappingParams::fromSettings(settings));
    return nullptr;
}

void InteractiveFbWindow::update() {
    if (!bitmap_) return;
    const Pixel size = frameBuffer_->getSize();
    const int region[4] = {0, 0, size.x, size.y};
    copyFrameBufferRows(*frameBuffer_, *bitmap_, -1, region, 1.f);
}

bool InteractiveFbWindow::setColorMapping(const ColorMappingParams& params) {
    ColorMappingParams mapped = params;
    mapped.gamma /= displayGamma();
    return frameBuffer_->setColorMapping(mapped);
}

void* WxCustomFbWindow::open(Abstract::Settings& settings, Bitmap* bitmap) {
    hostBitmap_ = bitmap;
    doShading_ = settings.get(SettingId::DO_SHADING).getBool();
    IWxVfb::EnviroConfig config;
    try {
        window_ = core_->getVfb()->show(frameBuffer_, this, config);
    } catch (const Exception&) {
        window_ = nullptr; // no display: the image still reaches the host's bitmap at the end
    }
    return window_;
}

void WxCustomFbWindow::update() {
    if (window_) core_->getVfb()->refresh();
}

void WxCustomFbWindow::renderEnded() {
    if (window_) core_->getVfb()->renderEnded();
    if (doShading_) copyChannelToBitmap(hostBitmap_, -1);
    update();
}

bool WxCustomFbWindow::setColorMapping(const ColorMappingParams& params) {
    const bool changed = frameBuffer_->setColorMapping(params);
    update();
    return changed;
}

bool WxCustomFbWindow::show() {
    if (!window_) return false;
    core_->getVfb()->setVisible(true);
    return true;
}

void WxCustomFbWindow::selectChannel(int channel) {
    if (window_) core_->getVfb()->selectChannel(channel);
}

void WxCustomFbWindow::stop() {
    PluginState* state = pluginState();
    if (state && state->renderContext) state->renderContext->stop();
}

void WxCustomFbWindow::copyChannelToBitmap(Bitmap* bitmap, int channel) {
    if (!bitmap) return;
    const Pixel size = frameBuffer_->getSize();
    const int region[4] = {0, 0, size.x, size.y};
    copyFrameBufferRows(*frameBuffer_, *bitmap, channel, region, displayGamma());
}

} // namespace Nuvela
