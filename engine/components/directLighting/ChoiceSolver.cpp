#include "components/directLighting/ChoiceSolver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "api/Settings.h"
#include "components/directLighting/LightingContext.h"
#include "misc/Exception.h"
#include "misc/SettingIds.h"

namespace Nuvela {

namespace {

constexpr float MAX_UNIT = 0.9999999f;

inline float clampUnit(float u) { return u < 0.0f ? 0.0f : (u > MAX_UNIT ? MAX_UNIT : u); }

// Remaps x from [lo, hi) onto [0, 1).
inline float remap(float x, float lo, float hi) {
    float w = hi - lo;
    return clampUnit(w > 0.0f ? (x - lo) / w : 0.0f);
}

// First entry whose cumulative exceeds x (the last when none does).
int searchCumulative(const Stack<ChoiceEntry>& entries, float x) {
    int lo = 0, hi = entries.size() - 1;
    while (lo < hi) {
        int mid = (lo + hi) >> 1;
        if (entries[mid].cumulative > x) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

} // namespace

int ChoiceSolver::searchAbove(const float* values, int n, float x) {
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        int mid = (lo + hi) >> 1;
        if (values[mid] > x) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

int ChoiceSolver::chooseStrategy(float& u1) const {
    float x = u1 * strategyCdf[2];
    int s = strategyCdf[0] > x ? 0 : (strategyCdf[1] > x ? 1 : 2);
    u1 = remap(x, s ? strategyCdf[s - 1] : 0.0f, strategyCdf[s]);
    return s;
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

void ChoiceSolver::buildFractions(int units) {
    float local = 0.33f, global = 0.33f;
    if (session && session->settings) {
        local = session->settings->get(SettingId::LIGHT_SOLVER_LOCAL_FRAC).getFloat();
        global = session->settings->get(SettingId::LIGHT_SOLVER_GLOBAL_FRAC).getFloat();
    }
    localFrac = local;
    globalFrac = std::min(global, 1.0f - localFrac);
    uniformFrac = 1.0f - localFrac - globalFrac;
    if (units > LightEstimates::CAPACITY) {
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
    if (localActive() && est.count <= 0) fillEstimates(batch.time, batch.position, batch.normal, est);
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

void ChoiceSolver::sampleRun(LightSampleBatch& run, int n, int e, const LightEstimates& est) const {
    const Abstract::Light* light = entries[e].light;
    if (light->rejects(run.node)) {
        for (int j = 0; j < n; ++j) {
            run.samplePos[j] = Pos::ZERO;
            run.radiance[j] = WideRGB::BLACK;
            run.flags[j] = 0;
        }
        return;
    }
    light->sampleBatch(run, n);
    const float p = choiceProbability(e, est);
    for (int j = 0; j < n; ++j) run.radiance[j].a *= p;
}

void ChoiceSolver::sampleRuns(LightSampleBatch& batch, int count, const LightEstimates& est) const {
    Vector2 remapped[MAX_BATCH];
    int picked[MAX_BATCH];
    for (int i = 0; i < count; ++i) {
        remapped[i] = batch.random[i];
        picked[i] = pick(remapped[i], est);
    }
    if (count == 1) {
        LightSampleBatch run = batch;
        run.random = remapped;
        sampleRun(run, 1, picked[0], est);
        return;
    }

    // Samples grouped by entry in increasing entry order, each group in pick order: a counting
    // sort over the distinct entries (at most count of them), ranked by a small insertion sort.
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
    Vector2 ordered[MAX_BATCH];
    int fill[MAX_BATCH];
    for (int k = 0; k < d; ++k) fill[k] = starts[k];
    for (int i = 0; i < count; ++i) ordered[fill[position[slot[i]]]++] = remapped[i];

    LightSampleBatch run = batch;
    for (int k = 0; k < d; ++k) {
        const int first = starts[k], n = starts[k + 1] - first;
        run.random = ordered + first;
        run.samplePos = batch.samplePos + first;
        run.radiance = batch.radiance + first;
        run.flags = batch.flags + first;
        sampleRun(run, n, distinct[rank[k]], est);
    }
}

// ---- CombinedDirectSolver

bool CombinedDirectSolver::build(Stack<LightEntry>& lights) {
    buildEntries(lights);
    buildFractions(entries.size());
    return true;
}

void CombinedDirectSolver::fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const {
    int m = entries.size();
    if (m > LightEstimates::CAPACITY) return;
    float values[LightEstimates::CAPACITY];
    for (int i = 0; i < m; ++i) values[i] = entries[i].light->estimateAt(time, p, n);
    storeRunningSums(values, m, est);
}

int CombinedDirectSolver::pick(Vector2& u, const LightEstimates& est) const {
    int s = chooseStrategy(u.x);
    int m = entries.size();
    if (s == 0) {
        float x = est.sums[est.count - 1] * u.y;
        int i = searchAbove(est.sums, est.count, x);
        u.y = remap(x, i ? est.sums[i - 1] : 0.0f, est.sums[i]);
        return i;
    }
    if (s == 1) {
        float x = entries[m - 1].cumulative * u.y;
        int i = searchCumulative(entries, x);
        u.y = remap(x, i ? entries[i - 1].cumulative : 0.0f, entries[i].cumulative);
        return i;
    }
    float x = static_cast<float>(m) * u.y;
    int k = std::min(static_cast<int>(x), m - 1);
    u.y = clampUnit(x - static_cast<float>(k));
    return k;
}

float CombinedDirectSolver::choiceProbability(int e, const LightEstimates& est) const {
    float p = globalFrac * entries[e].probability + uniformFrac / static_cast<float>(entries.size());
    if (localActive()) {
        float own = est.sums[e] - (e ? est.sums[e - 1] : 0.0f);
        p += localFrac * own / est.sums[est.count - 1];
    }
    return p;
}

float CombinedDirectSolver::pdf(float time, const Pos& p, const Dir& n, const Abstract::Light* light,
                                LightEstimates& est) const {
    if (entries.empty() || light->solverIndex < 0 || light->solverIndex >= entries.size() ||
        entries[light->solverIndex].light != light)
        return 1.0f;
    if (localActive() && est.count <= 0) fillEstimates(time, p, n, est);
    return choiceProbability(light->solverIndex, est);
}

// ---- GroupDirectSolver

bool GroupDirectSolver::build(Stack<LightEntry>& lights) {
    buildEntries(lights);
    std::map<SceneInstance*, std::vector<int>> byInstance;
    for (int e = 0; e < entries.size(); ++e) byInstance[entries[e].light->instance].push_back(e);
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
    buildFractions(groups.size());
    if (session) session->setCounter(STATS_LIGHT_GROUPS, static_cast<std::uint64_t>(groups.size()));
    return true;
}

void GroupDirectSolver::fillEstimates(float time, const Pos& p, const Dir& n, LightEstimates& est) const {
    int m = groups.size();
    if (m > LightEstimates::CAPACITY) return;
    if (m == 1) {
        // One group takes every local pick whatever its estimate: no lookup per point.
        est.sums[0] = 1.0f;
        est.count = 1;
        return;
    }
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

int GroupDirectSolver::pick(Vector2& u, const LightEstimates& est) const {
    int s = chooseStrategy(u.x);
    if (s == 1) {
        float x = entries.last().cumulative * u.y;
        int i = searchCumulative(entries, x);
        u.y = remap(x, i ? entries[i - 1].cumulative : 0.0f, entries[i].cumulative);
        return i;
    }
    int g;
    if (s == 0) {
        float x = est.sums[est.count - 1] * u.y;
        g = searchAbove(est.sums, est.count, x);
        u.y = remap(x, g ? est.sums[g - 1] : 0.0f, est.sums[g]);
    } else {
        int m = groups.size();
        float x = static_cast<float>(m) * u.y;
        g = std::min(static_cast<int>(x), m - 1);
        u.y = clampUnit(x - static_cast<float>(g));
    }
    const LightGroup& group = groups[g];
    if (group.single) return group.single->solverIndex;
    int size = group.members.size();
    float x = static_cast<float>(size) * u.x;
    int j = std::min(static_cast<int>(x), size - 1);
    u.x = clampUnit(x - static_cast<float>(j));
    return group.members[j]->solverIndex;
}

float GroupDirectSolver::choiceProbability(int e, const LightEstimates& est) const {
    const Abstract::Light* light = entries[e].light;
    int g = light->groupIndex;
    float k = static_cast<float>(groups[g].members.size());
    float p = globalFrac * entries[e].probability + uniformFrac / (static_cast<float>(groups.size()) * k);
    if (localActive()) {
        float own = est.sums[g] - (g ? est.sums[g - 1] : 0.0f);
        p += localFrac * own / (k * est.sums[est.count - 1]);
    }
    return p;
}

float GroupDirectSolver::pdf(float time, const Pos& p, const Dir& n, const Abstract::Light* light,
                             LightEstimates& est) const {
    if (entries.empty() || light->groupIndex < 0 || light->groupIndex >= groups.size() || light->solverIndex < 0 ||
        light->solverIndex >= entries.size() || entries[light->solverIndex].light != light)
        return 1.0f;
    if (localActive() && est.count <= 0) fillEstimates(time, p, n, est);
    return choiceProbability(light->solverIndex, est);
}

// ---- factory

Abstract::DirectLightingSolver* createDirectSolver(const Abstract::Settings& settings, const LightingContext* session) {
    switch (settings.get(SettingId::LIGHTS_SOLVER).getInt()) {
    case 0: return new CombinedDirectSolver(session);
    case 1: return new GroupDirectSolver(session);
    case 2: NUVELA_STOP("core/ComponentsFactory", 173);
    default: NUVELA_STOP("core/ComponentsFactory", 175);
    }
}

} // namespace Nuvela
