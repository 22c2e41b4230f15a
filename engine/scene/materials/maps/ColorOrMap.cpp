/*
 * Converts a linear sRGB colour once at construction and, for channels with a map, blends the
 * map's result with those cached forms by its alpha. The mapped readers dereference map unchecked;
 * the header's inline readers call them only after testing it.
 */
#include "scene/materials/maps/ColorOrMap.h"

#include "colors/ColorSpaces.h"

namespace Nuvela {

ColorOrMap::ColorOrMap(const Rgb& c, Abstract::Map* m) : map(m), colour(c) {
    mean = (c.r + c.g + c.b) * 0.33333334f;
    WideRGB w = toWide(c);
    wideColor = max(WideRGB::BLACK, w);
    albedo = min(WideRGB::WHITE, max(WideRGB::BLACK, ALBEDO_SCALE * w));
}

WideRGB ColorOrMap::toWide(const Rgb& c) {
    Rgb c1(c.r, c.g, c.b, 1.0f);
    WideRGB w(linRGB2linWideRGBMatrix.applyPoint(c1.m));
    w.a = 0.0f;
    return w;
}

WideRGB ColorOrMap::readAlbedoMapped(const IShadeContext& context, EvalCache* cache) const {
    float alpha = 1.0f;
    Rgb c = map->evalColor(context, cache, alpha);
    c = min(Rgb::WHITE, max(Rgb::BLACK, c));
    return albedo * (1.0f - alpha) + ALBEDO_SCALE * toWide(c) * alpha;
}

float ColorOrMap::readScalarMapped(const IShadeContext& context, EvalCache* cache) const {
    float alpha = 1.0f;
    float m = map->evalMono(context, cache, alpha);
    return (1.0f - alpha) * mean + alpha * m;
}

float ColorOrMap::readIndexMapped(const IShadeContext& context, EvalCache* cache) const {
    float alpha = 1.0f;
    float m = map->evalMono(context, cache, alpha);
    // The map can only scale the stored value: mean 0.5, m 0.4 and alpha 1 give 0.2, and a mean of
    // 0 stays 0.
    return mean * ((1.0f - alpha) + alpha * m);
}

} // namespace Nuvela
