// The frame's distributed-rendering state over a recording core object: the master's job, the
// slave's link checks and stripes, and how each side ends a frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Interface.h"
#include "Notify.h"
#include "api/ICore.h"
#include "api/Settings.h"
#include "core/DrState.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "parsers/SkipReport.h"
#include "settings/PluginSettings.h"

#include "NullCore.h"
#include "common/MapSettings.h"

namespace Nuvela {
namespace {

namespace fs = std::filesystem;

using Testing::MapSettings;

class RecordingDr : public IDistributedRender {
public:
    void findSlaves(Stack<std::pair<String, String>>&) override {}
    void start(const DrJob& j) override {
        calls.push_back("start");
        job = j;
    }
    void terminateSlaves(bool wait, double* merged, double* frame) override {
        calls.push_back(wait ? "terminate wait" : "terminate");
        if (merged) *merged = mergedWeight;
        if (frame) *frame = frameWeight;
    }
    void dumpToServer(IFrameBuffer*, IStats*, bool all, double* sent) override {
        calls.push_back(all ? "dump all" : "dump stripe");
        if (sent) *sent += all ? 3.0 : 0.25;
    }
    DrLinkStatus pollServer() override {
        calls.push_back("poll");
        return answer;
    }
    void disconnectServer() override { calls.push_back("disconnect"); }
    int slaveCount() override { return 0; }
    void slaveInfo(int, bool&, int&, String&) override {}
    void unservedSlaves(Stack<std::pair<String, String>>& out) override {
        out.resize(0);
        for (const auto& entry : unserved) out.push(entry);
    }
    void setSceneGaps(const String& g) override { gaps = g.toNarrow(); }
    void setMaxDumpPixels(int) override {}
    void setRenderRegion(int, int, int, int) override {}
    bool isSlaveLinked() const override { return true; }

    std::vector<std::string> calls;
    DrJob job;
    DrLinkStatus answer = DrLinkStatus::CONTINUE;
    double mergedWeight = 0.0, frameWeight = 0.0;
    std::vector<std::pair<String, String>> unserved;
    std::string gaps;
};

// A core that only counts stop requests.
class StopCountingCore : public Testing::NullCore {
public:
    void stopRender() override { ++stops; }
    bool isStopRequested() const override { return stops > 0; }
    int stops = 0;
};

class FrameDr : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-drstate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::path(pattern).string() + "/";
        context.core = &core;
        context.dataDir = String(dir.c_str());
        settings.set(PluginSettingId::DR_ENABLE, PropertyValue(false));
        settings.set(PluginSettingId::DR_SYNCH_INTERVAL, PropertyValue(5));
        settings.set(PluginSettingId::DR_AUTO_DISCOVERY, PropertyValue(true));
        settings.set(PluginSettingId::DR_FINAL_WAIT, PropertyValue(7));
        params.time = 12 * GetTicksPerFrame();
        previousSink = host::setLogSink([this](host::LogLevel, const std::wstring& text) {
            if (text.rfind(L"Nuvela DR: weight", 0) == 0) weightLines.push_back(text);
            if (text.find(L"Distributed rendering") != std::wstring::npos) drWarnings.push_back(text);
        });
        resetSkipReports(true); // a render of its own
    }
    void TearDown() override {
        host::setLogSink(previousSink);
        fs::remove_all(dir);
    }

    std::string dir;
    StopCountingCore core;
    RenderContext context;
    RenderParams params;
    MapSettings settings;
    RecordingDr dr;
    host::LogSink previousSink;
    std::vector<std::wstring> weightLines;
    std::vector<std::wstring> drWarnings;
};

TEST_F(FrameDr, AMasterSavesTheSceneAndStartsItsJobThenWaitsForItsNodes) {
    settings.set(PluginSettingId::DR_ENABLE, PropertyValue(true));
    {
        DrState state(context, params, &dr, settings, nullptr, false, 0);
        EXPECT_FALSE(state.slave);
        EXPECT_TRUE(state.jobStarted);
        EXPECT_EQ(dr.calls, std::vector<std::string> {"start"});
        EXPECT_EQ(dr.job.parameters, String("2015 12"));
        EXPECT_EQ(dr.job.sceneFile.toNarrow(), dir + "sent_scene.max");
        EXPECT_TRUE(fs::exists(dir + "sent_scene.max"));
        EXPECT_TRUE(dr.job.autoDiscovery);
        EXPECT_EQ(dr.job.finalWaitMs, 7000); // dr.finalWait bounds the wait for the nodes' last dumps
        EXPECT_EQ(dr.job.addresses.size(), 0); // no list: a job with no node
        state.poll(100'000); // a master does no slave work
        dr.mergedWeight = 40.5;
        dr.frameWeight = 100.25;
        state.endFrame();
        state.endFrame(); // once per frame
    }
    EXPECT_EQ(dr.calls, (std::vector<std::string> {"start", "terminate wait"}));
    // Its own share is what the nodes did not bring.
    EXPECT_EQ(weightLines, std::vector<std::wstring> {L"Nuvela DR: weight own 59.75 merged 40.5 final 100.25"});
}

// What the job did not reach is said once per render and node, and a frame that merged nothing
// says it rendered on the master alone; frames whose nodes all brought results say nothing.
TEST_F(FrameDr, AMasterSaysWhichNodesItsJobDidNotReachOncePerRender) {
    settings.set(PluginSettingId::DR_ENABLE, PropertyValue(true));
    const std::wstring alone = L"Nuvela: Distributed rendering: no node sent a result; the frame rendered on the master alone";
    const std::wstring silent = L"Nuvela: Distributed rendering: node 127.0.0.9 did not answer: why";
    const std::wstring closed = L"Nuvela: Distributed rendering: node 127.0.0.10 closed";
    struct Frame {
        std::vector<std::pair<String, String>> unserved;
        double merged;
        std::vector<std::wstring> said; // new lines of this frame
    };
    const std::vector<Frame> frames = {
        {{{String("127.0.0.9"), String("did not answer: why")}, {String("127.0.0.10"), String("closed")}}, 0.0, {silent, closed, alone}},
        {{{String("127.0.0.9"), String("did not answer: why")}}, 0.0, {}}, // the same frame again: said already
        {{}, 12.0, {}},
        {{{String("127.0.0.10"), String("closed")}}, 12.0, {}},
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        drWarnings.clear();
        RecordingDr local;
        local.unserved = frames[i].unserved;
        local.mergedWeight = frames[i].merged;
        DrState(context, params, &local, settings, nullptr, false, 0).endFrame();
        EXPECT_EQ(drWarnings, frames[i].said);
    }
    // A render of its own says it again; a node that answered is not named.
    resetSkipReports(true);
    drWarnings.clear();
    RecordingDr local;
    local.unserved = {{String("127.0.0.10"), String("closed")}};
    local.mergedWeight = 3.0;
    DrState(context, params, &local, settings, nullptr, false, 0).endFrame();
    EXPECT_EQ(drWarnings, std::vector<std::wstring> {closed});
}

TEST_F(FrameDr, EveryFrameThatIsNoSlaveFrameEndsTheNodesJobs) {
    // dr.enable off, or a process that joined a node but renders without the network flag.
    for (const bool joined : {false, true}) {
        RecordingDr local;
        {
            DrState state(context, params, &local, settings, nullptr, joined, 0);
            EXPECT_FALSE(state.slave);
            state.poll(100'000);
        } // a frame that failed ends in the destructor
        EXPECT_EQ(local.calls, std::vector<std::string> {"terminate wait"});
    }
    EXPECT_TRUE(weightLines.empty()); // no job, no weights
    EXPECT_TRUE(drWarnings.empty());
}

TEST_F(FrameDr, ASlaveChecksItsLinkAndSendsStripesOnItsIntervalsAndStartsNoJob) {
    settings.set(PluginSettingId::DR_ENABLE, PropertyValue(false)); // Open forces it off in a slave
    params.rendParams.isNetRender = TRUE;
    DrState state(context, params, &dr, settings, nullptr, true, 1000);
    EXPECT_TRUE(state.slave);
    EXPECT_EQ(state.dumpInterval, 5000);
    state.poll(1332);
    EXPECT_TRUE(dr.calls.empty());
    state.poll(1333);
    state.poll(1400);
    state.poll(6000);
    EXPECT_EQ(dr.calls, (std::vector<std::string> {"poll", "poll", "dump stripe"}));
    EXPECT_EQ(core.stops, 0);
    dr.answer = DrLinkStatus::STOP;
    state.poll(6400);
    EXPECT_EQ(core.stops, 1);
    EXPECT_TRUE(context.finished.load());
    dr.calls.clear();
    state.endFrame();
    EXPECT_EQ(dr.calls, (std::vector<std::string> {"dump all", "disconnect"}));
    // The stripe and the whole image sent.
    EXPECT_EQ(weightLines, std::vector<std::wstring> {L"Nuvela DR: weight sent 3.25"});
}

// What a slave's render lacked goes to the master as items: a skip keyed by what was skipped
// (the master and the node may give different reasons), a warning by its words.
TEST_F(FrameDr, ASlavesGapsAreItemsKeyedByWhatTheyAreAbout) {
    params.rendParams.isNetRender = TRUE;
    DrState state(context, params, &dr, settings, nullptr, true, 1000);
    reportSkipped(L"Node", L"Tree", L"its proxy \"/n/tree.nmesh\" cannot be opened");
    reportRenderWarning(L"The sky has no sun");
    state.sceneTranslated();
    std::vector<std::string> lines;
    std::istringstream in(dr.gaps);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> {"skip\tNode \"Tree\"\tNode \"Tree\" is skipped: its proxy \"/n/tree.nmesh\" cannot be opened",
                                                "skip\tThe sky has no sun\tThe sky has no sun"}));
}

} // namespace
} // namespace Nuvela
