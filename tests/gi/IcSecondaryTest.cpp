// The irradiance cache answers the first diffuse bounce and the secondary solver every later
// one, in the cache's records as in the render. Inside the furnace box (every wall emits E and
// reflects a fraction a) the whole answer is E / (1 - a) for every secondary solver that
// carries light on; the no-GI secondary leaves two bounces of light: E (1 + a + a^2).
#include <string>

#include "particle/BoxRenders.h"

namespace Nuvela::Testing {
namespace {

constexpr float ALBEDO = 0.5f, EMISSION = 0.4f;

TEST_F(BoxRenders, IrradianceCacheHandsLaterBouncesToTheSecondarySolver) {
    box = DiffuseBox::furnace(ALBEDO, EMISSION);
    settings.put(SettingId::GI_PRIMARY_SOLVER, 5);
    settings.put(SettingId::GI_IC_HEMISPHERE_SUBDIV, 4);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 20000);
    settings.put(SettingId::GI_VPL_EMITTED_COUNT, 20000);
    settings.put(SettingId::GI_HD_CACHE_PT_SAMPLES, 64);
    settings.put(SettingId::PATHTRACING_SAMPLES, 16);
    const double whole = EMISSION / (1.0 - ALBEDO);
    const double twoBounces = EMISSION * (1.0 + ALBEDO + ALBEDO * ALBEDO);
    struct Case {
        const char* name;
        int secondary;
        double expected;
    };
    const Case cases[] = {
        {"no GI", 0, twoBounces}, {"path tracing", 1, whole}, {"photon map", 2, whole},
        {"HD cache", 3, whole},   {"VPL", 4, whole},
    };
    for (const Case& c : cases) {
        settings.put(SettingId::GI_SECONDARY_SOLVER, c.secondary);
        const BoxImage image = read(render(2, 8, 7));
        // A lost or an extra bounce is off by 12 % or more.
        EXPECT_NEAR(image.mean(), c.expected, 0.04 * c.expected) << "secondary " << c.name;
    }
}

} // namespace
} // namespace Nuvela::Testing
