// The integrator adopting a primary solver made by an engine: the previous primary is deleted
// once, unless it also serves the later bounces, where it stays.
#include <gtest/gtest.h>

#include "gi/GiFixture.h"

namespace Nuvela::Testing {
namespace {

// Hands solvers built by the test to the scene through plain callbacks, with the Maker itself
// passed as the untyped owner. The raw pointers stay readable afterwards, so the test can compare
// addresses once ownership has moved.
struct Maker {
    RecordingSolver* primary = nullptr;
    RecordingSolver* secondary = nullptr;
    // Wraps the stored pointer without clearing it, so a second call on one Maker would create a
    // second owner and a double delete.
    static std::unique_ptr<Abstract::PrimaryGiSolver> makePrimary(void* o) {
        return std::unique_ptr<Abstract::PrimaryGiSolver>(static_cast<Maker*>(o)->primary);
    }
    static std::unique_ptr<Abstract::SecondaryGiSolver> makeSecondary(void* o) {
        return std::unique_ptr<Abstract::SecondaryGiSolver>(static_cast<Maker*>(o)->secondary);
    }
};

TEST(AdoptPrimarySolver, KeepsAPrimaryThatServesBothRoles) {
    for (const bool shared : {true, false}) {
        GiScene s;
        SolverLog log;
        Maker maker;
        maker.primary = new RecordingSolver("old", &log);
        // In the shared case no separate secondary is made and maker.secondary stays null.
        maker.primary->needsSecondary = !shared;
        if (!shared) maker.secondary = new RecordingSolver("secondary", &log);
        ShadingSetup setup;
        setup.createPrimary = Maker::makePrimary;
        setup.createSecondary = Maker::makeSecondary;
        setup.owner = &maker;
        s.prepare(&setup);
        RecordingSolver* old = maker.primary;

        auto fresh = std::make_unique<RecordingSolver>("new", &log);
        // Taken before the move, which leaves fresh null.
        RecordingSolver* made = fresh.get();
        s.shading.adoptPrimarySolver(std::move(fresh));
        EXPECT_EQ(s.shading.primarySolver, static_cast<Abstract::PrimaryGiSolver*>(made));
        if (shared) {
            EXPECT_EQ(log.deleted, 0);
            EXPECT_EQ(s.shading.secondarySolver, static_cast<Abstract::SecondaryGiSolver*>(old));
        } else {
            EXPECT_EQ(log.deleted, 1);
            EXPECT_EQ(s.shading.secondarySolver, static_cast<Abstract::SecondaryGiSolver*>(maker.secondary));
        }
        s.shading.releaseSolvers();
        // Shared: 0 deleted at adoption plus old and new now gives 2. Otherwise 1 plus the
        // secondary and new gives 3.
        EXPECT_EQ(log.deleted, shared ? 2 : 3);
    }
}

} // namespace
} // namespace Nuvela::Testing
