// A node's rollouts as the host runs them, without a display: what the rollouts' procedures do
// when they paint (enable rules, texts) and when the node is drawn (a light's IES file state)
// shows in the listing, hidden controls are marked, and an action on a hidden or disabled
// control is refused with exit code 2 and leaves the scene file.
#include "MaxCmdFixture.h"

namespace rsetup {
namespace {

// A valid photometric file (one lamp, ten vertical angles, rotationally symmetric).
constexpr const char* kIes = "IESNA:LM-63-2002\n[TEST] Nuvela test downlight\nTILT=NONE\n1 -1 1 10 1 1 2 0.1 0.1 0\n1 1 0\n"
                             "0 10 20 30 40 50 60 70 80 90\n0\n1000 980 900 700 350 120 40 10 2 0\n";

class MaxCmdNodeStates : public MaxCmdSetup {
protected:
    void SetUp() override {
        MaxCmdSetup::SetUp();
        std::ofstream(dir / "web.ies") << kIes;
        std::ofstream(dir / "bad.ies") << "IESNA:LM-63-2002\nTILT=NONE\nnot a number\n";
        const std::string web = (dir / "web.ies").string(), bad = (dir / "bad.ies").string();
        std::ofstream(dir / "nodes.json") << R"({"scene": {"width": 24, "height": 16,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
          "maps": {"Sky": {"class": "NuvelaSky"}, "Wire": {"class": "NuvelaWireTex", "params": {"verticesOn": false}}},
          "materials": {"Glass": {"class": "NuvelaMtl", "params": {"useCaustics": true}, "maps": {"Diffuse color": "Wire"}},
                        "Plate": {"class": "NuvelaLightMtl", "params": {"emitLight": false, "texmap": "Sky"}}},
          "nodes": [
            {"name": "Ball", "object": {"class": "Sphere"}, "material": "Glass"},
            {"name": "Backdrop", "object": {"class": "Plane"}, "material": "Plate"},
            {"name": "Lamp", "object": {"class": "NuvelaLight"}},
            {"name": "Web", "object": {"class": "NuvelaLight", "params": {"iesFile": ")" + web + R"("}}},
            {"name": "Lost", "object": {"class": "NuvelaLight", "params": {"iesFile": "missing.ies"}}},
            {"name": "Broken", "object": {"class": "NuvelaLight", "params": {"iesFile": ")" + bad + R"("}}},
            {"name": "Sun", "object": {"class": "NuvelaSun"}},
            {"name": "Cam", "object": {"class": "Freecamera"}, "modifiers": [{"class": "NuvelaCamMod"}]},
            {"name": "Proxy", "object": {"class": "NuvelaProxy"}},
            {"name": "Scatter", "object": {"class": "NScatter", "params": {"previzType": 0}}},
            {"name": "Fractal", "object": {"class": "Box"}, "material": {"class": "NuvelaMtl",
             "maps": {"Diffuse color": {"class": "NuvelaFractal2D"}}}}]})";
    }
};

TEST_F(MaxCmdNodeStates, ListingShowsWhatTheRolloutsApplyOnPaintAndMarksHiddenControls) {
    const std::string web = (dir / "web.ies").string(), bad = (dir / "bad.ies").string();
    const struct {
        const char* node;
        std::vector<std::string> lines;
    } cases[] = {
        // Caustics on: thin glass is off limits; the developer-only controls are hidden.
        {"Ball",
         {"5472 checkbox \"Caustics (slow)\" on", "5476 checkbox \"Thin (no refraction)\" off (disabled)",
          "5580 checkbox \"Shadow catcher\" off (hidden)", "5088 combobox \"\" \"Ashikhmin-Shirley\" (hidden)", "5734 static \"BRDF:\" (hidden)"}},
        {"Backdrop", {"5368 checkbox \"Emit Light\" off", "5372 checkbox \"Occlude other lights\" on (disabled)"}},
        // A sphere: neither height nor directionality; its segments are offered.
        {"Lamp",
         {"5334 spinner \"\" 10.000000 (disabled)", "5330 spinner \"\" 0.000000 (disabled)", "5342 spinner \"\" 16.000000",
          "5208 custbutton \"[--]\" \"[---]\"", "5202 static \"No IES file selected.\""}},
        {"Web", {"5208 custbutton \"[--]\" \"" + web + "\"", "5202 static \"IESNA:LM-63-2002"}},
        // The scene gives the name beside it; it is stored with the scene's folder.
        {"Lost", {"5208 custbutton \"[--]\" \"[MISSING FILE]\"", "5202 static \"File \"" + (dir / "missing.ies").string() + "\" was not found.\""}},
        {"Broken", {"5208 custbutton \"[--]\" \"[INVALID FILE]\"", "5202 static \"File \"" + bad + "\" is invalid.\""}},
        {"Sun", {"5548 checkbox \"Separate sampling\" on (hidden)"}},
        {"Cam",
         {"5915 spinner \"\" 100.000000 (disabled)", "5901 checkbox \"Override type:\" off (hidden)",
          "5902 combobox \"\" \"Spherical\" (hidden)"}},
        // The water level's spinner is disabled, and its field with it.
        {"Ball", {"5486 custedit \"0.000\" \"0.000\" (disabled)\n", "5488 spinner \"\" 0.000000 (disabled)\n"}},
        // Nothing disables the fraction (set before the point cloud is chosen) or the reload.
        {"Proxy", {"5508 custedit \"1.000\" \"1.000\"\n", "5510 spinner \"\" 1.000000\n", "5518 custbutton \"Reload from disk\"\n"}},
        // Each edit's spinner is two ids on; nothing is disabled with no selection or display.
        {"Scatter",
         {"5684 custedit \"0.000\" \"0.000\"\n", "5686 spinner \"\" 0.000000\n", "5628 custedit \"0.000\" \"0.000\"\n",
          "5630 spinner \"\" 0.000000\n", "5682 spinner \"\" 100.000000\n", "5146 custbutton \"-\"\n", "5150 spinner \"\" 0.000000\n",
          "5626 spinner \"\" 100.000000\n"}},
        // The IES header one line per line.
        {"Web", {"5202 static \"IESNA:LM-63-2002\n[TEST] Nuvela test downlight\"\n"}},
    };
    for (const auto& c : cases) {
        const CmdRun r = cmd(path("nodes.json") + " -editNode:" + c.node + " -editCancel");
        ASSERT_EQ(r.code, 0) << c.node << "\n" << r.out;
        // A line as listed (a prefix where the rest is the file's own text).
        for (const std::string& line : c.lines) EXPECT_NE(r.out.find("    " + line), std::string::npos) << c.node << ": " << line << "\n" << r.out;
    }
}

TEST_F(MaxCmdNodeStates, ActionsOnHiddenOrDisabledControlsAreRefused) {
    ASSERT_EQ(writeAsMax("nodes.json").code, 0);
    const std::string saved = readAll(dir / "nodes.json.max");
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"-editNode:Ball '-edit:Advanced options/5580=1'", "control 5580 of \"Advanced options\" is hidden"},
        {"-editNode:Ball '-edit:Advanced options/5088=Phong'", "control 5088 of \"Advanced options\" is hidden"},
        {"-editNode:Ball '-edit:Basic options/5476=1'", "control 5476 of \"Basic options\" is disabled"},
        // The water level takes no typed value either.
        {"-editNode:Ball '-edit:Basic options/5486=0.5'", "control 5486 of \"Basic options\" is disabled"},
        {"-editNode:Backdrop '-edit:Nuvela light material/5372=0'", "control 5372 of \"Nuvela light material\" is disabled"},
        {"-editNode:Sun '-edit:Nuvela Sun/5548=0'", "control 5548 of \"Nuvela Sun\" is hidden"},
        {"-editNode:Cam '-edit:Nuvela Camera Modifier/5915=50'", "control 5915 of \"Nuvela Camera Modifier\" is disabled"},
        {"-editNode:Cam '-edit:Nuvela Camera Modifier/5901=1'", "control 5901 of \"Nuvela Camera Modifier\" is hidden"},
        // The rules follow each action: a rectangle takes no segments, caustics off frees thin glass.
        {"-editNode:Lamp '-edit:Nuvela Light/5356=Rectangle' '-edit:Nuvela Light/5342=4'", "control 5342 of \"Nuvela Light\" is disabled"},
        {"-editNode:Ball '-edit:Basic options/5472=0' '-edit:Basic options/5476=1' '-edit:Basic options/5472=1'",
         "control 5472 of \"Basic options\" is disabled"},
    };
    for (const auto& c : cases) {
        const CmdRun r = cmd(path("nodes.json.max") + " " + c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(readAll(dir / "nodes.json.max"), saved) << c.args;
    }
    // What the rules allow is played: the focus distance once it overrides the camera's.
    const CmdRun r = cmd(path("nodes.json.max") + " -editNode:Cam '-edit:Nuvela Camera Modifier/5913=1' '-edit:Nuvela Camera Modifier/5915=50'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(cmd(path("nodes.json.max") + " -editNode:Cam -editCancel").out.find("    5915 spinner \"\" 50.000000\n"), std::string::npos);
}

// A map button opens the rollouts of the map its slot holds, below the material's, where the
// next actions edit the map as the material editor does; its edits are written with the rest or
// dropped on Cancel. The button of an empty slot opens the browser.
TEST_F(MaxCmdNodeStates, AMapButtonOpensTheRolloutsOfItsMap) {
    ASSERT_EQ(writeAsMax("nodes.json").code, 0);
    const std::string saved = readAll(dir / "nodes.json.max");
    const auto listing = [&](const std::string& node, const std::string& actions) {
        const CmdRun r = cmd(path("nodes.json.max") + " -editNode:" + node + " " + actions + " -editCancel");
        EXPECT_EQ(r.code, 0) << actions << "\n" << r.out;
        return r.out;
    };
    EXPECT_EQ(listing("Backdrop", "").find("[-] Nuvela Sky\n"), std::string::npos);
    const std::string sky = listing("Backdrop", "'-edit:Nuvela light material/5072'");
    EXPECT_NE(sky.find("[-] Nuvela Sky\n"), std::string::npos) << sky;
    EXPECT_LT(sky.find("[-] Nuvela light material\n"), sky.find("[-] Nuvela Sky\n")) << sky;
    // Pressed twice, the map's rollouts show once.
    const std::string twice = listing("Backdrop", "'-edit:Nuvela light material/5072' '-edit:Nuvela light material/5072'");
    EXPECT_EQ(twice.find("[-] Nuvela Sky\n"), twice.rfind("[-] Nuvela Sky\n")) << twice;

    // The wire map's vertex controls follow its "Vertices" box.
    const std::string wire = listing("Ball", "'-edit:Maps/5802'");
    EXPECT_NE(wire.find("    5974 spinner \"\" 1.000000 (disabled)\n"), std::string::npos) << wire;
    struct Refused {
        std::string node, actions;
        const char* message;
    };
    for (const Refused& c : {Refused{"Ball", "'-edit:Maps/5802' '-edit:Nuvela Wire texmap/5974=2.5'", "control 5974 of \"Nuvela Wire texmap\" is disabled"},
                             Refused{"Ball", "'-edit:Nuvela Wire texmap/5966=1'", "the node shows no rollout \"Nuvela Wire texmap\""}}) {
        const CmdRun r = cmd(path("nodes.json.max") + " -editNode:" + c.node + " " + c.actions);
        EXPECT_EQ(r.code, 2) << c.actions << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.actions << "\n" << r.out;
        EXPECT_EQ(readAll(dir / "nodes.json.max"), saved) << c.actions;
    }
    // An empty slot's button opens the browser, which has no display here: it says so.
    const std::string empty = listing("Backdrop", "'-edit:Nuvela light material/5068'");
    EXPECT_NE(empty.find("[Material/Map Browser] no display, browser cancelled\n"), std::string::npos) << empty;
    EXPECT_NE(empty.find("    5068 custbutton \"None\"\n"), std::string::npos) << empty;
    const std::string edit = "'-edit:Maps/5802' '-edit:Nuvela Wire texmap/5966=1' '-edit:Nuvela Wire texmap/5974=2.5'";
    ASSERT_EQ(cmd(path("nodes.json.max") + " -editNode:Ball " + edit + " -editCancel").code, 0);
    EXPECT_NE(listing("Ball", "'-edit:Maps/5802'").find("    5974 spinner \"\" 1.000000 (disabled)\n"), std::string::npos);
    const CmdRun r = cmd(path("nodes.json.max") + " -editNode:Ball " + edit);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("edits written"), std::string::npos) << r.out;
    EXPECT_NE(listing("Ball", "'-edit:Maps/5802'").find("    5974 spinner \"\" 2.500000\n"), std::string::npos);

    // The fractal map's rollout is followed by its generator's "Coordinates", whose edits are
    // written with the rest.
    const std::string fractal = listing("Fractal", "'-edit:Maps/5802'");
    const size_t own = fractal.find("[-] Nuvela Fractal Map\n"), coords = fractal.find("[-] Coordinates\n");
    ASSERT_NE(own, std::string::npos) << fractal;
    ASSERT_NE(coords, std::string::npos) << fractal;
    EXPECT_LT(own, coords);
    EXPECT_NE(fractal.find("    32251 spinner \"\" 1.000000\n", coords), std::string::npos) << fractal;
    EXPECT_NE(fractal.find("    32254 checkbox \"\" off\n", coords), std::string::npos) << fractal;
    const CmdRun tiled = cmd(path("nodes.json.max") + " -editNode:Fractal '-edit:Maps/5802' '-edit:Coordinates/32251=4' '-edit:Coordinates/32254=1'");
    ASSERT_EQ(tiled.code, 0) << tiled.out;
    const std::string again = listing("Fractal", "'-edit:Maps/5802'");
    EXPECT_NE(again.find("    32251 spinner \"\" 4.000000\n"), std::string::npos) << again;
    EXPECT_NE(again.find("    32254 checkbox \"\" on\n"), std::string::npos) << again;
}

} // namespace
} // namespace rsetup
