#include "components/directLighting/ChoiceSolver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <xmmintrin.h>

#include "api/Settings.h"
#include "components/directLighting/LightingContext.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {

constexpr float MAX_UNIT = 0.9999999f;

// u clamped to [0, MAX_UNIT] (NaN kept), without branches.
inline float clampUnit(float u) {
    const __m128 low = _mm_max_ss(_mm_setzero_ps(), _mm_set_ss(u)); // 0 > u ? 0 : u
    return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(MAX_UNIT), low));   // MAX_UNIT < low ? MAX_UNIT : low
}

// Remaps x from [lo, hi) onto [0, 1) (0 for an empty range), without branches.
inline float remap(float x, float lo, float hi) {
    const __m128 l = _mm_set_ss(lo);
    const __m128 w = _mm_sub_ss(_mm_set_ss(hi), l);
    const __m128 q = _mm_div_ss(_mm_sub_ss(_mm_set_ss(x), l), w);
    return clampUnit(_mm_cvtss_f32(_mm_and_ps(q, _mm_cmpgt_ss(w, _mm_setzero_ps()))));
}

} // namespace

int ChoiceSolver::searchAbove(const float* values, int n, float x) {
    // The answer lies in [first, first + len - 1]; the last index counts as above x.
    int first = 0;
    for (int len = n; len > 1;) {
        const int half = len >> 1;
        first = values[first + half - 1] > x ? first : first + half;
        len -= half;
    }
    return first;
}

NUVELA_FORCEINLINE int ChoiceSolver::strategyOf(float& u1) const {
    const int pastLocal = !(strategyEdge_[0] > u1);
    const int s = pastLocal + (pastLocal & static_cast<int>(!(strategyEdge_[1] > u1)));
    u1 = clampUnit(u1 * strategyScale_[s] - strategyShift_[s]);
    return s;
}

NUVELA_FORCEINLINE int ChoiceSolver::pickEntry(Vector2& u, const LightEstimates& est) const {
    return pickEntry(u, PickTables{{est.sums, globalSums_.data(), unitSums_.data()},
                                   {est.count, globalSums_.size(), unitSums_.size()}});
}

NUVELA_FORCEINLINE int ChoiceSolver::pickEntry(Vector2& u, const PickTables& tables) const {
    float v = u.x;
    const int s = strategyOf(v);
    // Each strategy searches running sums: the local estimates (units), the entries' weights,
    // or 1, 2, .. (units, uniformly).
    const float* const sums = tables.sums[s];
    const int n = tables.sizes[s];
    const float x = sums[n - 1] * u.y;
    const int i = searchAbove(sums, n, x);
    const float below = sums[i > 0 ? i - 1 : 0];
    u.y = remap(x, i > 0 ? below : 0.0f, sums[i]);
    // The global strategy picked an entry; the others a unit, whose light u.x picks uniformly.
    const bool global = s == 1;
    const ChoiceUnit unit = units[global ? 0 : i];
    const float y = static_cast<float>(unit.size) * v;
    const int j = std::clamp(static_cast<int>(y), 0, unit.size - 1);
    const int member = unitEntries[unit.first + j];
    u.x = global ? v : clampUnit(y - static_cast<float>(j));
    return global ? i : member;
}

float ChoiceSolver::choiceProbability(int e, const LightEstimates& est) const {
    const ChoiceEntry& entry = entries[e];
    float p = entry.fixedProbability;
    if (localActive()) {
        const int g = entry.unit;
        const float own = est.sums[g] - (g ? est.sums[g - 1] : 0.0f);
        p += localFrac * own / (entry.unitSize * est.sums[est.count - 1]);
    }
    return p;
}

void ChoiceSolver::ensureEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const {
    if (!localActive() || est.count > 0) return;
    if (unitEstimate_) {
        est.sums[0] = 1.0f;
        est.count = 1;
    } else {
        fillEstimates(time, p, n, est);
    }
}

void ChoiceSolver::storeRunningSums(const float* values, int n, LightEstimates& est) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum += values[i];
        est.sums[i] = sum;
    }
    if (n > 0 && !(est.sums[n - 1] >= 1e-6f)) est.sums[n - 1] = 1e-6f;
    est.count = n;
}

void ChoiceSolver::buildEntries(Stack<LightEntry>& lights) {
    double s = 0.0;
    if (session) {
        double diagonal = (session->sceneBoxMax - session->sceneBoxMin).length();
        s = (diagonal / 4.0) * (diagonal / 4.0);
    }
    entries.clear();
    std::vector<double> weights;
    std::vector<char> enviro;
    double envSum = 0.0, otherSum = 0.0;
    for (LightEntry& entry : lights) {
        Abstract::Light* light = entry.light;
        light->groupIndex = -1;
        double w = light->getChoiceWeight();
        bool isEnv = light->isEnviro();
        if (isEnv) {
            w = static_cast<float>(w * s);
            envSum += w;
        } else {
            otherSum += w;
        }
        if (w > 0.0) {
            light->solverIndex = entries.size();
            entries.push({light, 0.0f, 0.0f});
            weights.push_back(w);
            enviro.push_back(isEnv);
        } else {
            light->solverIndex = -1;
        }
    }
    if (envSum > 0.0 && entries.size() > 2) {
        double c = std::min(1.0, 2.0 * otherSum / envSum);
        if (c < 1.0)
            for (std::size_t i = 0; i < weights.size(); ++i)
                if (enviro[i]) weights[i] *= c;
    }
    double total = 0.0;
    for (double w : weights) total += w;
    double running = 0.0;
    for (int i = 0; i < entries.size(); ++i) {
        double p = total > 0.0 ? weights[static_cast<std::size_t>(i)] / total : 0.0;
        running += p;
        entries[i].probability = static_cast<float>(p);
        entries[i].cumulative = static_cast<float>(running);
    }
}

void ChoiceSolver::buildFractions(int unitCount) {
    float local = 0.33f, global = 0.33f;
    if (session && session->settings) {
        local = session->settings->get(SettingId::LIGHT_SOLVER_LOCAL_FRAC).getFloat();
        global = session->settings->get(SettingId::LIGHT_SOLVER_GLOBAL_FRAC).getFloat();
    }
    // A share too small to count as active gets no picks either: they would find no estimates.
    localFrac = local > 1e-6f ? local : 0.0f;
    globalFrac = std::min(global, 1.0f - localFrac);
    uniformFrac = 1.0f - localFrac - globalFrac;
    if (unitCount > LightEstimates::CAPACITY) {
        float rest = globalFrac + uniformFrac;
        if (rest >= 1e-6f) {
            globalFrac /= rest;
            uniformFrac /= rest;
        } else {
            globalFrac = uniformFrac = 0.5f;
        }
        localFrac = 0.0f;
    }
    strategyCdf[0] = localFrac;
    strategyCdf[1] = localFrac + globalFrac;
    strategyCdf[2] = localFrac + globalFrac + uniformFrac;
    // Strategy s holds u1 in [edge s-1, edge s) and maps it affinely onto [0, 1).
    const float total = strategyCdf[2];
    for (int s = 0; s < 2; ++s) strategyEdge_[s] = total > 0.0f ? strategyCdf[s] / total : 0.0f;
    for (int s = 0; s < 3; ++s) {
        const float low = s ? strategyCdf[s - 1] : 0.0f;
        const float width = strategyCdf[s] - low;
        strategyScale_[s] = width > 0.0f ? total / width : 0.0f;
        strategyShift_[s] = width > 0.0f ? low / width : 0.0f;
    }
}

void ChoiceSolver::buildChoice() {
    const int unitCount = units.size();
    buildFractions(unitCount);
    globalSums_.clear();
    globalSums_.reserve(entries.size());
    for (const ChoiceEntry& e : entries) globalSums_.push(e.cumulative);
    unitSums_.clear();
    unitSums_.reserve(unitCount);
    for (int k = 1; k <= unitCount; ++k) unitSums_.push(static_cast<float>(k));
    for (int g = 0; g < unitCount; ++g) {
        const ChoiceUnit& unit = units[g];
        for (int j = 0; j < unit.size; ++j) {
            ChoiceEntry& e = entries[unitEntries[unit.first + j]];
            e.unit = g;
            e.unitSize = static_cast<float>(unit.size);
        }
    }
    for (ChoiceEntry& e : entries)
        e.fixedProbability = globalFrac * e.probability + uniformFrac / (static_cast<float>(unitCount) * e.unitSize);
}

void ChoiceSolver::sampleBatch(LightSampleBatch& batch, int count, LightEstimates& est) const {
    if (entries.empty()) {
        for (int i = 0; i < count; ++i) {
            batch.samplePos[i] = Pos::ZERO;
            batch.radiance[i] = WideRGB::BLACK;
            batch.flags[i] = 0;
        }
        return;
    }
    ensureEstimates(batch.time, batch.position, batch.normal, est);
    if (count == 1) {
        // The path tracer's case: one pick, no grouping.
        // Picked on a copy in registers; the light reads the remapped pair from memory.
        Vector2 u = batch.random[0];
        const int e = pickEntry(u, est);
        Vector2 remapped = u;
        // The light reads the remapped pair through the caller's batch for the call (no copy).
        const Vector2* const random = batch.random;
        batch.random = &remapped;
        sampleRun(batch, 1, e, est);
        batch.random = random;
        return;
    }
    if (count <= MAX_BATCH) return sampleRuns(batch, count, est);
    for (int start = 0; start < count; start += MAX_BATCH) {
        LightSampleBatch part = batch;
        part.random += start;
        part.samplePos += start;
        part.radiance += start;
        part.flags += start;
        sampleRuns(part, std::min(MAX_BATCH, count - start), est);
    }
}

inline void ChoiceSolver::sampleRun(LightSampleBatch& run, int n, int e, const LightEstimates& est) const {
    const Abstract::Light* light = entries[e].light;
    if (light->rejects(run.node)) {
        for (int j = 0; j < n; ++j) {
            run.samplePos[j] = Pos::ZERO;
            run.radiance[j] = WideRGB::BLACK;
            run.flags[j] = 0;
        }
        return;
    }
    // Ready before the light returns; a whole-lane product, so that the caller's 16-byte reads
    // forward from one store.
    const __m128 p = _mm_set_ps(choiceProbability(e, est), 1.0f, 1.0f, 1.0f);
    light->sampleBatch(run, n);
    for (int j = 0; j < n; ++j) run.radiance[j].m = _mm_mul_ps(run.radiance[j].m, p);
}

namespace {

constexpr int MAX_BATCH = ChoiceSolver::MAX_BATCH;

// The three ways of grouping a batch's picks by entry: each writes the remapped pairs into
// ordered, grouped in increasing entry order and each group in pick order, and hands every
// group to sampleGroup(first, n, entry).

// Very few entries: one pass per entry, each pair written at the end of the entry's run and
// kept there only when it belongs to the entry (no branch on the picks). ordered holds one
// slot more than a batch: a pass writes one past the last pair.
template <class SampleGroup>
NUVELA_FORCEINLINE void groupByPassPerEntry(const Vector2* remapped, const int* picked, int count, int entryCount,
                                            Vector2* ordered, SampleGroup& sampleGroup) {
    int first = 0;
    for (int e = 0; e < entryCount; ++e) {
        int k = first;
        for (int i = 0; i < count; ++i) {
            ordered[k] = remapped[i];
            k += picked[i] == e;
        }
        if (k > first) sampleGroup(first, k - first, e);
        first = k;
    }
}

// Few entries (at most a batch): a counting sort over the entries themselves.
template <class SampleGroup>
NUVELA_FORCEINLINE void groupByEntryCounts(const Vector2* remapped, const int* picked, int count, int entryCount,
                                           Vector2* ordered, SampleGroup& sampleGroup) {
    int starts[MAX_BATCH + 1];
    for (int e = 0; e <= entryCount; ++e) starts[e] = 0;
    for (int i = 0; i < count; ++i) ++starts[picked[i] + 1];
    for (int e = 0; e < entryCount; ++e) starts[e + 1] += starts[e];
    int fill[MAX_BATCH];
    for (int e = 0; e < entryCount; ++e) fill[e] = starts[e];
    for (int i = 0; i < count; ++i) ordered[fill[picked[i]]++] = remapped[i];
    for (int e = 0; e < entryCount; ++e)
        if (starts[e + 1] > starts[e]) sampleGroup(starts[e], starts[e + 1] - starts[e], e);
}

// Many entries: a counting sort over the distinct entries (at most count of them), ranked by a
// small insertion sort.
template <class SampleGroup>
NUVELA_FORCEINLINE void groupByDistinctEntries(const Vector2* remapped, const int* picked, int count, Vector2* ordered,
                                               SampleGroup& sampleGroup) {
    int distinct[MAX_BATCH];
    int starts[MAX_BATCH + 1];
    int slot[MAX_BATCH];
    int d = 0;
    for (int i = 0; i < count; ++i) {
        int r = 0;
        while (r < d && distinct[r] != picked[i]) ++r;
        if (r == d) distinct[d++] = picked[i];
        slot[i] = r;
    }
    int rank[MAX_BATCH];
    for (int r = 0; r < d; ++r) rank[r] = r;
    for (int a = 1; a < d; ++a) {
        const int v = rank[a];
        int b = a - 1;
        while (b >= 0 && distinct[rank[b]] > distinct[v]) {
            rank[b + 1] = rank[b];
            --b;
        }
        rank[b + 1] = v;
    }
    int position[MAX_BATCH]; // of each distinct entry in increasing entry order
    for (int k = 0; k < d; ++k) position[rank[k]] = k;
    for (int k = 0; k <= d; ++k) starts[k] = 0;
    for (int i = 0; i < count; ++i) ++starts[position[slot[i]] + 1];
    for (int k = 0; k < d; ++k) starts[k + 1] += starts[k];
    int fill[MAX_BATCH];
    for (int k = 0; k < d; ++k) fill[k] = starts[k];
    for (int i = 0; i < count; ++i) ordered[fill[position[slot[i]]]++] = remapped[i];
    for (int k = 0; k < d; ++k) sampleGroup(starts[k], starts[k + 1] - starts[k], distinct[rank[k]]);
}

} // namespace

void ChoiceSolver::sampleRuns(LightSampleBatch& batch, int count, const LightEstimates& est) const {
    // Every pick first, each on its own copy of the pair, which it remaps.
    Vector2 remapped[MAX_BATCH];
    int picked[MAX_BATCH];
    const PickTables tables{{est.sums, globalSums_.data(), unitSums_.data()},
                            {est.count, globalSums_.size(), unitSums_.size()}};
    for (int i = 0; i < count; ++i) {
        remapped[i] = batch.random[i];
        picked[i] = pickEntry(remapped[i], tables);
    }

    // Then the samples grouped by entry, each group sampled in one call of its light.
    Vector2 ordered[MAX_BATCH + 1];
    LightSampleBatch run = batch;
    const auto sampleGroup = [&](int first, int n, int e) {
        run.random = ordered + first;
        run.samplePos = batch.samplePos + first;
        run.radiance = batch.radiance + first;
        run.flags = batch.flags + first;
        sampleRun(run, n, e, est);
    };
    const int entryCount = entries.size();
    if (entryCount <= 8) groupByPassPerEntry(remapped, picked, count, entryCount, ordered, sampleGroup);
    else if (entryCount <= MAX_BATCH) groupByEntryCounts(remapped, picked, count, entryCount, ordered, sampleGroup);
    else groupByDistinctEntries(remapped, picked, count, ordered, sampleGroup);
}

// ---- CombinedDirectSolver

bool CombinedDirectSolver::build(Stack<LightEntry>& lights) {
    buildEntries(lights);
    // One unit per light.
    units.clear();
    unitEntries.clear();
    for (int e = 0; e < entries.size(); ++e) {
        units.push({e, 1});
        unitEntries.push(e);
    }
    buildChoice();
    return true;
}

void CombinedDirectSolver::fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const {
    int m = entries.size();
    if (m > LightEstimates::CAPACITY) return;
    float values[LightEstimates::CAPACITY];
    for (int i = 0; i < m; ++i) values[i] = entries[i].light->estimateAt(time, p, n);
    storeRunningSums(values, m, est);
}

float CombinedDirectSolver::pdf(float time, const Pos& p, const Dir& n, const Abstract::Light* light,
                                LightEstimates& est) const {
    if (entries.empty() || light->solverIndex < 0 || light->solverIndex >= entries.size() ||
        entries[light->solverIndex].light != light)
        return 1.0f;
    ensureEstimates(time, p, n, est);
    return choiceProbability(light->solverIndex, est);
}

// ---- GroupDirectSolver

bool GroupDirectSolver::build(Stack<LightEntry>& lights) {
    buildEntries(lights);
    // The lights of each instance: those of none (environment, sun) first, then the instances in
    // the order of their first light (never in the order of their addresses, which differs from
    // run to run).
    std::map<SceneInstance*, std::size_t> slotOf {{nullptr, 0}};
    std::vector<std::pair<SceneInstance*, std::vector<int>>> byInstance {{nullptr, {}}};
    for (int e = 0; e < entries.size(); ++e) {
        SceneInstance* instance = entries[e].light->instance;
        auto [slot, added] = slotOf.try_emplace(instance, byInstance.size());
        if (added) byInstance.emplace_back(instance, std::vector<int> {});
        byInstance[slot->second].second.push_back(e);
    }
    groups.clear();
    for (auto& [instance, list] : byInstance) {
        if (list.size() == 1 || instance == nullptr) {
            for (int e : list) {
                LightGroup group;
                group.single = entries[e].light;
                group.members.push(group.single);
                group.single->groupIndex = groups.size();
                groups.push(group);
            }
            continue;
        }
        LightGroup group;
        double cx = 0.0, cy = 0.0, cz = 0.0, weight = 0.0;
        for (int e : list) {
            Abstract::Light* light = entries[e].light;
            group.members.push(light);
            Pos c;
            light->getCenter(c);
            cx += c.x;
            cy += c.y;
            cz += c.z;
            weight += light->getChoiceWeight();
            light->groupIndex = groups.size();
        }
        double k = static_cast<double>(list.size());
        group.center = Pos(static_cast<float>(cx / k), static_cast<float>(cy / k), static_cast<float>(cz / k));
        group.weight = static_cast<float>(weight);
        groups.push(group);
    }
    // One group takes every local pick whatever its estimate: no lookup per point.
    unitEstimate_ = groups.size() == 1;
    units.clear();
    unitEntries.clear();
    for (const LightGroup& group : groups) {
        units.push({unitEntries.size(), group.members.size()});
        for (const Abstract::Light* light : group.members) unitEntries.push(light->solverIndex);
    }
    buildChoice();
    if (session) session->setCounter(STATS_LIGHT_GROUPS, static_cast<std::uint64_t>(groups.size()));
    return true;
}

void GroupDirectSolver::fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const {
    int m = groups.size();
    if (m > LightEstimates::CAPACITY) return;
    float values[LightEstimates::CAPACITY];
    for (int g = 0; g < m; ++g) {
        const LightGroup& group = groups[g];
        if (group.single) {
            values[g] = group.single->estimateAt(time, p, n);
        } else {
            Dir v = group.center - p;
            float r = 1.0f / std::sqrt(v.lengthSquared() + 1e-6f);
            values[g] = std::max(0.2f, dot(n, v)) * group.weight * r * r * r;
        }
    }
    storeRunningSums(values, m, est);
}

float GroupDirectSolver::pdf(float time, const Pos& p, const Dir& n, const Abstract::Light* light,
                             LightEstimates& est) const {
    if (entries.empty() || light->groupIndex < 0 || light->groupIndex >= groups.size() || light->solverIndex < 0 ||
        light->solverIndex >= entries.size() || entries[light->solverIndex].light != light)
        return 1.0f;
    ensureEstimates(time, p, n, est);
    return choiceProbability(light->solverIndex, est);
}

// ---- factory

std::unique_ptr<Abstract::DirectLightingSolver> createDirectSolver(const Abstract::Settings& settings,
                                                                   const LightingContext* session) {
    switch (settings.get(SettingId::LIGHTS_SOLVER).getInt()) {
    case 0: return std::make_unique<CombinedDirectSolver>(session);
    case 1: return std::make_unique<GroupDirectSolver>(session);
    case 2: NUVELA_STOP("core/ComponentsFactory", 173);
    default: NUVELA_STOP("core/ComponentsFactory", 175);
    }
}

} // namespace Nuvela
