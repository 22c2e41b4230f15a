#pragma once
#include <cstdint>
#include <memory>

#include "base/Stack.h"
#include "scene/lights/DirectLightingSolver.h"

namespace Nuvela {

struct LightingContext;

// One light with positive choice weight.
struct ChoiceEntry {
    Abstract::Light* light;
    float probability;
    float cumulative;
    // The choice unit (group) holding the light and the unit's number of lights.
    std::int32_t unit = 0;
    float unitSize = 1.0f;
    // The global and uniform strategies' part of the choice probability.
    float fixedProbability = 0.0f;
};

// The lights of one choice unit: unitEntries[first .. first + size - 1].
struct ChoiceUnit {
    std::int32_t first;
    std::int32_t size;
};

// What the two light-choice solvers share: the weights of the lights, the three strategy
// fractions (local, global, uniform), the pick and its probability, and the batching of picked
// samples into runs per light. The local and uniform strategies choose a unit (a single light,
// or a group), then a light of the unit uniformly; the global one chooses a light by weight.
class ChoiceSolver : public Abstract::DirectLightingSolver {
public:
    // Largest sample count handled in one pass (longer requests are split).
    static constexpr int MAX_BATCH = 64;

    const LightingContext* session = nullptr;
    float localFrac = 0.0f;
    float globalFrac = 0.0f;
    float uniformFrac = 0.0f;
    float strategyCdf[3] = {0.0f, 0.0f, 0.0f};
    Stack<ChoiceEntry> entries;
    Stack<ChoiceUnit> units;
    // Entry positions of the units' lights.
    Stack<std::int32_t> unitEntries;

    explicit ChoiceSolver(const LightingContext* session) : session(session) {}

    void sampleBatch(LightSampleBatch& batch, int count, LightEstimates& est) const override;

    // Index of the first of n increasing values above x, or n - 1 when none is.
    static int searchAbove(const float* values, int n, float x);
    // Choice probability of entry e (the local part from filled estimates).
    float choiceProbability(int e, const LightEstimates& est) const;

protected:
    // Weights of the entries (environment cap included), normalised into probabilities.
    void buildEntries(Stack<LightEntry>& lights);
    // The strategy fractions for the number of units, the units' search tables and the entries'
    // fixed probabilities; units and unitEntries must be filled.
    void buildChoice();
    // Fills the running sums of the estimates when the local strategy needs them.
    virtual void fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const = 0;
    // Set by a solver whose estimates are the constant {1} (one unit, whatever the point).
    bool unitEstimate_ = false;
    // Fills est unless the local strategy is off or est is filled already.
    void ensureEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const;

    bool localActive() const { return localFrac > 1e-6f; }
    // Writes running sums of `values` (n of them) into est, the last one at least 1e-6.
    static void storeRunningSums(const float* values, int n, LightEstimates& est);

private:
    // Running sums searched by the global strategy (the entries' cumulative probabilities) and
    // by the uniform one (1, 2, .., unit count).
    Stack<float> globalSums_;
    Stack<float> unitSums_;
    // The strategy choice on the unit interval: the upper edges of the local and global shares,
    // and each share's remap u * scale - shift onto [0, 1).
    float strategyEdge_[2] = {0.0f, 0.0f};
    float strategyScale_[3] = {0.0f, 0.0f, 0.0f};
    float strategyShift_[3] = {0.0f, 0.0f, 0.0f};

    void buildFractions(int unitCount);
    // Strategy 0 local, 1 global, 2 uniform for u1, and u1 remapped into the chosen share.
    int strategyOf(float& u1) const;
    // One pick: the light's position in entries for the pair, which it remaps. The local
    // strategy reads filled estimates.
    int pickEntry(Vector2& u, const LightEstimates& est) const;
    // The running sums each strategy searches, and their counts, fixed for one shading point.
    struct PickTables {
        const float* sums[3];
        int sizes[3];
    };
    int pickEntry(Vector2& u, const PickTables& tables) const;
    void sampleRuns(LightSampleBatch& batch, int count, const LightEstimates& est) const;
    // n samples of entry e into run's arrays, their densities times the choice probability.
    void sampleRun(LightSampleBatch& run, int n, int e, const LightEstimates& est) const;
};

// Chooses among single lights.
class CombinedDirectSolver final : public ChoiceSolver {
public:
    using ChoiceSolver::ChoiceSolver;

    bool build(Stack<LightEntry>& lights) override;
    float pdf(float time, const Pos& p, const Dir& n, const Abstract::Light* light, LightEstimates& est) const override;

protected:
    void fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const override;
};

// A group: all primitive lights of one scene instance, or one single light.
struct LightGroup {
    // The light when the group stands for exactly one, else null.
    Abstract::Light* single = nullptr;
    Stack<Abstract::Light*> members;
    // Mean of the members' centres (groups of several lights).
    Pos center = Pos::ZERO;
    // Sum of the members' choice weights (groups of several lights).
    float weight = 0.0f;
};

// Chooses among groups of lights, then uniformly within the group (the default solver).
class GroupDirectSolver final : public ChoiceSolver {
public:
    using ChoiceSolver::ChoiceSolver;

    Stack<LightGroup> groups;

    bool build(Stack<LightEntry>& lights) override;
    float pdf(float time, const Pos& p, const Dir& n, const Abstract::Light* light, LightEstimates& est) const override;

protected:
    void fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const override;
};

namespace Abstract {
class Settings;
}

// The solver of lights.solver: 0 CombinedDirectSolver, 1 GroupDirectSolver; any other value
// throws the STOP exception.
std::unique_ptr<Abstract::DirectLightingSolver> createDirectSolver(const Abstract::Settings& settings, const LightingContext* session);

} // namespace Nuvela
