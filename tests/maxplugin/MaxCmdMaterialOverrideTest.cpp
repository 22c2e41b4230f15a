// The renderer's material override through the command-line renderer: off, on for every node,
// on for all but the listed nodes (exclude mode) and on for the listed nodes only (include mode).
#include <sstream>

#include "PluginFixture.h"

namespace plugtest {
namespace {

class MaterialOverride : public PluginFolder {};

TEST_F(MaterialOverride, ReplacesTheMaterialsOfTheNodesItAppliesTo) {
    const char* red = R"({"class": "NuvelaLightMtl", "params": {"color": [1, 0, 0], "multiplier": 1}})";
    const char* green = R"({"class": "NuvelaLightMtl", "params": {"color": [0, 1, 0], "multiplier": 1}})";
    struct Case {
        const char* what;
        std::string params;
        bool leftOverridden, rightOverridden;
    };
    const std::string on = std::string(R"("mtlOverrideEnabled": true, "overrideMtl": )") + green;
    const Case cases[] = {
        {"off, with a material set", std::string(R"("mtlOverrideEnabled": false, "overrideMtl": )") + green, false, false},
        {"on for every node", on, true, true},
        {"on for all but the listed node", on + R"(, "mtlOverrideIncludeMode": false, "overrideMtlExclude": ["Left"])", false, true},
        {"on for the listed node only", on + R"(, "mtlOverrideIncludeMode": true, "overrideMtlExclude": ["Left"])", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream scene;
        // Two self-lit panels filling the left and the right half of the image.
        scene << R"({"scene": {"background": [0, 0, 0], "width": 64, "height": 48,
              "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 4, "vfbtype": 1, )"
              << c.params << R"(}}},
            "nodes": [
              {"name": "Left", "object": {"class": "Plane", "params": {"length": 40, "width": 21}},
               "transform": {"position": [-10.5, 0, -50]}, "material": )"
              << red << R"(},
              {"name": "Right", "object": {"class": "Plane", "params": {"length": 40, "width": 21}},
               "transform": {"position": [10.5, 0, -50]}, "material": )"
              << red << R"(},
              {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}}}]}
)";
        std::ofstream(dir / "scene.json") << scene.str();
        const fs::path out = dir / "out.exr", log = dir / "output.txt";
        fs::remove(out);
        ASSERT_EQ(renderWithMaxCmd(dir, dir / "scene.json", out, log, 60), 0) << readFile(log);
        // The middle of each half, away from the panels' common edge.
        for (const auto& [x0, x1, overridden] : {std::tuple {4, 28, c.leftOverridden}, std::tuple {36, 60, c.rightOverridden}}) {
            SCOPED_TRACE(x0 < 32 ? "left" : "right");
            const ExrPixels::Rgba m = columnsMean(out, x0, x1);
            EXPECT_NEAR(m.r, overridden ? 0.0 : 1.0, 0.05);
            EXPECT_NEAR(m.g, overridden ? 1.0 : 0.0, 0.05);
        }
    }
}

} // namespace
} // namespace plugtest
