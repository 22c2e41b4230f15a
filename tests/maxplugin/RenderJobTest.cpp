#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "NullCore.h"
#include "maxApi/FrameRun.h"
#include "maxApi/RenderContext.h"
#include "base/Exception.h"
#include "threads/StandbyThread.h"

namespace Nuvela {
namespace {

// A core that records the job's calls and can fail in one of them.
class ScriptedCore : public Testing::NullCore {
public:
    explicit ScriptedCore(std::string failIn) : failIn_(std::move(failIn)) {}
    void setupRender(IScene*, Abstract::Settings*, IFrameBuffer*, Abstract::Logger*, const RenderPaths&) override { step("setupRender"); }
    void render() override { step("render"); }
    void stopRender() override { step("stopRender"); }
    void endRender() override { step("endRender"); }

    std::vector<std::string> calls;

private:
    void step(const char* name) {
        calls.emplace_back(name);
        if (failIn_ == name) throw Exception(String("failed in ") + name, Exception::CODE_STOP);
    }
    std::string failIn_;
};

TEST(RenderJob, EndsEveryPathWithFinishedAndKeepsTheFailure) {
    struct Case {
        const char* failIn;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"", {"setupRender", "render", "stopRender", "endRender"}},
        {"setupRender", {"setupRender"}},
        {"render", {"setupRender", "render", "stopRender", "endRender"}},
        {"endRender", {"setupRender", "render", "stopRender", "endRender"}},
    };
    StandbyThread thread;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failIn);
        ScriptedCore core(c.failIn);
        RenderContext context;
        context.core = &core;
        thread.invoke(renderJob, &context, false);
        thread.waitForJob();
        EXPECT_TRUE(context.finished.load());
        EXPECT_EQ(core.calls, c.calls);
        EXPECT_EQ(static_cast<bool>(context.failure), *c.failIn != 0);
        if (context.failure) {
            try {
                std::rethrow_exception(context.failure);
            } catch (const Exception& e) {
                EXPECT_EQ(e.getMessage(), String("failed in ") + c.failIn);
            }
        }
        EXPECT_FALSE(thread.takeFailure());
    }
}

// An ActiveShade pass renders what its session set up once: no set-up and no end of the
// render, the same failure and finish as a frame, a failing stop included.
TEST(RenderJob, APassRendersWithoutSetUpAndEndsEveryPathWithFinished) {
    StandbyThread thread;
    for (const char* failIn : {"", "render", "stopRender"}) {
        SCOPED_TRACE(failIn);
        ScriptedCore core(failIn);
        RenderContext context;
        context.core = &core;
        thread.invoke(renderPassJob, &context, false);
        EXPECT_TRUE(waitUntilFinished(context, std::chrono::seconds(60)));
        thread.waitForJob();
        EXPECT_EQ(core.calls, (std::vector<std::string> {"render", "stopRender"}));
        EXPECT_EQ(static_cast<bool>(context.failure), *failIn != 0);
        EXPECT_FALSE(thread.takeFailure());
    }
}

TEST(RenderJob, CancelBeforeTheJobStopsRightAfterSetUp) {
    ScriptedCore core("");
    RenderContext context;
    context.core = &core;
    context.finished = true;
    renderJob(reinterpret_cast<std::uint64_t>(&context));
    EXPECT_EQ(core.calls, (std::vector<std::string> {"setupRender", "stopRender", "render", "stopRender", "endRender"}));
}


// A core with a session: a stop before setupRender has nothing to stop, as in the real core.
// The steps are forced into the order in which a stop is lost: the host's stop reaches the
// core before the session exists, and the job is past its set-up before the stop is over.
class SessionCore : public Testing::NullCore {
public:
    void setupRender(IScene*, Abstract::Settings*, IFrameBuffer*, Abstract::Logger*, const RenderPaths&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kWait, [this] { return earlyStop_; });
        session_ = true;
    }
    void render() override {
        std::unique_lock<std::mutex> lock(mutex_);
        renderBegun_ = true;
        changed_.notify_all();
        stoppedInRender = changed_.wait_for(lock, kWait, [this] { return stop_; });
    }
    void stopRender() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (session_) {
            stop_ = true;
            changed_.notify_all();
            return;
        }
        earlyStop_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kWait, [this] { return renderBegun_; });
    }
    void endRender() override {
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = false;
    }

    bool stoppedInRender = false;

private:
    static constexpr std::chrono::seconds kWait {2};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool session_ = false, earlyStop_ = false, renderBegun_ = false, stop_ = false;
};

TEST(RenderJob, AStopWhileTheJobSetsUpStopsTheRender) {
    SessionCore core;
    RenderContext context;
    context.core = &core;
    StandbyThread thread;
    thread.invoke(renderJob, &context, false);
    context.stop();
    thread.waitForJob();
    EXPECT_TRUE(core.stoppedInRender);
    EXPECT_TRUE(context.finished.load());
}

} // namespace
} // namespace Nuvela
