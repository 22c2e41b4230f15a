// Calls of published functions as 3dsmaxcmd takes them (-call, -callAfter): the text of a call,
// and whole runs of the command-line renderer with calls before and after the frames.
#include <sys/wait.h>

#include <cstdlib>

#include "PluginFixture.h"

namespace plugtest {
namespace {

// Each row pairs a call text with whether it must parse and which parts it must yield. Blanks
// around the whole text are dropped, and the parentheses may be left out when there are no
// arguments. Quotes are stripped and protect a comma, so "/tmp/a, b.exr" stays one argument, while
// a quoted empty text gives one empty argument, not none. Rows marked false lack a dot or function
// name, have a blank inside the interface name, leave a quote or parenthesis open, or put text
// beside a quoted argument.
TEST(ScriptCallText, ParsesNamesAndArguments) {
    struct Case {
        const wchar_t* text;
        bool ok;
        const wchar_t* interfaceName;
        const wchar_t* functionName;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"NuvelaFp.showVfb", true, L"NuvelaFp", L"showVfb", {}},
        {L" NuvelaFp.showVfb() ", true, L"NuvelaFp", L"showVfb", {}},
        {L"NuvelaFp.getVfbContent(2, true, 0)", true, L"NuvelaFp", L"getVfbContent", {L"2", L"true", L"0"}},
        {L"NuvelaFp.dumpVfb(\"/tmp/a, b.exr\")", true, L"NuvelaFp", L"dumpVfb", {L"/tmp/a, b.exr"}},
        {L"NuvelaFp.dumpVfb(/tmp/x.exr)", true, L"NuvelaFp", L"dumpVfb", {L"/tmp/x.exr"}},
        {L"NuvelaFp.dumpVfb(\"\")", true, L"NuvelaFp", L"dumpVfb", {L""}},
        {L"showVfb", false, L"", L"", {}},
        {L"NuvelaFp.", false, L"", L"", {}},
        {L"Nuvela Fp.showVfb", false, L"", L"", {}},
        {L"NuvelaFp.dumpVfb(\"x\"", false, L"", L"", {}},
        {L"NuvelaFp.dumpVfb(\"x)", false, L"", L"", {}},
        {L"NuvelaFp.dumpVfb(\"x\" y)", false, L"", L"", {}},
        {L"NuvelaFp.dumpVfb(x\"y\")", false, L"", L"", {}},
    };
    for (const Case& c : cases) {
        host::ScriptCall call;
        std::wstring error;
        const bool ok = host::parseScriptCall(c.text, call, &error);
        EXPECT_EQ(ok, c.ok) << std::string(error.begin(), error.end());
        // A rejected text must leave an error message. The parts are compared only when parsing
        // succeeded as expected.
        if (!ok || !c.ok) {
            EXPECT_EQ(error.empty(), ok);
            continue;
        }
        EXPECT_EQ(call.interfaceName, c.interfaceName);
        EXPECT_EQ(call.functionName, c.functionName);
        EXPECT_EQ(call.arguments, c.arguments);
    }
}

class MaxCmdCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so this must be a writable
        // array and dir can be taken from it only after the call.
        char pattern[] = "/tmp/nuvela-calls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        linkPlugins(dir);
        // The stream is a temporary and closes at the end of the statement, so the scene is fully
        // on disk before run starts the renderer.
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 16, "height": 8,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2}}}, "nodes": []})";
    }
    void TearDown() override { fs::remove_all(dir); }
    // The command goes through a shell, so callers put single quotes around calls that contain
    // parentheses or double quotes. Changing into dir first makes relative names such as out.png
    // and a.exr land there, and timeout ends a hanging renderer with a nonzero code.
    int run(const std::string& arguments) {
        const std::string command = "cd '" + dir.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE
                                    "' scene.json -plugins:plugins " + arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        // The text is replaced on each run, so it must be checked before the next one. Standard
        // error is appended after standard output, whatever order the lines were written in.
        out = readFile(dir / "out.txt") + readFile(dir / "err.txt");
        // std::system returns a wait status that must be unpacked. A shell that did not exit
        // normally gives -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir;
    std::string out;
};

TEST_F(MaxCmdCalls, CallsRunBeforeAndAfterTheFramesAndFailuresEndTheProgram) {
    ASSERT_EQ(run("-o:out.png '-call:NuvelaFp.setDisplayedChannel(1)' '-callAfter:NuvelaFp.dumpVfb(\"a.exr\")'"), 0) << out;
    EXPECT_NE(out.find("NuvelaFp.setDisplayedChannel(1) = 0"), std::string::npos) << out;
    EXPECT_LT(out.find("setDisplayedChannel"), out.find("frame 0 written")) << out;
    // npos is the largest size_t, so this comparison fails if the frame line is missing, a case
    // the check before it would let through.
    EXPECT_GT(out.find("NuvelaFp.dumpVfb(\"a.exr\") = 0"), out.find("frame 0 written")) << out;
    EXPECT_TRUE(fs::exists(dir / "a.exr"));
    // Calls only: resume from the dump and keep the result; no frame is written.
    ASSERT_EQ(run("'-call:NuvelaFp.loadAndResume(a.exr)' '-call:NuvelaFp.dumpVfb(b.exr)'"), 0) << out;
    EXPECT_EQ(out.find("frame 0 written"), std::string::npos) << out;
    // This run reads the a.exr left by the first one, so the two runs cannot be swapped.
    EXPECT_TRUE(fs::exists(dir / "b.exr"));

    // Code 1 covers calls that parse but cannot be carried out or answer nonzero; code 2 is for
    // text that is not a call at all.
    const struct {
        const char* arguments;
        int code;
        const char* message;
    } failures[] = {
        {"'-call:NuvelaFp.dumpVfb(no-such-folder/x.exr)'", 1, "failed (answered 1)"},
        {"'-call:NuvelaFp.loadAndResume(missing.exr)'", 1, "failed (answered 1)"},
        {"'-call:NuvelaFp.nope()'", 1, "no such function"},
        {"'-call:Other.showVfb()'", 1, "no interface named \"Other\""},
        {"'-call:NuvelaFp.setDisplayedChannel(x)'", 1, "must be a whole number"},
        {"'-call:NuvelaFp.dumpVfb'", 1, "takes 1 argument(s), 0 given"},
        {"'-call:NuvelaFp.parseViewexp_INTERNAL(1, 2)'", 1, "cannot be given as text"},
        {"'-call:showVfb'", 2, "is not a call"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(run(f.arguments), f.code) << f.arguments << "\n" << out;
        EXPECT_NE(out.find(f.message), std::string::npos) << f.arguments << "\n" << out;
    }
}

TEST_F(MaxCmdCalls, ScatterUpdateTakesTheScatterNodeAndATime) {
    // Opening the stream truncates the scene from SetUp, so the renderer sees only these nodes.
    std::ofstream(dir / "scene.json") << R"({"scene": {"width": 16, "height": 8},
        "nodes": [{"name": "Ground", "object": {"class": "Plane", "params": {"length": 10, "width": 10}}},
                  {"name": "Rock", "object": {"class": "Box", "params": {"length": 1, "width": 1, "height": 1}}},
                  {"name": "Scatter", "object": {"class": "NScatter", "params": {"distributionObject": ["Ground"],
                   "scatteredObject": ["Rock"], "count": 5}}}]})";
    ASSERT_EQ(run("'-call:ScatterOps.update(Scatter, 0)' '-call:ScatterOps.update(Scatter, 4800)'"), 0) << out;
    EXPECT_NE(out.find("ScatterOps.update(Scatter, 4800)"), std::string::npos) << out;
    // Ground exists but is a plane, so it passes the name lookup and is refused for its type,
    // while Nothing already fails at the lookup.
    const struct {
        const char* arguments;
        const char* message;
    } failures[] = {
        {"'-call:ScatterOps.update(Ground, 0)'", "not a Nuvela scatter object"},
        {"'-call:ScatterOps.update(Nothing, 0)'", "no node named \"Nothing\""},
        {"'-call:ScatterOps.update(Scatter, soon)'", "must be a whole number"},
        {"'-call:ScatterOps.update(Scatter)'", "takes 2 argument(s), 1 given"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(run(f.arguments), 1) << f.arguments << "\n" << out;
        EXPECT_NE(out.find(f.message), std::string::npos) << f.arguments << "\n" << out;
    }
}

} // namespace
} // namespace plugtest
