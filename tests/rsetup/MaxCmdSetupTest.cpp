// A user opens Render Setup on a scene with the command-line renderer, changes settings, and
// the saved scene renders with them.
#include <set>

#include "MaxCmdFixture.h"

namespace rsetup {
namespace {

// Each cmd() is a process of its own, so the scene file is all that carries settings from one step
// to the next. The steps must keep their order: save, render, edit, list, render again.
TEST_F(MaxCmdSetup, EditedSceneRendersWithTheNewSettings) {
    // Unedited: saved through the dialog after an action that changes nothing.
    CmdRun r = writeAsMax("scene.json");
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_TRUE(fs::exists(dir / "scene.json.max"));
    EXPECT_NE(r.out.find("[-] Main settings"), std::string::npos) << r.out;
    // The edit below writes to the same scene.json.max, so the reference image has to be rendered
    // before it.
    r = cmd(path("scene.json.max") + " -o:" + path("before.png"));
    ASSERT_EQ(r.code, 0) << r.out;
    // Edited: three stops less exposure and one pass.
    r = cmd(path("scene.json.max") + " -renderSetup -setup:'Exposure and color mapping/2092=-3' -setup:'Progressive rendering/2360=1'");
    ASSERT_EQ(r.code, 0) << r.out;
    // Opened again only to list what was stored; closing with Cancel keeps this look from writing
    // the scene.
    r = cmd(path("scene.json.max") + " -renderSetup -setupCancel");
    ASSERT_EQ(r.code, 0) << r.out;
    // Each control is printed with its label.
    EXPECT_NE(r.out.find("2092 spinner \"Exposure (EV):\" -3"), std::string::npos) << r.out;
    // The pass limit was typed into spinner 2360 and is read back here from 2358, the edit field
    // beside it.
    EXPECT_NE(r.out.find("2358 custedit \"Pass limit: passes\" \"1\""), std::string::npos) << r.out;
    r = cmd(path("scene.json.max") + " -o:" + path("after.png"));
    ASSERT_EQ(r.code, 0) << r.out;
    const double before = meanOfPng(dir / "before.png"), after = meanOfPng(dir / "after.png");
    // A nearly black reference would make the ratio below meaningless. An unreadable PNG, for
    // which meanOfPng gives -1, stops here too.
    ASSERT_GT(before, 20.0);
    // Three stops less is 1/8 of the light. Stored linearly the pixels would fall to 0.125 of
    // their value, and through a curve such as gamma 2.2 to about 0.39, so 0.6 leaves room for
    // either.
    EXPECT_LT(after, before * 0.6) << before << " " << after;
}

TEST_F(MaxCmdSetup, NodeListTakesTypedAddressesAndRemovesTheSelectedLine) {
    // The prefix opens a shell quote that each use has to close: dr + "2152'" becomes
    // -setup:'Distributed rendering/2152'. The quotes keep the blanks in the rollout's name and in
    // the typed addresses together.
    const std::string dr = " -setup:'Distributed rendering/";
    // "+" with an empty field adds nothing; typed text is trimmed.
    CmdRun r = cmd(path("scene.json") + " -renderSetup" + dr + "2152'" + dr + "2156=  10.0.0.7 '" + dr + "2152'" + dr +
                   "2156=10.0.0.8'" + dr + "2152'" + dr + "2156=10.0.0.9'" + dr + "2152'");
    ASSERT_EQ(r.code, 0) << r.out;
    // Adding an address also empties the field, so the last press leaves nothing in it.
    EXPECT_NE(r.out.find("2156 custedit \"Address\" \"\""), std::string::npos) << r.out;
    // Button 2152 was pressed four times but only three lines exist, because the first press found
    // the field empty.
    EXPECT_NE(r.out.find("2158 listbox \"Slave machines:\" 3 lines"), std::string::npos) << r.out;
    // One line is selected: the second takes the place of the first, and "-" removes it.
    const std::string select = dr + "2158=10.0.0.7 (10.0.0.7)'" + dr + "2158=10.0.0.9 (10.0.0.9)'";
    // Actions are played under -setupCancel as well, so the listing shows the selection while the
    // file keeps its three addresses.
    r = cmd(path("scene.json.max") + " -renderSetup -setupCancel" + select);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("3 lines\n          \"10.0.0.7 (10.0.0.7)\"\n          \"10.0.0.8 (10.0.0.8)\"\n        * \"10.0.0.9 (10.0.0.9)\"\n"),
              std::string::npos)
        << r.out;
    // The selection is made again because the run above was cancelled and was another process.
    // This time OK closes the dialog, so the removal is stored.
    r = cmd(path("scene.json.max") + " -renderSetup" + select + dr + "2154'");
    ASSERT_EQ(r.code, 0) << r.out;
    r = cmd(path("scene.json.max") + " -renderSetup -setupCancel");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("2158 listbox \"Slave machines:\" 2 lines\n          \"10.0.0.7 (10.0.0.7)\"\n          \"10.0.0.8 (10.0.0.8)\"\n"),
              std::string::npos)
        << r.out;
    // A line the list lacks is refused.
    r = cmd(path("scene.json.max") + " -renderSetup" + dr + "2158=10.0.0.9 (10.0.0.9)'");
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("has no line"), std::string::npos) << r.out;
}

TEST_F(MaxCmdSetup, CancelAndBadActionsWriteNothing) {
    CmdRun r = writeAsMax("scene.json");
    ASSERT_EQ(r.code, 0) << r.out;
    // The whole file is kept as text, so any later write that changes a byte shows in the
    // comparisons below.
    const std::string saved = readAll(dir / "scene.json.max");
    r = cmd(path("scene.json.max") + " -renderSetup -setupCancel -setup:'Main settings/2352=7'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(readAll(dir / "scene.json.max"), saved);
    // Each message is searched for as a part of the output, so an entry may give just the telling
    // end, as not "3.5" does.
    const struct {
        const char* action;
        const char* message;
    } bad[] = {
        {"'No such rollout/2352=7'", "Render Setup shows no rollout \"No such rollout\""},
        {"'Main settings/9999=1'", "rollout \"Main settings\" has no control 9999"},
        {"'Main settings/2502=Warp drive'", "list 2502 has no item \"Warp drive\"; its items are \"Progressive\", \"Bidir/VCM\", \"Bucket\""},
        {"'Main settings/2352=seven'", "spinner 2352 of \"Main settings\" takes a whole number from 1 to 100, not \"seven\""},
        // Spinners and the edit fields beside them refuse what their limits refuse.
        {"'Main settings/2352=99999999999'", "spinner 2352 of \"Main settings\" takes 1 to 100: 99999999999 is out of range"},
        {"'Main settings/2350=nan'", "edit field 2350 of \"Main settings\" takes a whole number from 1 to 100, not \"nan\""},
        {"'Main settings/2350=3.5'", "not \"3.5\""},
        {"'Main settings/2350=0'", "edit field 2350 of \"Main settings\" takes 1 to 100: 0 is out of range"},
        {"'Exposure and color mapping/2090=1e999'", "edit field 2090 of \"Exposure and color mapping\" takes a number from -100 to 100"},
        {"'Exposure and color mapping/2092=-1000'", "takes -100 to 100: -1000 is out of range"},
    };
    for (const auto& b : bad) {
        r = cmd(path("scene.json.max") + " -renderSetup -setup:" + b.action);
        // A refused action ends with exit code 2, unlike a cancelled dialog, which ends with 0
        // even when it played an action.
        EXPECT_EQ(r.code, 2) << b.action << "\n" << r.out;
        EXPECT_NE(r.out.find("Render Setup: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(b.message), std::string::npos) << b.action << "\n" << r.out;
        // Compared after each action rather than once at the end, so a failure names the action
        // that wrote.
        EXPECT_EQ(readAll(dir / "scene.json.max"), saved) << b.action;
    }
    // Cancel without -renderSetup has no dialog to close and is an error.
    EXPECT_NE(cmd(path("scene.json.max") + " -setupCancel").code, 0);
    // Neither cancelled nor refused runs may leave a temporary file beside the scene. The whole
    // path is searched, which works because the folder's own "/tmp/" has no dot before it.
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST_F(MaxCmdSetup, OkKeepsAndCancelDropsEditsOfSettingsAndElements) {
    // A ball 260..340 from the camera with a depth element reaching to 400: the element is
    // grey where the ball is.
    std::ofstream(dir / "elements.json") << R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 24, "height": 16,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2, "useMaxBackground": true}},
        "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Depth", "minZ": 0, "maxZ": 400}}]},
      "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 40, "segs": 24}}},
        {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.8}},
         "transform": {"position": [0, -300, 0]}, "target": "Camera01.Target"},
        {"name": "Camera01.Target", "object": {"class": "Target"}}]})";
    // A mean of -1 says there was no image to read, so a missing depth element differs from a
    // black one, whose mean is 0.
    struct Images {
        std::set<std::string> files;
        double main = -1, depth = -1;
    };
    // Render Setup on the scene with the actions, closed with OK or Cancel, then the render of
    // the same run: the images written and the means of the main image and the depth element.
    const auto renderAfter = [&](const std::string& actions, bool ok) {
        // Images of the previous run go first; otherwise an out_Depth.png left from it would be
        // counted for a run that removed the element.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png") fs::remove(e.path());
        const CmdRun r = cmd(path("elements.json") + " -renderSetup" + (ok ? "" : " -setupCancel") + actions + " -o:" + path("out.png"));
        // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this lambda
        // has to return Images.
        EXPECT_EQ(r.code, 0) << actions << "\n" << r.out;
        Images im;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png") im.files.insert(e.path().filename().string());
        im.main = meanOfPng(dir / "out.png");
        if (fs::exists(dir / "out_Depth.png")) im.depth = meanOfPng(dir / "out_Depth.png");
        return im;
    };
    // The reference for all cases: the dialog opened and cancelled without an action.
    const Images opened = renderAfter("", false);
    ASSERT_EQ(opened.files, (std::set<std::string> {"out.png", "out_Depth.png"}));
    ASSERT_GT(opened.main, 20.0);
    ASSERT_GT(opened.depth, 5.0);

    // Names the one image that OK must darken; the other has to keep its mean.
    enum class Darker { None, Main, Depth };
    const std::string elements = " '-setup:Render Elements/";
    struct Case {
        const char* what;
        std::string actions;
        std::set<std::string> filesOnOk;
        Darker darkerOnOk;
    };
    const Case cases[] = {
        {"renderer setting", " '-setup:Exposure and color mapping/2092=-3'", {"out.png", "out_Depth.png"}, Darker::Main},
        {"element added", elements + "1302=NESSENTIAL_Direct'" + elements + "1303'",
         {"out.png", "out_Depth.png", "out_NESSENTIAL_Direct.png"}, Darker::None},
        {"element removed", elements + "1301=Depth'" + elements + "1304'", {"out.png"}, Darker::None},
        {"element parameter", " '-setup:Nuvela Z-depth/2663=100'", {"out.png", "out_Depth.png"}, Darker::Depth},
        {"element renamed", elements + "1306=Far'", {"out.png", "out_Far.png"}, Darker::None},
        {"element switched off", elements + "1305=0'", {"out.png"}, Darker::None},
    };
    // Both runs of a case load elements.json afresh, so the cases don't build on each other's
    // edits.
    for (const Case& c : cases) {
        const Images cancelled = renderAfter(c.actions, false);
        EXPECT_EQ(cancelled.files, opened.files) << c.what;
        // The means are compared exactly: two renders with equal settings are expected to give
        // equal pixels, so even a slight leak of a cancelled edit fails.
        EXPECT_EQ(cancelled.main, opened.main) << c.what;
        EXPECT_EQ(cancelled.depth, opened.depth) << c.what;
        const Images kept = renderAfter(c.actions, true);
        EXPECT_EQ(kept.files, c.filesOnOk) << c.what;
        if (c.darkerOnOk == Darker::Main) EXPECT_LT(kept.main, opened.main * 0.6) << c.what;
        else EXPECT_EQ(kept.main, opened.main) << c.what;
        // After a removal, a renaming or a switch-off there is no out_Depth.png and the mean is
        // -1, so the depth is compared only where that file was written.
        if (c.darkerOnOk == Darker::Depth) EXPECT_LT(kept.depth, opened.depth * 0.5) << c.what;
        else if (kept.files.count("out_Depth.png")) EXPECT_EQ(kept.depth, opened.depth) << c.what;
    }
}

TEST_F(MaxCmdSetup, ListValueWithoutItemIsReportedOnce) {
    // uiMode 2 is in range, but the About rollout's list offers only 1 and 0.
    std::ofstream(dir / "mode2.json") << R"({"scene": {"width": 8, "height": 8,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "uiMode": 2}}}, "nodes": []})";
    // OK without an action, Cancel, and Cancel after an action: playing an action must not bring a
    // second report.
    for (const char* close : {"", " -setupCancel", " -setupCancel -setup:'Main settings/2352=7'"}) {
        const CmdRun r = cmd(path("mode2.json") + " -renderSetup" + close);
        ASSERT_EQ(r.code, 0) << r.out;
        size_t count = 0;
        // The search resumes one character past each hit, so every occurrence in the output is
        // counted.
        for (size_t at = r.out.find("Nuvela: Error in listbox"); at != std::string::npos;
             at = r.out.find("Nuvela: Error in listbox", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << close << "\n" << r.out;
    }
}

} // namespace
} // namespace rsetup
