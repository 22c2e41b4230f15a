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

// The same box lit by a light of the host alone: the engines that start paths at lights refuse
// it and say that such a light starts none; without one they do not mention it.
TEST_F(DarkBox, AHostLightAloneIsNamedInTheRefusal) {
    const std::string clause = "; a standard or photometric light starts none";
    for (bool withHostLight : {false, true}) {
        if (withHostLight) box->addLight(new TestLight());
        for (int renderer : {1, 5, 6}) {
            logger.lines.clear();
            render(renderer, 1, 1);
            int refusals = 0, named = 0;
            for (const auto& [text, kind] : logger.lines) {
                if (kind != Abstract::Logger::LOG_ERROR || text.find("no light with power") == std::string::npos) continue;
                ++refusals;
                named += text.find(clause + "); the image stays empty") != std::string::npos;
            }
            EXPECT_EQ(refusals, 1) << "renderer " << renderer;
            EXPECT_EQ(named, withHostLight ? 1 : 0) << "renderer " << renderer;
        }
    }
}

} // namespace
} // namespace Nuvela::Testing
