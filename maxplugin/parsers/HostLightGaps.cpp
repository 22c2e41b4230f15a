#include "parsers/HostLightGaps.h"

#include "api/Settings.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {

// Where a row's number is read: the engine, or the GI solvers of the bucket and progressive
// engines (the only core engines that shade with the solvers the settings choose; the VPL and
// PPM engines bring their own).
enum class GapSource { ENGINE, PRIMARY, SECONDARY };

struct GapRow {
    GapSource source;
    int value;
    HostLightGap gap;
};

// What starts particle paths and carries light into caches: every light but the host's.
#define NUVELA_PARTICLE_LIGHTS "NuvelaLight area lights, NuvelaLightMtl surfaces, the sun and the environment"
#define NUVELA_HOST_LIGHTS "a standard or photometric light"
#define NUVELA_OWN_ENGINES "the bucket or progressive engine (renderer 0 or 2) renders it"
#define NUVELA_FULL_SOLVER "the path-tracing GI solver (giprimarySolver 1) lights with it in full"
#define NUVELA_FULL_SECONDARY "the path-tracing secondary GI solver (gisecondarySolver 1) lights with it in full"
#define NUVELA_FULL_ENGINE \
    "the light's direct light renders beside a light the engine starts from, and a frame lit by standard or " \
    "photometric lights alone stays empty; the progressive engine (renderer 2) with path-tracing GI lights with it in full"

constexpr GapRow GAP_ROWS[] = {
    {GapSource::ENGINE, 1, {"Light tracer", "is not rendered",
                            "this engine starts its paths only at " NUVELA_PARTICLE_LIGHTS ", never at " NUVELA_HOST_LIGHTS
                            "; " NUVELA_OWN_ENGINES}},
    {GapSource::ENGINE, 3, {"VCM", "is not rendered",
                            "this engine starts its paths only at " NUVELA_PARTICLE_LIGHTS ", never at " NUVELA_HOST_LIGHTS
                            ", and finds light only on the surfaces its camera paths hit; " NUVELA_OWN_ENGINES}},
    {GapSource::ENGINE, 4, {"Path tracer", "is not rendered",
                            "this engine finds light only on the surfaces and the environment its paths hit, and "
                            NUVELA_HOST_LIGHTS " has no surface; " NUVELA_OWN_ENGINES ", or use a NuvelaLight"}},
    {GapSource::ENGINE, 5, {"VPL renderer", "adds no indirect light",
                            "its virtual point lights start only at " NUVELA_PARTICLE_LIGHTS
                            "; " NUVELA_FULL_ENGINE}},
    {GapSource::ENGINE, 6, {"PPM", "adds no indirect light",
                            "its photons start only at " NUVELA_PARTICLE_LIGHTS
                            "; " NUVELA_FULL_ENGINE}},
    {GapSource::PRIMARY, 2, {"Photon map", "adds no indirect light",
                             "its photons start only at " NUVELA_PARTICLE_LIGHTS "; the light's direct light renders; "
                             NUVELA_FULL_SOLVER}},
    {GapSource::PRIMARY, 4, {"VPL solver", "adds no indirect light",
                             "its virtual point lights start only at " NUVELA_PARTICLE_LIGHTS
                             "; the light's direct light renders; " NUVELA_FULL_SOLVER}},
    {GapSource::SECONDARY, 2, {"Photon map", "adds no light to the later bounces",
                               "the secondary GI solver serves them, and its photons start only at "
                               NUVELA_PARTICLE_LIGHTS "; " NUVELA_FULL_SECONDARY}},
    {GapSource::SECONDARY, 4, {"VPL solver", "adds no light to the later bounces",
                               "the secondary GI solver serves them, and its virtual point lights start only at "
                               NUVELA_PARTICLE_LIGHTS "; " NUVELA_FULL_SECONDARY}},
};

#undef NUVELA_PARTICLE_LIGHTS
#undef NUVELA_HOST_LIGHTS
#undef NUVELA_OWN_ENGINES
#undef NUVELA_FULL_SOLVER
#undef NUVELA_FULL_SECONDARY
#undef NUVELA_FULL_ENGINE

// The engines that shade with the settings' GI solvers: bucket and progressive.
bool shadesWithSolvers(int renderer) { return renderer == 0 || renderer == 2; }
// The primary solvers that hand the later bounces to the secondary one: path tracing (no
// solver object) and the irradiance cache.
bool handsOnToSecondary(int primary) { return primary == 1 || primary == 5; }

} // namespace

std::vector<HostLightGap> hostLightGaps(const Abstract::Settings& settings) {
    const int renderer = settings.get(SettingId::RENDERER).getInt();
    const int primary = settings.get(SettingId::GI_PRIMARY_SOLVER).getInt();
    const int secondary = settings.get(SettingId::GI_SECONDARY_SOLVER).getInt();
    std::vector<HostLightGap> gaps;
    for (const GapRow& row : GAP_ROWS) {
        bool applies = false;
        switch (row.source) {
        case GapSource::ENGINE: applies = row.value == renderer; break;
        case GapSource::PRIMARY: applies = shadesWithSolvers(renderer) && row.value == primary; break;
        case GapSource::SECONDARY:
            applies = shadesWithSolvers(renderer) && handsOnToSecondary(primary) && row.value == secondary;
            break;
        }
        if (applies) gaps.push_back(row.gap);
    }
    return gaps;
}

} // namespace Nuvela
