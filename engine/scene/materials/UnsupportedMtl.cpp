/*
 * Paints a text once into a small image and shows it as an emission texture fixed to the screen.
 * The constructors turn a text mask into the image through buildImage and derive the tile size
 * from it; evalColor then maps a hit's screen position to one pixel. createMaterial hangs the map
 * on a native record as self-illumination, leaving the fields it does not set at their defaults.
 */
#include "scene/materials/UnsupportedMtl.h"

#include <cmath>
#include <memory>

#include "base/Exception.h"
#include "scene/IShadeContext.h"
#include "scene/materials/MaterialRecords.h"
#include "components/frameBuffer/FontRenderer.h"

namespace Nuvela {

namespace {

// Screen units are scaled by this before tiling.
constexpr float SCREEN_SCALE = 0.6f;

// u - floor(u); 0 for values beyond the 32-bit integer range (and for not-a-number).
float fraction(float u) {
    // The negated comparison lets not-a-number take the early return too. Below zero, floor keeps
    // the tiling continuous: -0.25 gives 0.75.
    if (!(std::fabs(u) < 2147483648.0f)) return 0.0f;
    return u - std::floor(u);
}

// int(f x size) for f in [0, 1], kept inside 0 .. size - 1 (f may round up to 1).
int cell(float f, int size) {
    int i = static_cast<int>(f * static_cast<float>(size));
    if (i >= size) i = size - 1;
    if (i < 0) i = 0;
    return i;
}

} // namespace

namespace {

// The text's mask and extent; an empty text needs no font and has no extent.
Bitmap<float> renderMask(const String& text, Pixel& extent) {
    Bitmap<float> mask(UnsupportedMap::MASK_WIDTH, UnsupportedMap::MASK_HEIGHT);
    mask.fill(1.0f);
    extent = Pixel::ZERO;
    if (!text.empty()) {
        FontRenderer renderer;
        extent = renderer.renderText(text, mask, Pixel::ZERO);
    }
    return mask;
}

} // namespace

UnsupportedMap::UnsupportedMap(const String& text, const Rgb& color) : color_(color) {
    Pixel extent;
    const Bitmap<float> mask = renderMask(text, extent);
    buildImage(mask, extent, color, image_);
    // The padding makes a tile of 110 x 24 for a 100 x 20 image, and keeps lookup's divisors above
    // zero for an empty one.
    tileSize_ = Vector2(static_cast<float>(image_.getWidth() + 10), static_cast<float>(image_.getHeight() + 4));
}

UnsupportedMap::UnsupportedMap(const Bitmap<float>& mask, Pixel extent, const Rgb& color) : color_(color) {
    buildImage(mask, extent, color, image_);
    tileSize_ = Vector2(static_cast<float>(image_.getWidth() + 10), static_cast<float>(image_.getHeight() + 4));
}

void UnsupportedMap::buildImage(const Bitmap<float>& mask, Pixel extent, const Rgb& color, Bitmap<Rgb, 1>& image) {
    int w = extent.x < mask.getWidth() ? extent.x : mask.getWidth();
    int h = extent.y < mask.getHeight() ? extent.y : mask.getHeight();
    if (w <= 0 || h <= 0) w = h = 0;
    image.setSize(w, h);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            const float m = mask(x, y);
            // With h = 20, mask row 0 lands in image row 19. A mask value of 0.25 mixes a quarter
            // of the colour with three quarters of white.
            image(x, h - 1 - y) = color * m + Rgb::WHITE * (1.0f - m);
        }
    }
}

Rgb UnsupportedMap::lookup(const Vector2& p) const {
    // For p = (100, 50) and a 100 x 20 image in a 110 x 24 tile, y is 30, row is 1 and x is 60 +
    // 36.67; the fractions 0.879 and 0.25 pick pixel (87, 5).
    const float y = p.y * SCREEN_SCALE;
    const float row = std::trunc(y / tileSize_.y);
    const float x = p.x * SCREEN_SCALE + row * tileSize_.x * 0.33333334f;
    const float fu = fraction(x / tileSize_.x);
    const float fv = fraction(y / tileSize_.y);
    return image_(cell(fu, image_.getWidth()), cell(fv, image_.getHeight()));
}

Rgb UnsupportedMap::evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const {
    alpha = 1.0f;
    const Vector2 p = context.getScreenPos();
    // lookup needs at least one pixel, since cell returns index 0 even for size 0.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || image_.isEmpty()) return color_;
    return lookup(p);
}

float UnsupportedMap::evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const {
    NUVELA_STOP("scene/materials/NativeMtl", 57);
}

Dir UnsupportedMap::evalBump(const IShadeContext& context, EvalCache* cache) const {
    NUVELA_STOP("scene/materials/NativeMtl", 60);
}

IMaterial* UnsupportedMtlData::createMaterial() {
    NativeMtlData d;
    d.portal = portal;
    d.castsShadows = castsShadows;
    d.opacity = opacity;
    d.name = name;
    d.id = id;
    auto map = std::make_unique<UnsupportedMap>(text, color);
    d.emission.emission = ColorOrMap(d.emission.emission.colour, map.get());
    d.emission.selfIllumOnly = true;
    // The map is still owned here during the call, so it is freed if creation throws.
    IMaterial* material = d.createMaterial();
    // The map is the material's sub-resource from here.
    map.release();
    return material;
}

} // namespace Nuvela
