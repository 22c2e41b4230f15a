// The scene translation of a production frame is the parsing stage: the host's progress title
// says so while it runs, and the log times it.
#include <chrono>
#include <regex>
#include <thread>

#include "INode.h"
#include "OneTriangle.h"
#include "PluginFixture.h"
#include "SceneFile.h"

namespace plugtest {
namespace {

// The host's progress titles as the render sends them.
class TitleLog : public RendProgressCallback {
public:
    void SetTitle(const MCHAR* title) override { titles.emplace_back(title ? title : L""); }
    int Progress(int, int) override { return RENDPROG_CONTINUE; }
    std::vector<std::wstring> titles;
};

// A quad whose render mesh takes a while to make; it notes the last progress title the host
// showed when its mesh was asked for.
class SlowQuad : public OneTriangle {
public:
    SlowQuad(const TitleLog& log, std::chrono::milliseconds delay) : log_(log), delay_(delay) {}
    Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override {
        if (meshRequests++ == 0) {
            titleWhenTranslated = log_.titles.empty() ? std::wstring() : log_.titles.back();
            std::this_thread::sleep_for(delay_);
        }
        return TriObject::GetRenderMesh(t, node, view, needDelete);
    }
    int meshRequests = 0;
    std::wstring titleWhenTranslated;

private:
    const TitleLog& log_;
    std::chrono::milliseconds delay_;
};

class RenderStages : public PluginHost {
protected:
    void TearDown() override {
        host::clearScene();
        PluginHost::TearDown();
    }
    host::RenderResult render(const std::string& defaults) {
        makeRenderer(defaults);
        host::RenderJob job;
        job.width = 16;
        job.height = 16;
        job.frames = {0};
        job.progress = &titles;
        return host::renderProduction(renderer, job);
    }
    TitleLog titles;
};

TEST_F(RenderStages, TranslationRunsAsTheParsingStage) {
    auto* quad = new SlowQuad(titles, std::chrono::milliseconds(400));
    host::createNode(quad, L"Slow");
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    const host::RenderResult result = render("int progressive.maxPasses = 1\n");
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    ASSERT_GE(quad->meshRequests, 1);
    EXPECT_EQ(quad->titleWhenTranslated.rfind(L"Parsing the scene (elapsed: ", 0), 0u)
        << std::string(quad->titleWhenTranslated.begin(), quad->titleWhenTranslated.end());
    // The stage's time holds the translation's delay.
    const std::string log = readFile(dataDir() / "NuvelaMax_log.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Scene parsing took ([0-9.e+-]+) seconds)"))) << log;
    EXPECT_GE(std::stod(m[1]), 0.4) << log;
}

} // namespace
} // namespace plugtest
