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

class MapFaults : public ::testing::Test {
protected:
    void SetUp() override {
        setMapProblemLogger(&logger);
        resetMapProblems();
    }
    void TearDown() override {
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
        const MapContextQuery q = queryMapContext(*c.sc);
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(q.core, &point);
    }
    EXPECT_EQ(surfaceCore(surface), &point);
    EXPECT_EQ(surfaceCore(light), &point);
    EXPECT_EQ(surfaceCore(background), nullptr);
    // The instance queries of other makers' plug-ins still answer.
    EXPECT_EQ(surface.Execute(MaxShadeContext::EXECUTE_INSTANCE_QUERY_A, 0, 0, 0), 2);
}

TEST_F(MapFaults, MapReportsAreLoggedOncePerRender) {
    MaxShadeContext sc(&point, &params, nullptr);
    reportMapFault(sc, "NuvelaMixTex: unknown mix operation");
    reportMapFault(sc, "NuvelaMixTex: unknown mix operation");
    EXPECT_EQ(mapProblemCount(MapProblem::MAP_FAULT), 2);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].first, Abstract::Logger::LOG_ERROR);
    EXPECT_NE(logger.lines[0].second.toNarrow().find("NuvelaMixTex: unknown mix operation"), std::string::npos);
    resetMapProblems();
    reportMapFault(sc, "again");
    EXPECT_EQ(logger.lines.size(), 2u);
}

TEST_F(MapFaults, AMapThatThrowsAnswersNeutralValuesAndTheRenderGoesOn) {
    texmap.SetName(L"Broken");
    texmap.color = [](ShadeContext&) -> AColor { throw makeStopException("MixTex/MixTex", 166); };
    texmap.mono = [](ShadeContext&) -> float { throw std::runtime_error("mono"); };
    texmap.bump = [](ShadeContext&) -> Point3 { throw makeStopException("MultMap", 1); };
    MaxMap map(&texmap, &params, 0, 2.f, 1.f);
    float alpha = -1.f;
    const Rgb c = map.evalColor(point, nullptr, alpha);
    EXPECT_EQ(c.r, 0.f);
    EXPECT_EQ(c.g, 0.f);
    EXPECT_EQ(alpha, 0.f);
    EXPECT_EQ(map.evalMono(point, nullptr, alpha), 0.f);
    EXPECT_EQ(map.evalBump(point, nullptr).x, 0.f);
    EXPECT_EQ(mapProblemCount(MapProblem::MAP_FAULT), 3);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_NE(logger.lines[0].second.toNarrow().find("\"Broken\""), std::string::npos);
}

TEST_F(MapFaults, EachEntryLogsTheWordsOfTheFailure) {
    texmap.SetName(L"Broken");
    texmap.color = [](ShadeContext&) -> AColor { throw std::runtime_error("texel 7 out of the tile"); };
    texmap.mono = [](ShadeContext&) -> float { throw makeStopException("MixTex/MixTex", 166); };
    texmap.bump = [](ShadeContext&) -> Point3 { throw std::runtime_error("no bump basis"); };
    MaxMap map(&texmap, &params, 0, 1.f, 1.f);
    struct Case {
        const char* entry;
        std::function<void()> call;
        const char* cause;
    };
    float alpha = 0.f;
    Bitmap<Rgb, 1> raster;
    const Case cases[] = {
        {"evalColor", [&] { map.evalColor(point, nullptr, alpha); }, "texel 7 out of the tile"},
        {"evalMono", [&] { map.evalMono(point, nullptr, alpha); }, "STOP@MixTex/MixTex(166)"},
        {"evalBump", [&] { map.evalBump(point, nullptr); }, "no bump basis"},
        {"renderTo", [&] { map.renderTo(raster); }, "texel 7 out of the tile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        resetMapProblems();
        logger.lines.clear();
        c.call();
        ASSERT_EQ(logger.lines.size(), 1u);
        const std::string line = logger.lines[0].second.toNarrow();
        EXPECT_NE(line.find("\"Broken\" failed; it answers black with alpha 0: " + std::string(c.cause)), std::string::npos) << line;
    }
}

} // namespace
} // namespace Nuvela
