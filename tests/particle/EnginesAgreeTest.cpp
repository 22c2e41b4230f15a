// The particle engines against the progressive engine on a closed diffuse box.
#include "DiffuseBox.h"

namespace Nuvela::Testing {
namespace {

TEST_F(DiffuseBox, PathTracerAndLightTracerMatchProgressive) {
    const Measured progressive = measure(2, 64, 1);
    ASSERT_GT(progressive.image.mean(), 0.01) << "the box is lit";
    const Measured pt = measure(4, 512, 2);
    expectBlocksAgree(progressive, pt, 4.5, "path tracer");
    const Measured lt = measure(1, 192, 3);
    expectBlocksAgree(progressive, lt, 4.5, "light tracer");
    std::printf("means: progressive %.4f (sigma %.4f) pt %.4f (%.4f) lt %.4f (%.4f)\n", progressive.image.mean(),
                progressive.pixelSigma, pt.image.mean(), pt.pixelSigma, lt.image.mean(), lt.pixelSigma);
}

} // namespace
} // namespace Nuvela::Testing
