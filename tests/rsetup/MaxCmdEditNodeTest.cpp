// A user opens a node's rollouts (its object's, its modifiers', its material's) on a scene with
// the command-line renderer, edits them, and the scene is written back with the edits.
#include "MaxCmdFixture.h"

namespace rsetup {
namespace {

// A ball with a material, a light object, a camera with a modifier, one with two modifiers of
// a class, and two nodes with nothing to edit; the camera looks down at the ball, which fills its view and the background lights.
constexpr const char* kScene = R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 24, "height": 16,
    "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2, "useMaxBackground": true}}},
  "materials": {"Red": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.7, 0.08, 0.06]}}},
  "nodes": [
    {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 90, "segs": 24}}, "material": "Red"},
    {"name": "Lamp", "object": {"class": "NuvelaLight", "params": {"on": false}}, "transform": {"position": [0, 0, -500]}},
    {"name": "Cam", "object": {"class": "Freecamera", "params": {"fov": 0.8}}, "transform": {"position": [0, 0, 200]},
     "modifiers": [{"class": "NuvelaCamMod", "params": {"fStop": 2.8}}]},
    {"name": "Stack", "object": {"class": "Freecamera"},
     "modifiers": [{"class": "NuvelaCamMod", "params": {"fStop": 2.8}}, {"class": "NuvelaCamMod", "params": {"fStop": 4}}]},
    {"name": "Plain", "object": {"class": "Box"}},
    {"name": "Empty"}]})";

class MaxCmdEditNode : public MaxCmdSetup {
protected:
    void SetUp() override {
        MaxCmdSetup::SetUp();
        std::ofstream(dir / "nodes.json") << kScene;
    }
    // The node's rollouts listed from the edited scene, closed with Cancel.
    std::string listing(const std::string& node) {
        const CmdRun r = cmd(path("nodes.json.max") + " -editNode:" + node + " -editCancel");
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    }
    void expectNoTemporaries() {
        for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
};

TEST_F(MaxCmdEditNode, EditsOfObjectModifierAndMaterialAreWrittenBackAndReadAgain) {
    const struct {
        const char* node;
        std::string actions;
        std::vector<std::string> before, after; // lines of the listing
    } cases[] = {
        // The material editor: a colour swatch, a spinner, a check box.
        {"Ball",
         " '-edit:Basic options/5124=0.25,0.5,1' '-edit:Basic options/5294=0.5' '-edit:Basic options/5476=1'",
         {"[-] Basic options", "5124 colorswatch \"\" 0.7,0.08,0.06", "5294 spinner \"\" 1.000000", "5476 checkbox \"Thin (no refraction)\" off"},
         {"5124 colorswatch \"\" 0.25,0.5,1", "5294 spinner \"\" 0.500000", "5476 checkbox \"Thin (no refraction)\" on"}},
        // The command panel: the object's check box, list and spinner.
        {"Lamp", " '-edit:Nuvela Light/5250=1' '-edit:Nuvela Light/5356=Disk' '-edit:Nuvela Light/5326=7.5' '-edit:Nuvela Light/5340=64'",
         {"[-] Nuvela Light", "5250 checkbox \"On\" off", "5356 combobox \"\" \"Sphere\"", "5326 spinner \"\" 50.000000",
          "5342 spinner \"\" 16.000000"},
         {"5250 checkbox \"On\" on", "5356 combobox \"\" \"Disk\"", "5326 spinner \"\" 7.500000", "5342 spinner \"\" 64.000000"}},
        // The modifier on the camera.
        {"Cam", " '-edit:Nuvela Camera Modifier/5907=8' '-edit:Nuvela Camera Modifier/5912=1'",
         {"[-] Nuvela Camera Modifier", "5907 spinner \"\" 2.800000", "5912 checkbox \"On\" off"},
         {"5907 spinner \"\" 8.000000", "5912 checkbox \"On\" on"}},
        // Two rollouts of one caption: each is named after its modifier.
        {"Stack", " '-edit:NuvelaCamMod 2: Nuvela Camera Modifier/5907=11'",
         {"[-] NuvelaCamMod: Nuvela Camera Modifier", "[-] NuvelaCamMod 2: Nuvela Camera Modifier"},
         {"5907 spinner \"\" 2.800000", "5907 spinner \"\" 11.000000"}},
    };
    const std::string original = readAll(dir / "nodes.json");
    ASSERT_EQ(writeAsMax("nodes.json").code, 0);
    ASSERT_TRUE(fs::exists(dir / "nodes.json.max"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        std::string out = listing(c.node);
        for (const std::string& line : c.before) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
        const CmdRun r = cmd(path("nodes.json.max") + " -editNode:" + c.node + c.actions);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("Node \"" + std::string(c.node) + "\": edits written to"), std::string::npos) << r.out;
        out = listing(c.node);
        for (const std::string& line : c.after) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
    }
    // The edits of one node leave the others' as they were written.
    EXPECT_NE(listing("Ball").find("5124 colorswatch \"\" 0.25,0.5,1\n"), std::string::npos);
    EXPECT_EQ(readAll(dir / "nodes.json"), original);
    expectNoTemporaries();
}

// A material or map without rollouts of its own (a blend, a multi-material, a map of the host)
// opens the rollouts of what it holds; the environment map's rollouts are Render Setup's last.
// What is edited there is written; Cancel puts it back.
TEST_F(MaxCmdEditNode, WhatABlendAMultiMaterialAndTheEnvironmentHoldIsReached) {
    std::ofstream(dir / "held.json") << R"({"scene": {"width": 24, "height": 16, "environment": {"class": "NuvelaSky"},
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
      "maps": {"Sky": {"class": "NuvelaSky"}, "Tiles": {"class": "Checker", "params": {"map1": "Sky"}}},
      "materials": {"A": {"class": "NuvelaMtl"}, "B": {"class": "NuvelaLightMtl"},
        "Mix": {"class": "Blend", "params": {"map1": "A", "map2": "B"}},
        "Multi": {"class": "Multimaterial", "params": {"materialList": ["B", "A"]}},
        "Floor": {"class": "Standardmaterial", "params": {"diffuseMap": "Tiles"}}},
      "nodes": [{"name": "Ball", "object": {"class": "Sphere"}, "material": "Mix"},
                {"name": "Box", "object": {"class": "Box"}, "material": "Multi"},
                {"name": "Floor", "object": {"class": "Plane"}, "material": "Floor"}]})";
    const struct {
        const char* how;
        std::vector<std::string> pages;
        std::string edit, listed;
    } cases[] = {
        {"-editNode:Ball", {"[-] Basic options", "[-] Nuvela light material"}, " '-edit:Nuvela light material/5060=3'",
         "5060 spinner \"\" 3.000000"},
        {"-editNode:Box", {"[-] Nuvela light material", "[-] Basic options"}, " '-edit:Basic options/5294=0.5'",
         "5294 spinner \"\" 0.500000"},
        // The host's standard material and checker hold the sky.
        {"-editNode:Floor", {"[-] Nuvela Sky"}, " '-edit:Nuvela Sky/5596=2'", "5596 spinner \"\" 2.000000"},
        {"-renderSetup", {"[-] Render Elements\n", "[-] Nuvela Sky"}, " '-setup:Nuvela Sky/5600=4'", "5600 spinner \"\" 4.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string scene = fs::exists(dir / "held.json.max") ? path("held.json.max") : path("held.json");
        const std::string cancel = std::string(c.how) == "-renderSetup" ? " -setupCancel" : " -editCancel";
        CmdRun r = cmd(scene + " " + c.how + cancel);
        ASSERT_EQ(r.code, 0) << r.out;
        size_t at = 0;
        for (const std::string& page : c.pages) {
            at = r.out.find(page, at);
            EXPECT_NE(at, std::string::npos) << page << "\n" << r.out;
        }
        EXPECT_EQ(r.out.find(c.listed + "\n"), std::string::npos) << r.out;
        // Cancel puts the edit back; OK writes it.
        r = cmd(scene + " " + c.how + c.edit + cancel);
        ASSERT_EQ(r.code, 0) << r.out;
        r = cmd(scene + " " + c.how + cancel);
        EXPECT_EQ(r.out.find(c.listed + "\n"), std::string::npos) << r.out;
        r = cmd(scene + " " + c.how + c.edit);
        ASSERT_EQ(r.code, 0) << r.out;
        r = cmd(path("held.json.max") + " " + c.how + cancel);
        EXPECT_NE(r.out.find(c.listed + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(MaxCmdEditNode, ErrorsNameWhatIsWrongAndLeaveTheSceneFile) {
    ASSERT_EQ(writeAsMax("nodes.json").code, 0);
    const std::string saved = readAll(dir / "nodes.json.max");
    const struct {
        std::string args;
        int code;
        const char* message;
    } cases[] = {
        {"-editNode:Nobody", 3, "-editNode: no node named \"Nobody\" in the scene"},
        {"-editNode:Empty", 2, "Node \"Empty\": the node has no object and no material to edit"},
        {"-editNode:Plain", 2, "the node has nothing to edit: its object (Box) has no rollouts, it has no material"},
        {"-editNode:Ball '-edit:Nuvela Light/5250=1'", 2, "Node \"Ball\": the node shows no rollout \"Nuvela Light\""},
        {"-editNode:Ball '-edit:Basic options/9999=1'", 2, "rollout \"Basic options\" has no control 9999"},
        {"-editNode:Ball '-edit:Basic options/5294=1.5'", 2, "spinner 5294 of \"Basic options\" takes 0 to 1: 1.5 is out of range"},
        {"-editNode:Ball '-edit:Basic options/5294=-0.5'", 2, "takes 0 to 1: -0.5 is out of range"},
        {"-editNode:Ball '-edit:Basic options/5124=0.5,2,0'", 2, "colour swatch 5124 takes R,G,B with each from 0 to 1, not \"0.5,2,0\""},
        {"-editNode:Ball '-edit:Basic options/5124=0.5,0.5'", 2, "colour swatch 5124 takes R,G,B"},
        {"-editNode:Ball '-edit:Basic options/5294=half'", 2, "spinner 5294 of \"Basic options\" takes a number from 0 to 1, not \"half\""},
        {"-editNode:Ball '-edit:Basic options/5294=inf'", 2, "takes a number from 0 to 1, not \"inf\""},
        {"-editNode:Ball '-edit:Basic options/5294='", 2, "takes a number from 0 to 1, not \"\""},
        // The edit field beside a spinner holds to the spinner's limits.
        {"-editNode:Ball '-edit:Basic options/5292=nan'", 2, "edit field 5292 of \"Basic options\" takes a number from 0 to 1, not \"nan\""},
        {"-editNode:Ball '-edit:Basic options/5292=-5'", 2, "edit field 5292 of \"Basic options\" takes 0 to 1: -5 is out of range"},
        {"-editNode:Ball '-edit:Basic options/5292=0.5x'", 2, "not \"0.5x\""},
        // An integer spinner and its edit field: whole numbers inside the limits.
        {"-editNode:Lamp '-edit:Nuvela Light/5340=99999999999999'", 2,
         "edit field 5340 of \"Nuvela Light\" takes 3 to 128: 99999999999999 is out of range"},
        {"-editNode:Lamp '-edit:Nuvela Light/5342=1000'", 2, "spinner 5342 of \"Nuvela Light\" takes 3 to 128: 1000 is out of range"},
        {"-editNode:Lamp '-edit:Nuvela Light/5342=2'", 2, "takes 3 to 128: 2 is out of range"},
        {"-editNode:Lamp '-edit:Nuvela Light/5342=7.5'", 2, "spinner 5342 of \"Nuvela Light\" takes a whole number from 3 to 128, not \"7.5\""},
        {"-editNode:Ball '-edit:Basic options/5488=1'", 2, "control 5488 of \"Basic options\" is disabled"},
        {"-editNode:Ball '-edit:Basic options'", 2, "a setup action is ROLLOUT/CONTROL"},
        // An action that fails after others were played leaves the file too.
        {"-editNode:Ball '-edit:Basic options/5294=0.5' '-edit:Basic options/5294=9'", 2, "9 is out of range"},
        {"'-edit:Basic options/5294=0.5'", 2, "-edit and -editCancel need -editNode:NAME"},
        {"-editNode:Ball -renderSetup", 2, "-renderSetup and -editNode cannot be combined"},
        {"-editNode:", 2, "option \"-editNode:\" needs a value"},
    };
    for (const auto& c : cases) {
        const CmdRun r = cmd(path("nodes.json.max") + " " + c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(readAll(dir / "nodes.json.max"), saved) << c.args;
    }
    expectNoTemporaries();
}

// Listed without an action, Render Setup and a node's rollouts edit nothing and write nothing,
// beside a JSON scene or over a binary one.
TEST_F(MaxCmdEditNode, ADialogListedWithoutAnActionWritesNothing) {
    const struct {
        const char* scene;
        std::string args;
        const char* said;
    } cases[] = {
        {"nodes.json", "-renderSetup", "Render Setup: nothing edited; nothing written"},
        {"nodes.json", "-editNode:Ball", "Node \"Ball\": nothing edited; nothing written"},
        {"nodes.json.max", "-renderSetup", "Render Setup: nothing edited; nothing written"},
        {"nodes.json.max", "-editNode:Lamp", "Node \"Lamp\": nothing edited; nothing written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene + (" " + c.args));
        fs::remove(dir / "nodes.json.max");
        if (std::string(c.scene).ends_with(".max")) ASSERT_EQ(writeAsMax("nodes.json").code, 0);
        const std::string before = fs::exists(dir / "nodes.json.max") ? readAll(dir / "nodes.json.max") : "";
        const auto written = fs::exists(dir / "nodes.json.max") ? fs::last_write_time(dir / "nodes.json.max") : fs::file_time_type();
        const CmdRun r = cmd(path(c.scene) + " " + c.args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("written to"), std::string::npos) << r.out;
        if (before.empty()) {
            EXPECT_FALSE(fs::exists(dir / "nodes.json.max"));
        } else {
            EXPECT_EQ(readAll(dir / "nodes.json.max"), before);
            EXPECT_EQ(fs::last_write_time(dir / "nodes.json.max"), written);
        }
    }
    expectNoTemporaries();
}

// A colour swatch set to the colour it shows leaves the scene as it was: the swatch keeps the
// alpha the parameter holds (0 for a colour given as three numbers), and a scene loaded, edited
// so and written again is the same file.
TEST_F(MaxCmdEditNode, ASwatchSetToTheColourItShowsKeepsItsAlpha) {
    ASSERT_EQ(writeAsMax("nodes.json").code, 0);
    const std::string saved = readAll(dir / "nodes.json.max");
    const CmdRun r = cmd(path("nodes.json.max") + " -editNode:Ball '-edit:Basic options/5124=0.7,0.08,0.06'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("edits written to"), std::string::npos) << r.out;
    EXPECT_EQ(readAll(dir / "nodes.json.max"), saved);
    // Another colour changes the colour, and only the colour: set back, the file is as it was.
    ASSERT_EQ(cmd(path("nodes.json.max") + " -editNode:Ball '-edit:Basic options/5124=0.25,0.5,1'").code, 0);
    EXPECT_NE(readAll(dir / "nodes.json.max"), saved);
    ASSERT_EQ(cmd(path("nodes.json.max") + " -editNode:Ball '-edit:Basic options/5124=0.7,0.08,0.06'").code, 0);
    EXPECT_EQ(readAll(dir / "nodes.json.max"), saved);
}

TEST_F(MaxCmdEditNode, OkKeepsAndCancelDropsTheEditsForTheRenderOfTheSameRun) {
    const auto renderAfter = [&](const std::string& args) {
        fs::remove(dir / "out.png");
        const CmdRun r = cmd(path("nodes.json") + " -camera:Cam " + args + " -o:" + path("out.png"));
        EXPECT_EQ(r.code, 0) << args << "\n" << r.out;
        return meanOfPng(dir / "out.png");
    };
    const std::string black = " '-edit:Basic options/5124=0,0,0'";
    const double opened = renderAfter("-editNode:Ball -editCancel");
    ASSERT_GT(opened, 20.0);
    EXPECT_EQ(renderAfter("-editNode:Ball -editCancel" + black), opened);
    EXPECT_FALSE(fs::exists(dir / "nodes.json.max"));
    EXPECT_LT(renderAfter("-editNode:Ball" + black), opened * 0.9);
    EXPECT_TRUE(fs::exists(dir / "nodes.json.max"));
}

} // namespace
} // namespace rsetup
