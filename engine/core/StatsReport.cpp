/*
 * Writes the closing statistics of a render to the logger, one labelled line per value. Totals
 * come from counter(), rates are divided by stage times, and the two GI solver settings decide
 * which solver lines follow the general ones. It only reads the statistics, so a second call
 * repeats the report with the values of that moment.
 */
#include "core/Stats.h"

#include "api/Logger.h"
#include "api/Settings.h"
#include "core/StatsText.h"
#include "base/Exception.h"
#include "settings/EngineKinds.h"
#include "settings/SettingIds.h"

namespace Nuvela {

using StatsText::floatText;

void Stats::logReport(Abstract::Logger& logger, const Abstract::Settings& settings) const {
    auto line = [&](const char* label, const String& value) {
        logger.log(String(label) + ": " + value, Abstract::Logger::LOG_TIMING);
    };
    auto integer = [&](const char* label, int index) { line(label, Str::fromUnsigned(counter(index))); };
    // A ratio without a denominator (no samples, an empty region, no interpolations) is not
    // finite and reads as the number stream writes it (nan, inf).
    auto ratio = [&](const char* label, float num, float den) { line(label, floatText(num / den)); };

    Pixel start, end;
    settings.getImageRegion(start, end);
    // The region is half open: from (0, 0) to (1920, 1080) it covers 1920 * 1080 pixels.
    float pixels = static_cast<float>((end.y - start.y) * (end.x - start.x));
    float rays = static_cast<float>(counter(STATS_TOTAL_RAYS));
    float samples = static_cast<float>(counter(STATS_SAMPLES));

    integer("Unique Primitives", STATS_PRIMITIVES);
    integer("Primitives with instancing", STATS_PRIMITIVES_INSTANCED);
    integer("Materials", STATS_MATERIALS);
    integer("Instances", STATS_INSTANCES);
    integer("Samples", STATS_SAMPLES);
    ratio("Avg samples per pixel", samples, pixels);
    ratio("Avg rays per sample", rays, samples);
    integer("Total rays", STATS_TOTAL_RAYS);
    integer("Shadow rays", STATS_SHADOW_RAYS);
    // Rays are spread over stages 3 to 6, samples in the line below only over stage 6. The added
    // millisecond keeps the divisor above zero when no stage has run: 2,000,000 rays in 3999 ms
    // read as 500,000 a second.
    ratio("Rays/s:", rays * 1000.0f,
          static_cast<float>(stageTime(3) + stageTime(4) + stageTime(5) + stageTime(6) + 1));
    ratio("Samples/s", samples * 1000.0f, static_cast<float>(stageTime(6) + 1));

    auto solverLines = [&](GiSolverKind kind) {
        switch (kind) {
        case GiSolverKind::None: case GiSolverKind::PathTracing: case GiSolverKind::Vpl: break;
        case GiSolverKind::PhotonMap: integer("Photons in Photon Map", STATS_PHOTONS); break;
        case GiSolverKind::HdCache:
            integer("HDCache records", STATS_HD_RECORDS);
            integer("HDCache records added during viz", STATS_HD_RECORDS_PREVIEW);
            integer("HDCache intepolations", STATS_HD_LOOKUPS);
            integer("HDCache rejected intepolations", STATS_HD_REJECTED);
            break;
        case GiSolverKind::IrradianceCache: {
            // Both averages below divide by the attempted interpolations, so with none attempted
            // they read as nan.
            float attempted = static_cast<float>(counter(STATS_IC_INTERPOLATIONS));
            integer("IC records", STATS_IC_RECORDS);
            integer("IC records added during rendering", STATS_IC_RECORDS_RENDERING);
            integer("IC interpolations attempted", STATS_IC_INTERPOLATIONS);
            ratio("IC avg records reported per interpolation", static_cast<float>(counter(STATS_IC_REPORTED)), attempted);
            ratio("IC avg records really used per interpolation", static_cast<float>(counter(STATS_IC_USED)), attempted);
            integer("IC rejected records", STATS_IC_REJECTED);
            break;
        }
        // The kinds are cast from plain integers in the settings, so a value outside the
        // enumeration can arrive here. The general lines have been logged by then.
        default: NUVELA_STOP("core/Stats", 68);
        }
    };
    const auto primary = static_cast<GiSolverKind>(settings.get(SettingId::GI_PRIMARY_SOLVER).getInt());
    const auto secondary = static_cast<GiSolverKind>(settings.get(SettingId::GI_SECONDARY_SOLVER).getInt());
    solverLines(primary);
    // With the same solver in both places its counters are shared, so its lines are written once.
    if (secondary != primary) solverLines(secondary);
}

} // namespace Nuvela
