#pragma once
// Whether neighbouring pixels' noise is correlated: the diffuse box rendered twice by the
// progressive engine with seeds that differ and nothing else, so that the difference of the two
// images is pure noise, and the correlation of that difference with itself shifted by a lag.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "support/DiffuseBoxSession.h"

namespace Nuvela::Testing {

// The difference of two renders of the box (width x height, one thread, `passes` passes, the
// settings that `configure` sets) with seeds seedA and seedB: per pixel, rows from the bottom,
// the mean of its r, g and b. Pixels within `margin` pixels of one above `brightLimit` in
// either render (an emitter in view and its rim) are left out: their difference is 0.
inline std::vector<double> seedDifference(int width, int height, int passes,
                                          const std::function<void(SettingsStore&)>& configure, int seedA,
                                          int seedB, double brightLimit = HUGE_VAL, int margin = 2) {
    std::vector<double> d(std::size_t(width) * height, 0.0);
    std::vector<bool> bright(d.size(), false);
    std::vector<Rgb> row(std::size_t(std::max(width, 0)));
    for (int k = 0; k < 2; ++k) {
        DiffuseBoxSession box(width, height, 1, [&](SettingsStore& s) {
            configure(s);
            s.set(SettingId::RANDOM_SEED, k == 0 ? seedA : seedB);
            s.set(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        });
        box.session->shading.precomputeGi();
        ProgressiveRenderer(*box.session).render(RenderRegion{0, 0, width, height});
        const double sign = k == 0 ? 1.0 : -1.0;
        for (int y = 0; y < height; ++y) {
            box.frameBuffer.readPixels(Pixel(0, y), width, -1, false, false, row.data(), nullptr);
            for (int x = 0; x < width; ++x) {
                const double v = (row[x].r + row[x].g + row[x].b) / 3.0;
                d[std::size_t(y) * width + x] += sign * v;
                if (v > brightLimit) bright[std::size_t(y) * width + x] = true;
            }
        }
    }
    std::vector<double> kept = d;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!bright[std::size_t(y) * width + x]) continue;
            for (int j = std::max(y - margin, 0); j <= std::min(y + margin, height - 1); ++j)
                for (int i = std::max(x - margin, 0); i <= std::min(x + margin, width - 1); ++i)
                    kept[std::size_t(j) * width + i] = 0.0;
        }
    return kept;
}

struct LaggedCorrelation {
    double value = 0.0;
    double standardError = 0.0; // from the spread of the products
};

// The correlation of d(x, y) with d(x + dx, y + dy) (dx, dy >= 0) over the pairs inside the
// width x height image. It weights pixels by their noise: where a few pixels carry most of it,
// the standard error grows accordingly.
inline LaggedCorrelation laggedCorrelation(const std::vector<double>& d, int width, int height, int dx, int dy) {
    double sp = 0.0, sp2 = 0.0, sa = 0.0, sb = 0.0;
    int n = 0;
    for (int y = 0; y + dy < height; ++y)
        for (int x = 0; x + dx < width; ++x, ++n) {
            const double a = d[std::size_t(y) * width + x], b = d[std::size_t(y + dy) * width + x + dx];
            sp += a * b;
            sp2 += a * a * b * b;
            sa += a * a;
            sb += b * b;
        }
    if (n == 0 || !(sa > 0.0) || !(sb > 0.0)) return {};
    const double norm = std::sqrt(sa * sb) / n, mean = sp / n;
    return {mean / norm, std::sqrt(std::max(sp2 / n - mean * mean, 0.0) / n) / norm};
}

} // namespace Nuvela::Testing
