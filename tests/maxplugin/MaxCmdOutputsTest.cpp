// The files of a command-line render: no two writers of one file.
#include <sys/wait.h>

#include <cstdlib>
#include <set>

#include "PluginFixture.h"

namespace plugtest {
namespace {

// Each render() overwrites scene.json and runs in dir, so relative outputs land there and the
// tests can judge a run by listing the folder. Files from an earlier run stay until a test removes
// them.
class MaxCmdOutputs : public PluginFolder {
protected:
    struct Run {
        int code = -1;
        std::string out, err;
    };
    // Renders a one-pass backdrop with the render elements (a JSON list's content) in dir.
    Run render(const std::string& elements, const std::string& arguments = "-o:out.png") {
        // elements goes between the list's brackets, so it may be empty or hold several objects
        // joined by commas. The temporary stream closes at the end of the statement, before the
        // program reads the file.
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 16, "height": 12, "elements": [)"
                                          << elements
                                          << R"(], "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1}}}})";
        // The two output streams go to separate files because the tests look for refusals in the
        // errors and for "written" in the normal output. A run stopped by the 60-second limit
        // reports 124.
        const std::string command = "cd '" + dir.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE
                                    "' scene.json -plugins:'" + (dir / "plugins").string() + "' " + arguments + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        Run r;
        // system() returns a wait status, not an exit code; a run ended by a signal becomes -1.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(dir / "stdout.txt");
        r.err = readFile(dir / "stderr.txt");
        return r;
    }
};

// Builds the JSON object of one render element. Without a bitmap the key is left out, and the file
// takes its name from the main output: "Depth" beside out.png is written to out_Depth.png. The
// texts are pasted in unescaped, so they must not contain quotes or backslashes.
std::string element(const char* cls, const char* name, const char* bitmap = nullptr) {
    return std::string(R"({"class": ")") + cls + R"(", "params": {"elementName": ")" + name + "\"" +
           (bitmap ? std::string(R"(, "bitmap": ")") + bitmap + "\"" : std::string()) + "}}";
}

TEST_F(MaxCmdOutputs, TwoWritersOfOneFileAreRefusedBeforeTheRender) {
    const struct {
        const char* what;
        std::string elements, arguments;
        // Matched as the beginning of the error text, so a case may leave out the end of the
        // sentence.
        std::string message; // after "3dsmaxcmd: error: "
    } cases[] = {
        {"an element written to the main output", element("NESSENTIAL_Direct", "Direct", "out.png"), "-o:out.png",
         "the image of frame 0 and element \"Direct\" of frame 0 would write one file, \"out.png\": give each its own name"},
        {"two elements naming one file", element("NESSENTIAL_Direct", "Direct", "same.png") + ", " + element("NGeometry_ZDepth", "Depth", "same.png"),
         "-o:out.png", "element \"Direct\" of frame 0 and element \"Depth\" of frame 0 would write one file, \"same.png\""},
        {"two elements of one name", element("NESSENTIAL_Direct", "Pass") + ", " + element("NGeometry_ZDepth", "Pass"), "-o:out.png",
         "element \"Pass\" of frame 0 and element \"Pass\" of frame 0 would write one file, \"out_Pass.png\""},
        {"one file by two names, in an animation", element("NESSENTIAL_Direct", "Direct", "sub/../frame.png"),
         "-o:frame.png -start:1 -end:2", "the image of frame 1 and element \"Direct\" of frame 1 would write one file"},
        {"with -continueOnError too", element("NESSENTIAL_Direct", "Direct", "out.png"), "-o:out.png -continueOnError",
         "the image of frame 0 and element \"Direct\" of frame 0 would write one file"},
    };
    // The path "sub/../frame.png" leads to frame.png only if sub exists, since the system looks up
    // each folder on the way.
    fs::create_directory(dir / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Run r = render(c.elements, c.arguments);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("3dsmaxcmd: error: " + c.message), std::string::npos) << r.err;
        // Refused before the render: nothing written.
        EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
        // No case may leave a PNG, and none exists before the first one, so one listing covers the
        // main output and the elements under whatever name they were given.
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".png") << e.path();
    }
    // Each writer with a file of its own renders.
    const Run r = render(element("NESSENTIAL_Direct", "Direct", "direct.png") + ", " + element("NGeometry_ZDepth", "Depth"));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The counterpart to the refusals: the main output, an element with its own file and an
    // element named after the output are three different files, and all are written.
    for (const char* name : {"out.png", "direct.png", "out_Depth.png"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// A frame of an animation range rendered alone (the docs' resume of one frame) names its
// elements' files as the render of the whole range does.
TEST_F(MaxCmdOutputs, AFrameOfARangeRenderedAloneNumbersItsElementsAsTheRangeDoes) {
    // One element takes its name from the output and the other names its own file, so both ways of
    // numbering are checked in each case.
    const std::string elements = element("NESSENTIAL_Direct", "Direct") + ", " + element("NGeometry_ZDepth", "Depth", "depth.png");
    // Returns the PNG names in dir and deletes the files, so that the next case sees just its own.
    // The names are collected first because removing entries during the walk could affect what the
    // iterator still visits.
    auto pngs = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png") names.insert(e.path().filename().string());
        for (const std::string& n : names) fs::remove(dir / n);
        return names;
    };
    // Without a range nothing is numbered. With -start or -end the elements get the frame number
    // in four digits, even for a single frame, whose main image keeps the name given. A four-digit
    // frame number ending that name moves behind the element's name: f0002.png gives
    // f_Direct0002.png. The single 7 of shot7.png is part of the name and stays:
    // shot7_Direct0007.png.
    const struct {
        const char* arguments;
        std::set<std::string> files;
    } cases[] = {
        {"-o:f.png", {"f.png", "f_Direct.png", "depth.png"}},
        {"-o:f.png -start:1 -end:2", {"f0001.png", "f0002.png", "f_Direct0001.png", "f_Direct0002.png", "depth0001.png", "depth0002.png"}},
        {"-o:f0002.png -start:2 -end:2", {"f0002.png", "f_Direct0002.png", "depth0002.png"}},
        {"-o:f.png -start:2", {"f.png", "f_Direct0002.png", "depth0002.png"}},
        {"-o:shot7.png -end:7 -start:7", {"shot7.png", "shot7_Direct0007.png", "depth0007.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run r = render(elements, c.arguments);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // Comparing whole sets makes an extra file fail the case just as a missing one does.
        EXPECT_EQ(pngs(), c.files) << r.out;
    }
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// The files the calls of a node's job write lie in its folder too.
TEST_F(MaxCmdOutputs, TheCallsOfAJobWriteOnlyIntoItsFolder) {
    fs::create_directories(dir / "job");
    fs::create_directories(dir / "outside");
    // Starts with a space because it is appended directly to the other arguments.
    const std::string job = " -jobFolder:job";
    const struct {
        std::string arguments;
        // Null stands for the absolute path, which is known only at run time and is rebuilt in the
        // loop.
        const char* file;
    } cases[] = {
        {"-o:job/out.png '-callAfter:NuvelaFp.dumpVfb(\"outside/after.exr\")'" + job, "outside/after.exr"},
        {"'-call:NuvelaFp.dumpVfb(\"job/../outside/before.exr\")'" + job, "job/../outside/before.exr"},
        {"-o:job/out.png '-call:NuvelaFp.dumpVfb(\"" + (dir / "outside" / "abs.exr").string() + "\")'" + job,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run r = render("", c.arguments);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        // The message repeats the path as the call wrote it, so "job/../outside/before.exr" is
        // expected unresolved, although the check has to see that it leads out of the folder.
        const std::string file = c.file ? c.file : (dir / "outside" / "abs.exr").string();
        EXPECT_NE(r.err.find("cannot write \"" + file + "\": it lies outside the job folder \"job\""), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(dir / "outside"));
        // In the -callAfter case the call would run after the frame, so a missing image shows that
        // the refusal comes before the render starts.
        EXPECT_FALSE(fs::exists(dir / "job" / "out.png"));
    }
    // Inside the folder the call writes.
    const Run r = render("", "-o:job/out.png '-callAfter:NuvelaFp.dumpVfb(\"job/after.exr\")'" + job);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "job" / "after.exr"));
}

} // namespace
} // namespace plugtest
