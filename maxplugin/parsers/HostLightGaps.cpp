/*
 * Tells which light of standard and photometric lights a render will miss, given the engine and GI
 * solvers that the settings choose. A constant table pairs kinds of engine and solver with ready
 * wording, while the core's hostLightUse decides whether a kind has a gap at all. A compile-time
 * check refuses a row for a kind that the core reports as full. hostLightGaps reads the settings,
 * works out whether the engine, the primary and the secondary solver have a gap, and copies out
 * the matching rows in table order.
 */
#include "parsers/HostLightGaps.h"

#include "api/Settings.h"
#include "settings/EngineKinds.h"
#include "settings/SecondaryBounces.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {

// Where a row's kind is read: the engine, or the GI solvers of an engine that shades with them.
// A row tells the user of the gap the core reports for its kind (hostLightUse).
enum class GapSource { ENGINE, PRIMARY, SECONDARY };

// The kind is a plain int because rows of two enums share one table. It has meaning only together
// with source, which says what enum to cast it back to.
struct GapRow {
    GapSource source;
    int kind; // a RendererKind for the engine, else a GiSolverKind
    HostLightGap gap;
};

// engineRow takes only a RendererKind and solverRow only a GiSolverKind, so a kind of the wrong
// enum does not compile. That source fits the kind is up to whoever writes the row.
constexpr int engineRow(RendererKind k) { return static_cast<int>(k); }
constexpr int solverRow(GiSolverKind k) { return static_cast<int>(k); }

// What starts particle paths and carries light into caches: every light but the host's.
#define NUVELA_PARTICLE_LIGHTS "NuvelaLight area lights, NuvelaLightMtl surfaces, the sun and the environment"
// These macros are string literals that the compiler joins with their neighbours in a row, so the
// separators and spaces between them stand in the row's own text.
#define NUVELA_HOST_LIGHTS "a standard or photometric light"
#define NUVELA_OWN_ENGINES "the bucket or progressive engine (renderer 0 or 2) renders it"
#define NUVELA_FULL_SOLVER "the path-tracing GI solver (giprimarySolver 1) lights with it in full"
#define NUVELA_FULL_SECONDARY "the path-tracing secondary GI solver (gisecondarySolver 1) lights with it in full"
// For engines that lose only the indirect light; rows whose loss is "is not rendered" use
// NUVELA_OWN_ENGINES instead.
#define NUVELA_FULL_ENGINE \
    "the light's direct light renders beside a light the engine starts from, and a frame lit by standard or " \
    "photometric lights alone stays empty; the progressive engine (renderer 2) with path-tracing GI lights with it in full"

// Row order is result order, so engine rows stay before primary and secondary ones, as the header
// promises. A solver has a row for each place because its loss differs there: the photon map adds
// no indirect light as primary solver, but as secondary one it fails only the later bounces.
constexpr GapRow GAP_ROWS[] = {
    {GapSource::ENGINE, engineRow(RendererKind::LightTracer), {"Light tracer", "is not rendered",
                            "this engine starts its paths only at " NUVELA_PARTICLE_LIGHTS ", never at " NUVELA_HOST_LIGHTS
                            "; " NUVELA_OWN_ENGINES}},
    {GapSource::ENGINE, engineRow(RendererKind::Vcm), {"VCM", "is not rendered",
                            "this engine starts its paths only at " NUVELA_PARTICLE_LIGHTS ", never at " NUVELA_HOST_LIGHTS
                            ", and finds light only on the surfaces its camera paths hit; " NUVELA_OWN_ENGINES}},
    {GapSource::ENGINE, engineRow(RendererKind::PathTracing), {"Path tracer", "is not rendered",
                            "this engine finds light only on the surfaces and the environment its paths hit, and "
                            NUVELA_HOST_LIGHTS " has no surface; " NUVELA_OWN_ENGINES ", or use a NuvelaLight"}},
    {GapSource::ENGINE, engineRow(RendererKind::Vpl), {"VPL renderer", "adds no indirect light",
                            "its virtual point lights start only at " NUVELA_PARTICLE_LIGHTS
                            "; " NUVELA_FULL_ENGINE}},
    {GapSource::ENGINE, engineRow(RendererKind::Ppm), {"PPM", "adds no indirect light",
                            "its photons start only at " NUVELA_PARTICLE_LIGHTS
                            "; " NUVELA_FULL_ENGINE}},
    {GapSource::PRIMARY, solverRow(GiSolverKind::PhotonMap), {"Photon map", "adds no indirect light",
                             "its photons start only at " NUVELA_PARTICLE_LIGHTS "; the light's direct light renders; "
                             NUVELA_FULL_SOLVER}},
    {GapSource::PRIMARY, solverRow(GiSolverKind::Vpl), {"VPL solver", "adds no indirect light",
                             "its virtual point lights start only at " NUVELA_PARTICLE_LIGHTS
                             "; the light's direct light renders; " NUVELA_FULL_SOLVER}},
    {GapSource::SECONDARY, solverRow(GiSolverKind::PhotonMap), {"Photon map", "adds no light to the later bounces",
                               "the secondary GI solver serves them, and its photons start only at "
                               NUVELA_PARTICLE_LIGHTS "; " NUVELA_FULL_SECONDARY}},
    {GapSource::SECONDARY, solverRow(GiSolverKind::Vpl), {"VPL solver", "adds no light to the later bounces",
                               "the secondary GI solver serves them, and its virtual point lights start only at "
                               NUVELA_PARTICLE_LIGHTS "; " NUVELA_FULL_SECONDARY}},
};

#undef NUVELA_PARTICLE_LIGHTS
#undef NUVELA_HOST_LIGHTS
#undef NUVELA_OWN_ENGINES
#undef NUVELA_FULL_SOLVER
#undef NUVELA_FULL_SECONDARY
#undef NUVELA_FULL_ENGINE

// Every row names a kind whose use of host lights the core reports as short of full, the
// loss the row words.
constexpr bool rowsAgreeWithCore() {
    // This runs in the compiler, so both hostLightUse overloads must stay constexpr. It checks the
    // rows that exist; a new kind with a gap needs a row added by hand, or hostLightGaps has no
    // words for it.
    for (const GapRow& row : GAP_ROWS) {
        const HostLightUse use = row.source == GapSource::ENGINE ? hostLightUse(static_cast<RendererKind>(row.kind))
                                                                 : hostLightUse(static_cast<GiSolverKind>(row.kind));
        if (use == HostLightUse::Full) return false;
    }
    return true;
}
static_assert(rowsAgreeWithCore());

} // namespace

std::vector<HostLightGap> hostLightGaps(const Abstract::Settings& settings) {
    const auto renderer = static_cast<RendererKind>(settings.get(SettingId::RENDERER).getInt());
    const auto primary = static_cast<GiSolverKind>(settings.get(SettingId::GI_PRIMARY_SOLVER).getInt());
    const auto secondary = static_cast<GiSolverKind>(settings.get(SettingId::GI_SECONDARY_SOLVER).getInt());
    // The kinds whose gaps this render has, as the core reports them.
    const bool solvers = shadesWithGiSolvers(renderer);
    const bool engineGap = hostLightUse(renderer) != HostLightUse::Full;
    // A solver's setting counts only when the engine shades with GI solvers; the secondary one
    // also needs the settings to hand bounces on to it.
    const bool primaryGap = solvers && hostLightUse(primary) != HostLightUse::Full;
    const bool secondaryGap = solvers && handsOnToSecondary(settings) && hostLightUse(secondary) != HostLightUse::Full;
    std::vector<HostLightGap> gaps;
    // For example, an engine without a gap that shades with solvers, with the photon map as
    // primary and secondary and bounces handed on, matches two rows: the primary one, then the
    // secondary one.
    for (const GapRow& row : GAP_ROWS) {
        bool applies = false;
        switch (row.source) {
        case GapSource::ENGINE: applies = engineGap && row.kind == static_cast<int>(renderer); break;
        case GapSource::PRIMARY: applies = primaryGap && row.kind == static_cast<int>(primary); break;
        case GapSource::SECONDARY: applies = secondaryGap && row.kind == static_cast<int>(secondary); break;
        }
        if (applies) gaps.push_back(row.gap);
    }
    return gaps;
}

} // namespace Nuvela
