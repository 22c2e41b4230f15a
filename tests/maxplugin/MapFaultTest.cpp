// What the renderer's shade contexts tell the utility maps, and maps that cannot answer on a
// render thread: a neutral value, the first failure of a render logged.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "BridgeFixtures.h"
#include "Maps/MapBridge.h"
#include "MaxHost.h"
#include "maxApi/MapProblems.h"
#include "maxApi/MaxMap.h"
#include "maxApi/MaxShadeContext.h"
#include "base/Exception.h"

namespace Nuvela {
namespace {

using bridgetest::CollectingLogger;
using bridgetest::ScriptedMap;
using bridgetest::ScriptedPoint;

// Installs the fixture's own logger for map problems and resets their record before and after each
// test, since that state lives outside the fixture and would otherwise carry over from one test
// into the next.
class MapFaults : public ::testing::Test {
protected:
    void SetUp() override {
        setMapProblemLogger(&logger);
        resetMapProblems();
    }
    void TearDown() override {
        // The logger is a member of the fixture and dies with it, so the registered pointer has to
        // be cleared here.
        setMapProblemLogger(nullptr);
        resetMapProblems();
    }
    RenderParams params;
    ScriptedPoint point;
    ScriptedMap texmap;
    CollectingLogger logger;
};

TEST_F(MapFaults, ContextsAnswerTheirKindAndCorePoint) {
    MaxShadeContext surface(&point, &params, nullptr);
    LightShadeContext light(&point, &params);
    MaxBgShadeContext background(&point, &params, nullptr);
    struct Case {
        ShadeContext* sc;
        MapContextKind kind;
    };
    for (const Case& c : {Case {&surface, MapContextKind::SURFACE}, Case {&light, MapContextKind::LIGHT},
                          Case {&background, MapContextKind::BACKGROUND}}) {
        // The table holds base pointers, so the kind has to be found from a plain ShadeContext,
        // without the caller knowing which class it has.
        const MapContextQuery q = queryMapContext(*c.sc);
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(q.core, &point);
    }
    EXPECT_EQ(surfaceCore(surface), &point);
    EXPECT_EQ(surfaceCore(light), &point);
    // The query above does give a core point for the background, but surfaceCore answers null for
    // it, so its callers must be ready for null.
    EXPECT_EQ(surfaceCore(background), nullptr);
    // The instance queries of other makers' plug-ins still answer.
    EXPECT_EQ(surface.Execute(MaxShadeContext::EXECUTE_INSTANCE_QUERY_A, 0, 0, 0), 2);
}

TEST_F(MapFaults, MapReportsAreLoggedOncePerRender) {
    MaxShadeContext sc(&point, &params, nullptr);
    reportMapFault(sc, "NuvelaMixTex: unknown mix operation");
    reportMapFault(sc, "NuvelaMixTex: unknown mix operation");
    // Both reports are counted, but only the first writes a line. The reset below forgets that one
    // was written, so the third report is logged again and the total becomes 2 lines.
    EXPECT_EQ(mapProblemCount(MapProblem::MAP_FAULT), 2);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].first, Abstract::Logger::LOG_ERROR);
    EXPECT_NE(logger.lines[0].second.toNarrow().find("NuvelaMixTex: unknown mix operation"), std::string::npos);
    resetMapProblems();
    reportMapFault(sc, "again");
    EXPECT_EQ(logger.lines.size(), 2u);
}

// What a host map throws passes through every entry unchanged (the render fails with it);
// nothing is logged as a neutral answer.
TEST_F(MapFaults, WhatAMapThrowsPassesThroughEveryEntryUnchanged) {
    texmap.SetName(L"Broken");
    texmap.color = [](ShadeContext&) -> AColor { throw std::runtime_error("texel 7 out of the tile"); };
    // A stop exception carries its place and number as text: these arguments come back as
    // STOP@MixTex/MixTex(166) in the table below.
    texmap.mono = [](ShadeContext&) -> float { throw makeStopException("MixTex/MixTex", 166); };
    texmap.bump = [](ShadeContext&) -> Point3 { throw std::runtime_error("no bump basis"); };
    MaxMap map(&texmap, &params, 0, 1.f, 1.f);
    struct Case {
        const char* entry;
        std::function<void()> call;
        const char* what;
    };
    float alpha = 0.f;
    Bitmap<Rgb, 1> raster;
    ScriptedPoint background;
    // Makes this the point of the table's background row, so that evalColor is tried with two
    // kinds of point.
    background.flags = IShadeContext::LOOKUP_CONTEXT;
    const Case cases[] = {
        {"evalColor", [&] { map.evalColor(point, nullptr, alpha); }, "texel 7 out of the tile"},
        {"evalColor on the background", [&] { map.evalColor(background, nullptr, alpha); }, "texel 7 out of the tile"},
        {"evalMono", [&] { map.evalMono(point, nullptr, alpha); }, "STOP@MixTex/MixTex(166)"},
        {"evalBump", [&] { map.evalBump(point, nullptr); }, "no bump basis"},
        {"renderTo", [&] { map.renderTo(raster); }, "texel 7 out of the tile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        try {
            c.call();
            // Reached only when the entry returns. Without it, an entry that swallowed the
            // exception and answered a neutral value would pass the test.
            ADD_FAILURE() << "answered";
        } catch (const std::exception& e) {
            // The text is compared as well, so an exception replaced on the way by one with
            // another message fails too.
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    EXPECT_EQ(mapProblemCount(MapProblem::MAP_FAULT), 0);
    EXPECT_TRUE(logger.lines.empty());
}

} // namespace
} // namespace Nuvela
