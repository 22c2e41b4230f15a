#pragma once
// The values of the "renderer" setting (the engine that renders) and of the GI solver settings
// ("gi.primarySolver", "gi.secondarySolver": the solver that answers indirect light).

namespace Nuvela {

enum class RendererKind : int {
    Bucket = 0,
    LightTracer = 1,
    Progressive = 2,
    Vcm = 3,
    PathTracing = 4,
    Vpl = 5,
    Ppm = 6,
};

// PathTracing has no solver object: the engine traces the indirect light itself. The
// secondary setting takes every kind but IrradianceCache.
enum class GiSolverKind : int {
    None = 0,
    PathTracing = 1,
    PhotonMap = 2,
    HdCache = 3,
    Vpl = 4,
    IrradianceCache = 5,
};

// What an engine or GI solver does with the host's lights (light shaders with no surface a path
// can hit, that start no particle paths): lights with them in full, lights with their direct
// light alone (no indirect light from them), or leaves them out.
enum class HostLightUse { Full, DirectOnly, None };

constexpr HostLightUse hostLightUse(RendererKind kind) {
    switch (kind) {
    case RendererKind::LightTracer:
    case RendererKind::Vcm:
    case RendererKind::PathTracing: return HostLightUse::None;
    case RendererKind::Vpl:
    case RendererKind::Ppm: return HostLightUse::DirectOnly;
    default: return HostLightUse::Full;
    }
}

// A solver's use; it counts only under an engine that shades with the GI solvers.
constexpr HostLightUse hostLightUse(GiSolverKind kind) {
    return kind == GiSolverKind::PhotonMap || kind == GiSolverKind::Vpl ? HostLightUse::DirectOnly : HostLightUse::Full;
}

// The engines that shade with the GI solvers the settings choose (the others bring their own).
constexpr bool shadesWithGiSolvers(RendererKind kind) { return kind == RendererKind::Bucket || kind == RendererKind::Progressive; }

// The primary solvers that hand the later bounces to the secondary one: path tracing (no
// solver object) and the irradiance cache.
constexpr bool handsOnToSecondary(GiSolverKind kind) {
    return kind == GiSolverKind::PathTracing || kind == GiSolverKind::IrradianceCache;
}

} // namespace Nuvela
