// Vertex merging combined with vertex connection on the closed diffuse box, at a merge radius
// where merging carries much of the weight: every mix of the strategies finds the light that a
// converged path-traced render finds, region by region.
#include <cmath>
#include <string>

#include "particle/BoxRenders.h"

namespace Nuvela::Testing {
namespace {

double regionMean(const BoxImage& im, int x0, int y0, int w, int h) {
    double s = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) s += im.value[static_cast<size_t>(y * im.width + x)];
    return s / static_cast<double>(w * h);
}

// The image and its four quadrants against path tracing, within four standard deviations of
// the noise measured from two seeds plus an allowance for the bias of the merge kernel (alpha
// 0.3 shrinks the radius fast; with connections the kernel's share is small). Weights that do
// not sum to one lost 2-3 % everywhere.
TEST_F(BoxRenders, MergingAndConnectionsMatchPathTracing) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000); // 2 passes per iteration
    settings.put(SettingId::PPM_INITIAL_RADIUS, 2.0f);
    settings.put(SettingId::PPM_ALPHA, 0.3f);
    const Measured reference = measure(2, 512, 1);
    ASSERT_GT(reference.image.mean(), 0.1) << "the box is lit";
    struct Case {
        int mode;
        double allowance;
    };
    // Merging alone carries the whole kernel bias (light from the neighbouring wall in the
    // corners): observed up to +1.3 % per quadrant.
    for (const Case& c : {Case{3, 0.025}, Case{4, 0.005}, Case{5, 0.005}}) {
        settings.put(SettingId::VCM_MODE, c.mode);
        const Measured vcm = measure(3, 96, 40 + c.mode);
        const std::string what = "vcm mode " + std::to_string(c.mode);
        const double pixelSigma = std::hypot(reference.pixelSigma, vcm.pixelSigma);
        constexpr int QW = W / 2, QH = H / 2;
        for (int q = 0; q < 5; ++q) {
            const bool whole = q == 4;
            const int x0 = whole ? 0 : (q % 2) * QW, y0 = whole ? 0 : (q / 2) * QH;
            const int w = whole ? W : QW, h = whole ? H : QH;
            const double ref = regionMean(reference.image, x0, y0, w, h);
            const double sigma = pixelSigma / std::sqrt(static_cast<double>(w * h));
            EXPECT_NEAR(regionMean(vcm.image, x0, y0, w, h), ref, 4.0 * sigma + c.allowance * ref)
                << what << (whole ? ": whole image" : ": quadrant ") << (whole ? "" : std::to_string(q));
        }
    }
}

} // namespace
} // namespace Nuvela::Testing
