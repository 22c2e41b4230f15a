// Loading the secondary GI file through the integrator: a bad or hostile HD-cache file, and a
// solver that runs out of memory, stop the render with the reported failure and leave the file.
#include <new>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "core/Stats.h"
#include "gi/GiFixture.h"
#include "win/RecordingHostUi.h"

namespace Nuvela::Testing {
namespace {

// A secondary solver whose load or precomputation exhausts memory.
class HungrySolver : public RecordingSolver {
public:
    using RecordingSolver::RecordingSolver;
    // Both entry points throw, so one class serves the run that loads a file and the run that
    // computes the cache.
    void load(BinaryStream&) override { throw std::bad_alloc(); }
    void precompute() override { throw std::bad_alloc(); }
};

struct LoadRun {
    GiScene scene;
    SolverLog log;
    Abstract::SecondaryGiSolver* secondary = nullptr;
    Win::RecordingHostUi ui;
    // Wraps the raw pointer in a unique_ptr and so hands ownership to the caller; a second call
    // for the same solver would give it two owners.
    static std::unique_ptr<Abstract::SecondaryGiSolver> makeSecondary(void* o) {
        return std::unique_ptr<Abstract::SecondaryGiSolver>(static_cast<LoadRun*>(o)->secondary);
    }

    void prepare(Abstract::SecondaryGiSolver* solver, bool load, const std::string& file) {
        // Stored before the setup is passed on, so that makeSecondary finds it through owner. The
        // setup keeps the address of this object, which therefore must stay in place.
        secondary = solver;
        scene.settings.set(SettingId::GI_LOAD_SECONDARY, load);
        scene.settings.set(SettingId::GI_SECONDARY_FILE, String(file.c_str()));
        ShadingSetup setup;
        setup.createSecondary = makeSecondary;
        setup.owner = this;
        scene.prepare(&setup);
    }
    void run() {
        // The recording UI is installed only for the length of this call.
        Win::ScopedHostUi guard(ui);
        scene.shading.precomputeGi();
    }
};

TEST(SecondaryGiFile, HostileHdCacheFileStopsTheRenderAndStaysWhole) {
    ScratchFolder folder;
    const std::string path = folder.file("secondary.ngd");
    std::vector<char> bytes;
    // At 64 bytes a record, 2147483647 records are announced while only four more bytes follow, so
    // the count cannot match the file's size.
    appendValue(bytes, std::int32_t(0x7fffffff)); // about 137 GB of records announced
    appendValue(bytes, std::int32_t(0));
    writeBytes(path, bytes);

    Stats stats(1);
    HdCacheServices services;
    services.stats = &stats.counters();
    LoadRun run;
    // The raw pointer is kept to inspect the records after the run, although run takes over the
    // solver through makeSecondary.
    auto* solver = new HdCacheGiSolver(HdCacheParams(), services);
    run.prepare(solver, true, path);
    run.run();
    EXPECT_TRUE(run.scene.stop.load());
    ASSERT_TRUE(run.scene.shading.giFailed());
    EXPECT_EQ(run.scene.shading.failure().toNarrow(), "Secondary GI error: Cannot open/read/write file '" + path +
                                                          "': the secondary GI file '" + path +
                                                          "' is damaged or was not written by this secondary GI solver; render once "
                                                          "with gi.saveSecondary on to write it, or turn off gi.loadSecondary");
    EXPECT_EQ(run.scene.shading.failureKind(), ErrorKind::Refusal);
    EXPECT_TRUE(solver->records().empty());
    // Comparing every byte shows that the failed load neither truncated nor rewrote the file.
    EXPECT_EQ(readBytes(path), bytes);
}

TEST(SecondaryGiFile, ExhaustedMemoryIsReportedLikeABadFile) {
    for (const bool load : {true, false}) {
        LoadRun run;
        auto* solver = new HungrySolver("hungry", &run.log);
        // This path is replaced below when loading; without loading, the run has to reach
        // precompute although no such file exists.
        run.prepare(solver, load, "/nonexistent/ignored.ngd");
        if (load) {
            // The file must open before the solver reads it.
            ScratchFolder folder;
            const std::string path = folder.file("any.ngd");
            writeBytes(path, {0, 0, 0, 0});
            // Set after prepare, so the test relies on the path being read during the run. The run
            // stays inside this block because folder deletes the file at its end.
            run.scene.settings.set(SettingId::GI_SECONDARY_FILE, String(path.c_str()));
            run.run();
        } else {
            run.run();
        }
        EXPECT_TRUE(run.scene.stop.load()) << load;
        const std::string failure = run.scene.shading.failure().toNarrow();
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with this text; the rest, such as the path, is left open.
        EXPECT_EQ(failure.rfind(load ? "Secondary GI error: Out of memory: the secondary GI file '"
                                     : "Secondary GI error: Out of memory: the secondary GI cache does not fit",
                                0),
                  0u)
            << failure;
        // Running out of memory must give the same failure kind as the damaged file in the test
        // above.
        EXPECT_EQ(run.scene.shading.failureKind(), ErrorKind::Refusal) << load;
    }
}

} // namespace
} // namespace Nuvela::Testing
