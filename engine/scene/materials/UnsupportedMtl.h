#pragma once
// The placeholder for host materials that cannot be translated: a black native material that
// glows with a texture of its text in white on a background colour, tiled across the screen.
#include "base/String.h"
#include "math/Bitmap.h"
#include "math/Rgb.h"
#include "math/Vector2.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

class UnsupportedMap : public Abstract::Map {
public:
    // Size of the mask the text is rendered into; longer or taller text is cut.
    static constexpr int MASK_WIDTH = 400;
    static constexpr int MASK_HEIGHT = 50;

    // Renders the text with the system font (an empty text needs no font and gives an empty
    // image). Throws Exception (code 456) when the font is missing.
    UnsupportedMap(const String& text, const Rgb& color);
    // The texture of an already rendered mask (1 background, 0 glyph) and its text extent.
    UnsupportedMap(const Bitmap<float>& mask, Pixel extent, const Rgb& color);

    // The image from a text mask (1 background, 0 glyph) of which the first extent.x x
    // extent.y pixels are used; rows are flipped so that y grows upward.
    static void buildImage(const Bitmap<float>& mask, Pixel extent, const Rgb& color, Bitmap<Rgb, 1>& image);

    const Rgb& getColor() const { return color_; }
    const Bitmap<Rgb, 1>& getImage() const { return image_; }
    const Vector2& getTileSize() const { return tileSize_; }

    String getName() const override { return "UnsupportedMtl"; }
    // The tiled image at the context's screen position (rows of tiles shifted by a third of a
    // tile); the background colour without a finite screen position or without an image.
    Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    // No scalar value: stops.
    float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    // No bump value: stops.
    Dir evalBump(const IShadeContext& context, EvalCache* cache) const override;
    // A copy of the image.
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override { bitmap = image_; }

    // The image pixel shown at screen position p (finite), for a non-empty image.
    Rgb lookup(const Vector2& p) const;

private:
    Rgb color_;
    Bitmap<Rgb, 1> image_;
    Vector2 tileSize_;
};

} // namespace Nuvela
