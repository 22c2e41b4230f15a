#include "components/renderers/ParticlePaths.h"

#include <atomic>
#include <cmath>

#include "components/frameBuffer/FrameBuffer.h"
#include "misc/random/PixelSampler.h"
#include "scene/GeometryCore.h"
#include "scene/accel/AccStructure.h"
#include "scene/materials/Material.h"

namespace Nuvela {

bool traceToSurface(const GeometryCore& geometry, ShadeContext& v) {
    const float farEnd = v.tmax;
    for (;;) {
        HitList hits = HitList::closestHit();
        v.hit.primitive = nullptr;
        geometry.intersect(v, hits);
        if (!v.hit.primitive) return false;
        HitRecord found = v.hit;
        geometry.completeRecordedHit(v, found, v.rayType);
        const float m = mean3(v.hit.transmission);
        bool through = false;
        if (m >= 1e-5f) {
            if (m >= 0.9999f) through = true;
            else {
                float u = 1.0f;
                if (v.sampler) v.sampler->get1D(DIM_RANDOM, 1, &u);
                through = u <= m;
            }
        }
        if (!through) return true;
        v.tmin = v.hit.distance;
        v.tmax = farEnd;
    }
}

ShadeContext& pushVertex(Stack<ShadeContext>& vertices) {
    const int n = vertices.size();
    if (n == vertices.capacity()) {
        ShadeContext* before = vertices.data();
        vertices.reserve(n + 1);
        ShadeContext* after = vertices.data();
        if (after != before)
            for (int i = 1; i < n; ++i) vertices[i].parent = after + (vertices[i].parent - before);
    }
    vertices.resize(n + 1);
    return vertices[n];
}

bool hasBsdf(const ShadeContext& v) {
    const Abstract::Material* m = v.hit.primitive ? v.hit.material : nullptr;
    return m && m != HitRecord::blockingMarker() && m->bsdf && v.bsdfHit.bsdfReady;
}

void addLightSplat(FrameBuffer& frameBuffer, int x, int y, const Rgb& value) {
    if (!frameBuffer.hasLightSplat()) return;
    const Pixel size = frameBuffer.getSize();
    if (x < 0 || y < 0 || x >= size.x || y >= size.y) return;
    Rgb& cell = frameBuffer.lightSplat()[static_cast<std::size_t>(x) * static_cast<std::size_t>(size.y) + static_cast<std::size_t>(y)];
    std::atomic_ref<float>(cell.r).fetch_add(value.r, std::memory_order_relaxed);
    std::atomic_ref<float>(cell.g).fetch_add(value.g, std::memory_order_relaxed);
    std::atomic_ref<float>(cell.b).fetch_add(value.b, std::memory_order_relaxed);
}

} // namespace Nuvela

#include "components/renderers/Renderer.h"

namespace Nuvela {

bool regionPixel(float fx, float fy, const RenderRegion& region, int& x, int& y) {
    constexpr float LIMIT = 1073741824.0f;
    if (!(fx > -LIMIT && fx < LIMIT && fy > -LIMIT && fy < LIMIT)) return false;
    // Floor, not truncation: a position in (-1, 0) lies off the film, not in column or row 0.
    x = static_cast<int>(std::floor(fx));
    y = static_cast<int>(std::floor(fy));
    return x >= region.x0 && x < region.x1 && y >= region.y0 && y < region.y1;
}

} // namespace Nuvela
