// Fuzzes the IES reader: any input must parse into a finite, non-negative distribution whose
// table resolution stays in bounds, or fail with "Error in IES file".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/Exception.h"
#include "scene/lights/IesParser.h"

using namespace Nuvela;

namespace {

void check(const DirectionDistributionImpl& d) {
    if (d.horizontalCount < 1 || d.verticalCount < 1 || !(d.getAverage() > 0.0f) || !std::isfinite(d.getAverage()))
        std::abort();
    // One candela value belongs to each pair of angles: 3 horizontal and 5 vertical angles need
    // exactly 15, or an index into the table could run past its end.
    if (d.candela.size() != d.horizontalCount * d.verticalCount || d.verticalAngles.size() != d.verticalCount ||
        d.horizontalAngles.size() != d.horizontalCount)
        std::abort();
    // The 13 steps of theta lie 15 degrees apart and include both poles; the 24 steps of phi stop
    // at 345 degrees, since 360 would repeat 0.
    for (int i = 0; i <= 12; ++i) {
        for (int j = 0; j < 24; ++j) {
            float theta = 3.14159265f * static_cast<float>(i) / 12.0f, phi = 6.2831853f * static_cast<float>(j) / 24.0f;
            Dir dir(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            float v = d.eval(dir);
            if (!std::isfinite(v) || v < 0.0f) {
                std::fprintf(stderr, "eval %g at theta %g phi %g\n", static_cast<double>(v), static_cast<double>(theta),
                             static_cast<double>(phi));
                std::abort();
            }
        }
    }
    Pixel r = d.getResolution();
    // The resolution may exceed the angle count only up to 250: 100 horizontal angles may give 100
    // to 250, while 300 must give exactly 300.
    if (r.x < d.horizontalCount || r.y < d.verticalCount || (r.x > 250 && r.x != d.horizontalCount) ||
        (r.y > 250 && r.y != d.verticalCount))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
        IesLight light = IesParser::parseIesLight(stream);
        if (!light.distribution) std::abort();
        check(*light.distribution);
    } catch (const Exception& e) {
        // Another code or message counts as a fault, and an exception of another type leaves this
        // function uncaught, which ends the run as well.
        if (e.getCode() != Exception::CODE_STOP || e.getMessage() != String("Error in IES file")) std::abort();
    }
    return 0;
}
