/*
 * Builds importance-sampling distributions for the environment light and draws directions from
 * them. Apart from the uniform sampler they work on the light's raster table, whose cells cover
 * equal solid angles. A build must run before draw and eval, since it fills the runs or rectangles
 * and sets light.meanLuminance. draw turns random numbers into a direction, its radiance and a
 * density per solid angle; eval gives radiance and density for a direction chosen elsewhere.
 */
#include "scene/lights/EnviroSamplers.h"

#include <cmath>
#include <cstdint>

#include "api/Settings.h"
#include "settings/SettingIds.h"
#include "scene/lights/EnviroLights.h"

namespace Nuvela {

namespace {

float readFloat(const Abstract::Settings* settings, int id, float fallback) {
    return settings ? settings->get(id).getFloat() : fallback;
}

// Largest absolute difference of red, green and blue.
float colorDistance(const WideRGB& a, const WideRGB& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

// Light-travel direction of the table fractions (azimuth b, height fraction h).
NUVELA_FORCEINLINE Dir tableDirection(float b, float h) { return sphereDirection(TWO_PI * b, 1.0f - 2.0f * h); }

} // namespace

// A value joins the current run while it stays within threshold of the run's first value, not of
// its neighbour, so a slow gradient cannot stretch one run without limit. Values A A B B, with A
// and B further apart than the threshold, give runs starting at 0 and 0.5, both 0.5 long.
WideRGB buildColorRuns(ColorRunTable& table, const WideRGB* values, int count) {
    const float n = static_cast<float>(count);
    WideRGB sum = WideRGB::BLACK;
    if (count > 0) {
        WideRGB seed = values[0];
        float start = 0.0f;
        // k goes one past the last value so that the same code closes the final run.
        for (int k = 1; k <= count; ++k) {
            if (k < count && colorDistance(values[k], seed) <= table.threshold) continue;
            const float end = static_cast<float>(k) / n;
            table.runs.push(ColorRun{start, end - start, seed});
            sum += (end - start) * seed;
            start = end;
            if (k < count) seed = values[k];
        }
    }
    // An empty sequence still gets one run, so the arrays below have an entry; the returned sum
    // stays black.
    if (table.runs.empty()) table.runs.push(ColorRun{0.0f, 1.0f, WideRGB::WHITE});

    const int runCount = table.runs.size();
    table.cumulative.resize(runCount);
    float total = 0.0f;
    for (int k = 0; k < runCount; ++k) {
        total += enviroLuminance(table.runs[k].colour) * table.runs[k].length;
        table.cumulative[k] = total;
    }
    const int guides = 4 * runCount + 1;
    table.guideTable.resize(guides);
    table.guideScale = total > 0.0f ? static_cast<float>(guides - 1) / total : 0.0f;
    int k = 0;
    // Entry g names the first run whose cumulative weight reaches g / guideScale. Weights 1 and 3
    // give 9 entries and a scale of 2: entry 2 means weight 1 and run 0, entry 3 means 1.5 and run
    // 1.
    for (int g = 0; g < guides; ++g) {
        const float at = table.guideScale > 0.0f ? static_cast<float>(g) / table.guideScale : total;
        while (k < runCount && at > table.cumulative[k]) ++k;
        table.guideTable[g] = k;
    }
    table.guideTable[guides - 1] = runCount;
    return sum;
}

// --- uniform ---

void UniformSampler::build(EnviroLightBase& light, const EnviroLightSetup&) {
    colour = light.lookup(-Dir::UNIT_Z, Pos::ZERO, 0.5f);
    light.meanLuminance = enviroLuminance(colour);
}

// --- fast ---

void FastSampler::build(EnviroLightBase& light, const EnviroLightSetup& setup) {
    rects.threshold = readFloat(setup.settings, SettingId::SUBDIV_ENVIRO_THRESHOLD, 0.005f);
    integral = buildConstantColorRects(rects, light.table.data(), light.rows, light.columns);
    light.meanLuminance = integral;
}

void FastSampler::draw(const EnviroLightBase& light, float u1, float u2, float, Dir& w, WideRGB& radiance,
                       float& pdf) const {
    float u;
    // u receives the position of u1 inside the chosen rectangle and is reused for the azimuth, so
    // two random numbers serve the choice and both coordinates.
    const ConstantColorRect& rect = rects.rects[rects.pick(u1, u)];
    w = tableDirection(rect.rowStart + u * rect.rowExtent, rect.colStart + u2 * rect.colExtent);
    radiance = rect.meanColor;
    // A rectangle is picked with probability area x luminance / mean and spans area x 4 pi of
    // solid angle, so the area cancels. Luminance 2 in a mean of 1 gives 2 / (4 pi), about 0.159.
    pdf = enviroLuminance(rect.meanColor) / (4.0f * PI * light.meanLuminance);
}

float FastSampler::eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time,
                        WideRGB& radiance) const {
    radiance = light.lookup(w, p, time);
    // The floor avoids 0 / 0 in a black environment; the density is then 0.
    return enviroLuminance(radiance) / (4.0f * PI * std::max(light.meanLuminance, 1e-6f));
}

// --- precise ---

void PreciseSampler::build(EnviroLightBase& light, const EnviroLightSetup&) {
    const int rowCount = light.rows, columnCount = light.columns;
    rows.resize(rowCount);
    FixedArray<WideRGB> means(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        rows[i].threshold = 0.0f;
        // The index is widened before multiplying so that large tables do not overflow int. The
        // row's mean becomes its weight in marginal.
        means[i] = buildColorRuns(rows[i], light.table.data() + static_cast<std::int64_t>(i) * columnCount, columnCount);
    }
    marginal.threshold = 0.0f;
    const WideRGB mean = buildColorRuns(marginal, means.data(), rowCount);
    light.meanLuminance = enviroLuminance(mean);
}

void PreciseSampler::draw(const EnviroLightBase& light, float u1, float u2, float, Dir& w, WideRGB& radiance,
                          float& pdf) const {
    float u;
    const ColorRun& m = marginal.runs[marginal.pick(u1, u)];
    const float b = m.start + u * m.length;
    const int rowCount = rows.size();
    // The row comes from b, not from the marginal run, because rows with equal means can hold
    // different texels. With 4 rows, b = 0.6 selects row 2; the min catches a product rounded up
    // to rowCount.
    const int r = std::min(static_cast<int>(static_cast<float>(rowCount) * b), rowCount - 1);
    const ColorRunTable& row = rows[r];
    // This overwrites u, so b has to be computed before it.
    const ColorRun& k = row.runs[row.pick(u2, u)];
    w = tableDirection(b, k.start + u * k.length);
    radiance = k.colour;
    pdf = enviroLuminance(k.colour) / (4.0f * PI * light.meanLuminance);
}

float PreciseSampler::eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time,
                           WideRGB& radiance) const {
    radiance = light.lookup(w, p, time);
    return enviroLuminance(radiance) / (4.0f * PI * std::max(light.meanLuminance, 1e-6f));
}

// --- fast compensated ---

void FastCompensatedSampler::build(EnviroLightBase& light, const EnviroLightSetup& setup) {
    rowCount = light.rows;
    columnCount = light.columns;
    const std::int64_t count = static_cast<std::int64_t>(rowCount) * columnCount;
    WideRGB* texels = light.table.data();
    double sum = 0.0;
    for (std::int64_t t = 0; t < count; ++t) sum += enviroLuminance(texels[t]);
    const float avg = static_cast<float>(sum / static_cast<double>(count));
    const float m = readFloat(setup.settings, SettingId::LIGHTS_AREA_SAMPLES_MULT, 1.0f);
    // A multiplier of 1 gives an offset of 0.5: a texel at 1.2 times the average becomes 0.7, one
    // at 0.4 times becomes 0.
    const float offset = 1.0f / (m + 1.0f);
    for (std::int64_t t = 0; t < count; ++t) {
        const float c = enviroLuminance(texels[t]) / avg - offset;
        // With c in all lanes, enviroLuminance of the texel is c again. The comparison also turns
        // NaN, the result of 0 / 0 on a black table, into 0.
        texels[t] = WideRGB(c > 0.0f ? c : 0.0f);
    }
    table = light.table;
    rects.threshold = readFloat(setup.settings, SettingId::SUBDIV_ENVIRO_THRESHOLD, 0.005f);
    integral = buildConstantColorRects(rects, texels, rowCount, columnCount);
    // This is the average from before the rewrite; draw and eval divide by integral instead.
    light.meanLuminance = avg;
}

void FastCompensatedSampler::draw(const EnviroLightBase& light, float u1, float u2, float time, Dir& w,
                                  WideRGB& radiance, float& pdf) const {
    float u;
    const ConstantColorRect& rect = rects.rects[rects.pick(u1, u)];
    w = tableDirection(rect.rowStart + u * rect.rowExtent, rect.colStart + u2 * rect.colExtent);
    // The rectangles hold compensated weights, not colours, so the radiance must come from the
    // light.
    radiance = light.lookup(w, Pos::ZERO, time);
    pdf = enviroLuminance(rect.meanColor) / (4.0f * PI * integral);
}

float FastCompensatedSampler::eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time,
                                   WideRGB& radiance) const {
    radiance = light.lookup(w, p, time);
    float phi = std::atan2(w.y, w.x);
    if (phi < 0.0f) phi += TWO_PI;
    // Clamped as floats so that NaN and out-of-range values land on an edge texel.
    const float fr = phi * INV_TWO_PI * static_cast<float>(rowCount);
    const float fc = static_cast<float>(columnCount) * (1.0f - w.z) * 0.5f;
    const int row = static_cast<int>(std::fmin(std::fmax(fr, 0.0f), static_cast<float>(rowCount - 1)));
    const int column = static_cast<int>(std::fmin(std::fmax(fc, 0.0f), static_cast<float>(columnCount - 1)));
    // A texel damped to 0 gives density 0 even where the radiance is above 0.
    const float c = table[row * columnCount + column].r;
    return c / (4.0f * PI * std::max(integral, 1e-6f));
}

} // namespace Nuvela
