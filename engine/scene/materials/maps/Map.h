#pragma once
#include <cstdint>

#include "math/Bitmap.h"
#include "math/Dir.h"
#include "math/Rgb.h"
#include "scene/materials/maps/Resource.h"

namespace Nuvela {

class IShadeContext;

// Per-query scratch of the host's map wrappers: up to seven key/value entries. The caller
// keeps it on its stack and empties it (count 0) before use; core maps only pass it on.
struct EvalCache {
    static constexpr int CAPACITY = 7;
    struct Entry {
        const void* key;
        float value[4];
    };
    Entry entries[CAPACITY];
    std::int32_t count = 0;

    void reset() { count = 0; }
};

namespace Abstract {

// A texture evaluated at a shading point. Evaluations run concurrently on all render threads
// and must not change the map.
class Map : public Resource {
public:
    String getName() const override { return "Abstract::Map"; }

    // Colour at the context; alpha receives the coverage in [0, 1].
    virtual Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const = 0;
    // Scalar value and coverage.
    virtual float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const = 0;
    // Perturbation added to the shading normal before renormalising; Dir::ZERO for none.
    virtual Dir evalBump(const IShadeContext& context, EvalCache* cache) const = 0;
    // Rasterises the map into bitmap, resizing it as needed (1 x 1 for a constant).
    virtual void renderTo(Bitmap<Rgb, 1>& bitmap) const = 0;
};

} // namespace Abstract
} // namespace Nuvela
