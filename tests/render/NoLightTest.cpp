// A box whose only emitter is switched off: every engine and GI solver that starts paths from
// the lights says so through the logger as an error, once, instead of passing an empty image
// off as a finished render; the others say nothing of it.
#include <string>

#include "particle/BoxRenders.h"

namespace Nuvela::Testing {
namespace {

class DarkBox : public BoxRenders {
protected:
    void SetUp() override {
        BoxRenders::SetUp();
        box = DiffuseBox::build(0.0f);
    }
    // Errors logged about missing light by the last render.
    int noLightErrors() {
        int n = 0;
        for (const auto& [text, kind] : logger.lines)
            if (kind == Abstract::Logger::LOG_ERROR && text.find("no light with power") != std::string::npos) ++n;
        return n;
    }
};

TEST_F(DarkBox, EnginesAndSolversFromLightsReportIt) {
    struct Case {
        int renderer, primary, secondary;
        bool reports;
    };
    const Case cases[] = {
        {1, 1, 1, true},  {3, 1, 1, true},  {4, 1, 1, true}, {5, 1, 1, true}, {6, 1, 1, true},
        {2, 1, 2, true},  // photon map as secondary solver
        {2, 1, 4, true},  // VPL as secondary solver
        {2, 1, 1, false}, {0, 1, 1, false}, // camera paths alone: a dark image is the right answer
    };
    for (const Case& c : cases) {
        logger.lines.clear();
        settings.put(SettingId::GI_PRIMARY_SOLVER, c.primary);
        settings.put(SettingId::GI_SECONDARY_SOLVER, c.secondary);
        settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
        render(c.renderer, 2, 1);
        EXPECT_EQ(noLightErrors(), c.reports ? 1 : 0) << "renderer " << c.renderer << ", solvers " << c.primary << "/"
                                                      << c.secondary;
    }
}

} // namespace
} // namespace Nuvela::Testing
