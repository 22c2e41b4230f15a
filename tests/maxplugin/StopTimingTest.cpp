// A stop can reach a frame at any of its progress reports (the translation's, the polling
// loop's, the one after the engine): the frame is then cancelled, written as it is, and never
// reported as a frame the renderer failed.
#include <chrono>
#include <string>
#include <thread>

#include "INode.h"
#include "OneTriangle.h"
#include "PluginFixture.h"
#include "SceneFile.h"

namespace plugtest {
namespace {

// Answers continue until report `abortAt` (1 = the first), abort from then on; 0 never aborts.
class StopAtReport : public RendProgressCallback {
public:
    explicit StopAtReport(int abortAt) : abortAt_(abortAt) {}
    void SetTitle(const MCHAR*) override {}
    int Progress(int, int) override {
        ++reports;
        return abortAt_ > 0 && reports >= abortAt_ ? RENDPROG_ABORT : RENDPROG_CONTINUE;
    }
    int reports = 0;

private:
    int abortAt_;
};

// A triangle whose render mesh takes a while: the translation reports progress meanwhile.
class SlowTriangle : public OneTriangle {
public:
    Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return TriObject::GetRenderMesh(t, node, view, needDelete);
    }
};

class StopTiming : public PluginHost {
protected:
    void TearDown() override {
        host::clearScene();
        PluginHost::TearDown();
    }
    host::RenderResult render(RendProgressCallback& progress) {
        host::RenderJob job;
        job.width = 16;
        job.height = 16;
        job.frames = {0};
        job.progress = &progress;
        job.writeStoppedFrame = true;
        job.frameDone = [this](TimeValue, ::Bitmap*) {
            ++framesDone;
            return true;
        };
        return host::renderProduction(renderer, job);
    }
    int framesDone = 0;
};

TEST_F(StopTiming, AStopAtAnyReportCancelsTheFrameAndNeverFailsIt) {
    host::createNode(new SlowTriangle(), L"Slow");
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    // About a second of engine time after the translation: several reports of the polling loop.
    makeRenderer("int progressive.maxPasses = 0\nint progressive.timeLimit = 1000\n");
    StopAtReport unstopped(0);
    const host::RenderResult whole = render(unstopped);
    ASSERT_TRUE(whole.ok()) << std::string(whole.error.begin(), whole.error.end());
    ASSERT_GE(unstopped.reports, 3);
    for (int k = 1; k <= unstopped.reports; ++k) {
        SCOPED_TRACE("stop at report " + std::to_string(k) + " of " + std::to_string(unstopped.reports));
        framesDone = 0;
        StopAtReport stop(k);
        const host::RenderResult r = render(stop);
        EXPECT_EQ(std::string(r.error.begin(), r.error.end()), "the render was cancelled");
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(framesDone, 1);
    }
}

} // namespace
} // namespace plugtest
