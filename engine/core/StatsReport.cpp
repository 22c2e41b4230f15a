#include "core/Stats.h"

#include "api/Logger.h"
#include "api/Settings.h"
#include "core/StatsText.h"
#include "misc/Exception.h"
#include "misc/SettingIds.h"

namespace Nuvela {

using StatsText::floatText;

void Stats::logReport(Abstract::Logger& logger, const Abstract::Settings& settings) const {
    auto line = [&](const char* label, const String& value) {
        logger.log(String(label) + ": " + value, Abstract::Logger::LOG_TIMING);
    };
    auto integer = [&](const char* label, int index) { line(label, Str::fromUnsigned(counter(index))); };
    auto ratio = [&](const char* label, float num, float den) { line(label, floatText(num / den)); };

    Pixel start, end;
    settings.getImageRegion(start, end);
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
    ratio("Rays/s:", rays * 1000.0f,
          static_cast<float>(stageTime(3) + stageTime(4) + stageTime(5) + stageTime(6) + 1));
    ratio("Samples/s", samples * 1000.0f, static_cast<float>(stageTime(6) + 1));

    auto solverLines = [&](int kind) {
        switch (kind) {
        case 0: case 1: case 4: break;
        case 2: integer("Photons in Photon Map", 27); break;
        case 3:
            integer("HDCache records", 23);
            integer("HDCache records added during viz", 24);
            integer("HDCache intepolations", 25);
            integer("HDCache rejected intepolations", 26);
            break;
        case 5: {
            float attempted = static_cast<float>(counter(18));
            integer("IC records", 15);
            integer("IC records added during rendering", 16);
            integer("IC interpolations attempted", 18);
            ratio("IC avg records reported per interpolation", static_cast<float>(counter(20)), attempted);
            ratio("IC avg records really used per interpolation", static_cast<float>(counter(21)), attempted);
            integer("IC rejected records", 17);
            break;
        }
        default: NUVELA_STOP("core/Stats", 68);
        }
    };
    int primary = settings.get(SettingId::GI_PRIMARY_SOLVER).getInt();
    int secondary = settings.get(SettingId::GI_SECONDARY_SOLVER).getInt();
    solverLines(primary);
    if (secondary != primary) solverLines(secondary);
}

} // namespace Nuvela
