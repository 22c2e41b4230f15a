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

// Mode 5 at its default merge settings (light paths 19 x the pixels per iteration, radius 2
// pixel footprints, alpha 0.666) under a wide view, where a merge disc holds some 500 light
// vertices on average and up to 15,000 on surfaces seen at grazing angles. Every vertex within
// the disc counts: a query capped at the nearest 1000 while the estimate divided by the whole
// disc lost 3-10 % of the light block by block. No block may lose light beyond the noise;
// above the reference a block may hold the kernel's own bias (light taken from the
// neighbouring wall in the corners, which shrinks with the radius).
TEST_F(BoxRenders, DefaultMergeDensityLosesNoLight) {
    box->getCamera().setLookAt(AnimatedValue<Pos>(DiffuseBox::eye()), AnimatedValue<Pos>(Pos(0.0f, 1.0f, 0.0f, 1.0f)),
                               AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f)), AnimatedValue<float>(2.2f));
    settings.put(SettingId::GI_PHOTONS_EMITTED, 19 * W * H);
    settings.put(SettingId::PPM_INITIAL_RADIUS, 2.0f);
    settings.put(SettingId::PPM_ALPHA, 0.666f);
    settings.put(SettingId::VCM_MODE, 5);
    constexpr int B = 8;
    // Block means (from the bottom row) of the progressive path tracer at 2 x 8192 passes, seeds
    // 3 and 1003; its pixel noise 0.00134. The two middle blocks of the top row hold the panel.
    constexpr double REFERENCE[H / B][W / B] = {{0.124161, 0.296349, 0.293762, 0.114939},
                                                 {0.137775, 0.204643, 0.198104, 0.124871},
                                                 {0.129535, 3.069363, 3.067218, 0.118444}};
    const double referenceSigma = 0.00134 / B;
    // 19 passes of collecting, then 57 of merging.
    const BoxImage a = read(render(3, 19 + 57, 45)), b = read(render(3, 19 + 57, 1045));
    for (int by = 0; by < H / B; ++by)
        for (int bx = 0; bx < W / B; ++bx) {
            double spread = 0.0;
            for (int y = by * B; y < (by + 1) * B; ++y)
                for (int x = bx * B; x < (bx + 1) * B; ++x) {
                    const double d = a.value[static_cast<size_t>(y * W + x)] - b.value[static_cast<size_t>(y * W + x)];
                    spread += d * d;
                }
            // The noise of the two renders' mean over the block, from their difference.
            const double sigma = std::hypot(std::sqrt(spread) / (2.0 * B * B), referenceSigma);
            const double ref = REFERENCE[by][bx], got = 0.5 * (a.blockMean(bx, by, B) + b.blockMean(bx, by, B));
            const std::string where = "block " + std::to_string(bx) + "," + std::to_string(by) + ": " +
                                      std::to_string(100.0 * (got - ref) / ref) + " % (sigma " +
                                      std::to_string(100.0 * sigma / ref) + " %)";
            EXPECT_GE(got, ref * 0.985 - 4.0 * sigma) << where;
            EXPECT_LE(got, ref * 1.06 + 4.0 * sigma) << where;
        }
}

} // namespace
} // namespace Nuvela::Testing
